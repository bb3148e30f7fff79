/*
 * Keeps the object tree consistent while objects are switched, moved, searched and copied. A
 * parent's children_ list or the scene's root list owns an object; parent_ is a plain back
 * pointer, and scene() climbs to the root for the scene. setActive and setParent compare activity
 * before and after a change and call the engine only when it differs. The coroutine calls go to
 * the current engine's scheduler.
 */
#include "platform/engine/object.h"

#include <algorithm>

#include "platform/base/debug_log.h"
#include "platform/engine/engine.h"
#include "platform/engine/engine_internal.h"
#include "platform/engine/scene.h"

namespace kzc::engine {

Object::Object(std::string n) : name(std::move(n)) {}
Object::~Object() = default;

bool Object::activeInHierarchy() const {
    for (const Object* o = this; o; o = o->parent_) {
        if (!o->activeSelf_) return false;
    }
    return true;
}

Scene* Object::scene() const {
    const Object* o = this;
    while (o->parent_) o = o->parent_;
    return o->scene_;
}

void Object::setActive(bool active) {
    if (active == activeSelf_) return;
    bool was = activeInHierarchy();
    activeSelf_ = active;
    bool now = activeInHierarchy();
    // Under an inactive ancestor was and now are both false, so the flag is stored and the engine
    // is not called.
    if (was == now || !scene() || !Engine::exists()) return;
    if (now) {
        Engine::current().activate(*this);
    } else {
        // Deactivation has to see the subtree as it was active; flip back for the walk.
        activeSelf_ = true;
        Engine::current().deactivate(*this);
        // Written after the walk: a setActive(true) on this object from an OnDisable meanwhile
        // returns early as no change, and the object still ends inactive.
        activeSelf_ = false;
    }
}

Object* Object::child(std::size_t index) const {
    return index < children_.size() ? children_[index].get() : nullptr;
}

int Object::siblingIndex() const {
    // An object with neither parent nor scene searches its own children, where it cannot be, and
    // so gives -1.
    const auto& list = parent_ ? parent_->children_ : scene() ? scene()->roots() : children_;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i].get() == this) return static_cast<int>(i);
    }
    return -1;
}

bool Object::isInside(const Object& ancestor) const {
    for (const Object* o = this; o; o = o->parent_) {
        if (o == &ancestor) return true;
    }
    return false;
}

void Object::setAsLastSibling() {
    noteTreeChanged();  // find-by-name answers in tree order
    if (!parent_) {
        if (Scene* s = scene_) {
            if (auto taken = s->takeRoot(this)) s->addRoot(std::move(taken));
        }
        return;
    }
    auto& list = parent_->children_;
    auto it = std::find_if(list.begin(), list.end(), [this](const auto& c) { return c.get() == this; });
    // Later siblings move up in their order: with b moved, [a, b, c, d] becomes [a, c, d, b].
    if (it != list.end()) std::rotate(it, it + 1, list.end());
}

bool Object::setParent(Object* newParent) {
    if (newParent == parent_) return true;
    // isInside also holds for the object itself, so one test covers both cases. A cycle would make
    // the climbs along parent_ endless.
    if (newParent && newParent->isInside(*this)) {
        Debug::logError("setParent refused: '" + newParent->name + "' is '" + name + "' itself or inside it");
        return false;
    }
    if (teardownDepth_ > 0 || (newParent && newParent->teardownDepth_ > 0)) {
        Debug::logError("setParent refused: '" + name + "' or '" + (newParent ? newParent->name : "") +
                        "' is being disabled or destroyed");
        return false;
    }
    if (newParent && newParent->pendingDestroy_) {
        Debug::logError("setParent refused: '" + newParent->name + "' is being destroyed");
        return false;
    }
    noteTreeChanged();
    // The list entry erased below may be the last owner; this pointer keeps the object alive until
    // it is stored again.
    std::shared_ptr<Object> self = shared_from_this();
    Scene* oldScene = scene();
    Scene* newScene = newParent ? newParent->scene() : oldScene;
    const bool lifecycle = Engine::exists();
    // A tree outside any scene counts as inactive whatever its flags say, so moving a fresh clone
    // under an active scene object activates it.
    const bool wasActive = oldScene && activeInHierarchy();
    // Worked out from the new parent, because activeInHierarchy on this object still answers for
    // the old place.
    const bool willBeActive = newScene && activeSelf_ && (!newParent || newParent->activeInHierarchy());
    if (lifecycle && wasActive && !willBeActive) {
        Engine::current().deactivate(*this);
        // OnDisable may have moved or destroyed things; the move goes on from where it stands, or, when
        // it no longer can, the object is enabled again where it stands instead of being left disabled
        // inside an active tree.
        if (newParent && (newParent->isInside(*this) || newParent->pendingDestroy_)) {
            Debug::logError("setParent refused: '" + newParent->name + "' was moved or destroyed while '" +
                            name + "' was being disabled");
            if (!pendingDestroy_ && activeInHierarchy()) Engine::current().activate(*this);
            return false;
        }
        // OnDisable may have changed the scene, and a move to the roots must use the present one.
        oldScene = scene();
    }
    if (parent_) {
        auto& list = parent_->children_;
        list.erase(std::remove(list.begin(), list.end(), self), list.end());
    } else if (scene_) {
        scene_->takeRoot(this);
    }
    parent_ = newParent;
    if (newParent) {
        scene_ = nullptr;
        newParent->children_.push_back(self);
    } else if (oldScene) {
        oldScene->addRoot(self);
    }
    // Comes after linking, so that Awake and OnEnable see the new parent. An object active before
    // and after gets no calls.
    if (lifecycle && !wasActive && willBeActive) Engine::current().activate(*this);
    return true;
}

