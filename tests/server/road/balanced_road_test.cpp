// The app's measurement road against two kzc-service instances on one PostgreSQL database,
// reached through HAProxy: the app in this process, the instances and the balancer as programs.
#include <gtest/gtest.h>

#include "../../road/road_kit.h"
#include "../balancer.h"
#include "../postgres_cluster.h"
#include "../service_process.h"
#include "../test_account.h"
#include "../test_client.h"
#include "server/store/store_address.h"
#include "shell/basic_scene_manager.h"

namespace kzc::road_test {
namespace {

TEST(BalancedRoad, MeasurementsThroughTheBalancerAreStoredAndShown) {
    server_test::PostgresCluster* cluster = nullptr;
    KZC_SHARED_CLUSTER_OR_END(cluster);
    std::string why;
    const std::string database = cluster->newDatabase("road");
    auto store = server::openStore(server::parseStoreAddress(database).value());
    ASSERT_TRUE(store.ok()) << store.error();
    ASSERT_TRUE(store.value()->addAccount(server_test::centreAccount(kEmail, kPassword, 100)).ok());

    if (!server_test::balancerInstalled(&why) && server_test::missingComponentsFail()) FAIL() << why;
    if (!server_test::balancerInstalled(&why)) GTEST_SKIP() << why;

    const fs::path root = freshFolder("balanced");
    // The instances hand out the balancer's address, as in a deployment, so every port is chosen
    // here; one taken by another socket before its server binds it means new ports all round.
    std::vector<std::unique_ptr<server_test::ServiceProcess>> instances;
    std::unique_ptr<server_test::Balancer> balancer;
    // One try with new ports; false, with the reason in `why`, when a server did not come up.
    const auto startAll = [&] {
        instances.clear();
        const std::uint16_t front = server_test::freeLoopbackPort();
        const std::string publicUrl = "http://127.0.0.1:" + std::to_string(front) + "/";
        std::vector<std::uint16_t> ports;
        for (int i = 0; i < 2; ++i) {
            const fs::path spool = root / ("instance" + std::to_string(i));
            fs::create_directories(spool);
            ports.push_back(server_test::freeLoopbackPort());
            instances.push_back(server_test::ServiceProcess::start(
                spool, root / "service.log",
                {"--database", database, "--public-url", publicUrl, "--listen",
                 "127.0.0.1:" + std::to_string(ports.back()), "--proxy-from", "127.0.0.1"},
                0, &why));
            if (!instances.back()) return false;
        }
        balancer = server_test::Balancer::start(ports, root / "balancer", &why, front);
        return balancer != nullptr;
    };
    for (int attempt = 1; !startAll(); ++attempt)
        ASSERT_TRUE(server_test::addressInUse(why) && attempt < 8) << why;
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
    EXPECT_EQ(store.value()->record(id).optional(), readFile(result->recordPath));
    EXPECT_EQ(result->viewerUrl.rfind(balancer->base(), 0), 0u) << result->viewerUrl;
    EXPECT_EQ(server_test::get(balancer->base() + "viewer/" + id).status, 200);
    EXPECT_EQ(store.value()->analysisCount(), 1);
    EXPECT_EQ(shell::BasicSceneManager::cont_count, 1);
}
}  // namespace
}  // namespace kzc::road_test
