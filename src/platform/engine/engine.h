// The engine: one per process at a time. It owns the clock, the scenes, the task scheduler and
// the application services, and runs frames in this order:
//   1. Start pending behaviours
//   2. deliver port callbacks (pumps: Bluetooth LE, HTTP, ...)
//   3. Update
//   4. resume due tasks
//   5. tweens
//   6. destroy what was destroyed
//   7. load a requested scene
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/engine/application.h"
#include "platform/engine/audio.h"
#include "platform/engine/clock.h"
#include "platform/engine/component_registry.h"
#include "platform/engine/object.h"
#include "platform/engine/resources.h"
#include "platform/engine/scene.h"
#include "platform/engine/scene_data.h"
#include "platform/engine/settings.h"
#include "platform/engine/task.h"
#include "platform/engine/tween.h"

namespace kzc::engine {

struct EngineOptions {
    std::string dataFolder;                    // the persistent data folder; made when missing
    std::string assetsFolder;                  // holds scenes/*.json; default: the source tree's assets
    std::vector<std::string> resourceFolders;  // textures and clips by resource path
    std::unique_ptr<Clock> clock;              // default: VirtualClock(0.02)
    std::uint64_t randomSeed = 0;              // 0: seeded from the system
    std::string version = KZC_VERSION;
    std::string versionCode = std::to_string(KZC_VERSION_CODE);
    // Whether a presenter draws the scenes. Without one, what only a picture shows is not made:
    // textures carry their size without pixels and the spectrum surfaces are not built.
    bool drawn = true;
};

class Engine {
  public:
    explicit Engine(EngineOptions options);
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    static Engine& current();
    static bool exists();

    // ---- frames
    void frame();
    void runFrames(int count);
    void runFor(double seconds);
    // Runs frames until `done` holds or `maxSeconds` of engine time pass; true when it held.
    bool runUntil(const std::function<bool()>& done, double maxSeconds);
    double time() const { return time_; }
    double deltaTime() const { return deltaTime_; }
    std::uint64_t frameCount() const { return frameCount_; }
    Clock& clock() { return *clock_; }

    // ---- scenes
    ComponentRegistry& registry() { return registry_; }
    // Loads at the end of the current frame, as scene changes do.
    void loadScene(const std::string& name);
    void loadScene(int buildIndex);
    // Loads at once (the first scene, tests).
    bool loadSceneNow(const std::string& name);
    Scene* activeScene() const { return active_.get(); }
    // Destroys every scene object, kept ones included (before the ports they use go away).
    void unloadAll();
    Scene& persistentScene() { return *persistent_; }
    const std::vector<std::string>& buildOrder() const { return buildOrder_; }
    std::string scenePath(const std::string& name) const;

    // An object by name anywhere in the loaded scenes, inactive ones included.
    Object* find(std::string_view name) const;
    // Every object of that name in the loaded scenes, in the order `find` meets them; valid until
    // the scene trees change.
    const std::vector<Object*>& findAll(std::string_view name) const;
    template <class T>
    T* findComponent() const {
        for (Scene* s : loadedScenes()) {
            for (auto& r : s->roots()) {
                if (auto* t = r->getComponentInChildren<T>(true)) return t;
            }
        }
        return nullptr;
    }
    std::vector<Scene*> loadedScenes() const;

    // ---- objects
    // A new empty object at the end of `parent`'s children (or as a root of the active scene).
    Object* createObject(std::string name, Object* parent = nullptr);
    // A deep copy of `original` (components and children) under `parent`.
    Object* instantiate(const Object& original, Object* parent);
    void destroy(Object* object);
    void dontDestroyOnLoad(Object* object);
    // Attaches a detached object as a root of the active scene and activates it.
    void attachRoot(std::shared_ptr<Object> object, Scene* scene = nullptr);

    // ---- services
    TaskScheduler& scheduler() { return scheduler_; }
    Settings& settings() { return *settings_; }
    Application& application() { return application_; }
    Resources& resources() { return resources_; }
    bool drawn() const { return drawn_; }
    Audio& audio() { return audio_; }
    Tweens& tweens() { return tweens_; }

    // Port callbacks are delivered by pumps, once per frame, on the main thread.
    int addPump(std::function<void(double now)> pump);
    void removePump(int id);

  private:
    // Lifecycle bookkeeping: Object calls these when its active state or parent changes.
    friend class Object;
    friend struct EngineInternals;
    void activate(Object& root);
    void deactivate(Object& root);
    std::size_t liveBehaviourCount() const;
    struct TeardownMark;
    void enableBehaviour(Behaviour& b);
    void disableBehaviour(Behaviour& b);
    void destroyNow(Object& object);
    void destroyPending();
    void unloadActive();
    void compactLive();

    std::unique_ptr<Clock> clock_;
    double time_ = 0;
    double deltaTime_ = 0;
    std::uint64_t frameCount_ = 0;

    ComponentRegistry registry_;
    std::string assetsFolder_;
    std::vector<std::string> buildOrder_;
    std::unique_ptr<Scene> active_;
    std::unique_ptr<Scene> persistent_;
    std::optional<std::string> requestedScene_;

    TaskScheduler scheduler_;
    std::unique_ptr<Settings> settings_;
    Application application_;
    Resources resources_;
    bool drawn_ = true;
    Audio audio_;
    Tweens tweens_;

    mutable NameIndex names_;
    std::vector<Behaviour*> live_;
    std::vector<Behaviour*> pendingStart_;
    std::vector<std::weak_ptr<Object>> destroyQueue_;
    std::vector<std::pair<int, std::function<void(double)>>> pumps_;
    int lastPumpId_ = 0;
    bool inFrame_ = false;
};

}  // namespace kzc::engine
