// URL-encoded forms, the Cookie header and the two kinds of path the service reads: the public
// address's base path and an analysis id in a viewer address.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "server/api/secrets.h"
#include "server/http/form_fields.h"
#include "server/service.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    (void)kzc::server::parseUrlEncoded(input);
    (void)kzc::server::cookieValue(input, "kzc_session");
    (void)kzc::server::trimmed(input);
    (void)kzc::server::isAnalysisId(input);
    auto base = kzc::server::basePathOf(std::string(input));
    if (base.ok()) {
        const std::string& path = base.value();
        if (path.empty() || path.front() != '/' || path.back() != '/') __builtin_trap();
    }
    return 0;
}
