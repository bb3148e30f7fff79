#!/usr/bin/env python3
"""Checks the service's band powers against SciPy, computed from the record's own samples.

usage: scipy_band_powers.py RECORD.txt RESULT.json

Each second: the 250 samples with their mean removed, a periodic Hann window, scipy.fft.rfft, the
one-sided power per 1 Hz bin scaled so the bins add up to the second's mean square. A band's power
in a stretch is the mean over the stretch's usable seconds (the result's own ratings). Every band,
stretch and channel must agree within 0.5 % (or within the result's rounding to 4 decimals).
Exit 0 when all agree; 1 with the disagreements listed.
"""
import json
import sys

import numpy as np
import scipy.fft
import scipy.signal

STRETCHES = {"eyes_open_1": (0, 40), "eyes_closed": (40, 100), "eyes_open_2": (100, 140)}
FIRST_ROW_LINE = 38
BLOCK_LINES = {598, 599, 600, 841, 842, 843, 1084, 1085, 1086}


def samples(record_text):
    lines = record_text.split("\n")
    rows = [line for n, line in enumerate(lines) if n >= FIRST_ROW_LINE and n not in BLOCK_LINES]
    channels = ([], [])
    for pair in range(0, len(rows), 4):
        label_a, a, label_b, b = rows[pair:pair + 4]
        assert label_a.startswith("A,") and label_b.startswith("B,"), (label_a, label_b)
        channels[0].append([float(v) for v in a.split(",")])
        channels[1].append([float(v) for v in b.split(",")])
    return [np.array(c) for c in channels]  # seconds x 250


def second_power(x):
    n = len(x)
    window = scipy.signal.get_window("hann", n)  # periodic
    spectrum = scipy.fft.rfft((x - x.mean()) * window)
    power = np.abs(spectrum) ** 2 / (n * np.sum(window ** 2))
    power[1:-1] *= 2  # one-sided; DC and the 125 Hz bin stand alone
    return power


def main():
    record_path, result_path = sys.argv[1:3]
    with open(record_path, encoding="utf-8") as f:
        channels = samples(f.read())
    with open(result_path, encoding="utf-8") as f:
        result = json.load(f)
    bands = {b["key"]: (b["lo"], b["hi"]) for b in result["bands"]}
    faults = []
    checked = 0
    worst = 0.0
    for c, channel in enumerate(result["channels"]):
        ratings = channel["quality"]["ratings"]
        powers = np.array([second_power(s) for s in channels[c][:140]])
        for stretch, (first, end) in STRETCHES.items():
            usable = [s for s in range(first, end) if ratings[s] == "u"]
            for key, (lo, hi) in bands.items():
                expected = float(np.mean(powers[usable, lo:hi].sum(axis=1))) if usable else 0.0
                got = channel["band_power"][stretch][key]
                checked += 1
                if abs(expected) > 1e-2:
                    worst = max(worst, abs(got - expected) / abs(expected))
                if abs(got - expected) > max(0.005 * abs(expected), 0.6e-4):
                    faults.append(f"{channel['channel']} {stretch} {key}: service {got}, SciPy {expected:.6f}")
    if faults:
        print("\n".join(faults))
        return 1
    print(f"{checked} band powers agree with SciPy (largest difference {100 * worst:.4f} % of powers above 0.01 µV²)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
