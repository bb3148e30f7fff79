// Components created by type name from scene data, and the named operations that scene data
// binds buttons and events to.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/engine/object.h"
#include "platform/json/json.h"

namespace kzc::engine {

class ComponentRegistry {
  public:
    using Factory = std::function<std::shared_ptr<Component>()>;
    // An operation called with the binding's optional constant argument.
    using Method = std::function<void(Component&, const json::Json& arg)>;

    template <class T>
    void add() {
        factories_[T::kTypeName] = [] { return std::make_shared<T>(); };
    }
    std::shared_ptr<Component> create(const std::string& type) const;
    bool knows(const std::string& type) const { return factories_.count(type) > 0; }

    template <class T>
    void method(const std::string& name, void (T::*fn)()) {
        methods_[key(T::kTypeName, name)] = [fn](Component& c, const json::Json&) {
            (static_cast<T&>(c).*fn)();
        };
    }
    template <class T>
    void method(const std::string& name, void (T::*fn)(int)) {
        methods_[key(T::kTypeName, name)] = [fn](Component& c, const json::Json& a) {
            (static_cast<T&>(c).*fn)(a.is_number() ? a.get<int>() : 0);
        };
    }
    template <class T>
    void method(const std::string& name, void (T::*fn)(const std::string&)) {
        methods_[key(T::kTypeName, name)] = [fn](Component& c, const json::Json& a) {
            (static_cast<T&>(c).*fn)(a.is_string() ? a.get<std::string>() : std::string());
        };
    }
    // The operation `name` of the first component of `object` that has one.
    std::pair<Component*, const Method*> findMethod(const Object& object, const std::string& name) const;

  private:
    static std::string key(const std::string& type, const std::string& name) { return type + "." + name; }
    std::map<std::string, Factory> factories_;
    std::map<std::string, Method> methods_;
};

}  // namespace kzc::engine
