#!/usr/bin/python3
"""Plots the filter response measured by filter_response (CSV) beside the same design made with
scipy.signal: a Kaiser-windowed wide low-pass minus a Kaiser-windowed narrow low-pass.

Usage: plot_response.py measured.csv out.png
Needs python3-scipy and python3-matplotlib (documentation tools only)."""
import csv
import os
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402
from scipy import signal  # noqa: E402

RATE = 250.0
TAPS = 241


def scipy_design():
    wide = signal.firwin(TAPS, 47.0, window=("kaiser", 8.0), fs=RATE)
    narrow = signal.firwin(TAPS, 1.5, window=("kaiser", 5.0), fs=RATE)
    return wide - narrow


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    with open(sys.argv[1], newline="") as f:
        rows = list(csv.DictReader(f))
    freq = np.array([float(r["frequency_hz"]) for r in rows])
    measured = np.array([float(r["gain_db"]) for r in rows])

    taps = scipy_design()
    f_grid, response = signal.freqz(taps, worN=4096, fs=RATE)
    design_db = 20 * np.log10(np.maximum(np.abs(response), 1e-15))
    at_measured = np.interp(freq, f_grid, design_db)
    passband = (freq >= 3) & (freq <= 40)
    worst = np.max(np.abs(measured[passband] - at_measured[passband]))

    fig, (full, zoom) = plt.subplots(2, 1, figsize=(9, 8))
    full.plot(f_grid, design_db, color="tab:orange", lw=1.2, label="scipy.signal design (freqz)")
    full.plot(freq, measured, ".", ms=2.5, color="tab:blue", label="measured: tones window by window")
    full.fill_between([56, 125], -50, 10, color="tab:red", alpha=0.12, label="targets: at most -50 dB from 56 Hz")
    full.plot([60], [-60], "v", color="tab:red", label="at most -60 dB at DC and 60 Hz")
    full.plot([0.5], [-6], "v", color="tab:purple", label="at most -6 dB at 0.5 Hz")
    full.set_xlim(0, 125)
    full.set_ylim(-160, 5)
    full.set_xlabel("frequency (Hz)")
    full.set_ylabel("gain (dB)")
    full.set_title(f"notch60TripleLowpass50High1: {TAPS}-tap linear-phase FIR at {RATE:.0f} Hz")
    full.grid(alpha=0.3)
    full.legend(loc="lower left", fontsize=8)

    zoom.plot(f_grid, design_db, color="tab:orange", lw=1.2, label="scipy.signal design")
    zoom.plot(freq, measured, ".", ms=3, color="tab:blue", label="measured")
    zoom.axhspan(-0.5, 0.5, xmin=3 / 50, xmax=40 / 50, color="tab:green", alpha=0.12, label="pass band 3-40 Hz, +/-0.5 dB")
    zoom.set_xlim(0, 50)
    zoom.set_ylim(-1.0, 0.6)
    zoom.set_xlabel("frequency (Hz)")
    zoom.set_ylabel("gain (dB)")
    zoom.set_title(f"pass band detail (largest measured-vs-scipy difference 3-40 Hz: {worst:.2e} dB)")
    zoom.grid(alpha=0.3)
    zoom.legend(loc="lower right", fontsize=8)

    fig.tight_layout()
    temporary = sys.argv[2] + ".tmp.png"
    fig.savefig(temporary, dpi=110)
    os.replace(temporary, sys.argv[2])
    print(f"largest pass-band difference to the scipy design: {worst:.3e} dB")


if __name__ == "__main__":
    main()
