// Qt's own texts (the file dialog's buttons, labels and context menus) in the app's language,
// from the translations Qt ships.
#pragma once

namespace kzc::desktop {

// Installs Qt's Chinese texts into the running application once; false when they are not
// installed on this machine (Qt's English texts stay).
bool installQtTranslations();

}  // namespace kzc::desktop
