#!/usr/bin/python3
"""Writes the user guide: OUT/index.html and its pictures in OUT/pictures/.

Run by scripts/make-guide.sh, which checks the build's version first. Everything the page says
about the parameters (names, defaults, ranges, units) comes from the built plug-in through
`kelmsfold-render --list-parameters`, the presets' values from the built .vstpreset files, and the
pictures from kelmsfold-snapshot and kelmsfold-render --plot, so the guide cannot drift from the
plug-in it ships with. The prose is guide/guide.html.in and guide/parameters.txt.

The page holds no date or path of the machine that made it, so the same build gives the same
bytes; the pictures are copied as the tools write them.
"""

import argparse
import html
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
from pathlib import Path

SOURCE_DIR = Path(__file__).resolve().parent.parent
GUIDE_DIR = SOURCE_DIR / "guide"
# Where the package's Debian revision is kept: deb_revision=${KELMSFOLD_DEB_REVISION:-N}.
DEB_REVISION = re.compile(r"^deb_revision=\$\{KELMSFOLD_DEB_REVISION:-([0-9]+)\}$", re.M)

LISTING_HEADER = ["ID", "NAME", "VALUE", "DEFAULT", "UNIT", "RANGE"]
RANGE_SEPARATOR = " \u2026 "  # "40 … 2000 ms"
CHOICE_SEPARATOR = " | "


class GuideError(Exception):
    pass



def deb_revision():
    """The package's Debian revision as scripts/release-common.sh gives it to the package (its
    KELMSFOLD_DEB_REVISION included), so that the guide names the .deb it comes in."""
    match = DEB_REVISION.search((SOURCE_DIR / "scripts" / "release-common.sh").read_text(encoding="utf-8"))
    if not match:
        sys.exit("make-guide: no deb_revision=${KELMSFOLD_DEB_REVISION:-N} in scripts/release-common.sh")
    return os.environ.get("KELMSFOLD_DEB_REVISION") or match.group(1)

def run(command):
    """Runs a tool and returns its standard output; a failure stops the guide with its message."""
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if result.returncode != 0:
        message = result.stderr.decode("utf-8", "replace").strip().splitlines()
        raise GuideError(
            f"{Path(command[0]).name} failed (exit code {result.returncode}): "
            + (message[0] if message else "no message")
        )
    return result.stdout.decode("utf-8")


def parse_listing(text):
    """The rows of `kelmsfold-render --list-parameters`, a table in columns padded with spaces.

    The columns are found where the header's words start, since names and choices hold spaces.
    Every column is at least two spaces apart from the one before; a cell that reaches into the
    next column means the layout is not the one read here, and is an error rather than a guess.
    """
    lines = text.rstrip("\n").split("\n")
    header = [(match.group(), match.start()) for match in re.finditer(r"\S+", lines[0])]
    if [word for word, _ in header] != LISTING_HEADER:
        raise GuideError(f"--list-parameters printed an unexpected header: {lines[0]!r}")
    starts = [start for _, start in header]

    rows = []
    for line in lines[1:]:
        cells = []
        for column, start in enumerate(starts):
            if start > 0 and len(line) > start and line[start - 2 : start] != "  ":
                raise GuideError(f"--list-parameters: a row out of its columns: {line!r}")
            end = starts[column + 1] if column + 1 < len(starts) else len(line)
            cells.append(line[start:end].strip())
        row = dict(zip(["id", "name", "value", "default", "unit", "range"], cells))
        if not row["id"] or not row["name"] or not row["default"] or not row["range"]:
            raise GuideError(f"--list-parameters: a row with an empty cell: {line!r}")
        if RANGE_SEPARATOR in row["range"]:
            row["choices"] = None
        else:
            row["choices"] = row["range"].split(CHOICE_SEPARATOR)
        rows.append(row)

    if not rows:
        raise GuideError("--list-parameters listed no parameters")
    ids = [row["id"] for row in rows]
    if len(set(ids)) != len(ids):
        raise GuideError("--list-parameters listed an ID twice")
    return rows


