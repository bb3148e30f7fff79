// Stores the analysed-subject list through the shell's store (stored setting "recentFileList").
#include "service/analysis_request.h"
#include "shell/recent_files.h"

namespace kzc::service {

void AnalysisRequest::SaveRecentFiles(const std::vector<shell::RecentFiles>& list) {
    shell::SaveRecentFiles(list);
}

}  // namespace kzc::service
