#!/usr/bin/env python3
"""Writes the main program's three sounds (PCM mono 22050 Hz 16 bit) into main/widgets/sounds/.

1: a short two-note alert (0.51 s), 2: a falling chime for finished work (2.12 s),
3: a click (0.06 s). Tones with soft edges, so nothing crackles.
"""
import math
import os
import struct
import wave

RATE = 22050
OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "main", "widgets", "sounds")


def tone(freqs, seconds, volume=0.4, decay=0.0):
    n = round(seconds * RATE)
    fade = min(n // 10, int(0.01 * RATE))
    samples = []
    for i in range(n):
        t = i / RATE
        part = min(int(i * len(freqs) / n), len(freqs) - 1)
        v = math.sin(2 * math.pi * freqs[part] * t) * volume * math.exp(-decay * t)
        edge = min(1.0, i / fade if fade else 1.0, (n - 1 - i) / fade if fade else 1.0)
        samples.append(int(max(-1.0, min(1.0, v * edge)) * 32767))
    return samples


def write(name, samples):
    with wave.open(os.path.join(OUT, name), "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(struct.pack("<%dh" % len(samples), *samples))


os.makedirs(OUT, exist_ok=True)
write("1.wav", tone([880, 660], 0.51))
write("2.wav", tone([784, 659, 523, 392], 2.12, decay=0.8))
write("3.wav", tone([1200], 0.06, volume=0.3))
