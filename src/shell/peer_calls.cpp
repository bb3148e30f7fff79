/*
 * Forwards the main screen's calls to the other controllers, with one build macro per peer.
 * Without the macro the body is empty and the call does nothing, so callers need no checks of
 * their own; with it, a null controller is skipped.
 */
#include "shell/peer_calls.h"

#include "measurement/ble_data_manager.h"
#include "measurement/sound_manager.h"
#include "records/file_browser_kzc.h"
#include "subject/information_input_dialog.h"

// KZC_SHELL_LINKS_<PEER> is defined by the build once the peer's library defines the class.

namespace kzc::shell::peers {

// The parameter goes unused when the macro is not defined; the attribute keeps that from raising a
// warning.
void initIndicatorImage([[maybe_unused]] measurement::BLEDataManager* bdm) {
#ifdef KZC_SHELL_LINKS_BLEDATAMANAGER
    if (bdm) bdm->_InitIndicatorImage();
#endif
}

void changeIndicatorImage([[maybe_unused]] measurement::BLEDataManager* bdm,
                          [[maybe_unused]] std::int32_t state) {
#ifdef KZC_SHELL_LINKS_BLEDATAMANAGER
    if (bdm) bdm->_ChangeIndicatorImage(state);
#endif
}

void dataPause([[maybe_unused]] measurement::BLEDataManager* bdm) {
#ifdef KZC_SHELL_LINKS_BLEDATAMANAGER
    if (bdm) bdm->onClickDataPause();
#endif
}

void allInit([[maybe_unused]] measurement::BLEDataManager* bdm) {
#ifdef KZC_SHELL_LINKS_BLEDATAMANAGER
    if (bdm) bdm->AllInit();
#endif
}

void initSubjectForm([[maybe_unused]] subject::InformationInputDialog* form) {
#ifdef KZC_SHELL_LINKS_INFORMATIONINPUTDIALOG
    if (form) form->OnInitClicked();
#endif
}

// Takes no controller: the sound manager is reached through its own static instance, which may be
// empty.
void stopAllSoundEffects() {
#ifdef KZC_SHELL_LINKS_SOUNDMANAGER
    if (auto* sound = measurement::SoundManager::instance.get()) sound->StopAllSE();
#endif
}

void startLoadDialog([[maybe_unused]] records::FileBrowser_KZC* browser) {
#ifdef KZC_SHELL_LINKS_FILEBROWSER_KZC
    if (browser) browser->StartCoroutine(browser->ShowLoadDialogCoroutine());
#endif
}

}  // namespace kzc::shell::peers
