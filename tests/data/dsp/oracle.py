#!/usr/bin/python3
"""Reference values for the filter tests, computed with numpy/scipy.

usage: oracle.py <command> '<json arguments>'|@<json file> <output file>
The arguments are one object, or a list of objects whose results are concatenated (one interpreter start for a
table of cases). Writes a flat float64 little-endian array; complex results are interleaved (re, im).
"""
import json
import struct
import sys

import numpy as np
from scipy import signal


def grid_w(a):
    # Digital frequencies in rad/sample of the grid bins i·step (rad/s).
    return np.arange(a["bins"], dtype=np.float64) * a["step"] / a["fs"]


def biquad(a):
    """The EQ band as the bilinear transform (prewarped at the design frequency) of its analogue prototype."""
    t, f0, q, gain, fs = a["type"], a["frequency"], a["quality"], a["gain"], a["fs"]
    theta = np.pi * f0 / fs
    big_a = 10.0 ** (abs(gain) / 20.0)
    qc = q * np.cos(theta)
    ra = np.sqrt(big_a)
    # numerator (s², s, 1), denominator (s², s, 1); s normalised to the design frequency
    proto = {
        0: ([0, 0, 1], [0, 1, 1]),
        1: ([0, 0, 1], [1, 1 / q, 1]),
        2: ([0, 1, 0], [0, 1, 1]),
        3: ([1, 0, 0], [1, 1 / q, 1]),
        4: ([1, big_a / qc, 1], [1, 1 / qc, 1]),
        5: ([0, 1, big_a], [0, 1, 1]),
        6: ([1, ra / q, big_a], [1, 1 / q, 1]),
        7: ([0, big_a, 1], [0, 1, 1]),
        8: ([big_a, ra / q, 1], [1, 1 / q, 1]),
        9: ([0, -1, 1], [0, 1, 1]),
        10: ([1, -1 / q, 1], [1, 1 / q, 1]),
    }[t]
    num, den = (np.array(p, dtype=np.float64) for p in proto)
    if gain < 0 and 4 <= t <= 8:
        num, den = den, num
    wc = 2 * fs * np.tan(theta)  # analogue frequency that the bilinear transform maps onto f0
    scale = np.array([1 / wc**2, 1 / wc, 1.0])
    # first-order prototypes have leading zeros; drop them so the digital section keeps its own order
    b, aa = signal.bilinear(np.trim_zeros(num * scale, "f"), np.trim_zeros(den * scale, "f"), fs=fs)
    _, h = signal.freqz(b, aa, worN=grid_w(a))
    return h