def read_descriptions(path):
    """guide/parameters.txt: "ID | control in the window | what it does", one a line."""
    descriptions = {}
    for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
        if not line.strip() or line.startswith("#"):
            continue
        fields = [field.strip() for field in line.split("|")]
        if len(fields) != 3 or not all(fields):
            raise GuideError(f"{path.name}:{number}: not 'ID | control | text'")
        if fields[0] in descriptions:
            raise GuideError(f"{path.name}:{number}: {fields[0]} described twice")
        descriptions[fields[0]] = (fields[1], fields[2])
    return descriptions


def read_factory_presets(path, known_ids):
    """presets/factory-presets.txt: "Name | ID=VALUE, ID=VALUE, ..." -> [(name, [ID, ...])]."""
    presets = []
    for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
        if not line.strip() or line.startswith("#"):
            continue
        name, _, settings = line.partition("|")
        name = name.strip()
        ids = [item.partition("=")[0].strip() for item in settings.split(",") if item.strip()]
        unknown = [i for i in ids if i not in known_ids]
        if not name or not ids or unknown:
            raise GuideError(f"{path.name}:{number}: cannot read {line!r}")
        presets.append((name, ids))
    if not presets:
        raise GuideError(f"{path.name} lists no presets")
    return presets


def slug(text):
    """A file name and HTML id without spaces: "Glimmet Three Lights" -> "glimmet-three-lights"."""
    return re.sub(r"[^a-z0-9]+", "-", text.lower()).strip("-")


def png_size(path):
    data = path.read_bytes()[:24]
    if data[:8] != b"\x89PNG\r\n\x1a\n" or data[12:16] != b"IHDR":
        raise GuideError(f"{path} is not a PNG picture")
    return struct.unpack(">II", data[16:24])


def image(source, path, alt, link=False):
    width, height = png_size(path)
    tag = f'<img src="{source}" width="{width}" height="{height}" alt="{html.escape(alt)}">'
    return f'<a href="{source}">{tag}</a>' if link else tag


def with_unit(value, unit):
    return f"{value} {unit}" if unit else value


def parameter_row(row, control, text):
    if row["choices"] is None:
        range_cell = html.escape(row["range"])
    else:
        items = "".join(f"<li>{html.escape(choice)}</li>" for choice in row["choices"])
        range_cell = f'<ul class="choices">{items}</ul>'
    return (
        f'      <tr class="parameter" id="parameter-{row["id"]}">'
        f'<th scope="row" class="name">{html.escape(row["name"])}<br><code class="id">{row["id"]}</code></th>'
        f'<td class="default">{html.escape(row["default"])}</td>'
        f'<td class="range">{range_cell}</td>'
        f'<td class="unit">{html.escape(row["unit"])}</td>'
        f'<td class="control">{html.escape(control)}</td>'
        f'<td class="description">{html.escape(text)}</td></tr>'
    )


def make_pictures(build, tool, stage, work, modes, presets, names):
    """The editor in each mode and each preset's waveform into stage/pictures; returns the
    presets' settings as the built preset files hold them."""
    pictures = stage / "pictures"
    pictures.mkdir()

    snapshots = work / "editor"
    run([str(build / "kelmsfold-snapshot"), str(snapshots)])
    for mode in modes:
        # The opening size, as a user first sees the window; the snapshot tool names the size.
        found = sorted(snapshots.glob(f"{mode}-default-*.png"))
        if len(found) != 1:
            raise GuideError(f"kelmsfold-snapshot wrote no single picture of {mode} at its default size")
        shutil.copyfile(found[0], pictures / f"editor-{mode}.png")

    values = {}
    for name, ids in presets:
        preset_file = build / "presets" / f"{name}.vstpreset"
        if not preset_file.is_file():
            raise GuideError(f"{preset_file} is missing: the build makes it from presets/factory-presets.txt")
        key = slug(name)
        # The plot's title names the rendered file, so it is named after the preset.
        run([str(tool), "--demo", "--preset", str(preset_file), "--output", str(work / f"{key}.wav"),
             "--plot", str(pictures / f"preset-{key}.png")])
        (work / f"{key}.wav").unlink()
        listing = {row["id"]: row for row in parse_listing(run([str(tool), "--preset", str(preset_file),
                                                                 "--list-parameters"]))}
        values[name] = {
            "mode": slug(listing["mode"]["value"]),
            "settings": [(names[i], with_unit(listing[i]["value"], listing[i]["unit"]), i) for i in ids],
        }
    return values


