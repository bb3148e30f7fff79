// Objects and components: a scene is a tree of named objects, each with an active flag, ordered
// children, a transform (UI objects also a rect) and components.
//
// Objects are owned by their parent (or their scene); everybody else holds weak handles
// (`ObjectRef`, `Ref<T>`), which read as gone once the object has been destroyed. Destruction is
// deferred to the end of the frame.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "platform/engine/math_types.h"
#include "platform/engine/name_index.h"
#include "platform/engine/task.h"

namespace kzc::engine {

class Object;
class Scene;
class SceneData;

class Component {
  public:
    virtual ~Component() = default;
    Object& gameObject() const { return *owner_; }
    Object* owner() const { return owner_; }
    // The registered type name ("Button", "BTSetup").
    virtual const char* typeName() const = 0;
    // A copy for instantiate; the copy's owner is set by the caller.
    virtual std::shared_ptr<Component> clone() const = 0;
    // Reads the component's settings and references from scene data.
    virtual void configure(const SceneData&) {}
    virtual bool isBehaviour() const { return false; }

  private:
    friend class Object;
    Object* owner_ = nullptr;
};

// A component with a lifecycle, driven by the engine.
class Behaviour : public Component {
  public:
    bool isBehaviour() const override { return true; }

    virtual void Awake() {}
    virtual void OnEnable() {}
    virtual void Start() {}
    virtual void Update() {}
    virtual void OnDisable() {}
    virtual void OnDestroy() {}

    TaskHandle startCoroutine(Task task);
    StatusTaskHandle startCoroutine(StatusTask task);
    void stopAllCoroutines();
    void stopCoroutine(const TaskHandle& handle);

    bool isActiveAndEnabled() const;

  private:
    // Lifecycle bookkeeping, owned by the engine (engine_internal.h reads it for tests).
    struct LifeState {
        bool awoken = false;
        bool enabledCalled = false;
        bool started = false;
        bool destroyed = false;
        int liveIndex = -1;
    } life;
    friend class Engine;
    friend class Object;
    friend struct EngineInternals;
};

// Copy support for components: `class Text : public ComponentOf<Text, Component>`.
template <class Derived, class Base = Component>
class ComponentOf : public Base {
  public:
    std::shared_ptr<Component> clone() const override {
        auto copy = std::make_shared<Derived>(static_cast<const Derived&>(*this));
        return copy;
    }
    const char* typeName() const override { return Derived::kTypeName; }
};

template <class Derived>
using BehaviourOf = ComponentOf<Derived, Behaviour>;

struct Transform {
    Vec3 localPosition;
    Vec3 localEulerAngles;
    Vec3 localScale{1, 1, 1};
};

// Layout of a UI object inside its parent's rectangle: anchors as fractions of the parent,
// offsets of the lower-left and upper-right corners from the anchors, in canvas units.
struct RectLayout {
    Vec2 anchorMin{0.5f, 0.5f};
    Vec2 anchorMax{0.5f, 0.5f};
    Vec2 offsetMin;
    Vec2 offsetMax;
};

class Object : public std::enable_shared_from_this<Object> {
  public:
    explicit Object(std::string name);
    ~Object();
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    ObjectName name;  // assigning it renames the object for lookups by name
    Transform transform;
    bool hasRect = false;
    RectLayout rect;

    // Activation: deactivating runs OnDisable below (children first) and ends their tasks;
    // activating runs Awake/OnEnable (parents first).
    void setActive(bool active);
    bool activeSelf() const { return activeSelf_; }
    bool activeInHierarchy() const;

