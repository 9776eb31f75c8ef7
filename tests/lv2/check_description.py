#!/usr/bin/env python3
"""The LV2 bundle as LV2 hosts read it, against the plug-in a VST3 host sees.

Usage: check_description.py LV2_BUNDLE PLUGIN_URI PRESET_TABLE [EMULATOR...] RENDER_TOOL

(a cross build's tool runs under its emulator, whose command comes before it; NM in the
environment names the build's nm, for a library of another architecture)

- every Turtle file parses (serdi);
- lv2_validate finds no fault but the one the format leaves no way around: lv2:portProperty
  (enumeration, toggled) on parameters, which hosts read to show choices and switches;
- lilv (lv2ls, lv2info) finds the plug-in at its absolute URI in a folder on LV2_PATH, as a delay
  by its maker, with its editor and its ports, and its presets: one for each line of the preset
  table (presets/factory-presets.txt), labelled with its name;
- the library exports the two LV2 entry points and nothing else;
- the plug-in's licence is the project's, GPL-3.0-or-later (doap:license, as SPDX names it), and
  no other;
- each parameter's name, range and default, and for choices and switches its scale points, are
  those the VST3 host lists (kelmsfold-render --list-parameters through the VST3 bundle), and its
  unit is the one the listing prints (LV2's units:ms, units:db, units:bpm), or none.
"""
import os
import re
import subprocess
import sys
from pathlib import Path

RDF = "http://www.w3.org/1999/02/22-rdf-syntax-ns#"
RDFS = "http://www.w3.org/2000/01/rdf-schema#"
LV2 = "http://lv2plug.in/ns/lv2core#"
UNITS = "http://lv2plug.in/ns/extensions/units#"
DOAP_LICENSE = "http://usefulinc.com/ns/doap#license"
PROJECT_LICENSE = "http://spdx.org/licenses/GPL-3.0-or-later"
LISTED_UNITS = {"": [], "ms": [UNITS + "ms"], "dB": [UNITS + "db"], "BPM": [UNITS + "bpm"]}

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)


def run(*command, env=None):
    return subprocess.run(command, capture_output=True, text=True, env=env, check=False)


def triples(path):
    """(subject, predicate, object) of a Turtle file, through serdi's N-Triples; literals keep
    their text without quotes or type."""
    result = run("serdi", "-q", "-i", "turtle", "-o", "ntriples", str(path))
    check(result.returncode == 0, f"serdi cannot parse {path.name}: {result.stderr.strip()}")
    term = r'(<[^>]*>|_:\w+|"(?:[^"\\]|\\.)*"(?:\^\^<[^>]*>|@[\w-]+)?)'
    found = []
    for line in result.stdout.splitlines():
        match = re.fullmatch(term + r" " + term + r" " + term + r" \.", line)
        check(match is not None, f"{path.name}: unexpected N-Triples line {line!r}")
        if match:
            found.append(tuple(re.sub(r'^"(.*)"(?:\^\^<.*>|@.*)?$|^<(.*)>$', lambda m: m.group(1) or m.group(2) or "",
                                      part) for part in match.groups()))
    return found


def listed_parameters(tool):
    """The VST3 host's parameters: ID -> name, default and range as the listing prints them."""
    result = run(*tool, "--list-parameters")
    check(result.returncode == 0, f"--list-parameters failed: {result.stderr.strip()}")
    lines = result.stdout.rstrip("\n").split("\n")
    header = lines[0]
    columns = ["ID", "NAME", "VALUE", "DEFAULT", "UNIT", "RANGE"]
    starts = [header.index(name) for name in columns]
    rows = {}
    for line in lines[1:]:
        cells = [line[start:end].strip() for start, end in zip(starts, starts[1:] + [len(line)])]
        rows[cells[0]] = dict(zip(columns, cells))
    return rows


def number_of(text):
    return float(re.match(r"-?[0-9.]+", text).group(0))


