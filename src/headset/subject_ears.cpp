/*
 * Passes the name of each clip that starts to the simulated headband.
 */
#include "headset/subject_ears.h"

namespace kzc::headset {

void SubjectEars::started(const engine::AudioSource&, const engine::AudioClip& clip) {
    headband_.hearCue(clip.name);
}

}  // namespace kzc::headset
