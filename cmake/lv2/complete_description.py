#!/usr/bin/env python3
"""Completes the description (Turtle) that JUCE writes into the LV2 bundle at every link, where
JUCE 7.0.5 writes it wrong or not at all. Running it twice changes nothing.

Usage: complete_description.py BUNDLE_FOLDER PLUGIN_URI

- dsp.ttl: the scale points of choices and switches carry the values the plug-in takes (a choice's
  index), as its default, range and patch:Set messages do; JUCE 7.0.5 writes index / (count - 1),
  so that a host showing "mode" offered 0, 0.5 and 1, and 1 meant Swellrow.
- dsp.ttl: no empty homepage or mail address (the company has neither; an empty IRI would name
  dsp.ttl itself), and the plug-in is a delay (hosts sort plug-ins by it) and a doap:Project (the
  subject that maintainer and release belong to).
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


def complete_dsp(path, uri):
    text = path.read_text()
    text = "\n\n".join(plain_scale_points(block, path) for block in text.split("\n\n"))
    text = re.sub(r"\t\tfoaf:(homepage|mbox) <> ;\n", "", text)
    kinds = f"<{uri}>\n\ta lv2:DelayPlugin , doap:Project .\n"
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
    if len(sys.argv) != 3:
        fail("usage: complete_description.py BUNDLE_FOLDER PLUGIN_URI")
    bundle, uri = Path(sys.argv[1]), sys.argv[2]
    complete_manifest(bundle / "manifest.ttl", uri)
    complete_dsp(bundle / "dsp.ttl", uri)
    if (bundle / "ui.ttl").exists():
        complete_ui(bundle / "ui.ttl")


main()
