#!/usr/bin/env python3
"""Completes the description (Turtle) that JUCE writes into the LV2 bundle at every link, where
JUCE 7.0.5 writes it wrong or not at all. Running it twice changes nothing.

Usage: complete_description.py BUNDLE_FOLDER PLUGIN_URI PARAMETER_TABLE

- dsp.ttl: the scale points of choices and switches carry the values the plug-in takes (a choice's
  index), as its default, range and patch:Set messages do; JUCE 7.0.5 writes index / (count - 1),
  so that a host showing "mode" offered 0, 0.5 and 1, and 1 meant Swellrow.
- dsp.ttl: each parameter with a unit in the parameter table (engine/ParameterTable.h) carries it
  as units:unit, so that hosts show "ms", "dB" and "BPM"; JUCE writes no units.
- dsp.ttl: no empty homepage or mail address (the company has neither; an empty IRI would name
  dsp.ttl itself), and the plug-in is a delay (hosts sort plug-ins by it) and a doap:Project (the
  subject that maintainer and release belong to) under its licence, GPL-3.0-or-later (doap:license,
  SPDX's URI; JUCE writes none).
- manifest.ttl: no unnamed preset (JUCE writes one per program; the plug-in has one, unnamed, that
  sets nothing).
- ui.ttl: the editor is resizable, so ui:noUserResize is not offered, and opts:interface is not
  listed as a feature the editor could use (it is extension data).

Fails, naming the file, when the bundle is not the plug-in at PLUGIN_URI or the text is not laid
out as expected: a changed JUCE must be looked at, not half-corrected.
"""
import re
import sys
from pathlib import Path


# The project's licence (LICENSE), as SPDX names it for RDF.
LICENSE_URI = "http://spdx.org/licenses/GPL-3.0-or-later"


def fail(message):
    sys.exit(f"complete_description.py: {message}")


def number(value):
    return str(int(value)) if float(value).is_integer() else repr(float(value))


def plain_scale_points(block, path):
    """The scale points of one parameter's block, from its first to its last value in even steps."""
    if "lv2:scalePoint" not in block:
        return block
    low = re.search(r"lv2:minimum (\S+?)\s", block)
    high = re.search(r"lv2:maximum (\S+?)\s", block)
    count = len(re.findall(r"rdf:value \S+ ;", block))
    if not low or not high or count < 2:
        fail(f"{path}: a parameter with scale points has no range or a single point")
    low, high = float(low.group(1)), float(high.group(1))
    values = iter(number(low + (high - low) * k / (count - 1)) for k in range(count))
    return re.sub(r"rdf:value \S+ ;", lambda _: f"rdf:value {next(values)} ;", block)


# The parameter table's unit texts in LV2's units vocabulary.
LV2_UNITS = {"ms": "units:ms", "dB": "units:db", "BPM": "units:bpm"}


def units_of(table):
    """Parameter ID -> LV2 unit, for the parameters with a unit in the parameter table."""
    found = re.findall(r'continuousParameter \(\s*"(\w+)",\s*"[^"]*",\s*"([^"]*)"', table.read_text())
    if not found:
        fail(f"{table}: no continuous parameters found")
    unknown = sorted({unit for _, unit in found if unit and unit not in LV2_UNITS})
    if unknown:
        fail(f"{table}: units {unknown} have no LV2 unit here")
    return {pid: LV2_UNITS[unit] for pid, unit in found if unit}


def with_unit(block, units, path):
    """One parameter's block with its unit after its range type."""
    subject = re.match(r"plug:(\w+)\n\ta lv2:Parameter ;", block)
    if not subject or subject.group(1) not in units or "units:unit" in block:
        return block
    if "\trdfs:range atom:Float ;\n" not in block:
        fail(f"{path}: parameter {subject.group(1)} has no float range")
    return block.replace("\trdfs:range atom:Float ;\n",
                         f"\trdfs:range atom:Float ;\n\tunits:unit {units[subject.group(1)]} ;\n")


def complete_dsp(path, uri, units):
    text = path.read_text()
    if "@prefix units: <http://lv2plug.in/ns/extensions/units#> ." not in text:
        fail(f"{path}: no units prefix")
    blocks = [with_unit(plain_scale_points(block, path), units, path) for block in text.split("\n\n")]
    for pid, unit in units.items():
        if not any(b.startswith(f"plug:{pid}\n") and f"units:unit {unit} ;" in b for b in blocks):
            fail(f"{path}: no parameter block for {pid} to carry {unit}")
    text = "\n\n".join(blocks)
    text = re.sub(r"\t\tfoaf:(homepage|mbox) <> ;\n", "", text)
    kinds = f"<{uri}>\n\ta lv2:DelayPlugin , doap:Project ;\n\tdoap:license <{LICENSE_URI}> .\n"
    if kinds not in text:
        text = text.rstrip("\n") + "\n\n" + kinds
    path.write_text(text)


def complete_manifest(path, uri):
    text = path.read_text()
    if not re.search(r"^<" + re.escape(uri) + r">\n\ta lv2:Plugin ;", text, re.M):
        fail(f"{path} does not describe <{uri}>")
    blocks = text.rstrip("\n").split("\n\n")
    kept = [b for b in blocks if not (re.match(r"<[^>\n]*:preset\d+>\n\ta pset:Preset ;", b) and '\trdfs:label "" ;' in b)]
    path.write_text("\n\n".join(kept) + "\n")


def complete_ui(path):
    text = path.read_text()
    text = re.sub(r"(lv2:extensionData\n(?:\t\t[^\n]*\n)*?)\t\tui:noUserResize ,\n", r"\1", text)
    text = re.sub(r"(lv2:optionalFeature\n(?:\t\t[^\n]*\n)*?)\t\topts:interface ,\n", r"\1", text)
    path.write_text(text)


def main():
    if len(sys.argv) != 4:
        fail("usage: complete_description.py BUNDLE_FOLDER PLUGIN_URI PARAMETER_TABLE")
    bundle, uri, table = Path(sys.argv[1]), sys.argv[2], Path(sys.argv[3])
    complete_manifest(bundle / "manifest.ttl", uri)
    complete_dsp(bundle / "dsp.ttl", uri, units_of(table))
    if (bundle / "ui.ttl").exists():
        complete_ui(bundle / "ui.ttl")


main()
