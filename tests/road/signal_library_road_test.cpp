// The `kzc` program beside missing or faulty signal libraries: it says which library and where
// it looked, ends non-zero, and never uploads a record as if the measurement had been whole.
#include <gtest/gtest.h>

#include "road_kit.h"

namespace kzc::road_test {
namespace {

// A copy of `kzc` in a folder of its own, with the given libraries beside it: the loader looks
// beside the program first, so these are the ones it finds.
class ProgramBesideLibraries : public ::testing::Test {
  protected:
    void TearDown() override {
        std::error_code ec;
        for (const auto& folder : folders_) fs::remove_all(folder, ec);
    }
    fs::path folder(const std::string& tag) { return folders_.emplace_back(freshFolder(tag)); }

    fs::path programWith(const std::vector<fs::path>& libraries) {
        const fs::path bin = folder("bin");
        fs::copy_file(KZC_APP_BIN, bin / "kzc");
        for (const auto& library : libraries) fs::copy_file(library, bin / library.filename());
        return bin;
    }

  private:
    std::vector<fs::path> folders_;
};

const fs::path kBuiltDsp = fs::path(KZC_APP_BIN).parent_path() / "libvesperdsp.so";
const fs::path kBuiltTarvik = fs::path(KZC_APP_BIN).parent_path() / "libtarvik.so";
const fs::path kFailingDsp = fs::path(KZC_BINARY_DIR) / "broken_native/failing_vesperdsp/libvesperdsp.so";
const fs::path kTarvikWithoutScore =
    fs::path(KZC_BINARY_DIR) / "broken_native/tarvik_without_score/libtarvik.so";

TEST_F(ProgramBesideLibraries, RefusesToMeasureWithoutUsableLibrariesAndUploadsNothing) {
    auto service = ServiceProcess::start(folder("service"));
    ASSERT_TRUE(service);
    struct Case {
        const char* what;
        std::vector<fs::path> libraries;
        std::vector<std::string> messages;  // on stderr, whatever else is there
        bool namesTheFolder;
    } cases[] = {
        {"no library", {}, {"libvesperdsp.so not found", "libtarvik.so not found"}, true},
        {"an entry point missing",
         {kBuiltDsp, kTarvikWithoutScore},
         {"libtarvik.so", "has no entry point getScore"},
         true},
        {"a library failing mid-run",
         {kFailingDsp, kBuiltTarvik},
         {"信号处理库出错，测量已停止", "fft gave no result"},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path bin = programWith(c.libraries);
        const fs::path data = folder("data");
        ProgramRun run =
            runProgram({(bin / "kzc").string(), "--headless", "--road", "measure", "--email", kEmail,
                        "--password", kPassword, "--service-url", service->url(), "--data-dir", data.string(),
                        "--headset", "sim", "--subject", (operatorAssets() / "demo_subject.json").string()},
                       "", {}, 120);
        EXPECT_NE(run.exitCode, 0);
        EXPECT_NE(run.exitCode, -1) << "killed after its time: it hung";
        for (const auto& message : c.messages) EXPECT_NE(run.err.find(message), std::string::npos) << run.err;
        if (c.namesTheFolder) {
            EXPECT_NE(run.err.find(bin.string()), std::string::npos) << run.err;
        }
        EXPECT_EQ(run.out.find("结果页面"), std::string::npos) << run.out;
        for (const auto& entry : fs::directory_iterator(data))
            EXPECT_NE(entry.path().extension(), ".kzi") << "a record was written: " << entry.path();
    }
    EXPECT_TRUE(service->storedRecords().empty());
}

}  // namespace
}  // namespace kzc::road_test
