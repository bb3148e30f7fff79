#include "headless/operator.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>

#include "platform/engine/name_index.h"
#include "platform/engine/ui.h"

namespace kzc::headless {

using engine::Object;

Object* Operator::preferShown(const std::vector<Object*>& named) {
    for (Object* o : named) {
        if (o->activeInHierarchy()) return o;
    }
    // Falling back to a hidden object lets callers tell "there but hidden" from "no such name",
    // which gives different messages in click.
    return named.empty() ? nullptr : named.front();
}

Object* Operator::control(const std::string& name) const {
    return preferShown(engine_.findAll(name));
}

Object* NamedControl::get() {
    // Objects are only removed from the trees with a change of their shape: while the generation
    // stands, the objects found last time are all still there, and no other has that name.
    if (!resolved_ || generation_ != engine::treeGeneration()) {
        named_ = engine_->findAll(name_);
        generation_ = engine::treeGeneration();
        resolved_ = true;
    }
    // The pick is made on every call, not kept: which of the same-named objects is shown can
    // change while the list stays valid.
    return Operator::preferShown(named_);
}

std::string Operator::textOf(const Object& object) {
    if (auto* t = object.getComponent<engine::Text>()) return t->text;
    // Asked before the children, so the field's own content wins over a Text below it.
    if (auto* f = object.getComponent<engine::InputField>()) return f->text;
    if (auto* t = object.getComponentInChildren<engine::Text>(true)) return t->text;
    return {};
}

Status Operator::type(const std::string& name, const std::string& text) {
    Object* o = control(name);
    auto* field = o ? o->getComponent<engine::InputField>() : nullptr;
    if (!field) return fail("no input field named " + name);
    // A script's value that the field would cut or filter is a fault of the script: say so
    // rather than measure with a different value.
    if (field->admitted(text) != text)
        return fail("input field " + name + " refuses " +
                    (field->password ? "the text" : "\"" + text + "\""));
    if (!field->type(text)) return fail("input field " + name + " does not take typing now");
    engine_.frame();
    return Ok{};
}

Status Operator::toggle(const std::string& name, bool on) {
    Object* o = control(name);
    auto* t = o ? o->getComponent<engine::Toggle>() : nullptr;
    if (!t) return fail("no toggle named " + name);
    // A toggle already in the wanted state is not tapped, since a tap would switch it away.
    if (t->isOn() != on && !t->tap()) return fail("toggle " + name + " cannot be switched now");
    // An accepted tap need not leave the toggle in the wanted state, so the state is read back.
    if (t->isOn() != on) return fail("toggle " + name + " stays " + (t->isOn() ? "on" : "off"));
    engine_.frame();
    return Ok{};
}

Status Operator::click(const std::string& name) {
    Object* o = control(name);
    auto* b = o ? o->getComponent<engine::Button>() : nullptr;
    if (!b) return fail("no button named " + name);
    if (!b->click()) return fail("button " + name + " cannot be clicked now (hidden or not interactable)");
    engine_.frame();
    return Ok{};
}

Status Operator::clickRow(const std::string& list, int index) {
    Object* o = control(list);
    if (!o) return fail("no list named " + list);
    // Rows are the shown children, in order.
    int seen = 0;
    for (auto& row : o->children()) {
        if (!row->activeSelf()) continue;
        // Hidden children do not use up an index: with children hidden, shown, shown, index 1 is
        // the third child. A negative index matches no row and ends in the failure below.
        if (seen++ != index) continue;
        auto* b = row->getComponentInChildren<engine::Button>(false);
        if (!b || !b->click())
            return fail("row " + std::to_string(index) + " of " + list + " cannot be clicked");
        engine_.frame();
        return Ok{};
    }
    return fail("list " + list + " has no row " + std::to_string(index));
}

Status Operator::waitFor(const std::function<bool()>& done, double timeout, const std::string& what) {
    double end = engine_.time() + timeout;
    // On the virtual clock engine time runs far ahead of the network: a wait ends only when its
    // engine time has passed and then some wall time as well, counted from that moment, so that a
    // reply still on its way (an upload on a busy machine) gets the same grace however long the
    // frames before it took. Past its engine time it sleeps a little per frame instead of spinning.
    const double wallGrace = std::min(timeout, 30.0);
    std::optional<std::chrono::steady_clock::time_point> pastEnd;
    while (!done()) {
        if (failureProbe_) {
            std::string failure = failureProbe_();
            if (!failure.empty()) return fail(failure);
        }
        if (engine_.time() >= end) {
            auto now = std::chrono::steady_clock::now();
            if (!pastEnd) pastEnd = now;
            double wall = std::chrono::duration<double>(now - *pastEnd).count();
            if (wall >= wallGrace) {
                // Wall-clock seconds: the ones the person waited past the engine time.
                return fail("timed out after " + std::to_string(static_cast<int>(timeout)) + " s and " +
                            std::to_string(static_cast<int>(wall)) +
                            " s more on the wall clock waiting for " + what);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (engine_.application().quitRequested()) return fail("the app quit while waiting for " + what);
        engine_.frame();
        if (watcher_) watcher_();
    }
    return Ok{};
}

Status Operator::waitActive(const std::string& name, double timeout) {
    NamedControl target(engine_, name);
    // Capturing target by reference is sound because waitFor returns before target goes out of
    // scope.
    return waitFor(
        [&] {
            Object* o = target.get();
            return o && o->activeInHierarchy();
        },
        timeout, name + " to show");
}

Status Operator::waitText(const std::string& name, const std::string& text, bool contains, double timeout) {
    NamedControl target(engine_, name);
    return waitFor(
        [&] {
            Object* o = target.get();
            if (!o) return false;
            std::string shown = textOf(*o);
            // Visibility is not required: a hidden object with the right text also ends the wait.
            // With contains, an empty text matches as soon as the object exists.
            return contains ? shown.find(text) != std::string::npos : shown == text;
        },
        timeout, name + " to read \"" + text + "\"");
}

Status Operator::wait(double seconds) {
    double end = engine_.time() + seconds;
    // The tolerance keeps floating-point rounding from costing an extra frame. The limit lies one
    // second past the goal, so for 6 s the condition holds at 6, before the limit of 7.
    return waitFor([&] { return engine_.time() + 1e-9 >= end; }, seconds + 1, std::to_string(seconds) + " s");
}

Status Operator::step(const json::Json& s) {
    if (!s.is_object() || !s.contains("do") || !s["do"].is_string()) return fail("a step needs a \"do\"");
    std::string what = s["do"].get<std::string>();
    auto str = [&](const char* key) {
        return s.contains(key) && s[key].is_string() ? s[key].get<std::string>() : std::string();
    };
    double timeout = s.contains("timeout") && s["timeout"].is_number() ? s["timeout"].get<double>() : 30.0;
    if (what == "type" && s.contains("secret")) {
        // The script names the secret; its value comes the way the program takes it.
        if (str("secret") != "password") return fail("a type step's \"secret\" is \"password\"");
        if (password_.empty())
            return fail("the script types the password: give it with --password-stdin or KZC_PASSWORD");
        return type(str("control"), password_);
    }
    if (what == "type") return type(str("control"), str("text"));
    if (what == "toggle") return toggle(str("control"), !s.contains("on") || s["on"].get<bool>());
    if (what == "click") return click(str("control"));
    if (what == "click_row") return clickRow(str("list"), s.value("index", 0));
    if (what == "wait_active") return waitActive(str("control"), timeout);
    if (what == "wait_text")
        return waitText(str("control"), str("text"), s.value("contains", false), timeout);
    if (what == "wait") return wait(s.value("seconds", 1.0));
    if (what == "pick_file") {
        if (!pickFile_) return fail("no file picker to pick from");
        return pickFile_(str("path"));
    }
    if (what == "say") {
        std::printf("%s\n", str("text").c_str());
        return Ok{};
    }
    return fail("unknown step \"" + what + "\"");
}

Status Operator::run(const json::Json& steps) {
    if (!steps.is_array()) return fail("an operator script is a JSON array of steps");
    for (std::size_t i = 0; i < steps.size(); ++i) {
        Status st = step(steps[i]);
        // Steps are numbered from 1 in the message, and those already done are not undone.
        if (!st) return fail("step " + std::to_string(i + 1) + ": " + st.error());
    }
    return Ok{};
}

}  // namespace kzc::headless
