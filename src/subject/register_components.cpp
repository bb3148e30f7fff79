/*
 * Adds the form's component type to the given registry and pairs two of its methods with the text
 * names they go by.
 */
#include "subject/register_components.h"

#include "subject/information_input_dialog.h"

namespace kzc::subject {

void registerSubjectComponents(engine::ComponentRegistry& r) {
    r.add<InformationInputDialog>();
    r.method<InformationInputDialog>("OnInitClicked", &InformationInputDialog::OnInitClicked);
    r.method<InformationInputDialog>("OnClickCompleteButton", &InformationInputDialog::OnClickCompleteButton);
}

}  // namespace kzc::subject