def iir(a):
    n, fc, fs, kind, ch = a["order"], a["frequency"], a["fs"], a["btype"], a["characteristic"]
    w = grid_w(a)
    if ch == "butterworth":
        sos = signal.butter(n, fc, btype=kind, output="sos", fs=fs)
        return signal.sosfreqz(sos, worN=w)[1]
    if ch == "linkwitz-riley":
        sos = signal.butter(n // 2, fc, btype=kind, output="sos", fs=fs)
        return signal.sosfreqz(sos, worN=w)[1] ** 2
    if ch == "bessel":
        sos = signal.bessel(n, fc, btype=kind, norm="mag", output="sos", fs=fs)
        return signal.sosfreqz(sos, worN=w)[1]
    if ch == "critical":
        # n equal real poles, 3 dB down at the cut-off: 1/(1 + c·s)^n with c = sqrt(2^(1/n) - 1), and its
        # high-pass mirror s^n/(s + c)^n
        c = np.sqrt(2.0 ** (1.0 / n) - 1.0)
        wc = 2 * fs * np.tan(np.pi * fc / fs)
        if kind == "lowpass":
            p = -wc / c
            z, k = [], (-p) ** n
        else:
            p = -wc * c
            z, k = [0.0] * n, 1.0
        zd, pd, kd = signal.bilinear_zpk(z, [p] * n, k, fs)
        return signal.freqz_zpk(zd, pd, kd, worN=w)[1]
    raise SystemExit("unknown characteristic " + ch)


def window(a):
    n, kind = a["n"], a["kind"]
    if kind == "tukey":
        return signal.windows.tukey(n, a["alpha"], sym=True)
    if kind == "hann":
        return signal.windows.hann(n, sym=True)
    if kind == "planck":
        # Planck taper of both sides with one fraction, from its defining formula; float64 arithmetic so that
        # the ends divide by zero to ±inf as in IEEE
        one = np.float64(1.0)
        f = max(np.float64(a["fraction"]), np.float64(2.0**-23))
        w = np.ones(n)
        with np.errstate(divide="ignore", over="ignore"):
            left = (n - 1) * f * 0.5
            i = 0
            while i < left:
                u = np.float64(i) / left
                w[i] = one / (one + np.exp(one / (u - one) + one / u)) if u > 0 else 0.0
                i += 1
            s = int(np.ceil((1 - f / 2) * (n - 1)))
            r = (n - 1) * f * 0.5
            for o in range(s, n):
                v = np.float64(o) / r - one / f
                w[o] = one / (one + np.exp(one / (one / f - one - v) + one / (one / f - v)))
        return w
    raise SystemExit("unknown window " + kind)


def rfft(a):
    x = np.array(a["x"], dtype=np.float64)
    return np.fft.rfft(x)


def irfft(a):
    re = np.array(a["re"], dtype=np.float64)
    im = np.array(a["im"], dtype=np.float64)
    return np.fft.irfft(re + 1j * im, n=2 * len(re) - 2)


def objective(name):
    # Written term by term as the C++ test writes them, so both evaluate the same floating-point expressions.
    if name == "rosenbrock":
        return lambda x: 100.0 * (x[1] - x[0] * x[0]) * (x[1] - x[0] * x[0]) + (1.0 - x[0]) * (1.0 - x[0])
    if name == "quadratic":
        return lambda x: sum((i + 1.0) * (x[i] - 0.5 * i) * (x[i] - 0.5 * i) for i in range(len(x)))
    raise SystemExit("unknown objective " + name)


def neldermead(a):
    """scipy's Nelder-Mead: [x..., fun, nit, nfev]. Absolute steps are given as the initial simplex."""
    from scipy import optimize

    x0 = np.array(a["x0"], dtype=np.float64)
    options = {"xatol": 1e-4, "fatol": 1e-4}
    if a.get("absolute"):
        options["initial_simplex"] = np.vstack([x0] + [x0 + a["step"] * np.eye(len(x0))[i] for i in range(len(x0))])
    r = optimize.minimize(objective(a["function"]), x0, method="Nelder-Mead", options=options)
    return np.concatenate([r.x, [r.fun, r.nit, r.nfev]])


def sosfreqz(a):
    """Response of second-order sections (rows b0 b1 b2 1 a1 a2) at digital frequencies w (rad/sample)."""
    sos = np.array(a["sos"], dtype=np.float64).reshape(-1, 6)
    return signal.sosfreqz(sos, worN=np.array(a["w"], dtype=np.float64))[1]


def eqerror(a):
    """The EQ fit's error of second-order sections at 48 kHz against a desired magnitude and weighting on a grid of
    the given step (rad/s), from the definition: C-weighted mean square of the dB distance on 1/48 octaves."""
    f = 1000.0 * 10.0 ** (0.3 * (np.arange(-264, 217) + 0.5) / 48.0)
    e = f / (a["step"] / (2 * np.pi))
    b = np.floor(e).astype(int)
    g = e - b

    def at(values):
        v = np.asarray(values, dtype=np.float64)
        upper = v[np.minimum(b + 1, len(v) - 1)]
        return np.where(b + 1 < len(v), v[b] * (1 - g) + upper * g, v[b])

    target = np.clip(20 * np.log10(at(a["desired"])), -40, 40)
    c = (12194.0 ** 2 * f ** 2) / ((f ** 2 + 12194.0 ** 2) * (f ** 2 + 20.6 ** 2))
    if a.get("weighting"):
        c = c * at(a["weighting"])
    sos = np.array(a["sos"], dtype=np.float64).reshape(-1, 6)
    h = signal.sosfreqz(sos, worN=2 * np.pi * f / 48000.0)[1]
    d = 20 * np.log10(np.maximum(np.abs(h), 1e-4))
    return [np.mean(c * (d - target) ** 2)]


def resample_nearest(a):
    """Nearest source bin of each target bin, 0 from the first bin past the source's last half bin on."""
    v = np.array(a["re"], dtype=np.float64) + 1j * np.array(a["im"], dtype=np.float64)
    p = np.arange(a["bins"], dtype=np.float64) * (a["target_step"] / a["source_step"])
    out = np.zeros(a["bins"], dtype=complex)
    inside = p < len(v) - 0.5
    out[inside] = v[np.floor(p[inside] + 0.5).astype(int)]
    return out


def bandpass_spk(a):
    """Writes a one-channel .spk file of the rfft of a delayed impulse through a Butterworth band-pass and
    returns the spectrum as stored (float32)."""
    bins, fs = int(a["bins"]), float(a["fs"])
    n = 2 * (bins - 1)
    x = np.zeros(n)
    x[int(a["delay"])] = float(a.get("scale", 1.0))
    sos = signal.butter(int(a["order"]), [a["low"], a["high"]], btype="bandpass", output="sos", fs=fs)
    spectrum = np.fft.rfft(signal.sosfilt(sos, x)).astype(np.complex64)
    header = bytearray(256)
    struct.pack_into("<id", header, 0, bins, fs)
    header[14] = 1
    header[16] = header[27] = header[28] = 1
    for at, v in ((31, 1.0), (135, 100.0), (143, 100.0), (151, 1.0)):
        struct.pack_into("<d", header, at, v)
    with open(a["path"], "wb") as f:
        f.write(bytes(header))
        f.write(spectrum.real.astype("<f4").tobytes())
        f.write(spectrum.imag.astype("<f4").tobytes())
    return spectrum.astype(complex)


def text_curve(a):
    """Writes a text curve: one header line, then bins rows "f<sep>A<sep>B" on the 0 … fs/2 grid (f in kHz when
    asked, a decimal comma when asked) with seeded random A and B; returns the values a reader of that text
    gets in single precision: A + iB (layout 0), A·e^(iφ) (1), 2e-5·e^(A·ln10/20)·e^(iφ) (2), φ = B·π/180."""
    rng = np.random.default_rng(a["seed"])
    n, fs, layout = a["bins"], a["fs"], a["layout"]
    f = np.arange(n) * (fs / 2.0 / (n - 1)) / (1000.0 if a.get("khz") else 1.0)
    if layout == 2:
        col_a = rng.uniform(40.0, 130.0, n)
    elif layout == 1:
        col_a = rng.uniform(0.0, 3.0, n)
    else:
        col_a = rng.uniform(-3.0, 3.0, n)
    col_b = rng.uniform(-180.0, 180.0, n) if layout else rng.uniform(-3.0, 3.0, n)
    texts = [["%.9g" % v for v in row] for row in zip(f, col_a, col_b)]
    if a.get("comma"):
        texts = [[t.replace(".", ",") for t in row] for row in texts]
    with open(a["path"], "w", encoding="latin-1") as out:
        out.write("header line\n")
        out.write("".join(a["sep"].join(row) + "\n" for row in texts))
    read_a = np.array([float(row[1].replace(",", ".")) for row in texts], dtype=np.float32)
    read_b = np.array([float(row[2].replace(",", ".")) for row in texts], dtype=np.float32)
    if layout == 0:
        return (read_a + 1j * read_b).astype(np.complex64)
    phi = read_b * np.float32(np.pi) / np.float32(180.0)
    mag = read_a if layout == 1 else np.exp(read_a * np.float32(0.1151292546497023)) * np.float32(2e-5)
    return (mag * np.cos(phi) + 1j * (mag * np.sin(phi))).astype(np.complex64)


def main():
    command, raw, out = sys.argv[1], sys.argv[2], sys.argv[3]
    if raw.startswith("@"):
        with open(raw[1:], encoding="utf-8") as f:
            raw = f.read()
    args = json.loads(raw)
    fn = {"biquad": biquad, "iir": iir, "window": window, "rfft": rfft, "irfft": irfft,
          "neldermead": neldermead, "sosfreqz": sosfreqz, "eqerror": eqerror,
          "resample_nearest": resample_nearest, "bandpass_spk": bandpass_spk,
          "text_curve": text_curve}[command]
    parts = []
    for a in args if isinstance(args, list) else [args]:
        result = np.asarray(fn(a))
        if np.iscomplexobj(result):
            flat = np.empty(2 * result.size)
            flat[0::2], flat[1::2] = result.real, result.imag
            result = flat
        parts.append(result.astype("<f8"))
    np.concatenate(parts).tofile(out)


if __name__ == "__main__":
    main()