def check_parameters(bundle, uri, tool):
    dsp = triples(bundle / "dsp.ttl")
    by_subject = {}
    for subject, predicate, obj in dsp:
        by_subject.setdefault(subject, []).append((predicate, obj))

    def values(subject, predicate):
        return [obj for p, obj in by_subject.get(subject, []) if p == predicate]

    listed = listed_parameters(tool)
    declared = {s[len(uri) + 1:] for s, p, o in dsp if p == RDF + "type" and o == LV2 + "Parameter"}
    check(declared == set(listed), f"LV2 parameters {sorted(declared)} are not the VST3 ones {sorted(listed)}")

    for pid, row in listed.items():
        subject = f"{uri}:{pid}"
        name, minimum, maximum, default = (values(subject, RDFS + "label"), values(subject, LV2 + "minimum"),
                                           values(subject, LV2 + "maximum"), values(subject, LV2 + "default"))
        check(name == [row["NAME"]], f"{pid}: LV2 name {name}, VST3 name {row['NAME']!r}")
        unit = values(subject, UNITS + "unit")
        check(unit == LISTED_UNITS.get(row["UNIT"]), f"{pid}: LV2 unit {unit}, listed unit {row['UNIT']!r}")
        if len(minimum) != 1 or len(maximum) != 1 or len(default) != 1:
            failures.append(f"{pid}: no single minimum, maximum and default")
            continue
        low, high, start = float(minimum[0]), float(maximum[0]), float(default[0])
        points = values(subject, LV2 + "scalePoint")

        if " | " in row["RANGE"]:
            items = row["RANGE"].split(" | ")
            shown = sorted((float(values(p, RDF + "value")[0]), values(p, RDFS + "label")[0]) for p in points)
            check(shown == [(float(k), item) for k, item in enumerate(items)],
                  f"{pid}: scale points {shown}, VST3 choices {items}")
            check((low, high) == (0.0, len(items) - 1.0), f"{pid}: range {low}..{high} for {len(items)} choices")
            check(start == items.index(row["DEFAULT"]), f"{pid}: default {start}, VST3 default {row['DEFAULT']!r}")
        else:
            ends = row["RANGE"].split(" \u2026 ")
            # The listing prints values to its own precision; the description carries them exactly.
            digits = len(ends[0].split(" ")[0].partition(".")[2])
            tolerance = 0.5 * 10 ** -digits
            check(abs(low - number_of(ends[0])) <= tolerance and abs(high - number_of(ends[1])) <= tolerance,
                  f"{pid}: range {low}..{high}, VST3 range {row['RANGE']!r}")
            check(abs(start - number_of(row["DEFAULT"])) <= tolerance,
                  f"{pid}: default {start}, VST3 default {row['DEFAULT']!r}")
            check(not points, f"{pid}: a continuous parameter with scale points")


DESCRIPTION_FILES = ("manifest.ttl", "dsp.ttl", "ui.ttl", "presets.ttl")


def preset_names(table):
    return [line.split("|", 1)[0].strip() for line in Path(table).read_text().splitlines()
            if line and not line.startswith("#") and "|" in line]


def check_validation(bundle):
    result = run("lv2_validate", *(str(bundle / name) for name in DESCRIPTION_FILES))
    output = result.stdout + result.stderr
    summary = re.search(r"Found (\d+) errors? among (\d+) files", output)
    check(summary is not None and int(summary.group(2)) >= 80,
          f"lv2_validate did not check the bundle against LV2's own descriptions:\n{output}")
    faults = [block for block in output.split("error: ")[1:]]
    for fault in faults:
        lines = fault.split("\n")
        check(lines[0] == f"Subject not in domain <{LV2}Port>" and lines[2].strip() == f"{LV2}portProperty",
              f"lv2_validate: {fault.strip()}")


def check_lilv(bundle, uri, presets):
    env = dict(os.environ, LV2_PATH=f"{bundle.parent}:/usr/lib/lv2")
    found = run("lv2ls", env=env).stdout.split()
    check(found.count(uri) == 1, f"lv2ls lists {found}, not {uri} once")
    info = run("lv2info", uri, env=env).stdout
    expected = {
        "Name": "KelmsfoldDelays",
        "Class": "Delay Plugin",
        "Author": "Quillmere Audio",
        "Binary": (bundle / "libKelmsfoldDelays.so").as_uri(),
    }
    for field, value in expected.items():
        check(re.search(rf"^\t{field}:\s+{re.escape(value)}$", info, re.M) is not None,
              f"lv2info: no '{field}: {value}' in\n{info}")
    check("http://lv2plug.in/ns/extensions/ui#X11UI" in info, "lv2info: no X11 editor")
    symbols = re.findall(r"^\t\tSymbol:\s+(\S+)$", info, re.M)
    check(symbols[:4] == ["audio_in_1", "audio_in_2", "audio_out_1", "audio_out_2"] and "latency" in symbols
          and "enabled" in symbols, f"lv2info: ports {symbols}")
    listed = re.search(r"^\tPresets: \n((?:\t {9}.*\n)*)", info, re.M)
    labels = sorted(line.strip() for line in listed.group(1).splitlines()) if listed else []
    check(len(presets) == 9 and labels == sorted(presets), f"lv2info lists the presets {labels}, not {sorted(presets)}")


def check_exports(bundle):
    result = run(os.environ.get("NM") or "nm", "-D", "--defined-only", str(bundle / "libKelmsfoldDelays.so"))
    exported = sorted(line.split()[-1] for line in result.stdout.splitlines() if line.strip())
    check(exported == ["lv2_descriptor", "lv2ui_descriptor"], f"the library exports {exported}")


def main():
    bundle, uri, table, tool = Path(sys.argv[1]).resolve(), sys.argv[2], sys.argv[3], sys.argv[4:]
    described = {name: triples(bundle / name) for name in DESCRIPTION_FILES}
    licences = sorted({o for triple_list in described.values() for s, p, o in triple_list if p == DOAP_LICENSE})
    check(licences == [PROJECT_LICENSE] and (uri, DOAP_LICENSE, PROJECT_LICENSE) in described["dsp.ttl"],
          f"the plug-in's doap:license is {licences}, not {PROJECT_LICENSE} in dsp.ttl")
    check_validation(bundle)
    check_lilv(bundle, uri, preset_names(table))
    check_exports(bundle)
    check_parameters(bundle, uri, tool)

    for failure in failures:
        print("FAIL:", failure)
    if failures:
        sys.exit(1)
    print("the LV2 description agrees with the VST3 plug-in")


main()
