"""Two renders of the same settings from two builds held against each other: the 32-bit float WAV
files the render tool writes, read without any package beyond Python's own."""

import math
import struct


def read_float_wav(path):
    """(rate, channels, frames as a list of tuples) of a 32-bit float WAV file."""
    with open(path, "rb") as file:
        data = file.read()
    if data[0:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise ValueError(f"{path}: not a WAV file")
    position, fmt, samples = 12, None, None
    while position + 8 <= len(data):
        chunk, size = data[position:position + 4], struct.unpack_from("<I", data, position + 4)[0]
        body = data[position + 8:position + 8 + size]
        if chunk == b"fmt ":
            fmt = struct.unpack_from("<HHIIHH", body)
        elif chunk == b"data":
            samples = body
        position += 8 + size + (size & 1)
    if fmt is None or samples is None:
        raise ValueError(f"{path}: no format or no data")
    tag, channels, rate, _, _, bits = fmt
    if bits != 32 or tag not in (3, 0xFFFE):
        raise ValueError(f"{path}: not 32-bit float")
    count = len(samples) // 4
    values = struct.unpack(f"<{count}f", samples[:count * 4])
    return rate, channels, values


class Comparison:
    """What two renders share and where they part: the problems, if any, and the figures of the
    second (the reference)."""

    def __init__(self, first, second, names, bound):
        first_rate, first_channels, a = read_float_wav(first)
        second_rate, second_channels, b = read_float_wav(second)
        self.problems = []
        if (first_rate, first_channels, len(a)) != (second_rate, second_channels, len(b)):
            self.problems.append(
                f"format or length differ: {names[0]} {first_rate} Hz, {first_channels} channels, {len(a)} "
                f"samples; {names[1]} {second_rate} Hz, {second_channels} channels, {len(b)} samples")
        self.frames = len(b) // max(second_channels, 1)
        self.largest = max((abs(p - q) for p, q in zip(a, b)), default=0.0)
        self.differing = sum(p != q for p, q in zip(a, b))
        self.peak = max((abs(q) for q in b), default=0.0)
        if not math.isfinite(self.largest) or self.largest > bound:
            self.problems.append(f"largest difference {self.largest:.3g} beyond the bound {bound:.3g}")
