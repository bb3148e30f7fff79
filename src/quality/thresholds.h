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

// A step between neighbouring samples (4 ms apart) that EEG never makes after the band-pass: a
// cable knock or an electrode pop. EEG's steepest steps stay under about 30 µV.
inline constexpr double kArtefactStepMicrovolts = 45.0;

// Muscle activity is broadband above 20 Hz and lifts the signal's mean frequency (the power-weighted
// mean, from the power of the first difference over the power of the signal). EEG's mean frequency
// after the band-pass stays under about 23 Hz; a second whose muscle power matches its EEG power
// reaches about 27 Hz.
inline constexpr double kNoisyMeanFrequencyHz = 25.0;

// A stretch of the measurement is trustworthy when at least this share of its seconds is usable.
inline constexpr double kUsableShareForTrust = 0.80;

}  // namespace kzc::quality
