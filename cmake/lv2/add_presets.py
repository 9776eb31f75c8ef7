#!/usr/bin/env python3
"""Adds the factory presets to the LV2 bundle, after complete_description.py: LV2 hosts list a
plug-in's presets from its bundle's manifest, and load each one's state from the file the entry
names. Running it twice changes nothing.

Usage: add_presets.py BUNDLE_FOLDER PLUGIN_URI PRESET_TABLE VST3_PRESET_FOLDER

- presets.ttl: one pset:Preset per line of the preset table (presets/factory-presets.txt), in its
  order, at <PLUGIN_URI/presets/NAME-IN-LOWER-CASE-WITH-HYPHENS>, labelled with its name, holding
  the state JUCE's LV2 wrapper saves and restores: the plug-in's state in JUCE's base64 text
  (MemoryBlock::toBase64Encoding) as the string <PLUGIN_URI:StateString>; and that property
  described, as LV2 asks of every property a description uses (JUCE describes it nowhere).
- manifest.ttl: each preset's entry (type, plug-in, label, and presets.ttl to read it from).

The state is the one in the preset's .vstpreset (cmake/FactoryPresets.cmake makes those with the
project's VST3 host), with JUCE's VST3 wrapper's own data after it taken off as that wrapper takes
it off when it restores, so that a preset is the same state in both formats.

Fails, naming the file, where a .vstpreset is missing or not laid out as JUCE's VST3 wrapper writes
it, or the manifest does not describe the plug-in.
"""
import re
import struct
import sys
from pathlib import Path

# JUCE's base64 alphabet (juce_MemoryBlock.cpp), not RFC 4648's.
JUCE_BASE64 = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"

# What JUCE's VST3 wrapper puts after the plug-in's own state (juce_VST3_Wrapper.cpp,
# getStateInformation): eight zero bytes, its private data, the private data's size as a 64-bit
# little-endian number, and this marker.
JUCE_PRIVATE_DATA = b"JUCEPrivateData"

PREFIXES = (
    "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
    "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n"
    "@prefix rdf:   <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
    "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
    "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
)


def fail(message):
    sys.exit(f"add_presets.py: {message}")


def juce_base64(data):
    """MemoryBlock::toBase64Encoding: the byte count, '.', then six bits at a time, each taken from
    the lowest bits up (the first character holds bits 0 to 5 of the first byte)."""
    number = int.from_bytes(data, "little")
    count = (len(data) * 8 + 5) // 6
    return f"{len(data)}." + "".join(JUCE_BASE64[(number >> (6 * k)) & 63] for k in range(count))


def vst3_component_state(path):
    """The component state ('Comp' chunk) of a .vstpreset: the header's chunk list, then the chunk."""
    data = path.read_bytes()
    if len(data) < 48 or data[:4] != b"VST3":
        fail(f"{path}: not a VST3 preset")
    (list_offset,) = struct.unpack_from("<q", data, 40)
    if list_offset + 8 > len(data) or data[list_offset:list_offset + 4] != b"List":
        fail(f"{path}: no chunk list")
    (count,) = struct.unpack_from("<i", data, list_offset + 4)
    for k in range(count):
        entry = list_offset + 8 + 20 * k
        if entry + 20 > len(data):
            break
        chunk_id = data[entry:entry + 4]
        offset, size = struct.unpack_from("<qq", data, entry + 4)
        if chunk_id == b"Comp":
            if offset < 0 or size < 0 or offset + size > len(data):
                fail(f"{path}: the component state lies outside the file")
            return data[offset:offset + size]
    fail(f"{path}: no component state")


def plugin_state(path):
    """The plug-in's own state: the component state without what JUCE's VST3 wrapper adds, taken
    off as its setStateInformation does."""
    state = vst3_component_state(path)
    if not state.endswith(JUCE_PRIVATE_DATA) or len(state) < len(JUCE_PRIVATE_DATA) + 16:
        fail(f"{path}: the component state does not end as JUCE's VST3 wrapper writes it")
    end = len(state) - len(JUCE_PRIVATE_DATA) - 8
    (private_size,) = struct.unpack_from("<q", state, end)
    end -= private_size + 8
    if end <= 0 or state[end:end + 8] != bytes(8):
        fail(f"{path}: JUCE's private data is not laid out as its VST3 wrapper writes it")
    return state[:end]


def preset_names(table):
    """The presets' names, in the table's order (cmake/FactoryPresets.cmake reads it the same way)."""
    names = [line.split("|", 1)[0].strip() for line in table.read_text().splitlines()
             if line and not line.startswith("#") and "|" in line]
    if not names:
        fail(f"{table}: no presets")
    return names


def preset_uri(plugin_uri, name):
    return f"{plugin_uri}/presets/" + re.sub(r"[^a-z0-9]+", "-", name.lower()).strip("-")


def turtle_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def description(plugin_uri, uri, name):
    return (f"<{uri}>\n\ta pset:Preset ;\n\tlv2:appliesTo <{plugin_uri}> ;\n"
            f"\trdfs:label {turtle_string(name)} ;\n")


def write_presets(bundle, plugin_uri, names, vst3_folder):
    blocks = []
    for name in names:
        state = juce_base64(plugin_state(vst3_folder / f"{name}.vstpreset"))
        blocks.append(description(plugin_uri, preset_uri(plugin_uri, name), name)
                      + f"\tstate:state [\n\t\t<{plugin_uri}:StateString> {turtle_string(state)}\n\t] .\n")
    state_property = (f"<{plugin_uri}:StateString>\n\ta rdf:Property ;\n\trdfs:label \"state\" ;\n"
                      "\trdfs:comment \"The plug-in's state, as JUCE's LV2 wrapper saves it.\" .\n")
    path = bundle / "presets.ttl"
    text = PREFIXES + "\n" + state_property + "\n" + "\n".join(blocks)
    if not path.exists() or path.read_text() != text:
        path.write_text(text)


def add_to_manifest(bundle, plugin_uri, names):
    path = bundle / "manifest.ttl"
    text = path.read_text()
    if not re.search(r"^<" + re.escape(plugin_uri) + r">\n\ta lv2:Plugin ;", text, re.M):
        fail(f"{path} does not describe <{plugin_uri}>")
    if "@prefix pset:" not in text or "@prefix rdfs:" not in text:
        fail(f"{path}: no pset or rdfs prefix")
    # This script's entries from an earlier run go, and are written again.
    ours = "<" + plugin_uri + "/presets/"
    blocks = [b for b in text.rstrip("\n").split("\n\n") if not b.startswith(ours)]
    blocks += [description(plugin_uri, preset_uri(plugin_uri, name), name) + "\trdfs:seeAlso <presets.ttl> ."
               for name in names]
    completed = "\n\n".join(blocks) + "\n"
    if completed != text:
        path.write_text(completed)


def main():
    if len(sys.argv) != 5:
        fail("usage: add_presets.py BUNDLE_FOLDER PLUGIN_URI PRESET_TABLE VST3_PRESET_FOLDER")
    bundle, plugin_uri, table, vst3_folder = Path(sys.argv[1]), sys.argv[2], Path(sys.argv[3]), Path(sys.argv[4])
    names = preset_names(table)
    if len({preset_uri(plugin_uri, name) for name in names}) != len(names):
        fail(f"{table}: two presets' names give the same URI")
    write_presets(bundle, plugin_uri, names, vst3_folder)
    add_to_manifest(bundle, plugin_uri, names)


main()
