// The pages: home, the record inquiry page with its sign-in, and the result pages.
#pragma once

#include <string>

#include "server/api/service_context.h"
#include "server/http/http_server.h"

namespace kzc::server {

inline constexpr const char* kSessionCookie = "kzc_session";

HttpResponse handleHome(const ServiceContext& context);
HttpResponse handleList(const ServiceContext& context, const HttpRequest& request);
HttpResponse handleViewer(const ServiceContext& context, const std::string& id);
HttpResponse htmlResponse(int status, std::string body);

}  // namespace kzc::server
