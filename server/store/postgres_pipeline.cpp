#include "server/store/postgres_pipeline.h"

#include <string_view>

namespace kzc::server {
namespace {

ResultPtr nextResult(PGconn* c) {
    return ResultPtr(PQgetResult(c), &PQclear);
}

bool send(PGconn* c, const PipelineStatement& s) {
    std::vector<const char*> values;
    std::vector<int> lengths, formats;
    for (const auto& p : s.params) {
        values.push_back(p.c_str());
        lengths.push_back(static_cast<int>(p.size()));
        formats.push_back(0);
    }
    if (s.bytes) {
        values.push_back(s.bytes->data());
        lengths.push_back(static_cast<int>(s.bytes->size()));
        formats.push_back(1);
    }
    const int n = static_cast<int>(values.size());
    return (s.name ? PQsendQueryPrepared(c, s.name, n, values.data(), lengths.data(), formats.data(), 0)
                   : PQsendQueryParams(c, s.sql, n, nullptr, values.data(), lengths.data(), formats.data(),
                                       0)) == 1;
}

bool hasState(const ResultPtr& r, const char* state) {
    const char* s = r ? PQresultErrorField(r.get(), PG_DIAG_SQLSTATE) : nullptr;
    return s && std::string_view(s) == state;
}

// The answer to one statement of the pipeline: its result, then the null that ends it. Null when
// the connection broke.
ResultPtr answerOf(PGconn* c) {
    ResultPtr r = nextResult(c);
    if (!r) return r;
    // A statement of ours gives one result; anything more up to the end marker is not its answer.
    while (ResultPtr more = nextResult(c))
        if (PQstatus(c) == CONNECTION_BAD) break;
    return r;
}

}  // namespace

std::vector<ResultPtr> runPipeline(PGconn* c, const std::vector<PipelineStatement>& statements,
                                   bool& prepared) {
    std::vector<ResultPtr> results;
    results.reserve(statements.size());
    auto brokenFromHere = [&] {
        while (results.size() < statements.size()) results.emplace_back(nullptr, &PQclear);
        return std::move(results);
    };
    const bool prepare = !prepared;
    if (PQenterPipelineMode(c) != 1) return brokenFromHere();
    int preparations = 0;
    bool sent = true;
    if (prepare)
        for (const auto& s : statements)
            if (s.name) {
                sent = sent && PQsendPrepare(c, s.name, s.sql, 0, nullptr) == 1;
                ++preparations;
            }
    for (const auto& s : statements) sent = sent && send(c, s);
    // Nothing is known of a pipeline that could not be sent whole: the caller finds out what the
    // server did; the connection, still in pipeline mode, is not used again.
    if (!sent || PQpipelineSync(c) != 1) return brokenFromHere();

    // A statement prepared already (42P05) is as good as one prepared now; one the server does not
    // know (26000) is prepared again next time.
    bool allPrepared = true;
    for (int i = 0; i < preparations; ++i) {
        ResultPtr r = answerOf(c);
        if (!r || PQstatus(c) == CONNECTION_BAD) return brokenFromHere();
        allPrepared = allPrepared && (PQresultStatus(r.get()) == PGRES_COMMAND_OK || hasState(r, "42P05"));
    }
    prepared = allPrepared;
    for (std::size_t i = 0; i < statements.size(); ++i) {
        ResultPtr r = answerOf(c);
        const bool broken = !r || PQstatus(c) == CONNECTION_BAD;
        if (hasState(r, "26000")) prepared = false;
        results.push_back(std::move(r));
        if (broken) return brokenFromHere();
    }
    ResultPtr sync = nextResult(c);
    if (sync && PQresultStatus(sync.get()) == PGRES_PIPELINE_SYNC) PQexitPipelineMode(c);
    return results;
}

}  // namespace kzc::server
