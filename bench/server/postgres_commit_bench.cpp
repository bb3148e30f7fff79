// The PostgreSQL store's commit of an upload, one thread, against its own baseline in the same
// run: the same commit as the store sent it before, statement by statement over libpq (nine
// round trips, each statement planned anew, the record's Base64 decoded again inside the
// commit). Both go through a relay that counts the client's round trips, on databases of the
// same durable cluster. Counters: round trips and median milliseconds per commit, and for the
// store's commit both as a ratio to the baseline's.
#include <benchmark/benchmark.h>

#include <libpq-fe.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "../../tests/server/test_record.h"
#include "../support/smoke.h"
#include "bench_stores.h"
#include "round_trip_counter.h"
#include "server/store/record_packing.h"
#include "server/store/store_address.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using ResultPtr = std::unique_ptr<PGresult, decltype(&PQclear)>;

// The baseline sends nine Syncs a commit, so one iteration counts 72 round trips, and 72 / 8 gives
// 9.
constexpr int kCommits = 8;

struct Figures {
    double roundTrips = 0;
    double medianMs = 0;
};
// Filled by the Arg(0) run and read by the Arg(1) run, so the order of registration below matters.
// When only the store's run is selected, it stays empty and the ratio counters are left out.
std::optional<Figures> baseline;

// Serves both as analysis id and as token digest. The shift by one lets -1 name the token that
// exists before the first commit: hex32(-1) ends in sixteen zeros, hex32(0) in fifteen zeros and a
// 1.
std::string hex32(int i) {
    char id[33];
    std::snprintf(id, sizeof id, "%016x%016x", 7, i + 1);
    return id;
}

// Each call is one extended-protocol exchange, so the relay counts one round trip for it. `bytes`
// is sent in binary after the text parameters, so its placeholder must be the highest-numbered
// one, as $3 is in the insert into records.
ResultPtr run(PGconn* c, const char* sql, const std::vector<std::string>& params = {},
              std::optional<std::string_view> bytes = std::nullopt) {
    std::vector<const char*> values;
    std::vector<int> lengths, formats;
    for (const auto& p : params) {
        values.push_back(p.c_str());
        lengths.push_back(static_cast<int>(p.size()));
        formats.push_back(0);
    }
    if (bytes) {
        values.push_back(bytes->data());
        lengths.push_back(static_cast<int>(bytes->size()));
        formats.push_back(1);
    }
    // No parameter types are given, so the server infers them from the statement, which lets
    // numbers and booleans travel as text. The final 0 asks for text results.
    return ResultPtr(PQexecParams(c, sql, static_cast<int>(values.size()), nullptr, values.data(),
                                  lengths.data(), formats.data(), 0),
                     &PQclear);
}

// libpq reports a null result as PGRES_FATAL_ERROR, so it counts as a failure here. A statement
// that touched no rows still counts as good.
bool good(const ResultPtr& r) {
    const auto s = PQresultStatus(r.get());
    return s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK;
}

// The commit as the store made it before: each statement its own round trip.
bool statementByStatement(PGconn* c, const std::string& oldDigest, const std::string& newDigest,
                          const kzc::server::AnalysisRow& row, std::string_view record) {
    // Runs on every commit and so inside the measured time, while the store's run gets its bytes
    // prepared before the loop. Without a packed form, the record is inserted as it is, with
    // packed set to false.
    const std::optional<std::string> packed = kzc::server::packedRecord(record);
    const std::string now = "1800000000";
    if (!good(run(c, "BEGIN"))) return false;
    auto owner = run(c,
                     "SELECT a.id, a.center_code FROM tokens t JOIN accounts a ON a.id = t.account_id "
                     "WHERE t.digest = $1 AND t.expires > $2",
                     {oldDigest, now});
    // The lambda gives the failing steps one common exit: whichever of them returns false, the
    // ROLLBACK below ends the transaction and the connection can begin another.
    const bool committed = [&] {
        if (!good(owner) || PQntuples(owner.get()) != 1) return false;
        const std::string id = PQgetvalue(owner.get(), 0, 0);
        if (!good(run(
                c,
                "INSERT INTO analyses (id, account_id, created, center_code, subject_name, birth, health, "
                "health_other, lang, version, record_file, result_json, record_digest) "
                "VALUES ($1,$2,$3,$4,$5,$6,$7,$8,$9,$10,$11,$12,$13)",
                {row.id, id, std::to_string(row.created), PQgetvalue(owner.get(), 0, 1), row.subjectName,
                 row.birth, row.health, row.healthOther, row.lang, row.version, row.recordFile,
                 row.resultJson, row.recordDigest})))
            return false;
        if (!good(run(c, "INSERT INTO records (analysis_id, packed, content) VALUES ($1, $2, $3)",
                      {row.id, packed ? "true" : "false"}, packed ? std::string_view(*packed) : record)))
            return false;
        // Looks the token up again, now locking it and its account until the transaction ends.
        // Only the row count is used; the id still comes from the first lookup. If the token has
        // gone in the meantime, no row comes back and the commit is rolled back.
        auto found =
            run(c,
                "SELECT a.id, a.email, a.pass_hash, a.center_name, a.center_code, a.center_type, "
                "a.member_name, a.quota, a.used, a.time_zone FROM tokens t JOIN accounts a ON a.id = "
                "t.account_id WHERE t.digest = $1 AND t.expires > $2 FOR UPDATE OF t FOR NO KEY UPDATE "
                "OF a",
                {oldDigest, now});
        if (!good(found) || PQntuples(found.get()) != 1) return false;
        // The chain stops at the first failure, so COMMIT is sent only once the token is swapped
        // and `used` is raised.
        return good(run(c, "DELETE FROM tokens WHERE digest = $1", {oldDigest})) &&
               good(run(c, "INSERT INTO tokens (digest, account_id, expires) VALUES ($1, $2, $3)",
                        {newDigest, id, "4102444800"})) &&
               good(run(c, "UPDATE accounts SET used = used + 1 WHERE id = $1", {id})) &&
               good(run(c, "COMMIT"));
    }();
    if (!committed) run(c, "ROLLBACK");
    return committed;
}

