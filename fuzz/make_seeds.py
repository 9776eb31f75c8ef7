#!/usr/bin/env python3
"""Writes the seed corpus of the fuzz targets into fuzz/corpus/. The seeds are committed; run this
again only to change them. Each seed is a starting point that libFuzzer mutates: saved states as
hosts hand them back, and engine runs in the layout that fuzz/EngineFuzzer.cpp reads."""

import math
import pathlib
import re
import struct

HERE = pathlib.Path(__file__).resolve().parent



def parameter_defaults():
    """Each parameter's default as engine/ParameterTable.h declares it: a bool for switches, an int
    for choices, a float for the rest."""
    table = (HERE.parent / "engine" / "ParameterTable.h").read_text(encoding="utf-8")
    rows = table[table.index("parameterTable {"):]
    defaults = {}
    for kind, arguments in re.findall(r"(choice|continuous|toggle)Parameter \((.*?)&EngineSettings", rows, re.S):
        fields = [field.strip() for field in arguments.split(",") if field.strip()]
        name = fields[0].strip('"')
        if kind == "toggle":
            defaults[name] = fields[2] == "true"
        elif kind == "choice":
            defaults[name] = int(fields[3])
        else:
            defaults[name] = float(fields[6].rstrip("f"))
    return defaults


PARAMETER_DEFAULTS = parameter_defaults()

# The defaults as a saved state writes them, in ID order.
DEFAULTS = sorted((name, "%g" % value) for name, value in PARAMETER_DEFAULTS.items())


def state_block(xml, length=None, magic=b"VC2!"):
    data = xml if isinstance(xml, bytes) else xml.encode("utf-8")
    return magic + struct.pack("<I", len(data) if length is None else length) + data + b"\0"


def params(pairs, root="MORVELS"):
    children = "".join(f'<PARAM id="{i}" value="{v}"/>' for i, v in pairs)
    return f'<?xml version="1.0" encoding="UTF-8"?> <{root}>{children}</{root}>'


