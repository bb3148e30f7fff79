// The real service on 127.0.0.1 with a free port and a fresh data folder, with one account. With
// KZC_TEST_STORE=postgresql in the environment its store is a fresh database in a private
// PostgreSQL cluster instead of SQLite in the data folder.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/json/json.h"
#include "postgres_cluster.h"
#include "server/api/secrets.h"
#include "server/service.h"
#include "test_client.h"
#include "test_record.h"

namespace kzc::server_test {

inline constexpr const char* kEmail = "operator@center.cn";
inline constexpr const char* kPassword = "correct horse 7";

class ServerTest : public ::testing::Test {
  protected:
    void SetUp() override { startService(); }
    void TearDown() override {
        service.reset();
        std::error_code ec;
        std::filesystem::remove_all(dataDir, ec);
    }
    // Changes to the options before the service starts.
    virtual void adjust(server::ServiceOptions&) {}

    void startService(const std::string& publicUrl = "", int quota = 5) {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dataDir = std::filesystem::temp_directory_path() /
                  ("kzc-server-" + std::string(info->test_suite_name()) + "-" + info->name());
        std::filesystem::remove_all(dataDir);
        server::ServiceOptions options;
        options.dataDir = dataDir;
        options.port = 0;
        options.publicUrl = publicUrl;
        options.throttleSeconds = [this] { return clockSeconds.load(); };
        if (const char* kind = std::getenv("KZC_TEST_STORE"); kind && std::string(kind) == "postgresql") {
            std::string why;
            PostgresCluster* cluster = PostgresCluster::shared(&why);
            if (!cluster && missingComponentsFail()) FAIL() << why;
            if (!cluster) GTEST_SKIP() << why;
            static int databases = 0;
            options.store =
                server::parseStoreAddress(cluster->newDatabase("test" + std::to_string(++databases))).value();
        }
        adjust(options);
        options_ = options;
        ASSERT_NO_FATAL_FAILURE(runService());
        addAccount(kEmail, kPassword, quota);
    }
    // Stops the service and starts it again on the same data folder and store, as after a reboot;
    // it may come back on another port.
    void restartService() {
        service.reset();
        ASSERT_NO_FATAL_FAILURE(runService());
    }

    void addAccount(const std::string& email, const std::string& password, int quota,
                    const std::string& center = "C-01", const std::string& timeZone = "") {
        server::Account a;
        a.email = email;
        a.passHash = server::hashPassword(password).value();
        a.centerName = "第一检测中心";
        a.centerCode = center;
        a.centerType = "school";
        a.memberName = "王老师";
        a.quota = quota;
        a.timeZone = timeZone;
        ASSERT_TRUE(service->database().addAccount(a).ok());
    }

    void runService() {
        auto started = server::Service::start(options_);
        ASSERT_TRUE(started.ok()) << started.error();
        service = std::move(started.value());
        if (options_.publicUrl.empty())
            base = service->publicBase();
        else
            base = "http://127.0.0.1:" + std::to_string(service->port()) +
                   server::basePathOf(options_.publicUrl).value();
    }

    json::Json parsed(const Reply& r) {
        auto j = json::parse(r.body);
        return j ? *j : json::Json();
    }

    Reply login(const std::string& email = kEmail, const std::string& password = kPassword) {
        return post(base + "member", loginForm(email, password), "application/x-www-form-urlencoded");
    }
    std::string token() {
        Reply r = login();
        return parsed(r).value("api_token", std::string());
    }
    Reply upload(const std::string& apiToken, const Multipart& body) {
        return post(base + "request", body.body(), Multipart::contentType(), {"api_token: " + apiToken});
    }
    // Nothing of a refused request may stay behind: no row and no record file.
    void expectNothingStored() {
        EXPECT_EQ(service->database().analysisCount(), 0);
        for (const auto& entry : std::filesystem::directory_iterator(dataDir / "records"))
            EXPECT_TRUE(entry.is_directory()) << entry.path();
    }

    std::filesystem::path dataDir;
    // The sign-in throttle's clock, moved on by hand.
    std::atomic<double> clockSeconds{1000};
    std::unique_ptr<server::Service> service;
    std::string base;

  private:
    server::ServiceOptions options_;
};

}  // namespace kzc::server_test
