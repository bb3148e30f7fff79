/*
 * Tells the engine's component registry which shell classes exist and which of their methods can
 * be reached by name. The classes are added first, then methods are attached to some of them as
 * pairs of a text name and a member function pointer. A class or method left out here is not
 * registered by this function, so a new one needs its own line.
 */
#include "shell/register_components.h"

#include "shell/kzc_manager.h"
#include "shell/player_info.h"
#include "shell/recent_file_manager.h"
#include "shell/scene_controls.h"
#include "shell/train_scene_manager.h"

namespace kzc::shell {

void registerShellComponents(engine::ComponentRegistry& r) {
    // TrainSceneManager, PlayerInfo and Rotate are added here but get no named methods below.
    r.add<KZCManager>();
    r.add<TrainSceneManager>();
    r.add<PlayerInfo>();
    r.add<RecentFileManager>();
    r.add<SceneLoader>();
    r.add<ExitBtn>();
    r.add<Main>();
    r.add<Rotate>();

    // The text is the name scene data binds to, so it has to stay as it is when the C++ method is
    // renamed, or existing bindings no longer match.
    r.method<KZCManager>("MeasureStartButtonOnClick", &KZCManager::MeasureStartButtonOnClick);
    r.method<KZCManager>("FileOpenButtonOnClick", &KZCManager::FileOpenButtonOnClick);
    r.method<KZCManager>("RecordInquireOnClick", &KZCManager::RecordInquireOnClick);
    r.method<KZCManager>("ShowErrorMsg", &KZCManager::ShowErrorMsg);
    r.method<KZCManager>("HideErrorMsg", &KZCManager::HideErrorMsg);
    r.method<KZCManager>("BackFirstPage", &KZCManager::BackFirstPage);
    r.method<KZCManager>("Result_Next_Btn", &KZCManager::Result_Next_Btn);
    r.method<KZCManager>("View50SecondSetting", &KZCManager::View50SecondSetting);
    r.method<KZCManager>("View140SecondSetting", &KZCManager::View140SecondSetting);
    r.method<KZCManager>("ShowBoxPainting", &KZCManager::ShowBoxPainting);
    r.method<KZCManager>("HideBoxPainting", &KZCManager::HideBoxPainting);
    r.method<KZCManager>("ShowLabelManager", &KZCManager::ShowLabelManager);
    r.method<KZCManager>("HideLabelManager", &KZCManager::HideLabelManager);
    r.method<KZCManager>("ShowTimeLabelManager", &KZCManager::ShowTimeLabelManager);
    r.method<KZCManager>("HideTimeLabelManager", &KZCManager::HideTimeLabelManager);
    r.method<KZCManager>("ShowFFT3DBox", &KZCManager::ShowFFT3DBox);
    r.method<KZCManager>("HideFFT3DBox", &KZCManager::HideFFT3DBox);
    r.method<KZCManager>("HideFFTBlankTitlebar", &KZCManager::HideFFTBlankTitlebar);
    r.method<KZCManager>("ShowLeftCamera", &KZCManager::ShowLeftCamera);
    r.method<KZCManager>("HideLeftCamera", &KZCManager::HideLeftCamera);
    r.method<KZCManager>("ShowRightCamera", &KZCManager::ShowRightCamera);
    r.method<KZCManager>("HideRightCamera", &KZCManager::HideRightCamera);

    // AddRecentFile takes the path as a string, while the two methods after it take no argument,
    // so a binding to it has to supply one.
    r.method<RecentFileManager>("AddRecentFile", &RecentFileManager::AddRecentFile);
    r.method<RecentFileManager>("LoadRecentFiles", &RecentFileManager::LoadRecentFiles);
    r.method<RecentFileManager>("SaveRecentFiles", &RecentFileManager::SaveRecentFiles);

    // Takes the build index of the scene as an int argument.
    r.method<SceneLoader>("_ChangeScene", &SceneLoader::_ChangeScene);
    r.method<ExitBtn>("ExitBtn_evt", &ExitBtn::ExitBtn_evt);
    r.method<Main>("OnClickStartButton", &Main::OnClickStartButton);
    r.method<Main>("OnClickInquireButton", &Main::OnClickInquireButton);
    r.method<Main>("OnClickOpenButton", &Main::OnClickOpenButton);
}

}  // namespace kzc::shell
