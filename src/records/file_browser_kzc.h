// The record opener: picks a stored record with the file picker, confirms it in a popup and
// sends it for analysis again.
#pragma once

#include "platform/engine/engine.h"

namespace kzc::records {

class FileBrowser_KZC : public engine::BehaviourOf<FileBrowser_KZC> {
public:
    static constexpr const char* kTypeName = "FileBrowser_KZC";
    // The load-dialog task: shows the picker and waits until it is closed.
    engine::Task ShowLoadDialogCoroutine();
    void ShowLoadDialog();
};

}  // namespace kzc::records
