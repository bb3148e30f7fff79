/*
 * Gives the request handlers the wall-clock time in whole Unix seconds and a ready-made reply for
 * a store that does not answer.
 */
#include "server/api/service_context.h"

#include <chrono>

namespace kzc::server {

std::int64_t unixNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

HttpResponse storeUnavailable() {
    HttpResponse r = jsonError(503, "服务暂时不可用，请稍后再试");
    r.headers.emplace_back("Retry-After", std::to_string(kStoreRetrySeconds));
    return r;
}

}  // namespace kzc::server