def preset_articles(modes, mode_names, presets, values, pictures):
    parts = []
    for mode in modes:
        in_mode = [name for name, _ in presets if values[name]["mode"] == mode]
        if not in_mode:
            continue
        parts.append(f'  <section class="preset-mode" id="presets-{mode}">\n    <h3>{html.escape(mode_names[mode])}</h3>')
        for name in in_mode:
            key = slug(name)
            settings = "\n".join(
                f'        <div data-parameter="{parameter_id}"><dt>{html.escape(label)}</dt><dd>{html.escape(value)}</dd></div>'
                for label, value, parameter_id in values[name]["settings"]
            )
            picture = image(f"pictures/preset-{key}.png", pictures / f"preset-{key}.png",
                            f"Waveforms of the demo phrase through the preset {name}, left and right", link=True)
            parts.append(
                f'    <article class="preset preset-{mode}" id="preset-{key}">\n'
                f'      <h4 class="preset-name">{html.escape(name)}</h4>\n'
                f'      <dl class="settings">\n{settings}\n      </dl>\n'
                f"      <figure>{picture}\n"
                f"        <figcaption>The file: <code>{html.escape(name)}.vstpreset</code></figcaption></figure>\n"
                f"    </article>"
            )
        parts.append("  </section>")
    return "\n".join(parts)


def fill(template, fields, keyed):
    """Replaces {{name}} and {{name:key}}; a field the template names but the guide has not, or a
    mode the template has no picture for, stops the guide instead of leaving a gap."""
    used = {name: set() for name in keyed}

    def replace(match):
        name, key = match.group(1), match.group(2)
        if key is None and name in fields:
            return fields[name]
        if key is not None and name in keyed and key in keyed[name]:
            used[name].add(key)
            return keyed[name][key]
        raise GuideError(f"guide.html.in: unknown field {match.group()}")

    page = re.sub(r"\{\{([a-z][a-z0-9_]*)(?::([a-z0-9-]+))?\}\}", replace, template)
    for name, values in keyed.items():
        missing = sorted(set(values) - used[name])
        if missing:
            raise GuideError(f"guide.html.in has no {{{{{name}:...}}}} for {', '.join(missing)}")
    return page


