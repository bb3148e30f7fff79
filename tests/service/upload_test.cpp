/*
 * Follows an analysis upload from the panel to its end state and checks what is sent, what is
 * stored from the reply and what the operator sees. Tests of the transport point the base address
 * at a loopback server, start the upload coroutine and pump frames until the client is idle;
 * others call the completion and progress handlers directly with chosen values. Token, counts and
 * record path are statics of the shell classes, so they have to be set before the step that reads
 * them.
 */
#include <gtest/gtest.h>

#include "upload_fixture.h"

using namespace kzc;
using namespace kzc::service_test;
using test_support::Behaviour;
using test_support::CannedReply;
using test_support::LoopbackServer;

namespace {

TEST_F(UploadTest, SendsThePartsInOrderWithTheTokenAndRenewsTheLoginStateFromTheReply) {
    shell::BasicSceneManager::api_token = "tok-first";
    shell::BasicSceneManager::cont_count = 5;
    shell::BasicSceneManager::less_count = 9;
    // The panel was already shown in SetUp, before these counts were set. Hiding and showing it
    // makes it read them again.
    panel()->setActive(false);
    panel()->setActive(true);
    EXPECT_EQ(textOf("RegisterCountText"), "5");
    EXPECT_EQ(textOf("LessCountText"), "9");
    EXPECT_EQ(textOf("PercentageText"), "0%");

    LoopbackServer server(Behaviour::Reply, CannedReply{200, {}, analysisReply("tok-second", "https://v/1")});
    shell::Define::setBaseAddress(server.url("/"));
    measuredRecord();
    fillSubject();
    engine().frame();  // TrainSceneManager's start takes the app version
    startMeasurementUpload();
    ASSERT_TRUE(pumpUntilIdle());

    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, "/request");
    EXPECT_EQ(requests[0].header("api_token"), "tok-first");
    auto parts = test_support::parseMultipart(requests[0]);
    // Comparing a vector of name and data pairs checks the order and number of the parts as well
    // as their content.
    std::vector<std::pair<std::string, std::string>> seen;
    for (auto& p : parts) seen.emplace_back(p.name, p.data);
    // The part names differ from the fields they come from: info_healty is sent as info_health.
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, std::string>>{{"mode", "analysis"},
                                                                      {"info_name", "一中|3|2|7|李明"},
                                                                      {"info_birth", "2012-03-04"},
                                                                      {"info_health", "1,4"},
                                                                      {"info_health_other", "无"},
                                                                      {"lang", "cn"},
                                                                      {"kzi_file", "RECORD-BYTES"},
                                                                      {"version", "1.0"}}));
    // Stops the test before parts[6] is read when parts are missing.
    ASSERT_EQ(parts.size(), 8u);
    EXPECT_EQ(parts[6].fileName, "20240501_li.kzi");
    EXPECT_EQ(parts[6].contentType, "application/octet-stream");

    // The reply renews the whole login state: the token for the next request, and both counts,
    // with "3" arriving as a string and 17 as a number.
    EXPECT_EQ(shell::BasicSceneManager::api_token, "tok-second");
    EXPECT_EQ(shell::BasicSceneManager::cont_count, 3);
    EXPECT_EQ(shell::BasicSceneManager::less_count, 17);
    EXPECT_EQ(textOf("RegisterCountText"), "3");
    EXPECT_EQ(textOf("LessCountText"), "17");
    EXPECT_EQ(tsm->encrypt_kzf_file, "KZF-tok-second");
    EXPECT_EQ(shell::PlayerInfo::Instance()->ResultURL, "https://v/1");
    EXPECT_TRUE(log.contains("code 200"));
    // This line belongs to the upload of a measured record; the file-open path must not write it.
    EXPECT_EQ(log.count("Before MemberConfirm2"), 1);

    // The next upload carries the renewed token.
    panel()->setActive(false);
    panel()->setActive(true);
    startMeasurementUpload();
    ASSERT_TRUE(pumpUntilIdle());
    ASSERT_EQ(server.requests().size(), 2u);
    // The server still gives the same reply, but the request has to carry the token from the first
    // reply and not the one from the login.
    EXPECT_EQ(server.requests()[1].header("api_token"), "tok-second");
}

