// The one HTTP client the controllers share, polled by an engine pump once per frame so that its
// callbacks arrive on the main thread inside a frame.
#pragma once

#include <memory>

#include "platform/engine/engine.h"
#include "platform/http/http_client.h"

namespace kzc::service {

class Http {
  public:
    // The installed client, or null when none is installed.
    static http::HttpClient* client();
    // Replaces the client (requests of the old one are dropped) and polls it from a pump of `engine`.
    static void install(engine::Engine& engine, std::unique_ptr<http::HttpClient> client);
    // Removes the pump (when its engine still runs) and the client.
    static void uninstall();
};

}  // namespace kzc::service
