/*
 * Runs the frame loop and carries behaviours from Awake to OnDestroy as scenes and objects come
 * and go. A behaviour enters live_ on its first enable, waits in pendingStart_ for Start, and is
 * then updated by frame() until destroyNow() empties its slot. Requests such as destroy() and
 * loadScene() are stored and carried out late in the frame, after Updates, tasks and tweens.
 * Callbacks may alter these lists during a pass, so the passes go by index, slots are nulled
 * rather than erased, and root lists are copied before a loop that changes them.
 */
#include "platform/engine/engine.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <span>

#include "platform/base/debug_log.h"
#include "platform/base/install_layout.h"
#include "platform/engine/builtin_components.h"
#include "platform/engine/scene_loader.h"
#include "platform/files/whole_file.h"

namespace kzc::engine {

namespace {
Engine* g_current = nullptr;

// The objects of one walk, parents before children. Most walks cover a lone object (a grid line,
// a time label): that one needs no list.
class Walk {
  public:
    // activeOnly: an inactive object and what lies below it are left out.
    Walk(Object& root, bool activeOnly) {
        if (activeOnly && !root.activeSelf()) return;
        if (root.children().empty()) {
            lone_ = &root;
            return;
        }
        collect(root, activeOnly);
    }
    // objects() may return a span over the member lone_ itself, so the Walk has to stay in place
    // for as long as the span is used.
    Walk(const Walk&) = delete;
    Walk& operator=(const Walk&) = delete;
    std::span<Object* const> objects() const {
        return lone_ ? std::span<Object* const>(&lone_, 1) : std::span<Object* const>(many_);
    }

  private:
    void collect(Object& o, bool activeOnly) {
        if (activeOnly && !o.activeSelf()) return;
        many_.push_back(&o);
        for (const auto& c : o.children()) collect(*c, activeOnly);
    }
    Object* lone_ = nullptr;
    std::vector<Object*> many_;
};

}  // namespace

// Marks the objects of an OnDisable/OnDestroy walk for its length: nothing moves into or out of
// them meanwhile (the walk holds their list).
struct Engine::TeardownMark {
    // The list outlives the mark.
    explicit TeardownMark(std::span<Object* const> objects) : objects_(objects) {
        // A count rather than a flag, because teardowns can nest: an OnDisable that deactivates a
        // child marks that child a second time, and the inner mark's end must leave it at 1, not
        // 0.
        for (Object* o : objects_) ++o->teardownDepth_;
    }
    ~TeardownMark() {
        for (Object* o : objects_) --o->teardownDepth_;
    }
    TeardownMark(const TeardownMark&) = delete;
    TeardownMark& operator=(const TeardownMark&) = delete;