TEST_F(UploadTest, EveryEndStateShowsItsDialogTextAndLogPrefix) {
    measuredRecord();
    // Bounds the case of the listener that never accepts; without a short limit it would hold up
    // the whole table.
    ar->connectTimeout = std::chrono::milliseconds(300);
    // Short only where a case waits for the limit; elsewhere long enough that a busy machine
    // cannot turn an error or an abort into a time-out.
    using std::chrono::milliseconds;
    const milliseconds waitsOut{600}, ample{8000};

    struct Case {
        const char* name;
        std::function<std::string()> serve;  // starts a server, returns the base address
        bool abortAfterHeaders;
        milliseconds requestTimeout;
        const char* dialog;
        const char* logPrefix;  // null: none of the prefixes
    };
    // Held outside the table because serve() returns only an address: the server has to live until
    // the upload has ended. Each case fills one of the three.
    std::unique_ptr<LoopbackServer> server;
    std::unique_ptr<test_support::ClosedPort> closed;
    std::unique_ptr<test_support::UnacceptingListener> unaccepting;
    // The behaviour is captured by value because the parameter is gone when the inner function
    // runs; the server pointer is captured by reference so that the loop sees the new server.
    auto loopback = [&](Behaviour b) {
        return [&, b] {
            server = std::make_unique<LoopbackServer>(
                b, CannedReply{200, {}, R"({"api_token":"tok-partial","x":"yyyyyy"})"});
            return server->url("/");
        };
    };
    // What has arrived decides the text. With the same 600 ms limit, a server that never answers
    // gives "No Response", while one that stalls after its headers gives
    // KZ2_ProcessingTimeOutError. A failed connection is split too: a refused one gives "No
    // Response", one that times out has its own text.
    const std::vector<Case> cases = {
        {"closed port",
         [&] {
             closed = std::make_unique<test_support::ClosedPort>();
             return closed->url("/");
         },
         false, ample, "No Response", nullptr},
        {"listener that never accepts",
         [&] {
             unaccepting = std::make_unique<test_support::UnacceptingListener>();
             return unaccepting->url("/");
         },
         false, ample, "KZ2_ConnectionTimeOutError", "Request Finished with ConnectionTimedOut! "},
        {"accepts and never answers", loopback(Behaviour::NeverAnswer), false, waitsOut, "No Response",
         nullptr},
        {"closes mid-reply", loopback(Behaviour::CloseMidReply), false, ample, "KZ2_RequestFinishedError",
         "Request Finished with Error! "},
        {"streams an endless reply", loopback(Behaviour::EndlessReply), false, ample,
         "KZ2_RequestFinishedError", "Request Finished with Error! the reply is larger than 16777216 bytes"},
        {"stalls after the headers", loopback(Behaviour::StallAfterHeaders), false, waitsOut,
         "KZ2_ProcessingTimeOutError", "Request Finished with TimedOut! "},
        {"aborted after the headers", loopback(Behaviour::StallAfterHeaders), true, ample,
         "KZ2_RequestAbortedError", "Request Finished with Aborted! "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The counts below are per case, so lines of the case before have to go.
        log.clear();
        // Hidden first, so that finding it active later proves that this case opened it.
        errorDialog()->setActive(false);
        shell::Define::setBaseAddress(c.serve());
        ar->requestTimeout = c.requestTimeout;
        startMeasurementUpload();
        if (c.abortAfterHeaders) {
            // Aborting earlier would end the request before any reply has begun, which is a
            // different end state from the one this case is about.
            ASSERT_TRUE(pumpUntil([&] { return server->requests().size() == 1; }));
            pumpUntil([] { return false; }, 0.2);  // the status line and headers arrive
            // An abort is not silent: the completion still has to arrive and show its dialog, as
            // for the other end states.
            ar->AbortUpload();
        }
        ASSERT_TRUE(pumpUntilIdle());
        EXPECT_TRUE(errorDialog()->activeSelf());
        EXPECT_EQ(errorText(), c.dialog);
        // Exactly one completion for each upload, however it ended; a second one would handle the
        // same end twice.
        EXPECT_EQ(log.count("OnUploadFinished start"), 1);
        if (c.logPrefix) {
            EXPECT_EQ(log.countContaining(c.logPrefix), 1);
        }
        // Counts the common start of the prefixes, so a second line with some other prefix fails
        // the case as well.
        EXPECT_EQ(log.countContaining("Request Finished with"), c.logPrefix ? 1 : 0);
        // The canned body holds this token, and some cases end after part of a reply has come. A
        // partial reply must not put it in the log.
        EXPECT_FALSE(log.contains("tok-partial"));
        // Released only after the client is idle, so the end state comes from the case's behaviour
        // and not from the server going away.
        server.reset();
        closed.reset();
        unaccepting.reset();
    }
}

// A stalled upload can be left: 返回首页 aborts it, its completion still comes through the end
// states, and no dialog appears later. A failure the operator waited for says the record is kept.
TEST_F(UploadTest, AStalledUploadCanBeGivenUpAndAFailureSaysTheRecordIsKept) {
    measuredRecord();
    engine::Object* kept = engine().find("RecordSavedText");
    engine::Object* back = engine().find("BackHomeButton");
    ASSERT_TRUE(kept && back);
    {
        // The inner scope takes the server down before the next part uses a closed port.
        LoopbackServer server(Behaviour::NeverAnswer);
        shell::Define::setBaseAddress(server.url("/"));
        startMeasurementUpload();
        // Makes sure that the upload is really waiting on the server before the operator leaves
        // it.
        ASSERT_TRUE(pumpUntil([&] { return server.requests().size() == 1; }));
        EXPECT_TRUE(back->activeInHierarchy()) << "no way out of a stalled upload";
        // Unlike AbortUpload, which ends in a dialog, this leaves the screen alone: the text that
        // would have been shown is only logged.
        ar->GiveUpUpload();
        ASSERT_TRUE(pumpUntilIdle());
        EXPECT_EQ(log.count("OnUploadFinished start"), 1);
        EXPECT_FALSE(errorDialog()->activeSelf()) << "a dialog for an upload the operator left";
        EXPECT_TRUE(log.contains("Not shown, the operator gave the upload up: No Response"));
    }
    {
        // Having given up one upload must not silence the next, so the mark has to be cleared when
        // a new upload starts.
        test_support::ClosedPort closed;
        shell::Define::setBaseAddress(closed.url("/"));
        log.clear();
        startMeasurementUpload();
        ASSERT_TRUE(pumpUntilIdle());
        EXPECT_TRUE(errorDialog()->activeSelf()) << "a later upload's failure is shown again";
        EXPECT_EQ(errorText(), "No Response");
        EXPECT_TRUE(kept->activeSelf());
    }
    // Over the end view the way back is its own button.
    endView()->setActive(true);
    // The button follows the end view during a frame, not at the moment the view changes, so a
    // frame runs before each check.
    engine().frame();
    EXPECT_FALSE(back->activeSelf());
    endView()->setActive(false);
    engine().frame();
    EXPECT_TRUE(back->activeSelf());
}

TEST_F(UploadTest, EndStatesWithAReplyThatTheLoopbackCannotProvokeMapToTheirTexts) {
    struct Case {
        http::State state;
        std::string failure;
        const char* dialog;
        const char* logLine;
    };
    // The handler gets the reply as a pointer, and its presence matters: with one, an error or a
    // connection time-out shows its own text.
    const http::Response reply{200, {}, "{}"};
    // An empty failure text is logged as "No Exception", so the line never ends in nothing after
    // its prefix.
    for (const Case& c : {Case{http::State::Error, "Recv failure", "KZ2_RequestFinishedError",
                               "Request Finished with Error! Recv failure"},
                          Case{http::State::ConnectionTimedOut, "", "KZ2_ConnectionTimeOutError",
                               "Request Finished with ConnectionTimedOut! No Exception"}}) {
        log.clear();
        ar->OnUploadFinished(http::Completion{c.state, c.failure}, &reply);
        EXPECT_EQ(errorText(), c.dialog);
        EXPECT_EQ(log.count(c.logLine), 1) << c.logLine;
    }
    // Without a reply the text is "No Response" whatever the end state.
    for (auto state : {http::State::Finished, http::State::Aborted, http::State::TimedOut}) {
        // The file-open path has its own completion handler and has to follow the same rule for a
        // null reply, even when the state is Finished.
        ar->OnUploadFinished_FileOpen(http::Completion{state, ""}, nullptr);
        EXPECT_EQ(errorText(), "No Response");
    }
}

TEST_F(UploadTest, StatusCodesOtherThan200ShowTheNetworkErrorAndOnlyListedOnesAreLogged) {
    measuredRecord();
    struct Case {
        int status;
        bool logged;
    };
    // Each status ends on the network error in the panel's own text, with neither the error dialog
    // nor the end view. The flag says whether a line with the code is expected: 400 and 503 are
    // logged, 402 and 302 are not.
    for (Case c : {Case{400, true}, Case{402, false}, Case{503, true}, Case{302, false}}) {
        SCOPED_TRACE(c.status);
        log.clear();
        LoopbackServer server(Behaviour::Reply, CannedReply{c.status, {}, R"({"msg":"no"})"});
        shell::Define::setBaseAddress(server.url("/"));
        // Shows the panel anew, so each status starts from a fresh showing and not from the end of
        // the one before.
        panel()->setActive(false);
        panel()->setActive(true);
        startMeasurementUpload();
        ASSERT_TRUE(pumpUntilIdle());
        EXPECT_EQ(textOf("LoadingText"), "KZ_NetworkError");
        EXPECT_EQ(log.count("code " + std::to_string(c.status)), c.logged ? 1 : 0);
        EXPECT_FALSE(errorDialog()->activeSelf());
        EXPECT_FALSE(endView()->activeSelf());
    }
}

TEST_F(UploadTest, AnUnusable200ReplySetsTheNetworkErrorAndLogsWhy) {
    struct Case {
        const char* body;
        const char* why;
    };
    // Three ways for a 200 to be unusable: no JSON at all, a missing field, and a field of the
    // wrong form, since "x" is no count. The log has to name the field at fault.
    for (Case c :
         {Case{"<html>oops</html>", "reply is not JSON"},
          Case{R"({"cont_count":1,"less_count":2,"api_token":"t2","kzf_file":"K"})", "\"viewer_url\""},
          Case{R"({"cont_count":"x","less_count":2,"api_token":"t2","kzf_file":"K","viewer_url":"u"})",
               "\"cont_count\""}}) {
        SCOPED_TRACE(c.body);
        log.clear();
        // The second and third replies carry a new token, "t2". The old one has to stay, so
        // nothing may be stored before the whole reply has been checked.
        shell::BasicSceneManager::api_token = "tok-kept";
        const http::Response reply{200, {}, c.body};
        ar->OnUploadFinished(http::Completion{}, &reply);
        EXPECT_EQ(textOf("LoadingText"), "KZ_NetworkError");
        // Both phrases have to stand in the same line, and in one line only.
        int reasons = 0;
        for (const auto& line : log.texts()) {
            if (line.find("not usable") != std::string::npos && line.find(c.why) != std::string::npos)
                ++reasons;
        }
        EXPECT_EQ(reasons, 1);
        EXPECT_EQ(shell::BasicSceneManager::api_token, "tok-kept");
        // No result step may be left running after a reply that was turned down.
        EXPECT_TRUE(ar->resultStep().done());
    }
}

TEST_F(UploadTest, AnEmpty200BodyChangesNothingOnScreen) {
    // Puts the screen in a state that differs from its start, so that a reset would be noticed as
    // well as an advance.
    ar->OnUploadProgress(50, 100);
    const std::string status = textOf("LoadingText"), percent = textOf("PercentageText");
    const http::Response reply{200, {}, ""};
    ar->OnUploadFinished(http::Completion{}, &reply);
    // Gives any delayed step time to change the screen before the comparison.
    engine().runFrames(200);
    EXPECT_EQ(log.count("응답 데이터가 비어 있습니다."), 1);
    EXPECT_EQ(textOf("LoadingText"), status);
    EXPECT_EQ(textOf("PercentageText"), percent);
    // Half of an upload: 0.5 of the 70 percent that sending takes up on the bar.
    EXPECT_FLOAT_EQ(bar(), 0.35f);
    EXPECT_FALSE(errorDialog()->activeSelf());
    EXPECT_FALSE(endView()->activeSelf());
}

TEST_F(UploadTest, ProgressFillsTheBarOnOneScaleForUploadAndDownload) {
    struct Case {
        bool upload;
        std::uint64_t done, total;
        const char* percent;
        const char* status;
    };
    // Sending fills 0 to 70 percent and receiving the last 30. So 10 of 100 sent gives 7%, and 50
    // of 100 received gives 70 + 15 = 85%. The order of the cases counts: the two without a total
    // keep the 100% that the case before them left.
    for (Case c :
         {Case{true, 10, 100, "7%", "KZ2_ConfirmMember"}, Case{true, 50, 100, "35%", "KZ2_TransferDataFile"},
          Case{true, 100, 100, "70%", "KZ2_DownloadResult"},
          Case{false, 50, 100, "85%", "KZ2_DownloadResult"},
          Case{false, 100, 100, "100%", "KZ2_DownloadResult"},
          // no total: the bar stays where it is
          Case{true, 30, 0, "100%", "KZ2_DownloadResult"},
          Case{false, 30, 0, "100%", "KZ2_DownloadResult"}}) {
        if (c.upload) {
            ar->OnUploadProgress(c.done, c.total);
        } else {
            ar->OnDownloadProgress(c.done, c.total);
        }
        EXPECT_EQ(textOf("PercentageText"), c.percent) << c.done << "/" << c.total;
        EXPECT_EQ(textOf("LoadingText"), c.status) << c.done << "/" << c.total;
    }
    // The logged percentage is the position on the bar, not the share of the transfer, which is 50
    // percent in both lines.
    EXPECT_EQ(log.count("Upload Progress: 50/100 (35.00%)"), 1);
    EXPECT_EQ(log.count("Download Progress: 50/100 (85.00%)"), 1);
}

TEST_F(UploadTest, AReplyOfUnknownLengthEndsTheBarAt100Percent) {
    measuredRecord();
    fillSubject();
    // A chunked reply announces no length, so progress has no total to work with and cannot bring
    // the bar to its end. The completion has to do that.
    LoopbackServer server(Behaviour::ReplyChunked,
                          CannedReply{200, {}, analysisReply("tok-c", "https://v/2")});
    shell::Define::setBaseAddress(server.url("/"));
    startMeasurementUpload();
    ASSERT_TRUE(pumpUntilIdle());
    EXPECT_EQ(textOf("PercentageText"), "100%");
    EXPECT_FLOAT_EQ(bar(), 1.0f);
    EXPECT_FALSE(errorDialog()->activeSelf());
}

// The server is up and would answer, so an empty request list means that the client held back, not
// that it failed to connect.
TEST_F(UploadTest, MissingRecordOrNoNetworkSendsNothing) {
    LoopbackServer server(Behaviour::Reply, CannedReply{200, {}, analysisReply("t", "u")});
    shell::Define::setBaseAddress(server.url("/"));

    shell::KZCManager::savePath = dataFolder + "/missing.kzi";
    startMeasurementUpload();
    // Checked without a frame in between: the coroutine has to find the missing file before its
    // first wait.
    EXPECT_EQ(log.count("testKZi not Exists"), 1);
    EXPECT_FALSE(errorDialog()->activeSelf());

    // The record exists now, so the missing network is the only reason left to refuse.
    measuredRecord();
    engine().application().internetReachability = engine::NetworkReachability::NotReachable;
    startMeasurementUpload();
    EXPECT_TRUE(errorDialog()->activeSelf());
    EXPECT_EQ(errorText(), service::AnalysisRequest::kNoNetworkText);

    // Frames for a request that was wrongly started to reach the server before the list is read.
    engine().runFrames(20);
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(textOf("PercentageText"), "0%");
}

TEST_F(UploadTest, TheFileOpenPathSendsTheOpenedRecordUnderItsOwnNameAndWritesItsResultBesideIt) {
    // A measured record is in place and the statics point to it. The file-open path has to leave
    // it aside and take the name from CurrentSelectFileName.
    const std::string measured = measuredRecord("measured.kzi", "MEASURED");
    writeFile(dataFolder + "/opened_zhang.kzi", "OPENED");
    shell::PlayerInfo::Instance()->CurrentSelectFileName = "opened_zhang.kzi";
    LoopbackServer server(Behaviour::Reply,
                          CannedReply{200, {}, analysisReply("tok-open", "https://v/open")});
    shell::Define::setBaseAddress(server.url("/"));

    // This overload gets the subject's data as arguments; TrainSceneManager's fields are left
    // unset here.
    ar->startCoroutine(ar->RequestAnalysis("二中|1|1|1|张", "2011-01-01", "2", "其他"));
    ASSERT_TRUE(pumpUntilIdle());

    auto parts = test_support::parseMultipart(server.requests().at(0));
    ASSERT_EQ(parts.size(), 8u);
    EXPECT_EQ(parts[1].data, "二中|1|1|1|张");
    EXPECT_EQ(parts[3].name, "info_health");
    EXPECT_EQ(parts[3].data, "2");
    EXPECT_EQ(parts[6].fileName, "opened_zhang.kzi");
    EXPECT_EQ(parts[6].data, "OPENED");
    EXPECT_FALSE(log.contains("Before MemberConfirm2"));

    // The result is written in a later step than the completion, so the engine runs on for a
    // moment.
    engine().runFor(0.2);
    EXPECT_EQ(readFile(dataFolder + "/opened_zhang.kzf"), "KZF-tok-open");
    EXPECT_FALSE(std::filesystem::exists(dataFolder + "/measured.kzf"))
        << "the measured record's result is untouched";
    // The statics move on to the result: the opened record's name with its ending changed from kzi
    // to kzf.
    EXPECT_EQ(shell::KZCManager::saveFileName, "opened_zhang.kzf");
    EXPECT_EQ(readFile(measured), "MEASURED");
}

TEST_F(UploadTest, NoLogLineOfALoginAndAnUploadHoldsThePasswordOrATokenValue) {
    // One server answers both requests; its reply is changed between the login and the upload, and
    // its address stays the same over both engine starts.
    LoopbackServer service(Behaviour::Reply, CannedReply{200, {}, ""});
    shell::Define::setBaseAddress(service.url("/"));
    service.setReply(CannedReply{
        200,
        {},
        R"({"code":200,"msg":"ok","api_token":"tokLOGINsecret","center_type":"A",)"
        R"("center_code":"C","center_name":"N","member_name":"M","cont_count":1,"less_count":2})"});
    // The assets folder written in SetUp holds only the Upload scene, so the login runs on an
    // engine started without it.
    startEngine();
    ASSERT_TRUE(engine().loadSceneNow("Login"));
    engine().frame();
    control<engine::InputField>("EmailInputField")->text = "op@centre.cn";
    control<engine::InputField>("PasswordInputField")->text = "pw-Hunter2-secret";
    ASSERT_TRUE(control<engine::Button>("LoginButton")->click());
    ASSERT_TRUE(pumpUntilIdle());
    // If the login had failed, the token would never have been near the log and the search below
    // would prove nothing. The upload's token is asserted for the same reason.
    ASSERT_EQ(shell::BasicSceneManager::api_token, "tokLOGINsecret");

    service.setReply(
        CannedReply{200,
                    {},
                    R"({"cont_count":1,"less_count":2,"api_token":"tokUPLOADsecret","kzf_file":"K",)"
                    R"("viewer_url":"https://v/9"})"});
    startEngine(assets);
    ASSERT_TRUE(engine().loadSceneNow("Upload"));
    engine().frame();
    panel()->setActive(true);
    // The pointer from SetUp died with the first engine.
    ar = panel()->getComponent<service::AnalysisRequest>();
    measuredRecord();
    startMeasurementUpload();
    ASSERT_TRUE(pumpUntilIdle());
    // Lets the steps after the reply run and write their lines, so that they are searched too.
    engine().runFor(3);
    ASSERT_EQ(shell::BasicSceneManager::api_token, "tokUPLOADsecret");

    ASSERT_FALSE(log.texts().empty());
    // The log is not cleared in this test, so the lines cover both engines, the login and the
    // upload.
    for (const auto& line : log.texts()) {
        for (const char* secret : {"pw-Hunter2-secret", "tokLOGINsecret", "tokUPLOADsecret"}) {
            EXPECT_EQ(line.find(secret), std::string::npos) << line;
        }
    }
    // Shows that a reply did reach the log in its redacted form, so the secrets are absent because
    // they were replaced.
    EXPECT_TRUE(log.contains(R"("api_token":"***")"));
}

}  // namespace