    Object* parent() const { return parent_; }
    std::size_t childCount() const { return children_.size(); }
    // The child at `index`, or null when there is none.
    Object* child(std::size_t index) const;
    const std::vector<std::shared_ptr<Object>>& children() const { return children_; }
    int siblingIndex() const;
    // Moves this object under `newParent` (null: the scene's roots), as its last child. An object
    // that stops being active in the hierarchy gets OnDisable (children first) before it leaves;
    // one that becomes active gets Awake/OnEnable (parents first) once it has arrived. Refused,
    // with a log line, when `newParent` is the object itself or one of its descendants, and while
    // the object or `newParent` is inside a subtree whose OnDisable/OnDestroy calls are running.
    // True when the object is now under `newParent`.
    bool setParent(Object* newParent);
    // Makes this object the last of its siblings (drawn last); activation does not change.
    void setAsLastSibling();
    // True when `ancestor` is this object or one of its ancestors.
    bool isInside(const Object& ancestor) const;

    // Finds a descendant by a path of names ("Panel/Row/Text"), inactive ones included.
    Object* find(std::string_view path) const;
    // Depth-first search of the subtree for a name, inactive ones included.
    Object* findDeep(std::string_view name) const;

    template <class T>
    T* getComponent() const {
        for (auto& c : components_) {
            if (auto* t = dynamic_cast<T*>(c.get())) return t;
        }
        return nullptr;
    }
    template <class T>
    T* getComponentInChildren(bool includeInactive = true) const {
        if (auto* t = getComponent<T>()) return t;
        for (auto& ch : children_) {
            if (!includeInactive && !ch->activeSelf()) continue;
            if (auto* t = ch->getComponentInChildren<T>(includeInactive)) return t;
        }
        return nullptr;
    }
    template <class T>
    std::shared_ptr<T> sharedComponent() const {
        for (auto& c : components_) {
            if (auto t = std::dynamic_pointer_cast<T>(c)) return t;
        }
        return nullptr;
    }
    template <class T, class... Args>
    T& addComponent(Args&&... args) {
        auto c = std::make_shared<T>(std::forward<Args>(args)...);
        T& ref = *c;
        addComponent(std::move(c));
        return ref;
    }
    void addComponent(std::shared_ptr<Component> c);
    const std::vector<std::shared_ptr<Component>>& components() const { return components_; }

    Scene* scene() const;
    bool pendingDestroy() const { return pendingDestroy_; }
    bool dontDestroyOnLoad = false;

  private:
    friend class Engine;
    friend class Scene;
    void propagateActivation(bool nowActive);
    void collectPreOrder(std::vector<Object*>& out);

    bool activeSelf_ = true;
    bool pendingDestroy_ = false;
    int teardownDepth_ = 0;  // > 0 while an OnDisable/OnDestroy walk covers this object
    Object* parent_ = nullptr;
    Scene* scene_ = nullptr;  // set on roots; children ask their root
    std::vector<std::shared_ptr<Object>> children_;
    std::vector<std::shared_ptr<Component>> components_;
};

// A detached deep copy of `original`: its components (cloned) and children.
std::shared_ptr<Object> cloneObject(const Object& original);

// A weak handle to an object.
class ObjectRef {
  public:
    ObjectRef() = default;
    ObjectRef(const Object* o);  // NOLINT(google-explicit-constructor)
    Object* get() const;
    Object* operator->() const { return get(); }
    explicit operator bool() const { return get() != nullptr; }
    bool operator==(const ObjectRef& o) const { return get() == o.get(); }

  private:
    std::weak_ptr<Object> p_;
};

// A weak handle to a component; gone with its object.
template <class T>
class Ref {
  public:
    Ref() = default;
    Ref(T* c) {  // NOLINT(google-explicit-constructor)
        if (c && c->owner()) {
            obj_ = c->owner()->weak_from_this();
            c_ = c;
        }
    }
    T* get() const { return obj_.expired() ? nullptr : c_; }
    T* operator->() const { return get(); }
    T& operator*() const { return *get(); }
    explicit operator bool() const { return get() != nullptr; }

  private:
    std::weak_ptr<Object> obj_;
    T* c_ = nullptr;
};

}  // namespace kzc::engine
