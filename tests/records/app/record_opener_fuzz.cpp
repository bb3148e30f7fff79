// The opener's and the stored-record display's line access on any deciphered text: the text is
// enciphered and handed to both, which must stop cleanly on whatever they are given.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "../../engine/engine_fixture.h"
#include "measurement/ble_data_manager.h"
#include "platform/base/debug_log.h"
#include "platform/crypto/aes_crypto.h"
#include "platform/picker/scripted_file_picker.h"
#include "records/file_browser_kzc.h"
#include "shell/player_info.h"

namespace {

// Turns each fuzz input into a record file and has it opened and drawn. One `World` is built on
// the first input and kept for the rest, with an engine, a scripted picker and one holder object
// carrying both components. Each input is enciphered and written to the file that the player's
// info names as selected, which the browser's submit handler then opens.
struct World {
    std::unique_ptr<kzc::engine::Engine> engine;
    std::shared_ptr<kzc::engine::Object> holder;
    kzc::measurement::BLEDataManager* bdm = nullptr;
    kzc::records::FileBrowser_KZC* browser = nullptr;
    kzc::picker::ScriptedFilePicker picker;
    std::string file;

    World() {
        kzc::Debug::setStderr(false);
        const std::string folder = kzc::testing::freshFolder("record-opener-fuzz");
        engine = kzc::testing::makeEngine(folder);
        // The address of a member is registered here, so the `World` has to stay in place; the
        // static in the fuzz entry sees to that.
        kzc::picker::FilePicker::setCurrent(&picker);
        file = folder + "/fuzz.kzi";
        holder = std::make_shared<kzc::engine::Object>("Holder");
        bdm = &holder->addComponent<kzc::measurement::BLEDataManager>();
        // 80000 samples are 320 seconds of 250 for each channel.
        bdm->ch1Array.assign(80000, 0);
        bdm->ch2Array.assign(80000, 0);
        bdm->ch1_3DFFTArray.assign(9920, 0);
        bdm->ch2_3DFFTArray.assign(9920, 0);
        browser = &holder->addComponent<kzc::records::FileBrowser_KZC>();
        kzc::shell::Singletion<kzc::shell::PlayerInfo>::Instance()->CurrentSelectFilePath = file;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static World w;
    // Built from pointer and length, so zero bytes in the input are kept.
    const std::string plain(reinterpret_cast<const char*>(data), size);
    const std::string cipher = kzc::crypto::AESCrypto::AESEncrypt128(plain);
    // Mode "wb" empties the file first, so a short input keeps no tail of a longer one.
    if (FILE* f = std::fopen(w.file.c_str(), "wb")) {
        std::fwrite(cipher.data(), 1, cipher.size(), f);
        std::fclose(f);
    }
    w.browser->FileBrowser_OnSubmitButtonClicked_evt();
    w.bdm->Draw3DFFTGraph(cipher);
    w.bdm->Draw3DFFTGraph(plain);  // and the raw bytes as a file's text
    return 0;
}
