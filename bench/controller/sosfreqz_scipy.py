#!/usr/bin/python3
# scipy's time for what one live-drag step of the controller EQ plot computes: the responses of 20 EQ biquads,
# two order-8 crossover filters (4 sections each) and a 10-band controller EQ at the 1000 plot frequencies
# (20 Hz to 20 kHz, logarithmic), 48 kHz.
import timeit

import numpy as np
import scipy.signal as s

fs = 48000.0
f = np.geomspace(20.0, 20000.0, 1000)


def bell(f0, q, gain):
    a = 10 ** (gain / 40)
    w = 2 * np.pi * f0 / fs
    al = np.sin(w) / (2 * q)
    b = [1 + al * a, -2 * np.cos(w), 1 - al * a]
    d = [1 + al / a, -2 * np.cos(w), 1 - al / a]
    return [x / d[0] for x in b] + [1.0] + [x / d[0] for x in d[1:]]


eqs = [bell(25.0 * 1.4 ** r, 0.7 + 0.2 * (r % 5), (-1 if r % 2 else 1) * (1 + r % 7)) for r in range(20)]
crossover = np.vstack([s.butter(8, 80.0, 'highpass', fs=fs, output='sos'),
                       s.butter(8, 12000.0, 'lowpass', fs=fs, output='sos')])
controller = [bell(40.0 * 2 ** b, 1.4, -3 if b % 2 else 3) for b in range(10)]
main = np.vstack([np.array(eqs), crossover])
total = np.array(controller)


def step():
    h = s.sosfreqz(main, worN=f, fs=fs)[1]
    m = 10 * np.log10(np.maximum(np.abs(h) ** 2, np.finfo(float).tiny))
    t = s.sosfreqz(total, worN=f, fs=fs)[1]
    return m + 10 * np.log10(np.maximum(np.abs(t) ** 2, np.finfo(float).tiny))


n = 200
print("scipy sosfreqz step: %.1f us" % (timeit.timeit(step, number=n) / n * 1e6))
