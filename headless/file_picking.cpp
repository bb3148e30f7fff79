/*
 * Works the scripted picker as an operator would: waits for the dialog, selects the path, submits
 * and runs one more engine frame, returning an error at the first step that fails.
 */
#include "headless/file_picking.h"

#include "platform/engine/engine.h"
#include "platform/picker/scripted_file_picker.h"

namespace kzc::headless {

Status pickWithScriptedPicker(const std::string& path) {
    // Null both when no picker is current and when the current one is of another kind.
    auto* picker = dynamic_cast<picker::ScriptedFilePicker*>(picker::FilePicker::current());
    if (!picker) return fail("no scripted file picker is installed");
    auto& e = engine::Engine::current();
    if (!e.runUntil([&] { return picker->IsShown(); }, 5)) return fail("the file picker did not open");
    if (!picker->selectEntry(path)) return fail("the file picker refused " + path);
    if (!picker->pressSubmit()) return fail("the file picker's button did nothing");
    e.frame();
    return Ok{};
}

}  // namespace kzc::headless