  private:
    std::span<Object* const> objects_;
};

Engine::Engine(EngineOptions options)
    : clock_(options.clock ? std::move(options.clock) : std::make_unique<VirtualClock>()),
      assetsFolder_(options.assetsFolder.empty()
                        ? install::orBuildTree(install::installedAssetsFolder(), KZC_ASSETS_DIR)
                        : options.assetsFolder),
      persistent_(std::make_unique<Scene>("DontDestroyOnLoad", -1)) {
    g_current = this;
    // The data folder holds children's records: a new one is its owner's alone.
    if (!options.dataFolder.empty()) {
        if (Status made = files::createPrivateFolders(options.dataFolder); !made)
            Debug::logError(made.error());
    }
    application_.persistentDataPath = options.dataFolder;
    application_.version = options.version;
    application_.versionCode = options.versionCode;
    // Seed 0 stands for "draw one from the system", so a repeatable run needs a nonzero seed.
    application_.seedRandom(options.randomSeed ? options.randomSeed : std::random_device{}());
    settings_ = std::make_unique<Settings>(
        options.dataFolder.empty() ? std::string() : options.dataFolder + "/settings.json");
    for (auto& f : options.resourceFolders) resources_.addFolder(f);
    drawn_ = options.drawn;
    resources_.setDecodePixels(drawn_);
    registerBuiltinComponents(registry_);
    buildOrder_ = readBuildOrder(assetsFolder_);
}

Engine::~Engine() {
    // Scenes go first, with their OnDisable/OnDestroy, while the engine is still current.
    unloadAll();
    persistent_.reset();
    // A later engine replaces g_current in its constructor; the older one must not clear that
    // entry when it ends.
    if (g_current == this) g_current = nullptr;
}

void Engine::unloadAll() {
    unloadActive();
    if (persistent_) {
        // Iterates over a copy, because destroyNow() takes the root out of the very list that
        // roots() exposes.
        for (auto& r : std::vector(persistent_->roots())) destroyNow(*r);
    }
}

Engine& Engine::current() {
    if (!g_current) {
        // A programming error (a component used outside any engine's life): stop with a reason.
        std::fputs("kzc: Engine::current() called while no engine exists\n", stderr);
        std::abort();
    }
    return *g_current;
}
bool Engine::exists() {
    return g_current != nullptr;
}

// ---- frames

void Engine::frame() {
    inFrame_ = true;
    deltaTime_ = clock_->nextFrameDelta();
    time_ += deltaTime_;
    ++frameCount_;

    // By index with the size read afresh: a Start that enables further behaviours appends to this
    // list, and those still start in this frame.
    for (std::size_t i = 0; i < pendingStart_.size(); ++i) {
        Behaviour* b = pendingStart_[i];
        // Null marks a behaviour destroyed while queued. One disabled before its Start is dropped
        // here and queued again by its next enable; one queued twice, by disabling and
        // re-enabling, is caught by `started`.
        if (!b || b->life.destroyed || b->life.started || !b->life.enabledCalled) continue;
        if (b->owner()->pendingDestroy()) continue;
        // Set before the call, so a Start that disables and re-enables its own behaviour does not
        // queue it again.
        b->life.started = true;
        b->Start();
    }
    pendingStart_.clear();

    for (std::size_t i = 0; i < pumps_.size(); ++i) pumps_[i].second(time_);

    // The count is fixed up front: with 3 entries, a behaviour awoken during these Updates lands
    // in slot 3 and waits for a later frame. Slots do not shift meanwhile, since destruction nulls
    // them.
    std::size_t n = live_.size();
    for (std::size_t i = 0; i < n; ++i) {
        Behaviour* b = live_[i];
        if (b && b->life.started && b->life.enabledCalled && !b->owner()->pendingDestroy()) b->Update();
    }

    scheduler_.resumeDue(time_, frameCount_);
    tweens_.advance(time_);
    destroyPending();
    if (requestedScene_) {
        std::string name = *requestedScene_;
        // Cleared before loading, so that a loadScene() made by an Awake of the new scene survives
        // as the request for the next frame.
        requestedScene_.reset();
        loadSceneNow(name);
    }
    // Compacting waits until the passes over live_ are over, because it moves entries to other
    // indexes.
    compactLive();
    inFrame_ = false;
}

void Engine::runFrames(int count) {
    for (int i = 0; i < count && !application_.quitRequested(); ++i) frame();
}

void Engine::runFor(double seconds) {
    // Adding up frame deltas rounds, so the sum can end a hair below `end`; the 1e-9 slack keeps
    // that from costing one extra frame.
    double end = time_ + seconds;
    while (time_ + 1e-9 < end && !application_.quitRequested()) frame();
}

bool Engine::runUntil(const std::function<bool()>& done, double maxSeconds) {
    double end = time_ + maxSeconds;
    // The condition is tested before the first frame, so one that already holds runs none. At the
    // time limit or on quit it is asked once more, and that answer is returned.
    while (!done()) {
        if (time_ >= end || application_.quitRequested()) return done();
        frame();
    }
    return true;
}

// ---- scenes

std::string Engine::scenePath(const std::string& name) const {
    return assetsFolder_ + "/scenes/" + name + ".json";
}

void Engine::loadScene(const std::string& name) {
    // One request is held at a time: of several in a frame, the last wins.
    requestedScene_ = name;
}

void Engine::loadScene(int buildIndex) {
    if (buildIndex < 0 || buildIndex >= static_cast<int>(buildOrder_.size())) {
        Debug::log("Scene with build index " + std::to_string(buildIndex) + " does not exist");
        return;
    }
    requestedScene_ = buildOrder_[static_cast<std::size_t>(buildIndex)];
}

// The old scene is torn down before the new one is read, so a failed load does not bring it back:
// the new scene becomes active with whatever the loader had built, its roots not activated.
bool Engine::loadSceneNow(const std::string& name) {
    unloadActive();
    // Stays -1 for a scene that is absent from the build order.
    int index = -1;
    for (std::size_t i = 0; i < buildOrder_.size(); ++i) {
        if (buildOrder_[i] == name) index = static_cast<int>(i);
    }
    auto scene = std::make_unique<Scene>(name, index);
    SceneLoader loader(*this, assetsFolder_);
    if (!loader.build(*scene)) {
        Debug::logError("Scene " + name + " could not be loaded: " + loader.error());
        active_ = std::move(scene);
        noteTreeChanged();
        return false;
    }
    // Installed and announced before activation, so an Awake that calls find() or createObject()
    // already works on the complete new scene.
    active_ = std::move(scene);
    noteTreeChanged();
    // A copy again: an Awake may add roots, which attachRoot() activates itself, or move its root
    // to the persistent scene.
    for (auto& r : std::vector(active_->roots())) {
        if (r->activeSelf()) activate(*r);
    }
    return true;
}

void Engine::unloadActive() {
    if (!active_) return;
    for (auto& r : std::vector(active_->roots())) destroyNow(*r);
    active_.reset();
}

std::vector<Scene*> Engine::loadedScenes() const {
    std::vector<Scene*> out;
    // The active scene comes first, so find() prefers its object to a persistent one of the same
    // name.
    if (active_) out.push_back(active_.get());
    if (persistent_) out.push_back(persistent_.get());
    return out;
}

Object* Engine::find(std::string_view name) const {
    const auto& named = findAll(name);
    return named.empty() ? nullptr : named.front();
}

const std::vector<Object*>& Engine::findAll(std::string_view name) const {
    if (names_.stale()) names_.rebuild(loadedScenes());
    return names_.objectsNamed(name);
}

// ---- objects

Object* Engine::createObject(std::string name, Object* parent) {
    auto o = std::make_shared<Object>(std::move(name));
    Object* raw = o.get();
    if (parent) {
        o->setParent(parent);
    } else {
        attachRoot(std::move(o));
    }
    return raw;
}

void Engine::attachRoot(std::shared_ptr<Object> object, Scene* scene) {
    // Without an active scene, as before the first load or while one is being built, an object
    // attached with no scene given goes to the persistent scene.
    Scene* target = scene ? scene : active_ ? active_.get() : persistent_.get();
    Object* raw = object.get();
    target->addRoot(std::move(object));
    if (raw->activeSelf()) activate(*raw);
}

Object* Engine::instantiate(const Object& original, Object* parent) {
    auto copy = cloneObject(original);
    Object* raw = copy.get();
    if (parent) {
        copy->setParent(parent);
    } else {
        attachRoot(std::move(copy));
    }
    return raw;
}

void Engine::destroy(Object* object) {
    // The flag keeps an object from being queued twice. The queue holds weak pointers, so a queued
    // child already freed along with its parent is simply skipped.
    if (!object || object->pendingDestroy_) return;
    object->pendingDestroy_ = true;
    destroyQueue_.push_back(object->weak_from_this());
}

void Engine::destroyPending() {
    // An OnDestroy may call destroy(), which fills the emptied queue again; the loop runs until
    // nothing is left, so those objects go in the same frame.
    while (!destroyQueue_.empty()) {
        auto queue = std::move(destroyQueue_);
        destroyQueue_.clear();
        for (auto& w : queue) {
            if (auto o = w.lock()) destroyNow(*o);
        }
    }
}

void Engine::destroyNow(Object& object) {
    // Unlinking below may drop the last other reference. Declared first, `keep` is released last,
    // after the mark's destructor has touched the objects.
    auto keep = object.shared_from_this();
    // Children first: OnDisable, then OnDestroy.
    const Walk walk(object, false);
    // Inactive objects are included, since their behaviours may have been awoken earlier and are
    // then owed an OnDestroy.
    const std::span<Object* const> all = walk.objects();
    TeardownMark mark(all);
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        for (auto& c : (*it)->components_) {
            if (!c->isBehaviour()) continue;
            auto& b = static_cast<Behaviour&>(*c);
            if (b.life.enabledCalled) disableBehaviour(b);
        }
    }
    // A separate pass, so that the first OnDestroy runs when the whole subtree has had its
    // OnDisable.
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        (*it)->pendingDestroy_ = true;
        for (auto& c : (*it)->components_) {
            if (!c->isBehaviour()) continue;
            auto& b = static_cast<Behaviour&>(*c);
            if (b.life.destroyed) continue;
            // Set before OnDestroy, so enableBehaviour() refuses the behaviour from here on.
            b.life.destroyed = true;
            scheduler_.stopAll(&b);
            if (b.life.awoken) b.OnDestroy();
            // The slot is nulled in place because frame() may be stepping through live_ and the
            // other behaviours' liveIndex values must stay right.
            if (b.life.liveIndex >= 0) live_[static_cast<std::size_t>(b.life.liveIndex)] = nullptr;
            b.life.liveIndex = -1;
            std::replace(pendingStart_.begin(), pendingStart_.end(), &b, static_cast<Behaviour*>(nullptr));
        }
    }
    if (object.parent_) {
        noteTreeChanged();
        // An object is in its parent's list once; siblings are mostly destroyed first to last.
        auto& list = object.parent_->children_;
        if (auto at = std::find(list.begin(), list.end(), keep); at != list.end()) list.erase(at);
        object.parent_ = nullptr;
    } else if (object.scene_) {
        object.scene_->takeRoot(&object);
    }
}

