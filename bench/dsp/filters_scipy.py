#!/usr/bin/python3
"""The computations of filters_bench.cpp with numpy/scipy, for comparison (run: /usr/bin/python3 filters_scipy.py)."""
import timeit

import numpy as np
from scipy import signal

FS = 48000.0
BINS = 8193
W = np.arange(BINS) * (2 * np.pi * FS / 16384) / FS  # rad/sample of the default grid


def bell(f0, q, gain):
    theta = np.pi * f0 / FS
    k = np.tan(theta)
    a = 10 ** (abs(gain) / 20)
    qc = q * np.cos(theta)
    num, den = [1, a / qc, 1], [1, 1 / qc, 1]
    if gain < 0:
        num, den = den, num
    wc = 2 * FS * k
    scale = np.array([1 / wc**2, 1 / wc, 1])
    b, aa = signal.bilinear(np.array(num) * scale, np.array(den) * scale, fs=FS)
    return np.concatenate([b, aa])


one = bell(1000, 1, 6).reshape(1, 6)
eq = np.array([bell(30 * 1.4**i, 1 + 0.1 * i, -3 if i % 2 else 4.5) for i in range(20)])
hp = signal.butter(4, 40, btype="highpass", output="sos", fs=FS)
chain = np.vstack([eq, hp, hp, signal.butter(8, 16000, output="sos", fs=FS)])
taps = np.random.default_rng(2).standard_normal(1024).astype(np.float32)


def fir():
    x = np.zeros(16384, dtype=np.float32)
    x[:1024] = taps
    return np.fft.rfft(x).astype(np.complex64)


for name, fn in [
    ("biquad sosfreqz", lambda: signal.sosfreqz(one, worN=W)[1].astype(np.complex64)),
    ("20 bells + 2 order-8 edges sosfreqz (28 sections)", lambda: signal.sosfreqz(chain, worN=W)[1].astype(np.complex64)),
    ("1024-tap FIR spectrum rfft(16384)", fir),
]:
    t = timeit.Timer(fn)
    n, _ = t.autorange()
    best = min(t.repeat(5, n)) / n
    print(f"{name:52s} {best * 1e6:10.1f} us")
