// Linked only while the record writer has not landed: the measurement flow calls it at its end,
// which these tests never reach.
#include "measurement/ble_data_manager.h"

namespace kzc::measurement {

bool BLEDataManager::BasicTestSave() {
    return false;
}

}  // namespace kzc::measurement
