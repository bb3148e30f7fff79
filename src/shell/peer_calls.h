// The calls the main screen makes into the controllers of other subsystems (measurement,
// subject form, sound, record opener). Each is safe with a null controller; while a peer's
// library is not part of the build, its calls do nothing.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/engine/object.h"

namespace kzc::measurement {
class BLEDataManager;
}
namespace kzc::subject {
class InformationInputDialog;
}
namespace kzc::records {
class FileBrowser_KZC;
}

namespace kzc::shell::peers {

// The component of `object` whose registered type name is T's; found by name so that the
// reference can be read before T's library is linked.
template <class T>
T* componentOfType(engine::Object* object) {
    if (!object) return nullptr;
    for (const auto& c : object->components()) {
        if (std::string_view(c->typeName()) == T::kTypeName) return static_cast<T*>(c.get());
    }
    return nullptr;
}

void initIndicatorImage(measurement::BLEDataManager* bdm);
void changeIndicatorImage(measurement::BLEDataManager* bdm, std::int32_t state);
void dataPause(measurement::BLEDataManager* bdm);
void allInit(measurement::BLEDataManager* bdm);
void initSubjectForm(subject::InformationInputDialog* form);
void stopAllSoundEffects();
void startLoadDialog(records::FileBrowser_KZC* browser);

}  // namespace kzc::shell::peers