def state_seeds():
    changed = dict(DEFAULTS)
    changed.update(mode="2", time="1234", repeats="0.9", sync="1", division="11", direction="2", age="1",
                   output="-7.5", tempo="87.5", bypass="1")
    return {
        "defaults": state_block(params(DEFAULTS)),
        "all-changed": state_block(params(sorted(changed.items()))),
        "tempo-only": state_block(params([("tempo", "95.5")])),
        "lower-case-root": state_block(params([("mix", "0.9")], root="morvels")),
        "unknown-and-extra": state_block('<MORVELS><PARAM id="feedbackLegacy" value="3"/>'
                                         '<PARAM id="time" value="700"/><NOTE text="hi"/></MORVELS>'),
        "out-of-range": state_block(params([("time", "5000"), ("output", "-100"), ("mode", "7"),
                                            ("repeats", "2"), ("division", "-3")])),
        "non-numbers": state_block(params([("time", "nan"), ("mix", "inf"), ("tempo", "-inf"),
                                           ("character", "1e400"), ("drift", "abc")])),
        "no-values-and-duplicates": state_block('<MORVELS><PARAM id="time"/><PARAM id="mix" value="0.5"/>'
                                                '<PARAM id="mix" value="0.25"/></MORVELS>'),
        "processing-instruction-then-text": state_block('<MORVELS><PARAM id="time" value="700"/>'
                                                        '<?note x?>text</MORVELS>'),
        "repeated-attributes": state_block('<MORVELS><PARAM id="mix" value="0.5" value="0.25"/>'
                                           '<PARAM id="time" id="tempo" value="700"/></MORVELS>'),
        "length-beyond-data": state_block(params([("time", "999")]), length=100000),
        "other-root": state_block('<OTHER><PARAM id="time" value="1000"/></OTHER>'),
        "not-xml": state_block("this is not xml at all"),
        "wrong-magic": state_block(params(DEFAULTS), magic=b"VC1!"),
        "short": b"VC2!\x01\x00\x00",
        # Bytes that are not UTF-8: a character cut off at the end, and the first input the
        # fuzzer found to read past the end of the text.
        "not-utf8-at-end": state_block(b'<MORVELS><PARAM id="time" value="1000"/></MORVELS>\xf0'),
        "not-utf8-inside": state_block(b'<OTHER><PARAM id="time" val\xa3' + b"\xff" * 52
                                       + b'ue="1000"/><\xd1\xb0\xab\xb5ER>', length=46),
        # Overlong forms of ASCII, which the reader decodes as the ASCII they spell: a quote in a
        # value (the input the fuzzer found) and nesting spelt with an overlong '<'.
        "overlong-forms": state_block(b"<MORVELS ex='<\xc0\xa7 yA\xc0\xb2 i\"'/><}", length=264),
        "overlong-nesting": state_block(b'<MORVELS><PARAM id="time" value="700"/>' + b"\xc0\xbca>" * 12
                                        + b"</MORVELS>"),
        # Small cousins of the blocks that crash the XML reader or make it slow: nesting, many
        # attributes and children, a DOCTYPE with entities, comments and CDATA left open.
        "nested-roots": state_block("<MORVELS>" * 12 + "</MORVELS>" * 12),
        "nested-unknown": state_block('<MORVELS><PARAM id="time" value="700"/>' + "<a>" * 9 + "</a>" * 9
                                      + "</MORVELS>"),
        "unclosed-nesting": state_block('<MORVELS><PARAM id="time" value="700"/>' + "<a>" * 40),
        "attributes-on-the-root": state_block("<MORVELS" + "".join(f' r{i}=""' for i in range(70, 0, -1))
                                              + '><PARAM id="time" value="700"/></MORVELS>'),
        "attributes-on-a-child": state_block('<MORVELS><PARAM id="time" value="700"'
                                             + "".join(f' c{i}=""' for i in range(63, 0, -1)) + "/></MORVELS>"),
        "many-children": state_block("<MORVELS>" + '<PARAM id="mix" value="0.5"/>' * 200 + "</MORVELS>"),
        "doctype-entities": state_block('<!DOCTYPE MORVELS [<!ENTITY a "&b;&b;"><!ENTITY b "<a/>">]>'
                                        "<MORVELS>&a;</MORVELS>"),
        "open-comment-and-cdata": state_block('<MORVELS><PARAM id="time" value="700"/><!-- <![CDATA[ </MORVELS>'),
        "comments-cdata-and-text": state_block('<!-- by hand --><MORVELS> <PARAM id = "time" value=\'700\'/>'
                                               "<NOTE><![CDATA[<x>]]>a &amp; b</NOTE><!-- end --></MORVELS>"
                                               "<after><after>"),
        # References as the writer writes them, and their near misses: an unknown entity read up
        # to a ';' past quotes and tags, a reference cut short, one of no character.
        "references": state_block('<MORVELS><PARAM id="time" value="7&#48;0"/>'
                                  '<NOTE text="&quot;&apos;&lt;&gt;&amp;&#233;&#x1F600;" other=\'"<>\'>'
                                  "a &lt;b&gt; &#10; c</NOTE></MORVELS>"),
        "unknown-entity-in-attribute": state_block("<MORVELS a=\"&x\" b=';' c=\">" + "<a>" * 8 + '"/>'),
        "unknown-entity-in-text": state_block('<MORVELS><PARAM id="time" value="700"/><a>&x</a>;</MORVELS>'),
        "references-cut-short": state_block('<MORVELS><NOTE a="&#" b="&#x;" c="&#0;" d="&#xD800;" e="&amp"'
                                            ' f="&#1114112;" g="&AMP;"/></MORVELS>'),
        # An attribute that the value tree reads as binary data of the size before the '.': 1 MiB,
        # written in nine digits (the fuzzer changes a number in the digits it has), the only
        # number of the text, with a length field past the text so that insertions are read.
        "binary-attribute": state_block('<MORVELS><PARAM id="time" base64:blob="001048576.QUFB"/>'
                                        "</MORVELS>", length=100000),
        # Eight of them on the root, of a few KB each: more numbers for the fuzzer to change.
        "binary-attributes-on-the-root": state_block("<MORVELS" + "".join(f' base64:b{i}="00000{i}000.QUFB"'
                                                                          for i in range(1, 9))
                                                     + '><PARAM id="time"/></MORVELS>', length=100000),
        "quotes-that-grow": state_block("<MORVELS><PARAM id=\"time\" value=\"700\"/><NOTE text='"
                                        + '"' * 200 + "'/></MORVELS>"),
    }


