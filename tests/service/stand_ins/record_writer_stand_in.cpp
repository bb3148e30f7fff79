// Linked into these tests only while the record folder does not yet provide the measurement
// controller's record members; the service tests never reach them.
#include <cstdlib>

#include "measurement/ble_data_manager.h"

namespace kzc::measurement {

bool BLEDataManager::BasicTestSave() {
    std::abort();
}
void BLEDataManager::SaveInformationInput() {
    std::abort();
}
void BLEDataManager::Draw3DFFTGraph(const std::string&) {
    std::abort();
}
void BLEDataManager::CloseLoaded3DFFTGraph() {
    std::abort();
}

}  // namespace kzc::measurement
