// The process-wide record: the selected file, the result address, the next analysed-subject
// entry and the analysed-subject list. Reached through Singletion<PlayerInfo>::Instance().
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "shell/recent_files.h"
#include "shell/singletion.h"

namespace kzc::shell {

class PlayerInfo : public engine::ComponentOf<PlayerInfo, Singletion<PlayerInfo>> {
  public:
    static constexpr const char* kTypeName = "PlayerInfo";
    std::optional<std::string> ResultURL;
    std::string CurrentSelectFileName;
    std::string CurrentSelectFilePath;
    std::optional<std::string> RecentFile_Name;
    std::optional<std::string> RecentFile_Date;
    std::string RecentFile_State = "[complete]";
    std::vector<RecentFiles> recentFileList;
};

}  // namespace kzc::shell