def record_layout():
    """The fields of a settings record in the order the engine fuzzer reads them: its recordLayout
    list in fuzz/EngineFuzzer.cpp, which the compiler checks against the parameter table."""
    source = (HERE / "EngineFuzzer.cpp").read_text(encoding="utf-8")
    listing = re.search(r"recordLayout = std::make_tuple \((.*?)\);", source, re.S).group(1)
    return re.findall(r"&EngineSettings::(\w+)", listing)


RECORD_LAYOUT = record_layout()

# A record's values unless a seed says otherwise: the parameters' defaults. The type of each gives
# the field's type in the record: bools a byte, ints an int32, floats a float.
RECORD_DEFAULTS = PARAMETER_DEFAULTS
assert set(RECORD_DEFAULTS) == set(RECORD_LAYOUT), "a default for every field of the record and no other"


def settings(**changes):
    unknown = set(changes) - set(RECORD_DEFAULTS)
    assert not unknown, f"no such fields: {unknown}"
    values = dict(RECORD_DEFAULTS, **changes)
    record = b""
    for name in RECORD_LAYOUT:
        default = RECORD_DEFAULTS[name]
        if isinstance(default, bool):
            record += bytes([values[name]])
        elif isinstance(default, int):
            record += struct.pack("<i", values[name])
        else:
            record += struct.pack("<f", values[name])
    return record


def block(record, frames, kind, amplitude=0.0, step=0, raw=b"", tempo=b"\x00", first=False, prepare=None):
    """One block as the fuzzer reads it. prepare: (rate bytes, record) for a new preparation first."""
    head = b""
    if not first:
        head = bytes([0x10 if prepare is None else 0x00])
        if prepare is not None:
            head += prepare[0] + prepare[1]
    return (head + record + tempo + struct.pack("<H", frames) + bytes([kind]) + struct.pack("<f", amplitude)
            + bytes([step]) + raw)


RATE_48K = bytes([6])  # index into the fuzzer's table of common rates
NO_FRAMES = b"\0"  # nothing processed before preparation


def engine_seeds():
    loud = dict(repeats=0.9, mix=1.0, character=1.0, spread=1.0, time=40.0)
    hostile = struct.pack("<8f", math.nan, math.inf, -math.inf, 1e30, -1e30, 1e-40, 3.4e38, -9.5)
    sine = b"".join(struct.pack("<2f", math.sin(i * 0.3), -math.sin(i * 0.3)) for i in range(32))
    nan = math.nan
    seeds = {}

    for mode in range(3):
        for direction in range(3):
            record = settings(mode=mode, direction=direction, **loud)
            aged = settings(mode=mode, direction=direction, age=True, **loud)
            seeds[f"feedback-m{mode}-d{direction}"] = (
                RATE_48K + record + NO_FRAMES
                + block(record, 2048, 1, amplitude=1.0, step=4, first=True)
                + block(record, 2048, 2)
                + block(aged, 2048, 3, amplitude=0.9, step=7, tempo=b"\x50"))

    synced = settings(sync=True, division=11)
    seeds["synced-host-tempo"] = (RATE_48K + synced + NO_FRAMES
                                  + block(synced, 1024, 1, 0.5, 2, tempo=b"\x48", first=True)
                                  + block(synced, 1024, 1, 0.5, 2, tempo=b"\x7f")
                                  + block(synced, 1024, 1, 0.5, 2, tempo=b"\xff" + struct.pack("<d", nan)))
    seeds["hostile-input"] = (bytes([0]) + settings() + bytes([4]) + hostile
                              + block(settings(**loud), 32, 0, raw=sine + hostile * 2, first=True))
    seeds["non-finite-settings"] = (RATE_48K + settings() + NO_FRAMES
                                    + block(settings(mode=-7, time=nan, repeats=math.inf, character=-math.inf,
                                                     drift=1e30, spread=-1e30, mix=nan, division=99, direction=-1,
                                                     pattern=1 << 30, rate=-(1 << 31), tempo=nan, output=1e38),
                                            512, 1, 8.0, 1, tempo=b"\xff" + struct.pack("<d", -math.inf), first=True))
    seeds["rate-changes"] = (bytes([11]) + settings(**loud) + NO_FRAMES
                             + block(settings(**loud), 1024, 1, 1.0, 9, first=True)
                             + block(settings(**loud), 1024, 2, prepare=(bytes([0]), settings(**loud)))
                             + block(settings(**loud, output=6.0), 512, 1, 8.0, 3,
                                     prepare=(b"\xc0" + struct.pack("<d", 1e9), settings(**loud))))
    seeds["bypass-and-trim"] = (bytes([3]) + settings(bypass=True, output=-24.0) + NO_FRAMES
                                + block(settings(output=6.0, mix=1.0), 2048, 1, 1.0, 5, first=True)
                                + block(settings(bypass=True, output=6.0), 2048, 1, 1.0, 5))
    return seeds