// range(0): 0 the baseline, statement by statement; 1 the store's commit.
void BM_PostgresCommitRoundTrips(benchmark::State& state) {
    const bool store = state.range(0) == 1;
    const fs::path root =
        fs::temp_directory_path() / ("kzc-pg-commit-bench-" + std::to_string(state.range(0)));
    auto fresh = kzc::server_bench::freshStore(true, root, "commit", 1, "x");
    if (!fresh) {
        state.SkipWithError(fresh.error().c_str());
        return;
    }
    const std::string folder = kzc::server_bench::clusterFolder().string();
    const fs::path relay = root / "relay";
    kzc::server_bench::RoundTripCounter counter(relay, fs::path(folder) / ".s.PGSQL.5432");
    std::string through = fresh.value().address;
    // Only the folder changes: the relay's socket has the same file name as the server's, so the
    // port can stay as it is. The address must contain the cluster folder.
    through.replace(through.find(folder), folder.size(), relay.string());
    std::unique_ptr<kzc::server::Store> viaRelay;
    PGconn* direct = nullptr;
    if (store) {
        auto opened = kzc::server::openStore(kzc::server::parseStoreAddress(through).value());
        if (!opened) {
            state.SkipWithError(opened.error().c_str());
            return;
        }
        viaRelay = std::move(opened.value());
    } else {
        // Despite its name, this connection runs through the relay too, so its round trips are
        // counted the same way.
        direct = PQconnectdb(through.c_str());
    }
    // The start of the token chain: commit n spends hex32(n - 1) and leaves hex32(n). The expiry
    // must lie after 1800000000, the fixed time of the commits, or the baseline's lookup would
    // find no token.
    if (!fresh.value().store->storeToken(fresh.value().accounts[0], hex32(-1), 4102444800)) {
        state.SkipWithError("a token could not be stored");
        return;
    }
    const std::string record = kzc::server_test::recordFile();
    const std::optional<std::string> bytes = kzc::server::packedRecord(record);
    // Runs on across iterations, since each commit needs the token left by the one before: the
    // second iteration starts at 8 and spends hex32(7).
    int next = 0;
    for (auto _ : state) {
        // Drops what connecting and earlier iterations sent, so that only the commits below are
        // counted.
        counter.reset();
        std::vector<double> latencies;
        for (int i = 0; i < kCommits; ++i, ++next) {
            kzc::server::AnalysisRow row;
            row.id = hex32(next);
            row.created = 1800000000;
            row.subjectName = "李明";
            row.recordFile = row.id + ".kzi";
            row.resultJson = std::string(6000, 'r');
            const auto t0 = Clock::now();
            bool committed = false;
            if (store) {
                // As an upload hands it over: decoded once before, outside the commit.
                kzc::server::UploadedRecord uploaded{record, std::nullopt};
                if (bytes) uploaded.bytes = *bytes;
                kzc::server::Account after;
                committed =
                    viaRelay->commitAnalysis(hex32(next - 1), hex32(next), 4102444800, 1800000000, row,
                                             uploaded, after) == kzc::server::CommitRefusal::None;
            } else {
                committed = statementByStatement(direct, hex32(next - 1), hex32(next), row, record);
            }
            if (!committed) {
                state.SkipWithError("a commit failed");
                break;
            }
            latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        }
        // A failed commit leaves the list short, and no figures are taken from a partial set.
        if (latencies.size() != kCommits) break;
        std::sort(latencies.begin(), latencies.end());
        Figures f{static_cast<double>(counter.roundTrips()) / kCommits,
                  kzc::server_bench::atPercent(latencies, 50)};
        state.counters["round_trips_per_commit"] = f.roundTrips;
        state.counters["p50_ms"] = f.medianMs;
        if (!store) baseline = f;
        if (store && baseline) {
            state.counters["round_trips_vs_baseline"] = f.roundTrips / baseline->roundTrips;
            state.counters["time_vs_baseline"] = f.medianMs / baseline->medianMs;
        }
    }
    // The connections are closed before the folder with the relay's socket is removed; the relay
    // itself ends when `counter` goes out of scope.
    viaRelay.reset();
    if (direct) PQfinish(direct);
    fresh.value().store.reset();
    fs::remove_all(root);
}
BENCHMARK(BM_PostgresCommitRoundTrips)
    ->ArgName("store")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(kzc::bench::iterations(3))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
