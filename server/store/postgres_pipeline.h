// Several statements sent to PostgreSQL together and answered together, in libpq's pipeline
// mode: one round trip to the server for all of them, however many there are. Statements with a
// name are prepared on the connection the first time (in the same round trip) and only bound and
// run afterwards, so the server plans them once per connection.
#pragma once

#include <libpq-fe.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kzc::server {

using ResultPtr = std::unique_ptr<PGresult, decltype(&PQclear)>;

struct PipelineStatement {
    // A prepared statement's name, or nullptr for one sent as text (BEGIN, COMMIT).
    const char* name = nullptr;
    const char* sql = nullptr;
    std::vector<std::string> params;
    // One more parameter after `params`, sent as raw bytes from where they lie.
    std::optional<std::string_view> bytes;
};

// Sends `statements` and a sync and reads every answer, one result per statement in order. A
// statement after a failed one is not run: its result has the status PGRES_PIPELINE_ABORTED. When
// the connection breaks, the results from the break on are null. `prepared` says whether the
// named statements are prepared on this connection; when not, their preparations go first. It
// then says whether they are prepared now. A pipeline that did not end leaves the connection
// in pipeline mode (PQpipelineStatus), not to be used again.
std::vector<ResultPtr> runPipeline(PGconn* c, const std::vector<PipelineStatement>& statements,
                                   bool& prepared);

}  // namespace kzc::server
