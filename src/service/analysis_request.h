// The analysis panel: uploads a record with the subject's coded data, shows the transfer's
// progress, and handles the service's reply (result step on success).
#pragma once

#include <string>

#include "platform/engine/engine.h"

namespace kzc::service {

class AnalysisRequest : public engine::BehaviourOf<AnalysisRequest> {
public:
    static constexpr const char* kTypeName = "AnalysisRequest";

    // Sends the record just measured (KZCManager::savePath) with the fields of TrainSceneManager.
    engine::Task RequestAnalysis();
    // Sends the opened record (PlayerInfo::CurrentSelectFileName in the data folder) with these values.
    engine::Task RequestAnalysis(std::string info_name, std::string info_birth, std::string info_health,
                                 std::string info_healty_other);
};

}  // namespace kzc::service
