#!/usr/bin/env python3
"""Cross-checks our amplitude marks against MNE's peak-to-peak rejection of the same windows.

usage: mne_amplitude_marks.py SAMPLES.f64 MARKS.txt PEAK_TO_PEAK_UV

SAMPLES.f64: one-second windows of band-passed samples (250 float64 values each, µV), one after
another. MARKS.txt: one letter a window, ours: f flat (RMS under 1 µV), a over the peak-to-peak
limit, u neither. MNE rates the same windows as epochs of one EEG channel with
Epochs.drop_bad(reject=peak-to-peak limit, flat=FLAT_PEAK_TO_PEAK). Prints
"seconds N either E both B" (windows flagged by either, and by both with the same mark), then each
window where the two differ with its figures.
"""
import sys

import mne
import numpy as np

RATE = 250
# Ours is an RMS under 1 µV; MNE's flat is a peak-to-peak. Over 250 samples of an amplifier's
# noise the peak-to-peak is about 5.5 times the RMS.
FLAT_PEAK_TO_PEAK_UV = 5.5


def main():
    samples_path, marks_path, limit = sys.argv[1], sys.argv[2], float(sys.argv[3])
    data = np.fromfile(samples_path, dtype=np.float64).reshape(-1, RATE)
    with open(marks_path, encoding="ascii") as f:
        ours = f.read().strip()
    assert len(ours) == len(data), (len(ours), len(data))
    mne.set_log_level("ERROR")
    info = mne.create_info(["Fp"], RATE, ch_types="eeg")
    epochs = mne.EpochsArray(data[:, np.newaxis, :] * 1e-6, info)
    epochs.drop_bad(reject={"eeg": limit * 1e-6}, flat={"eeg": FLAT_PEAK_TO_PEAK_UV * 1e-6})
    theirs = []
    for reasons in epochs.drop_log:
        theirs.append("x" if reasons else "u")
    ptp = data.max(axis=1) - data.min(axis=1)
    rms = data.std(axis=1)
    either = both = 0
    differences = []
    for i, (a, b) in enumerate(zip(ours, theirs)):
        flagged_ours, flagged_theirs = a != "u", b != "u"
        if not (flagged_ours or flagged_theirs):
            continue
        either += 1
        if flagged_ours and flagged_theirs:
            both += 1
        else:
            differences.append(f"window {i}: ours {a}, MNE {'flagged' if flagged_theirs else 'kept'}, "
                               f"peak-to-peak {ptp[i]:.2f} µV, RMS {rms[i]:.3f} µV")
    print(f"seconds {len(data)} either {either} both {both}")
    print("\n".join(differences[:40]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
