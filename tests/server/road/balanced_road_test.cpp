// The app's measurement road against two kzc-service instances on one PostgreSQL database,
// reached through HAProxy: the app in this process, the instances and the balancer as programs.
#include <gtest/gtest.h>

#include "../../road/road_kit.h"
#include "../balancer.h"
#include "../postgres_cluster.h"
#include "../service_process.h"
#include "../test_client.h"
#include "server/secrets.h"
#include "server/store/store_address.h"
#include "shell/basic_scene_manager.h"

namespace kzc::road_test {
namespace {

TEST(BalancedRoad, MeasurementsThroughTheBalancerAreStoredAndShown) {
    std::string why;
    server_test::PostgresCluster* cluster = server_test::PostgresCluster::shared(&why);
    if (!cluster && server_test::missingComponentsFail()) FAIL() << why;
    if (!cluster) GTEST_SKIP() << why;
    const std::string database = cluster->newDatabase("road");
    auto store = server::openStore(server::parseStoreAddress(database).value());
    ASSERT_TRUE(store.ok()) << store.error();
    server::Account a;
    a.email = kEmail;
    a.passHash = server::hashPassword(kPassword).value();
    a.centerName = "第一检测中心";
    a.centerCode = "C-01";
    a.centerType = "school";
    a.memberName = "王老师";
    a.quota = 100;
    ASSERT_TRUE(store.value()->addAccount(a).ok());

    const fs::path root = freshFolder("balanced");
    // The instances hand out the balancer's address, as in a deployment.
    const std::uint16_t front = server_test::freeLoopbackPort();
    const std::string publicUrl = "http://127.0.0.1:" + std::to_string(front) + "/";
    std::vector<std::unique_ptr<server_test::ServiceProcess>> instances;
    std::vector<std::uint16_t> ports;
    for (int i = 0; i < 2; ++i) {
        const fs::path spool = root / ("instance" + std::to_string(i));
        fs::create_directories(spool);
        // The instances name the balancer in their addresses, so their own ports are chosen here.
        const std::uint16_t port = server_test::freeLoopbackPort();
        instances.push_back(server_test::ServiceProcess::start(
            spool, root / "service.log",
            {"--database", database, "--public-url", publicUrl, "--listen",
             "127.0.0.1:" + std::to_string(port), "--proxy-from", "127.0.0.1"}));
        ASSERT_TRUE(instances.back()) << "instance " << i << ": " << readFile(root / "service.log");
        ports.push_back(port);
    }
    auto balancer = server_test::Balancer::start(ports, root / "balancer", &why, front);
    if (!balancer && server_test::missingComponentsFail()) FAIL() << why;
    if (!balancer) GTEST_SKIP() << why;

    RoadApp app(balancer->base(), freshFolder("app"));
    ASSERT_TRUE(app.ok()) << app.error();
    auto o = app.options("demo_subject.json");
    ASSERT_TRUE(app.roads().login(o).ok());
    ASSERT_TRUE(app.roads().connectHeadband().ok());
    auto result = app.roads().measureSubject(o);
    ASSERT_TRUE(result.ok()) << result.error();
    // The database keeps exactly the bytes the app wrote, and the viewer page the app was given
    // names the balancer and opens through it.
    const std::string id = result->viewerUrl.substr(result->viewerUrl.rfind('/') + 1);
    EXPECT_EQ(store.value()->record(id), readFile(result->recordPath));
    EXPECT_EQ(result->viewerUrl.rfind(balancer->base(), 0), 0u) << result->viewerUrl;
    EXPECT_EQ(server_test::get(balancer->base() + "viewer/" + id).status, 200);
    EXPECT_EQ(store.value()->analysisCount(), 1);
    EXPECT_EQ(shell::BasicSceneManager::cont_count, 1);
}
}  // namespace
}  // namespace kzc::road_test
