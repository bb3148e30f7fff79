#include "postgres_cluster.h"

#include <libpq-fe.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <vector>

namespace kzc::server_test {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;
constexpr gid_t kNoGroup = 65534;

fs::path findBinaries() {
    for (const char* version : {"15", "16", "17", "14"}) {
        const fs::path bin = fs::path("/usr/lib/postgresql") / version / "bin";
        if (fs::exists(bin / "initdb") && fs::exists(bin / "postgres")) return bin;
    }
    return {};
}

// Runs `args` as the cluster's user, with `environment` ("NAME=value") added to its own; with
// `wait`, returns its exit status, otherwise its pid.
int spawn(const std::vector<std::string>& args, const fs::path& log, bool wait, bool dieWithParent,
          const std::vector<std::string>& environment = {}) {
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        if (geteuid() == 0 && (setgid(kNoGroup) != 0 || setuid(kNobody) != 0)) _exit(126);
        // Set after the user change, which clears it.
        if (dieWithParent && (prctl(PR_SET_PDEATHSIG, SIGINT) != 0 || getppid() != parent)) _exit(125);
        if (FILE* f = fopen(log.c_str(), "a")) {
            dup2(fileno(f), 1);
            dup2(fileno(f), 2);
        }
        for (const auto& e : environment) putenv(const_cast<char*>(e.c_str()));
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    if (!wait || pid < 0) return pid;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A server that has run for a while has touched all of its shared buffers and writes its log
// into recycled segment files; a new one faults in every buffer and creates every file, and on
// this kind of machine each fresh page costs a fault in the host as well. The durable cluster
// is brought to that running state before it is measured: a table the size of the buffers is
// written and dropped, the rest of min_wal_size is written as log, and a checkpoint hands those
// files back for reuse.
void warmUp(PGconn* c) {
    for (const char* step :
         {"CREATE TABLE kzc_warm (b bytea)", "ALTER TABLE kzc_warm ALTER b SET STORAGE EXTERNAL",
          "INSERT INTO kzc_warm SELECT convert_to(repeat('x', 1048576), 'UTF8') "
          "FROM generate_series(1, 1024)",
          "DROP TABLE kzc_warm",
          "SELECT pg_logical_emit_message(false, 'kzc-warm', "
          "convert_to(repeat('x', 1048576), 'UTF8')) FROM generate_series(1, 3072)",
          "CHECKPOINT"})
        PQclear(PQexec(c, step));
}

}  // namespace

bool missingComponentsFail() {
    const char* ci = std::getenv("CI");
    return ci && std::string(ci) == "true";
}

std::unique_ptr<PostgresCluster> PostgresCluster::start(bool durable, std::string* why,
                                                        const std::vector<std::string>& settingsAfter) {
    std::unique_ptr<PostgresCluster> cluster(new PostgresCluster());
    cluster->bin_ = findBinaries();
    if (cluster->bin_.empty()) {
        *why =
            "PostgreSQL is not installed (no initdb under /usr/lib/postgresql/*/bin; Debian package "
            "postgresql)";
        return nullptr;
    }
    // Under root the cluster's user must reach its folder, which a private temporary folder of
    // the test run (mode 0700) would not let it do.
    const fs::path base = geteuid() == 0 ? fs::path("/tmp") : fs::temp_directory_path();
    std::string pattern = (base / "kzc-pg-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        *why = "no temporary folder";
        return nullptr;
    }
    cluster->folder_ = pattern;
    const fs::path& dir = cluster->folder_;
    if (geteuid() == 0 && chown(dir.c_str(), kNobody, kNoGroup) != 0) {
        *why = "cannot give " + dir.string() + " to nobody";
        return nullptr;
    }
    const fs::path log = dir / "server.log";
    std::vector<std::string> initdb{(cluster->bin_ / "initdb").string(),
                                    "-D",
                                    (dir / "data").string(),
                                    "-U",
                                    "kzc",
                                    "--auth=trust",
                                    "-E",
                                    "UTF8",
                                    "--locale=C",
                                    "--no-sync"};
    // Every upload brings 3.6 MB of log; larger segment files mean fewer switches between them.
    if (durable) initdb.emplace_back("--wal-segsize=64");
    if (spawn(initdb, log, true, false) != 0) {
        *why = "initdb failed; see " + log.string();
        return nullptr;
    }
    // The password role signs in with SCRAM on the socket; every other role is trusted.
    std::ofstream(dir / "data" / "pg_hba.conf")
        << "local all " << kPasswordRole << " scram-sha-256\nlocal all all trust\n";
    std::vector<std::string> args{(cluster->bin_ / "postgres").string(),
                                  "-D",
                                  (dir / "data").string(),
                                  "-k",
                                  dir.string(),
                                  "-c",
                                  "listen_addresses=",
                                  "-c",
                                  "max_connections=300"};
    // The tests' cluster keeps nothing across a crash; the durable one runs as a production
    // server is set up (docs/deployment.md), so that its figures say what a deployment gets.
    const std::vector<const char*> settings =
        durable ? std::vector<const char*>{"fsync=on",
                                           "synchronous_commit=on",
                                           "full_page_writes=on",
                                           "shared_buffers=1GB",
                                           "wal_buffers=256MB",
                                           "max_wal_size=8GB",
                                           "min_wal_size=4GB",
                                           "checkpoint_completion_target=0.9",
                                           "bgwriter_delay=10ms",
                                           "bgwriter_lru_maxpages=10000",
                                           "bgwriter_lru_multiplier=10",
                                           "wal_compression=off"}
                : std::vector<const char*>{"shared_buffers=64MB", "fsync=off", "synchronous_commit=off",
                                           "full_page_writes=off"};
    for (const char* setting : settings) {
        args.emplace_back("-c");
        args.emplace_back(setting);
    }
    for (const std::string& setting : settingsAfter) {
        args.emplace_back("-c");
        args.emplace_back(setting);
    }
    // A backend receives each 3.6 MB record into fresh memory several times over; with glibc's
    // default thresholds every such block is mapped, faulted in page by page and unmapped
    // again, which costs a commit about a third of its time. Kept in the heap instead.
    const std::vector<std::string> environment =
        durable ? std::vector<std::string>{"GLIBC_TUNABLES=glibc.malloc.mmap_threshold=67108864:"
                                           "glibc.malloc.trim_threshold=268435456"}
                : std::vector<std::string>{};
    cluster->serverArgs_ = args;
    cluster->serverEnvironment_ = environment;
    if (!cluster->startServer(why)) return nullptr;
    const std::string admin = "host=" + dir.string() + " user=kzc dbname=postgres connect_timeout=2";
    PGconn* c = PQconnectdb(admin.c_str());
    const std::string role =
        std::string("CREATE ROLE ") + kPasswordRole + " LOGIN PASSWORD '" + kPassword + "'";
    PQclear(PQexec(c, role.c_str()));
    if (durable) warmUp(c);
    PQfinish(c);
    return cluster;
}

bool PostgresCluster::startServer(std::string* why) {
    const fs::path log = folder_ / "server.log";
    server_ = spawn(serverArgs_, log, false, true, serverEnvironment_);
    // Ready when it answers on its socket.
    const std::string ping = "host=" + folder_.string() + " user=kzc dbname=postgres connect_timeout=2";
    for (int i = 0; i < 300; ++i) {
        if (PQping(ping.c_str()) == PQPING_OK) return true;
        int status = 0;
        if (waitpid(server_, &status, WNOHANG) == server_) {
            server_ = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    *why = "postgres did not start; see " + log.string();
    return false;
}

void PostgresCluster::stopServer() {
    if (server_ <= 0) return;
    // SIGQUIT: immediate shutdown, every session cut off as in a crash; the next start recovers.
    kill(server_, SIGQUIT);
    int status = 0;
    waitpid(server_, &status, 0);
    server_ = -1;
}

PostgresCluster* PostgresCluster::shared(std::string* why) {
    static std::string reason;
    static std::unique_ptr<PostgresCluster> cluster = start(false, &reason);
    *why = reason;
    return cluster.get();
}

PostgresCluster::~PostgresCluster() {
    if (server_ > 0) {
        kill(server_, SIGINT);  // fast shutdown
        int status = 0;
        waitpid(server_, &status, 0);
    }
    std::error_code ec;
    if (!folder_.empty()) fs::remove_all(folder_, ec);
}

std::string PostgresCluster::address(const std::string& database, const std::string& user) const {
    return "postgresql:///" + database + "?host=" + folder_.string() + "&user=" + user;
}

void PostgresCluster::checkpoint() {
    const std::string admin = "host=" + folder_.string() + " user=kzc dbname=postgres";
    PGconn* c = PQconnectdb(admin.c_str());
    PQclear(PQexec(c, "CHECKPOINT"));
    PQfinish(c);
}

std::string PostgresCluster::newDatabase(const std::string& name, const std::string& owner) {
    const std::string admin = "host=" + folder_.string() + " user=kzc dbname=postgres";
    PGconn* c = PQconnectdb(admin.c_str());
    const std::string create = "CREATE DATABASE \"" + name + "\" OWNER \"" + owner + "\"";
    PQclear(PQexec(c, create.c_str()));
    PQfinish(c);
    return address(name, owner);
}

}  // namespace kzc::server_test
