// The password check shared by the API login and the list page's sign-in: throttled, with the
// same outcome for an unknown e-mail and a wrong password, and a log line for every failure
// (an e-mail digest and the client address, never the password).
#pragma once

#include <optional>
#include <string>

#include "server/api/service_context.h"
#include "server/http/http_server.h"
#include "server/store/store.h"

namespace kzc::server {

struct SignInOutcome {
    std::optional<Account> account;         // set when the password matched
    std::optional<HttpResponse> waitReply;  // a 429 when the attempt came too soon, a 503 when
                                            // the store did not answer
};

// `where` names the form in the log ("API login", "list page").
SignInOutcome checkSignIn(const ServiceContext& context, const HttpRequest& request, const std::string& email,
                          const std::string& password, const char* where);

}  // namespace kzc::server