def chunk(chunk_id, body, big_endian=False):
    size = struct.pack(">I" if big_endian else "<I", len(body))
    return chunk_id + size + body + (b"\0" if len(body) % 2 else b"")


def ramp(frames, channels, bits, is_float):
    """A short ramp, as little-endian samples."""
    values = [((i * 7 + c * 3) % 64 - 32) / 40.0 for i in range(frames) for c in range(channels)]
    if is_float:
        return b"".join(struct.pack("<f" if bits == 32 else "<d", v) for v in values)
    scale = (1 << (bits - 1)) - 1
    if bits == 8:
        return bytes(int(v * scale) + 128 for v in values)
    return b"".join(int(v * scale).to_bytes(bits // 8, "little", signed=True) for v in values)


def wav(bits=16, channels=2, is_float=False, frames=24, rate=48000, extensible=False, riff=b"RIFF"):
    tag = 3 if is_float else 1
    block = channels * bits // 8
    fmt = struct.pack("<HHIIHH", 0xFFFE if extensible else tag, channels, rate, rate * block, block, bits)
    if extensible:
        fmt += struct.pack("<HHI", 22, bits, 0) + struct.pack("<H", tag) + bytes.fromhex("000000001000800000aa00389b71")
    data = ramp(frames, channels, bits, is_float)
    if riff == b"RF64":
        riff_size = 4 + (8 + 28) + (8 + len(fmt)) + 8 + len(data)
        ds64 = struct.pack("<QQQI", riff_size, len(data), frames, 0)
        body = b"WAVE" + chunk(b"ds64", ds64) + chunk(b"fmt ", fmt) + b"data" + b"\xff\xff\xff\xff" + data
        return b"RF64" + b"\xff\xff\xff\xff" + body
    return chunk(b"RIFF", b"WAVE" + chunk(b"fmt ", fmt) + chunk(b"data", data))


def extended(rate):
    exponent = 16383 + rate.bit_length() - 1
    return struct.pack(">HQ", exponent, rate << (64 - rate.bit_length()))


def aiff(bits=16, channels=2, frames=24, compression=None):
    data = ramp(frames, channels, bits, compression in (b"fl32", b"fl64"))
    if compression != b"sowt":  # big-endian samples
        width = bits // 8
        data = b"".join(data[i:i + width][::-1] for i in range(0, len(data), width))
    common = struct.pack(">hIh", channels, frames, bits) + extended(44100)
    form = b"AIFF"
    if compression is not None:
        common += compression + b"\x00"
        form = b"AIFC"
    return chunk(b"FORM", form + chunk(b"COMM", common, True) + chunk(b"SSND", b"\0" * 8 + data, True), True)


def patched(data, at, value, size, big_endian=False):
    raw = value.to_bytes(size, "big" if big_endian else "little")
    return data[:at] + raw + data[at + size:]


def audio_file_seeds():
    good = wav()
    rf64 = wav(riff=b"RF64")
    aiff16 = aiff()
    data_size_at = good.index(b"data") + 4
    return {
        "wav-pcm16": good,
        "wav-pcm8-mono": wav(8, 1),
        "wav-pcm24": wav(24),
        "wav-float32": wav(32, is_float=True),
        "wav-float64-mono": wav(64, 1, True),
        "wav-extensible-float32": wav(32, is_float=True, extensible=True),
        "rf64-pcm16": rf64,
        "aiff-pcm16": aiff16,
        "aifc-sowt": aiff(16, 2, compression=b"sowt"),
        "aifc-fl32": aiff(32, 1, compression=b"fl32"),
        "wav-cut-short": good[:-10],
        "wav-riff-size-0": patched(good, 4, 0, 4),
        "wav-data-size-unset": patched(good, data_size_at, 0xFFFFFFFF, 4),
        "wav-zero-channels": patched(good, 22, 0, 2),
        "wav-chunk-past-end": chunk(b"RIFF", b"WAVE" + chunk(b"fmt ", good[20:36]) + b"LIST" + struct.pack("<I", 99999)),
        "rf64-riff-huge": patched(rf64, 20, 0x7FFFFFFFFFFFFFF9, 8),
        "rf64-data-huge": patched(rf64, 28, 0xFFFFFFFFFFFFFFFE, 8),
        "aiff-form-0": patched(aiff16, 4, 0, 4, True),
        "aiff-frames-beyond": patched(aiff16, 22, 1000, 4, True),
        "flac-header-alone": b"fLaC" + b"\0" * 30,
        "wav-many-chunks": chunk(b"RIFF", b"WAVE" + chunk(b"fmt ", good[20:36]) + chunk(b"zzzz", b"") * 2000
                                 + good[good.index(b"data"):]),
    }


# The other formats libsndfile reads, as the programs people use write them: a twentieth of a
# second of two tones in each, made with sox and ffmpeg (skipped, with a word, where they are absent).
ENCODED = {
    "flac-16": ["sox", "{wav}", "{out}.flac"],
    "flac-24-mono": ["sox", "{wav}", "-b", "24", "-c", "1", "{out}.flac"],
    "w64": ["sox", "{wav}", "{out}.w64"],
    "caf": ["ffmpeg", "-loglevel", "error", "-i", "{wav}", "{out}.caf"],
    "ogg-vorbis": ["ffmpeg", "-loglevel", "error", "-i", "{wav}", "-c:a", "libvorbis", "{out}.ogg"],
    "opus": ["ffmpeg", "-loglevel", "error", "-i", "{wav}", "-c:a", "libopus", "{out}.opus"],
    "mp3": ["ffmpeg", "-loglevel", "error", "-i", "{wav}", "-c:a", "libmp3lame", "{out}.mp3"],
}


def encoded_seeds():
    import shutil
    import subprocess
    import tempfile

    seeds = {}
    with tempfile.TemporaryDirectory() as folder:
        wav = f"{folder}/tones.wav"
        if shutil.which("sox") is None or shutil.which("ffmpeg") is None:
            print("make_seeds: sox or ffmpeg missing; the encoded seeds are left as they are")
            return seeds
        subprocess.run(["sox", "-n", "-r", "48000", "-c", "2", "-b", "16", wav, "synth", "0.05", "sine", "440",
                        "sine", "660"], check=True)
        for name, command in ENCODED.items():
            out = f"{folder}/{name}"
            subprocess.run([part.format(wav=wav, out=out) for part in command], check=True)
            produced = next(p for p in pathlib.Path(folder).iterdir() if p.stem == name)
            seeds[name] = produced.read_bytes()
    # Each cut in the middle of its audio, as a copy that failed leaves it: the walks over their
    # framing (W64 and CAF chunks, FLAC metadata, Ogg pages, MP3 frames) refuse them.
    for name in list(seeds):
        seeds[name + "-cut"] = seeds[name][: len(seeds[name]) // 2]
    return seeds


def write(folder, seeds):
    # Inputs that fuzzing found are kept beside these as they were found; they are left alone.
    target = HERE / "corpus" / folder
    target.mkdir(parents=True, exist_ok=True)
    for name, data in seeds.items():
        (target / name).write_bytes(data)


if __name__ == "__main__":
    write("state", state_seeds())
    write("engine", engine_seeds())
    write("audio-file", audio_file_seeds())
    write("audio-file", encoded_seeds())
