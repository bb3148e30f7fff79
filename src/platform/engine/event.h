// A multicast notification. Listeners are removed by the id that addListener returned, or all
// at once (data-bound ones included).
#pragma once

#include <functional>
#include <utility>
#include <vector>

namespace kzc::engine {

template <class... Args>
class Event {
  public:
    using Listener = std::function<void(Args...)>;

    int addListener(Listener fn) {
        listeners_.push_back({++lastId_, std::move(fn)});
        return lastId_;
    }
    void removeListener(int id) {
        std::erase_if(listeners_, [id](const auto& l) { return l.first == id; });
    }
    void removeAllListeners() { listeners_.clear(); }
    std::size_t listenerCount() const { return listeners_.size(); }
    bool hasListeners() const { return !listeners_.empty(); }

    // Calls every listener in order of adding; listeners added or removed meanwhile take
    // effect from the next call.
    void invoke(Args... args) const {
        auto copy = listeners_;
        for (auto& l : copy) l.second(args...);
    }

  private:
    std::vector<std::pair<int, Listener>> listeners_;
    int lastId_ = 0;
};

}  // namespace kzc::engine
