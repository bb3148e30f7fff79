/*
 * Adds the headset component types to the registry, then the methods that scene data can bind to
 * by name. The strings are the link to the scene data, so renaming a C++ method must leave its
 * string unchanged or the binding is lost.
 */
#include "headset/register_components.h"

#include "headset/bt_setup.h"
#include "headset/dialog_closer.h"
#include "headset/permission_check.h"
#include "headset/scan_item.h"
#include "headset/signal_status_board.h"

namespace kzc::headset {

void registerHeadsetComponents(engine::ComponentRegistry& r) {
    r.add<BTSetup>();
    r.add<ScanItem>();
    r.add<PermissionCheck>();
    r.add<DialogCloser>();
    r.add<SignalStatusBoard>();

    r.method<BTSetup>("ScanStart", &BTSetup::ScanStart);
    r.method<BTSetup>("OnClickCancel", &BTSetup::OnClickCancel);
    r.method<BTSetup>("OnConnect", &BTSetup::OnConnect);
    r.method<BTSetup>("RemoveClicked", &BTSetup::RemoveClicked);
    r.method<BTSetup>("NextClick", &BTSetup::NextClick);
    r.method<BTSetup>("NextConfirmClick", &BTSetup::NextConfirmClick);
    r.method<BTSetup>("MeasureStart", &BTSetup::MeasureStart);
    // BTSetup has a method of the same name, but the row's own is the one bound, because it does
    // the first half of picking a row.
    r.method<ScanItem>("ScanItemClick", &ScanItem::ScanItemClick);
    r.method<PermissionCheck>("PromptEnableLocationService", &PermissionCheck::PromptEnableLocationService);
    r.method<PermissionCheck>("PromptEnableBluetoothService", &PermissionCheck::PromptEnableBluetoothService);
    r.method<DialogCloser>("Close", &DialogCloser::Close);
}

}  // namespace kzc::headset
