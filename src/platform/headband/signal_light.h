// The quality light of one channel's signal, as the signal rating decides it and the presenter
// colours it.
#pragma once

namespace kzc::headband {

// Green: the last seconds were all usable (or only blinked in); amber: one was not; red: most were
// not, or the newest was flat (an electrode is off). None until a whole second has come.
enum class Light { None, Green, Amber, Red };

}  // namespace kzc::headband
