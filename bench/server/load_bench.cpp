// The real kzc-service program under load over loopback, measured from the outside: uploads a
// second, peak resident memory and CPU time per upload for 1, 5 and 20 concurrent clients
// (each with its own account and token chain), and the peak memory under 64 concurrent
// unauthenticated 15 MiB uploads. CPU per upload is also given as a ratio to the one-client
// figure of the same run, and with one client as a ratio to a floor of the same uploads built in
// the same run (floorCpuPerUpload). Any failed upload fails the run. Also: the memory one upload of
// many tiny parts adds, and the first login after start for an unknown and a known e-mail.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "../../tests/server/service_process.h"
#include "../../tests/server/test_client.h"
#include "../../tests/server/test_record.h"
#include "../support/smoke.h"
#include "platform/json/json.h"
#include "upload_floor.h"

namespace {

using namespace kzc::server_test;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Uploads each client sends: one client sends more, so that the service's CPU time, which /proc
// counts in 10 ms ticks, is measured finely enough for its ratio to the floor.
int uploadsPerClient(int clients) {
    return clients == 1 ? 40 : 8;
}

// A fresh data folder under the temporary folder, removed again at the end.
// A folder of this run's own (named by the process too), so that two runs at once do not share it.
struct Scratch {
    explicit Scratch(const std::string& name)
        : root(fs::temp_directory_path() / (name + "-" + std::to_string(::getpid()))) {
        fs::remove_all(root);
        fs::create_directories(root);
    }
    ~Scratch() { fs::remove_all(root); }
    fs::path root;
};

// Forgets the process's peak so far, so that the next peak is that of what follows.
void resetPeak(const ServiceProcess& p) {
    std::ofstream("/proc/" + std::to_string(p.pid()) + "/clear_refs") << "5";
}

double cpuPerUploadOneClient = 0;

double threadCpuSeconds() {
    rusage use{};
    getrusage(RUSAGE_THREAD, &use);
    return static_cast<double>(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
           static_cast<double>(use.ru_utime.tv_usec + use.ru_stime.tv_usec) * 1e-6;
}

// The floor of one upload for the service, built the way it stores a record, on this thread's CPU:
// the body over loopback into a reused buffer, the record's SHA-256 (OpenSSL), the record's work
// (upload_floor.h), the record file written and fsynced, and a small row committed to SQLite.
// Mean CPU seconds per upload.
double floorCpuPerUpload(const std::string& body, const std::string& record, const fs::path& folder,
                         int uploads) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 1) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(listener);
        return 0;
    }
    std::thread sender([&] {
        const int out = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::connect(out, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
            for (int i = 0; i < uploads; ++i)
                for (std::size_t sent = 0; sent < body.size();) {
                    const ssize_t n = ::send(out, body.data() + sent, body.size() - sent, MSG_NOSIGNAL);
                    if (n <= 0) break;
                    sent += static_cast<std::size_t>(n);
                }
        ::close(out);
    });
    const int in = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    sqlite3* db = nullptr;
    sqlite3_open((folder / "floor.db").c_str(), &db);
    sqlite3_exec(db,
                 "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; CREATE TABLE rows (id INTEGER, t TEXT)",
                 nullptr, nullptr, nullptr);
    kzc::server_bench::UploadFloor work;
    std::string buffer(body.size(), '\0');
    double sink = 0;
    const double before = threadCpuSeconds();
    for (int i = 0; i < uploads; ++i) {
        for (std::size_t got = 0; got < buffer.size();) {
            const ssize_t n = ::recv(in, buffer.data() + got, buffer.size() - got, 0);
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        // The record's text sits in the body as sent; the floor reads it from there.
        const std::size_t at = buffer.find(record.substr(0, 64));
        const std::string_view text =
            std::string_view(buffer).substr(at == std::string::npos ? 0 : at, record.size());
        // The record's digest, by which the service knows the same record sent again.
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int digestLength = 0;
        EVP_Digest(text.data(), text.size(), digest, &digestLength, EVP_sha256(), nullptr);
        sink += digest[0];
        sink += work.run(text);
        const fs::path file = folder / (std::to_string(i) + ".kzi");
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        [[maybe_unused]] const ssize_t written = ::write(fd, record.data(), record.size());
        ::fsync(fd);
        ::close(fd);
        const std::string row =
            "INSERT INTO rows VALUES (" + std::to_string(i) + ", '" + std::to_string(sink) + "')";
        sqlite3_exec(db, row.c_str(), nullptr, nullptr, nullptr);
    }
    const double cpu = threadCpuSeconds() - before;
    sqlite3_close(db);
    ::close(in);
    ::close(listener);
    sender.join();
    benchmark::DoNotOptimize(sink);
    return cpu / uploads;
}

void BM_UploadLoad(benchmark::State& state) {
    const int clients = static_cast<int>(state.range(0));
    Scratch scratch("kzc-server-load-" + std::to_string(clients));
    for (int c = 0; c < clients; ++c)
        addAccountTo(scratch.root / "data", "client" + std::to_string(c) + "@load.cn", "pw pw pw", 1000);
    auto service = ServiceProcess::start(scratch.root / "data", "/dev/null");
    if (!service) {
        state.SkipWithError("kzc-service did not start");
        return;
    }
    const std::string base = service->base();
    // The i-th upload of every client is the i-th record: each client sends records it has not
    // sent before (the same record again is answered from the store, without an analysis).
    std::vector<std::string> uploadBodies;
    const int uploads = uploadsPerClient(clients);
    for (int i = 0; i < uploads; ++i)
        uploadBodies.push_back(appUpload(recordFile({.seed = static_cast<std::uint32_t>(100 + i)})).body());
    std::vector<std::string> tokens(static_cast<std::size_t>(clients));
    for (int c = 0; c < clients; ++c) {
        Reply r = post(base + "member", loginForm("client" + std::to_string(c) + "@load.cn", "pw pw pw"),
                       "application/x-www-form-urlencoded");
        auto j = kzc::json::parse(r.body);
        if (r.status == 200 && j) tokens[static_cast<std::size_t>(c)] = (*j)["api_token"];
    }
    for (auto _ : state) {
        resetPeak(*service);
        const double cpuBefore = service->cpuSeconds();
        std::atomic<int> done{0}, failures{0};
        std::mutex firstFailureMutex;
        std::string firstFailure;
        const auto start = Clock::now();
        std::vector<std::thread> threads;
        for (int c = 0; c < clients; ++c)
            threads.emplace_back([&, c] {
                std::string& token = tokens[static_cast<std::size_t>(c)];
                for (int i = 0; i < uploads; ++i) {
                    Reply r = post(base + "request", uploadBodies[static_cast<std::size_t>(i)],
                                   Multipart::contentType(), {"api_token: " + token});
                    auto j = kzc::json::parse(r.body);
                    if (r.status != 200 || !j) {
                        if (failures++ == 0) {
                            std::lock_guard lock(firstFailureMutex);
                            firstFailure = "HTTP " + std::to_string(r.status) + " " + r.error + " " +
                                           r.body.substr(0, 120);
                        }
                        return;
                    }
                    token = (*j)["api_token"];
                    ++done;
                }
            });
        for (auto& t : threads) t.join();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        const double cpuPerUpload = (service->cpuSeconds() - cpuBefore) / std::max(1, done.load());
        if (failures.load() != 0) state.SkipWithError(("uploads failed under load: " + firstFailure).c_str());
        if (clients == 1) cpuPerUploadOneClient = cpuPerUpload;
        state.counters["uploads_per_s"] = done.load() / seconds;
        state.counters["peak_rss_MB"] = static_cast<double>(service->peakRssKb()) / 1024.0;
        state.counters["cpu_ms_per_upload"] = 1000.0 * cpuPerUpload;
        if (cpuPerUploadOneClient > 0)
            state.counters["cpu_per_upload_vs_1_client"] = cpuPerUpload / cpuPerUploadOneClient;
        if (clients == 1) {
            const double floor =
                floorCpuPerUpload(uploadBodies.front(), recordFile({.seed = 100}), scratch.root, uploads);
            state.counters["floor_cpu_ms_per_upload"] = 1000.0 * floor;
            if (floor > 0) state.counters["cpu_per_upload_vs_floor"] = cpuPerUpload / floor;
        }
    }
    service->stop();
}
// 1, 5 and 20 clients; the short run under the tests, which share the machine, takes 5.
void clientCounts(benchmark::internal::Benchmark* b) {
    if (kzc::bench::smokeRun()) {
        b->Arg(5);
        return;
    }
    for (int clients : {1, 5, 20}) b->Arg(clients);
}
BENCHMARK(BM_UploadLoad)
    ->Apply(clientCounts)
    ->Iterations(kzc::bench::iterations(1))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_UnauthenticatedLargeUploads(benchmark::State& state) {
    Scratch scratch("kzc-server-flood");
    auto service = ServiceProcess::start(scratch.root / "data", "/dev/null");
    if (!service) {
        state.SkipWithError("kzc-service did not start");
        return;
    }
    const std::string base = service->base();
    for (auto _ : state) {
        resetPeak(*service);
        std::atomic<int> refused{0};
        std::vector<std::thread> threads;
        for (int c = 0; c < 64; ++c)
            threads.emplace_back([&] {
                // Refused at the headers: curl may see the reply or only the closed connection.
                Reply r = postChunked(base + "request", 15u * 1024u * 1024u, {"Expect:"});
                if (r.status == 401 || r.status == 0) ++refused;
            });
        for (auto& t : threads) t.join();
        state.counters["peak_rss_MB"] = static_cast<double>(service->peakRssKb()) / 1024.0;
        state.counters["refused"] = refused.load();
    }
    service->stop();
}
BENCHMARK(BM_UnauthenticatedLargeUploads)
    ->Iterations(kzc::bench::iterations(1))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Peak memory that one upload of 280,000 tiny multipart parts (15 MB, under the body limit) adds
// to the service; the parts beyond the cap are refused unread.
void BM_ManyTinyParts(benchmark::State& state) {
    Scratch scratch("kzc-server-tiny-parts");
    addAccountTo(scratch.root / "data", "parts@load.cn", "pw pw pw", 1000);
    auto service = ServiceProcess::start(scratch.root / "data", "/dev/null");
    if (!service) {
        state.SkipWithError("kzc-service did not start");
        return;
    }
    const std::string base = service->base();
    Reply login =
        post(base + "member", loginForm("parts@load.cn", "pw pw pw"), "application/x-www-form-urlencoded");
    auto j = kzc::json::parse(login.body);
    const std::string token = login.status == 200 && j ? std::string((*j)["api_token"]) : std::string();
    std::string body;
    for (int i = 0; i < 280000; ++i)
        body += "--b\r\nContent-Disposition: form-data; name=\"p" + std::to_string(i) + "\"\r\n\r\nx\r\n";
    body += "--b--\r\n";
    for (auto _ : state) {
        resetPeak(*service);
        const double before = static_cast<double>(service->peakRssKb()) / 1024.0;
        Reply r = post(base + "request", body, "multipart/form-data; boundary=b", {"api_token: " + token});
        if (r.status != 400) state.SkipWithError(("expected 400, got " + std::to_string(r.status)).c_str());
        state.counters["body_MB"] = static_cast<double>(body.size()) / 1e6;
        state.counters["peak_rss_MB"] = static_cast<double>(service->peakRssKb()) / 1024.0;
        state.counters["added_MB"] = static_cast<double>(service->peakRssKb()) / 1024.0 - before;
    }
    service->stop();
}
BENCHMARK(BM_ManyTinyParts)
    ->Iterations(kzc::bench::iterations(1))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The first login after the service starts, for an e-mail it does not know and for one it knows,
// each in a fresh service (median of five): the unknown one is checked against a dummy hash
// made at start, so it takes about as long as a known one.
void BM_FirstLoginAfterStart(benchmark::State& state) {
    Scratch scratch("kzc-server-first-login");
    addAccountTo(scratch.root / "data", "known@load.cn", "pw pw pw", 1000);
    auto firstLoginMs = [&](const std::string& email) {
        auto service = ServiceProcess::start(scratch.root / "data", "/dev/null");
        if (!service) return -1.0;
        const auto start = Clock::now();
        Reply r = post(service->base() + "member", loginForm(email, "pw pw pw"),
                       "application/x-www-form-urlencoded");
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        service->stop();
        return r.status == 200 || r.status == 401 ? ms : -1.0;
    };
    const int runs = kzc::bench::smokeRun() ? 1 : 5;
    for (auto _ : state) {
        std::vector<double> unknown, known;
        for (int i = 0; i < runs; ++i) {
            unknown.push_back(firstLoginMs("nobody" + std::to_string(i) + "@load.cn"));
            known.push_back(firstLoginMs("known@load.cn"));
        }
        std::sort(unknown.begin(), unknown.end());
        std::sort(known.begin(), known.end());
        if (unknown.front() < 0 || known.front() < 0) state.SkipWithError("a first login failed");
        const double u = unknown[unknown.size() / 2], k = known[known.size() / 2];
        state.counters["unknown_email_ms"] = u;
        state.counters["known_email_ms"] = k;
        if (k > 0) state.counters["unknown_vs_known"] = u / k;
    }
}
BENCHMARK(BM_FirstLoginAfterStart)
    ->Iterations(kzc::bench::iterations(1))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
