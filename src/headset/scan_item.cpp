/*
 * Copies the row's name and address into the headset controller before running that controller's
 * own click handler; without a controller nothing happens.
 */
#include "headset/scan_item.h"

#include "headset/bt_setup.h"

namespace kzc::headset {

void ScanItem::ScanItemClick() {
    BTSetup* setup = BTSetup::instance.get();
    if (!setup) return;
    if (auto* text = setup->RegisteredDeviceText.get()) text->text = Name;
    setup->moraventAddress = Address;
    setup->ScanItemClick();
}

}  // namespace kzc::headset
