// kill -9 at any moment during uploads, then a restart: exactly the acknowledged analyses
// remain (plus at most the ones whose reply was on its way when the process died), each with
// its record; no record file without a row and no temporary file is left in the service's way.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "platform/crypto/aes_crypto.h"
#include "platform/json/json.h"
#include "server/api/secrets.h"
#include "server/service.h"
#include "service_process.h"
#include "test_client.h"
#include "test_record.h"

namespace kzc::server_test {
namespace {

namespace fs = std::filesystem;

// One data folder and one service process at a time. The folder name carries the test program's
// process id, so programs running side by side do not share it.
class CrashTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root = fs::temp_directory_path() / ("kzc-server-crash-" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root);
        dataDir = root / "data";
    }
    void TearDown() override {
        // The process object goes first, so that the service is not left working in a folder being
        // removed.
        process.reset();
        fs::remove_all(root);
    }
    fs::path root, dataDir;
    std::unique_ptr<ServiceProcess> process;
};

// A file that cannot be opened reads as empty, which then fails the comparison with the expected
// content.
std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST_F(CrashTest, KilledDuringUploadsKeepsExactlyTheAcknowledgedRecords) {
    constexpr int kClients = 4;
    constexpr int kRounds = 6;
    for (int c = 0; c < kClients; ++c)
        ASSERT_TRUE(addAccountTo(dataDir, "client" + std::to_string(c) + "@crash.cn", "pw pw pw", 1000));
    // Each client's uploads are records it has not sent before (the same record again would be
    // answered from the store); made before the rounds, so that a round times uploads only.
    std::vector<std::string> records;
    for (std::uint32_t seed = 1; seed <= 24; ++seed) records.push_back(recordFile({.seed = seed}));
    std::map<std::string, std::string> acknowledged;  // analysis id -> its record
    int sent = 0;
    std::mt19937 random(19);
    for (int round = 0; round < kRounds; ++round) {
        process = ServiceProcess::start(dataDir, root / "service.log");
        ASSERT_TRUE(process) << "round " << round;
        std::mutex mutex;
        std::vector<std::thread> clients;
        for (int c = 0; c < kClients; ++c)
            clients.emplace_back([&, c] {
                const std::string base = process->base();
                Reply l =
                    post(base + "member", loginForm("client" + std::to_string(c) + "@crash.cn", "pw pw pw"),
                         "application/x-www-form-urlencoded");
                auto j = json::parse(l.body);
                if (l.status != 200 || !j) return;
                std::string token = (*j)["api_token"];
                for (std::size_t next = static_cast<std::size_t>(round) * 4;; ++next) {
                    {
                        std::lock_guard lock(mutex);
                        ++sent;
                    }
                    const std::string& record = records[next % records.size()];
                    Reply r = post(base + "request", appUpload(record).body(), Multipart::contentType(),
                                   {"api_token: " + token});
                    auto reply = json::parse(r.body);
                    if (r.status != 200 || !reply) return;
                    token = (*reply)["api_token"];
                    const std::string viewer = (*reply)["viewer_url"];
                    std::lock_guard lock(mutex);
                    acknowledged[viewer.substr(viewer.rfind('/') + 1)] = record;
                }
            });
        std::this_thread::sleep_for(std::chrono::milliseconds(400 + random() % 600));
        process->kill();
        for (auto& t : clients) t.join();
    }
    // The last restart tidies what the last kill left, and says so.
    process = ServiceProcess::start(dataDir, root / "service.log");
    ASSERT_TRUE(process);
    process->stop();
    ASSERT_GT(acknowledged.size(), 0u);

    auto db = server::openDataFolder(dataDir);
    ASSERT_TRUE(db.ok()) << db.error();
    const std::set<std::string> files = db.value()->recordFiles().value();
    std::set<std::string> rows;
    for (const auto& name : files) rows.insert(name.substr(0, name.size() - 4));
    for (const auto& [id, record] : acknowledged) {
        EXPECT_TRUE(rows.count(id)) << "acknowledged but lost: " << id;
        EXPECT_EQ(readFile(dataDir / "records" / (id + ".kzi")), record) << id;
    }
    // A row without an acknowledgement is an analysis whose reply was under way at a kill.
    EXPECT_LE(rows.size(), acknowledged.size() + static_cast<std::size_t>(kClients * kRounds));
    for (const auto& entry : fs::directory_iterator(dataDir / "records")) {
        if (entry.is_directory()) continue;
        EXPECT_TRUE(files.count(entry.path().filename().string()))
            << "record without a row: " << entry.path();
    }
    for (const auto& entry : fs::directory_iterator(dataDir / "records" / "orphans"))
        EXPECT_FALSE(acknowledged.count(entry.path().stem().string())) << entry.path();
    EXPECT_TRUE(fs::is_empty(dataDir / "tmp"));
    EXPECT_NE(readFile(root / "service.log").find("record files without a row moved to records/orphans/"),
              std::string::npos);
    RecordProperty("uploads_sent", sent);
}

// A centre's own record key comes from the environment (the package's settings file), so it never
// shows in the process list.
TEST_F(CrashTest, TheRecordKeyCanComeFromTheEnvironment) {
    ASSERT_TRUE(addAccountTo(dataDir, "key@centre.cn", "pw pw pw", 10));
    const std::string centreKey = "c3ntr3k3y0000001";
    // The key is state of the whole process and recordFile works under the current one. Setting it
    // twice gives the same record under two keys, and the second call also puts the default back
    // for the tests that follow.
    ASSERT_TRUE(crypto::AESCrypto::setKey(centreKey));
    const std::string ownRecord = recordFile();
    ASSERT_TRUE(crypto::AESCrypto::setKey(std::string(crypto::AESCrypto::kDefaultKey)));
    const std::string defaultRecord = recordFile();

    ::setenv("KZC_RECORD_KEY", centreKey.c_str(), 1);
    // The variable is set around this call alone, so later service starts do not inherit the key.
    process = ServiceProcess::start(dataDir, root / "service.log");
    ::unsetenv("KZC_RECORD_KEY");
    ASSERT_TRUE(process);
    auto login = json::parse(post(process->base() + "member", loginForm("key@centre.cn", "pw pw pw"),
                                  "application/x-www-form-urlencoded")
                                 .body);
    ASSERT_TRUE(login);
    std::string token = (*login)["api_token"];
    Reply own = post(process->base() + "request", appUpload(ownRecord).body(), Multipart::contentType(),
                     {"api_token: " + token});
    EXPECT_EQ(own.status, 200) << own.body;
    auto next = json::parse(own.body);
    ASSERT_TRUE(next);
    // The first token is spent, so the second upload needs the new one. With the old one it could
    // be refused for its token and never reach the deciphering.
    token = (*next)["api_token"];
    Reply other = post(process->base() + "request", appUpload(defaultRecord).body(), Multipart::contentType(),
                       {"api_token: " + token});
    EXPECT_EQ(other.status, 400) << "a record under another key does not decipher";
}

}  // namespace
}  // namespace kzc::server_test
