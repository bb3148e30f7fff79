// A scene component that exists once per process: found in the loaded scenes or created on a
// new object that survives scene loads.
#pragma once

#include <mutex>
#include <string>

#include "platform/base/debug_log.h"
#include "platform/engine/engine.h"

namespace kzc::shell {

// The type name of T as the singleton's object and warning show it.
template <class T>
std::string singletonTypeName() {
    return T::kTypeName;
}

template <class T>
class Singletion : public engine::Behaviour {
  public:
    static inline bool m_ShuttingDown = false;
    // Re-entrant, so a T whose Awake asks for Instance does not lock itself out.
    static inline std::recursive_mutex m_Lock;
    static inline engine::Ref<T> m_Instance;

    static T* Instance() {
        if (m_ShuttingDown) {
            // The blanks inside both literal pieces are no-break spaces (U+00A0).
            kzc::Debug::logWarning("[Singleton]\u00A0Instance\u00A0'" + singletonTypeName<T>() +
                                   "'\u00A0already\u00A0destroyed.\u00A0Returning\u00A0null.");
            return nullptr;
        }
        std::lock_guard lock(m_Lock);
        if (!m_Instance && engine::Engine::exists()) {
            auto& e = engine::Engine::current();
            // One already in a scene is adopted as it is (not moved out of its scene).
            m_Instance = e.findComponent<T>();
            if (!m_Instance) {
                engine::Object* o = e.createObject(singletonTypeName<T>() + "\u00A0(Singleton)");
                m_Instance = &o->addComponent<T>();
                e.dontDestroyOnLoad(o);
            }
        }
        return m_Instance.get();
    }

    void Awake() override {
        // Quitting ends the singleton too. Each engine has its own quit listeners, so every
        // instance hooks the engine it lives in.
        if (engine::Engine::exists()) {
            engine::Engine::current().application().quitListeners.push_back([] { m_ShuttingDown = true; });
        }
    }
    void OnDestroy() override { m_ShuttingDown = true; }

    // Tests start each engine from a clean process state.
    static void resetForTests() {
        m_ShuttingDown = false;
        m_Instance = engine::Ref<T>();
    }
};

}  // namespace kzc::shell
