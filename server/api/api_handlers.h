// The two endpoints the app calls: login ("member") and analysis upload ("request").
#pragma once

#include "server/api/service_context.h"
#include "server/http/http_server.h"

namespace kzc::server {

inline constexpr std::string_view kLoginRefused = "账号或密码错误";

HttpResponse handleLogin(const ServiceContext& context, const HttpRequest& request);
HttpResponse handleAnalysis(const ServiceContext& context, const HttpRequest& request);

}  // namespace kzc::server
