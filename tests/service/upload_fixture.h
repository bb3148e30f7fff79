// A small main scene around the real analysis panel: the managers it names, an error dialog laid
// out like the main scene's, and the panel itself from assets/scenes/kzc/analysis_panel.json.
#pragma once

#include "service/analysis_request.h"
#include "service_fixture.h"

namespace kzc::service_test {

// The order of children matters: errorText() reaches the message as the second child of the
// dialog's second child, Box and then Message. The text "laid out" is there to be replaced, so a
// test that still reads it knows that no message was set.
inline constexpr const char* kUploadScene = R"({
  "objects": [
    { "name": "Managers", "children": [
      { "name": "TrainSceneManager", "components": [{ "type": "TrainSceneManager" }] },
      { "name": "KZCManager" },
      { "name": "BLEDataManager" }
    ] },
    { "name": "Canvas", "fill": true, "components": [{ "type": "Canvas" }], "children": [
      { "name": "MeasureWindow", "fill": true, "children": [
        { "include": "kzc/analysis_panel.json", "name": "AnalysisRequestDialog" }
      ] },
      { "name": "ErrorMsgDialog", "active": false, "fill": true, "children": [
        { "name": "Shade" },
        { "name": "Box", "children": [
          { "name": "Icon" },
          { "name": "Message", "components": [{ "type": "Text", "text": "laid out" }] }
        ] },
        { "name": "RecordSavedText", "active": false, "components": [{ "type": "Text" }] }
      ] }
    ] }
  ]
})";

// Adds a shown analysis panel to the service engine, with shortcuts to the texts, bar and dialogs
// that the upload changes.
class UploadTest : public ServiceTest {
  protected:
    void SetUp() override {
        // The base starts an engine without an assets folder. It is replaced below once the scene
        // files are written, because the scene and its included panel are loaded from that folder.
        ServiceTest::SetUp();
        assets = kzc::testing::freshFolder("service-assets");
        writeFile(assets + "/scenes/scenes.json", R"({"scenes": ["Upload"]})");
        writeFile(assets + "/scenes/Upload.json", kUploadScene);
        writeFile(assets + "/scenes/kzc/analysis_panel.json",
                  readFile(std::string(KZC_SOURCE_DIR) + "/assets/scenes/kzc/analysis_panel.json"));
        startEngine(assets);
        ASSERT_TRUE(engine().loadSceneNow("Upload"));
        engine().frame();
        panel()->setActive(true);
        // Both pointers belong to the scene of the current engine. After another startEngine they
        // dangle, so a test that restarts has to look up again what it uses.
        ar = panel()->getComponent<service::AnalysisRequest>();
        ASSERT_NE(ar, nullptr);
        tsm = engine().find("TrainSceneManager")->getComponent<shell::TrainSceneManager>();
        ASSERT_NE(tsm, nullptr);
    }

    engine::Object* panel() { return engine().find("AnalysisRequestDialog"); }
    // A missing control is dereferenced here, so a renamed object in the panel's JSON ends the
    // test run, not just one check.
    std::string textOf(const char* name) { return control<engine::Text>(name)->text; }
    float bar() { return control<engine::Image>("LoadingBar")->fillAmount; }
    engine::Object* errorDialog() { return engine().find("ErrorMsgDialog"); }
    std::string errorText() { return errorDialog()->child(1)->child(1)->getComponent<engine::Text>()->text; }
    engine::Object* endView() { return engine().find("EndView"); }

    // A measured record in the data folder, as the record writer leaves it.
    std::string measuredRecord(const std::string& name = "20240501_li.kzi",
                               const std::string& bytes = "RECORD-BYTES") {
        // The upload takes its file from these statics, so the file and both values have to agree.
        // A later call moves the upload to the new record.
        std::string path = dataFolder + "/" + name;
        writeFile(path, bytes);
        shell::KZCManager::savePath = path;
        shell::KZCManager::saveFileName = name;
        return path;
    }
    void fillSubject() {
        // The subject is one string with parts divided by bars; the upload sends it as it stands
        // in the part info_name.
        tsm->info_name = "一中|3|2|7|李明";
        tsm->info_birth = "2012-03-04";
        tsm->info_healty = "1,4";
        tsm->info_healty_other = "无";
    }
    // Returns without waiting for the reply; the caller has to pump frames to get the completion.
    void startMeasurementUpload() { ar->startCoroutine(ar->RequestAnalysis()); }

    std::string assets;
    service::AnalysisRequest* ar = nullptr;
    shell::TrainSceneManager* tsm = nullptr;
};

inline std::string analysisReply(const std::string& token, const std::string& viewer,
                                 const std::string& cont = "\"3\"") {
    // The arguments go in without escaping, so they must not hold quotes or backslashes. By
    // default cont_count is the string "3" while less_count is the number 17, so one reply covers
    // both forms of a count. The token also names the result: "t" gives "KZF-t".
    return R"({"cont_count":)" + cont + R"(,"less_count":17,"api_token":")" + token +
           R"(","kzf_file":"KZF-)" + token + R"(","viewer_url":")" + viewer + R"("})";
}

}  // namespace kzc::service_test