def replace_output(stage, out):
    """Moves the finished guide into place. An existing folder is replaced only if it holds what a
    guide holds, so that a mistyped OUT_DIR cannot take someone's files with it."""
    if out.exists():
        entries = {entry.name for entry in out.iterdir()}
        pictures = list((out / "pictures").iterdir()) if (out / "pictures").is_dir() else []
        if not entries <= {"index.html", "pictures"} or any(p.suffix != ".png" for p in pictures):
            raise GuideError(f"{out} holds other files than a guide; not replacing it")
        shutil.rmtree(out)
    stage.rename(out)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True, type=Path)
    parser.add_argument("--out", required=True, type=Path)
    parser.add_argument("--version", required=True)
    arguments = parser.parse_args()

    build = arguments.build.resolve()
    out = arguments.out.resolve()
    version = arguments.version
    tool = build / "kelmsfold-render"

    parameters = parse_listing(run([str(tool), "--list-parameters"]))
    ids = [row["id"] for row in parameters]
    names = {row["id"]: row["name"] for row in parameters}
    descriptions = read_descriptions(GUIDE_DIR / "parameters.txt")
    undescribed = [i for i in ids if i not in descriptions]
    stale = [i for i in descriptions if i not in ids]
    if undescribed or stale:
        raise GuideError("guide/parameters.txt does not match the plug-in's parameters: "
                         + (f"no text for {', '.join(undescribed)}" if undescribed else "")
                         + ("; " if undescribed and stale else "")
                         + (f"text for unknown {', '.join(stale)}" if stale else ""))

    mode_row = next((row for row in parameters if row["id"] == "mode"), None)
    if mode_row is None or not mode_row["choices"]:
        raise GuideError("--list-parameters shows no 'mode' parameter with choices")
    modes = [slug(choice) for choice in mode_row["choices"]]
    mode_names = dict(zip(modes, mode_row["choices"]))
    presets = read_factory_presets(SOURCE_DIR / "presets" / "factory-presets.txt", set(ids))
    if len({slug(name) for name, _ in presets}) != len(presets):
        raise GuideError("two factory presets give the same picture name")

    out.parent.mkdir(parents=True, exist_ok=True)
    stage = Path(tempfile.mkdtemp(prefix=f".{out.name}.partial-", dir=out.parent))
    try:
        with tempfile.TemporaryDirectory() as work_dir:
            values = make_pictures(build, tool, stage, Path(work_dir), modes, presets, names)

        pictures = stage / "pictures"
        editor = {
            mode: "<figure>"
            + image(f"pictures/editor-{mode}.png", pictures / f"editor-{mode}.png",
                    f"The KelmsfoldDelays window in {mode_names[mode]} mode")
            + f"\n    <figcaption>The window in {html.escape(mode_names[mode])} mode, at the size it opens with"
            + " ({} &times; {}).</figcaption></figure>".format(*png_size(pictures / f"editor-{mode}.png"))
            for mode in modes
        }
        preset_links = {}
        for mode in modes:
            links = [f'<a href="#preset-{slug(name)}">{html.escape(name)}</a>'
                     for name, _ in presets if values[name]["mode"] == mode]
            preset_links[mode] = f'<p class="preset-links">Factory presets: {", ".join(links)}</p>' if links else ""

        fields = {
            "version": html.escape(version),
            "stylesheet": (GUIDE_DIR / "guide.css").read_text(encoding="utf-8").rstrip("\n"),
            "setup_file": f"KelmsfoldDelays-{version}-windows-x64-setup.exe",
            "zip_dir": f"KelmsfoldDelays-{version}-windows-x64",
            "zip_file": f"KelmsfoldDelays-{version}-windows-x64.zip",
            "deb_file": f"kelmsfold-delays_{version}-{deb_revision()}_amd64.deb",
            "tar_dir": f"KelmsfoldDelays-{version}-linux-x64",
            "tar_file": f"KelmsfoldDelays-{version}-linux-x64.tar.gz",
            "arm64_deb_file": f"kelmsfold-delays_{version}-{deb_revision()}_arm64.deb",
            "arm64_tar_dir": f"KelmsfoldDelays-{version}-linux-arm64",
            "arm64_tar_file": f"KelmsfoldDelays-{version}-linux-arm64.tar.gz",
            "source_file": f"KelmsfoldDelays-{version}-source.tar.gz",
            "third_party_source_file": f"KelmsfoldDelays-{version}-third-party-source.tar",
            "parameter_count": str(len(parameters)),
            "preset_count": str(len(presets)),
            "parameter_rows": "\n".join(parameter_row(row, *descriptions[row["id"]]) for row in parameters),
            "presets": preset_articles(modes, mode_names, presets, values, pictures),
        }
        template = (GUIDE_DIR / "guide.html.in").read_text(encoding="utf-8")
        page = fill(template, fields, {"editor": editor, "preset_links": preset_links})
        (stage / "index.html").write_text(page, encoding="utf-8")
        # mkdtemp makes its folder for its owner alone; the guide is for everyone to read.
        os.chmod(stage, 0o755)
        replace_output(stage, out)
    except BaseException:
        shutil.rmtree(stage, ignore_errors=True)
        raise

    print(f"make-guide: {out / 'index.html'}: {len(parameters)} parameters, {len(presets)} presets, "
          f"{len(modes) + len(presets)} pictures")


if __name__ == "__main__":
    try:
        main()
    except GuideError as error:
        print(f"make-guide: {error}", file=sys.stderr)
        sys.exit(1)
