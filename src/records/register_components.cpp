/*
 * Adds the two record controllers to the component registry and then binds five of their methods
 * to text names. The text is separate from the C++ name, so renaming a method does not change the
 * name it is found by.
 */
#include "records/register_components.h"

#include "records/file_browser_kzc.h"
#include "records/record_view.h"

namespace kzc::records {

void registerRecordsComponents(engine::ComponentRegistry& r) {
    r.add<FileBrowser_KZC>();
    r.add<RecordView>();
    r.method<FileBrowser_KZC>("ShowLoadDialog", &FileBrowser_KZC::ShowLoadDialog);
    r.method<FileBrowser_KZC>("OnFilesSelected", &FileBrowser_KZC::OnFilesSelected);
    r.method<FileBrowser_KZC>("FileBrowser_OnSubmitButtonClicked_evt",
                              &FileBrowser_KZC::FileBrowser_OnSubmitButtonClicked_evt);
    r.method<RecordView>("DrawSelectedRecord", &RecordView::DrawSelectedRecord);
    r.method<RecordView>("CloseRecord", &RecordView::CloseRecord);
}

}  // namespace kzc::records
