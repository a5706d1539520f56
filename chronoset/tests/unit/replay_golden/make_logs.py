#!/usr/bin/env python3
"""Writes the replay logs of this folder: report lines of random runs (drift,
noise, outliers, error bars down to below min_delay, frequency steps, the
frequency limit), picked among thousands so that together they reach every
branch of the estimator that replay input can reach.

The .out files beside them are what `chronoset -r` (with -d for the
.debug.out files) printed for them; the unit tests hold the estimator to
that output byte for byte.
Usage: make_logs.py DIR"""
import os
import random
import sys


def line(t_ms, elapsed, stall, skew, disp, freq):
    return "%d %.5d.%.3d  %8.1f %8.1f  %8.1f %8.1f %9d\n" % (
        t_ms // 1000 // 86400, (t_ms // 1000) % 86400, t_ms % 1000, elapsed, stall, skew, disp, freq)


def log(seed):
    rnd = random.Random(seed)
    n = rnd.choice([24, 32, 40])
    drift = rnd.choice([0.0, 0.5, 2.0, -3.0, 20.0, -60.0, 245.0, -245.0, 400.0])  # ppm
    noise = rnd.choice([0, 10, 50, 200])  # us
    errorbar = rnd.choice([100, 500, 790, 820, 900, 1200, 1800, 3000])  # us
    p_outlier = rnd.choice([0, 0, 0.05, 0.2])
    freq = rnd.choice([0, 0, 65536 * 10, 16000000, -16000000])
    freq_step = rnd.choice([0, 0, 65536])
    spacing = rnd.choice([[64], [15, 16], [15, 64, 300, 1024], [600]])  # s
    off = rnd.uniform(-3000, 3000) if rnd.random() < 0.5 else 0.0
    t = (46000 + rnd.randrange(100)) * 86400 * 1000 + rnd.randrange(86400000)
    rows = []
    for i in range(n):
        dt = rnd.choice(spacing) * 1000 + rnd.randrange(0, 999)
        if freq_step and i % 7 == 6:
            freq += rnd.choice([-1, 1]) * freq_step * rnd.randrange(1, 20)
        off += drift * dt / 1000.0
        skew = -off + rnd.uniform(-noise, noise)
        if rnd.random() < p_outlier:
            skew += rnd.choice([-1, 1]) * rnd.uniform(2000, 8000)
        e = errorbar + rnd.uniform(0, 100)
        rows.append(line(t, e - 600, rnd.uniform(5, 20), skew, 600.0, freq))
        t += dt
    return "".join(rows)


LOGS = {"mixed": 2004, "crossed": 1227, "ceiling": 1264}

if __name__ == "__main__":
    for name, seed in LOGS.items():
        with open(os.path.join(sys.argv[1], name + ".log"), "w") as f:
            f.write(log(seed))
