#include "service/http_access.h"

namespace kzc::service {

namespace {

struct Installed {
    std::unique_ptr<http::HttpClient> client;
    engine::Engine* engine = nullptr;
    int pumpId = 0;
};

Installed& installed() {
    static Installed state;
    return state;
}

}  // namespace

http::HttpClient* Http::client() {
    return installed().client.get();
}

void Http::install(engine::Engine& engine, std::unique_ptr<http::HttpClient> client) {
    uninstall();
    auto& s = installed();
    s.client = std::move(client);
    s.engine = &engine;
    s.pumpId = engine.addPump([](double) {
        if (auto* c = installed().client.get()) c->poll();
    });
}

void Http::uninstall() {
    auto& s = installed();
    // The pump belongs to the engine it was added to; a later engine never saw it.
    if (s.engine && engine::Engine::exists() && &engine::Engine::current() == s.engine) {
        s.engine->removePump(s.pumpId);
    }
    s.engine = nullptr;
    s.pumpId = 0;
    s.client.reset();
}

}  // namespace kzc::service