// Each part takes the first child of that name and never backtracks: if only the second "Row"
// holds "Text", "Row/Text" gives null. An empty path gives this object.
Object* Object::find(std::string_view path) const {
    const Object* cur = this;
    while (!path.empty() && cur) {
        auto slash = path.find('/');
        std::string_view part = path.substr(0, slash);
        const Object* next = nullptr;
        for (auto& c : cur->children_) {
            if (c->name == part) {
                next = c.get();
                break;
            }
        }
        cur = next;
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    }
    return const_cast<Object*>(cur);
}

// A match deep inside the first child wins over a direct second child. The object's own name is
// not compared.
Object* Object::findDeep(std::string_view n) const {
    for (auto& c : children_) {
        if (c->name == n) return c.get();
        if (auto* f = c->findDeep(n)) return f;
    }
    return nullptr;
}

void Object::addComponent(std::shared_ptr<Component> c) {
    c->owner_ = this;
    components_.push_back(c);
    if (c->isBehaviour() && scene() && activeInHierarchy() && Engine::exists()) {
        Engine::current().activate(*this);
    }
}

// An inactive object drops its whole subtree. Ancestors are not checked here.
void Object::collectPreOrder(std::vector<Object*>& out) {
    if (!activeSelf_) return;
    out.push_back(this);
    for (auto& c : children_) c->collectPreOrder(out);
}

// The copy is built outside any scene, so setActive, addComponent and setParent change only the
// data and start no lifecycle calls.
std::shared_ptr<Object> cloneObject(const Object& original) {
    auto copy = std::make_shared<Object>(original.name);
    copy->transform = original.transform;
    copy->hasRect = original.hasRect;
    copy->rect = original.rect;
    copy->setActive(original.activeSelf());
    for (auto& c : original.components()) {
        auto cc = c->clone();
        // ComponentOf::clone copies the life flags along with the other fields, so they are reset
        // before the copy is attached.
        if (cc->isBehaviour()) EngineInternals::resetLife(static_cast<Behaviour&>(*cc));
        copy->addComponent(std::move(cc));
    }
    for (auto& ch : original.children()) cloneObject(*ch)->setParent(copy.get());
    return copy;
}

ObjectRef::ObjectRef(const Object* o) {
    if (o) p_ = const_cast<Object*>(o)->weak_from_this();
}

Object* ObjectRef::get() const {
    auto s = p_.lock();
    // The lock ends on return, so the pointer does not keep the object alive.
    return s.get();
}

TaskHandle Behaviour::startCoroutine(Task task) {
    return Engine::current().scheduler().start(this, std::move(task));
}

StatusTaskHandle Behaviour::startCoroutine(StatusTask task) {
    return Engine::current().scheduler().start(this, std::move(task));
}

void Behaviour::stopAllCoroutines() {
    Engine::current().scheduler().stopAll(this);
}

void Behaviour::stopCoroutine(const TaskHandle& handle) {
    Engine::current().scheduler().stop(handle);
}

bool Behaviour::isActiveAndEnabled() const {
    return life.enabledCalled && owner() && owner()->activeInHierarchy();
}

}  // namespace kzc::engine