void Engine::dontDestroyOnLoad(Object* object) {
    if (!object) return;
    Object* root = object;
    while (root->parent()) root = root->parent();
    root->dontDestroyOnLoad = true;
    if (root->scene_ == persistent_.get()) return;
    // A root that belongs to no scene yet gets the flag alone.
    if (root->scene_) {
        auto taken = root->scene_->takeRoot(root);
        if (taken) persistent_->addRoot(std::move(taken));
    }
}

// ---- lifecycle

void Engine::activate(Object& root) {
    const Walk walk(root, true);
    for (Object* o : walk.objects()) {
        // A callback may add components to its own object, so the size is read anew on each step
        // and the pointer is copied out of the vector.
        for (std::size_t i = 0; i < o->components_.size(); ++i) {
            auto c = o->components_[i];
            if (c->isBehaviour()) enableBehaviour(static_cast<Behaviour&>(*c));
        }
    }
}

void Engine::deactivate(Object& root) {
    // The walk is empty if the root's own flag is already off, so this has to run while it is
    // still on. Children are disabled before parents, the reverse of activate().
    const Walk walk(root, true);
    const std::span<Object* const> order = walk.objects();
    TeardownMark mark(order);
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        for (auto& c : (*it)->components_) {
            if (c->isBehaviour()) disableBehaviour(static_cast<Behaviour&>(*c));
        }
    }
}

