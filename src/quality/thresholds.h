// The limits that rate one second of one channel, in one place. The samples are the headband's
// band-passed signal (3-40 Hz, 250 per second) in microvolts. docs/signal.md gives the reasons.
#pragma once

namespace kzc::quality {

// Below this RMS a second carries no EEG: the electrode is off or shorted. Forehead EEG after the
// band-pass is 5 to 40 µV RMS; the converter's own noise is well under 1 µV.
inline constexpr double kFlatRmsMicrovolts = 1.0;

// Peak-to-peak beyond what EEG produces: blinks (100-260 µV at the forehead), movement and cable
// knocks. Band-passed EEG stays under about 130 µV peak to peak.
inline constexpr double kArtefactPeakToPeakMicrovolts = 150.0;

// A blink is the eye's own large, slow potential: 100-400 µV at the forehead (larger in children),
// its big part lasting 0.1-0.4 s while the lid closes and opens. A second whose only excursion
// beyond EEG's range is one such bump is a blink second: expected in every measurement, left out
// of the analysis but not held against a stretch's trust. Anything larger, steeper or longer is an
// artefact (movement, cable).
inline constexpr double kBlinkPeakToPeakMicrovolts = 400.0;
// Samples farther than this from the second's median lie outside band-passed EEG: half the
// artefact peak-to-peak, since EEG swings about its median both ways.
inline constexpr double kBlinkExcursionMicrovolts = kArtefactPeakToPeakMicrovolts / 2;
// At most this long out there: what one blink (or two close ones) spoils. Movement keeps the
// signal out there for most of the second.
inline constexpr double kBlinkOutsideSeconds = 0.4;

// A step between neighbouring samples (4 ms apart) that EEG never makes after the band-pass: a
// cable knock or an electrode pop. EEG's steepest steps stay under about 30 µV.
inline constexpr double kArtefactStepMicrovolts = 45.0;

// Muscle activity is broadband above 20 Hz and lifts the signal's mean frequency (the power-weighted
// mean, from the power of the first difference over the power of the signal). EEG's mean frequency
// after the band-pass stays under about 23 Hz; a second whose muscle power matches its EEG power
// reaches about 27 Hz.
inline constexpr double kNoisyMeanFrequencyHz = 25.0;

// Muscle is also fast activity of some size: the RMS of the change between neighbouring samples
// (4 ms apart). EEG's power lies mostly below 13 Hz and its activity above 20 Hz is a few µV, which
// keeps its step RMS near 3-8 µV; frontalis muscle adds 10 µV RMS and more above 20 Hz, whose steps
// are nearly as large. A second is noisy when both hold: a quiet EEG second whose mean frequency
// happens to be high is not muscle. Under a blink the step RMS alone decides: the blink's slow power
// pulls the mean frequency down but leaves the steps alone.
inline constexpr double kNoisyStepRmsMicrovolts = 9.5;

// A stretch of the measurement is trustworthy when at least this share of its seconds is usable,
// its blink seconds left out of the count.
inline constexpr double kUsableShareForTrust = 0.80;

}  // namespace kzc::quality