void Engine::enableBehaviour(Behaviour& b) {
    if (b.life.destroyed) return;
    if (!b.life.awoken) {
        // Set before Awake, so that a nested enable cannot run Awake twice.
        b.life.awoken = true;
        b.life.liveIndex = static_cast<int>(live_.size());
        live_.push_back(&b);
        b.Awake();
        // Awake may have destroyed or deactivated its own object; OnEnable is then skipped, and a
        // later activation resumes from there without another Awake.
        if (b.life.destroyed || !b.owner()->activeInHierarchy()) return;
    }
    // A walk collects its objects first; one moved under an inactive parent since is skipped.
    if (b.life.enabledCalled || !b.owner()->activeInHierarchy()) return;
    b.life.enabledCalled = true;
    b.OnEnable();
    if (!b.life.started) pendingStart_.push_back(&b);
}

void Engine::disableBehaviour(Behaviour& b) {
    if (!b.life.enabledCalled) return;
    // Cleared before OnDisable, so a nested deactivation returns early and OnDisable runs once per
    // enable.
    b.life.enabledCalled = false;
    scheduler_.stopAll(&b);
    b.OnDisable();
}

void Engine::compactLive() {
    if (std::find(live_.begin(), live_.end(), nullptr) == live_.end()) return;
    std::erase(live_, nullptr);
    // destroyNow() clears slots through liveIndex, so it must follow the move: in [A, null, B], B
    // goes from 2 to 1.
    for (std::size_t i = 0; i < live_.size(); ++i) live_[i]->life.liveIndex = static_cast<int>(i);
}

std::size_t Engine::liveBehaviourCount() const {
    // Disabled behaviours keep their slots and are counted too; destroyed ones are not.
    return static_cast<std::size_t>(
        std::count_if(live_.begin(), live_.end(), [](auto* b) { return b != nullptr; }));
}

int Engine::addPump(std::function<void(double)> pump) {
    // Ids start at 1 and are not reused, so removing an old id again cannot hit a newer pump.
    pumps_.push_back({++lastPumpId_, std::move(pump)});
    return lastPumpId_;
}

void Engine::removePump(int id) {
    std::erase_if(pumps_, [id](auto& p) { return p.first == id; });
}

}  // namespace kzc::engine
