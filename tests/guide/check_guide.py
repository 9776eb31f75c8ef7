#!/usr/bin/python3
"""Checks the user guide that scripts/make-guide.sh writes, in a real browser.

    tests/guide/check_guide.py [--chromium PATH] [--keep DIR] GUIDE_DIR

GUIDE_DIR/index.html is loaded from disk by headless Chromium (Debian's `chromium`), which dumps
the DOM it built and takes a screenshot. The checks:

  links       every picture and every link of the page is a file in GUIDE_DIR or an anchor of
              the page; nothing is fetched from elsewhere
  pictures    every picture is a whole PNG: its chunks' checksums hold and its pixels inflate to
              the size its header gives, which is the size the page gives it
  browser     Chromium loads the page and builds its DOM
  modes       a section, with a picture of the window, for every mode of engine/ParameterTable.h
  parameters  a row for every parameter of engine/ParameterTable.h, in its order, with its name,
              default, range and unit as the table declares them
  presets     every preset of presets/factory-presets.txt, with the values it sets and its picture
  licence     a section, in the contents, that names the licence (GPL-3.0-or-later), where each
              release file keeps its text, and the source archive of this version (the version
              of CMakeLists.txt)
  screenshot  what Chromium drew is not one blank colour

The expected parameters and presets are read from the sources, not from the tools that made the
guide, so a fault in the tools or in the guide's generator shows here. One line per check, then
"N passed, N failed"; the exit code is 1 when a check fails (2 for a bad command line).
"""

import argparse
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib
from collections import Counter
from html.parser import HTMLParser
from pathlib import Path
from urllib.parse import unquote, urlsplit

SOURCE_DIR = Path(__file__).resolve().parent.parent.parent

# Debian's headless Chromium renders a local page as root with these; without the networking ones
# it keeps trying to reach the network, which a build machine may not have.
CHROMIUM_FLAGS = [
    "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
    "--disable-background-networking", "--disable-component-update", "--disable-sync",
    "--hide-scrollbars",
]
SCREENSHOT_SIZE = (1280, 1800)


# ---------------------------------------------------------------------------------------------
# The page as a tree, from html.parser.

class Element:
    def __init__(self, tag, attrs, parent):
        self.tag = tag
        self.attrs = dict(attrs)
        self.parent = parent
        self.children = []

    @property
    def classes(self):
        return (self.attrs.get("class") or "").split()

    def text(self):
        return "".join(child if isinstance(child, str) else child.text() for child in self.children)

    def all(self, tag=None, cls=None):
        for child in self.children:
            if isinstance(child, Element):
                if (tag is None or child.tag == tag) and (cls is None or cls in child.classes):
                    yield child
                yield from child.all(tag, cls)

    def first(self, tag=None, cls=None):
        return next(self.all(tag, cls), None)


class TreeBuilder(HTMLParser):
    VOID = {"area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "source", "track", "wbr"}

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.root = Element("#document", [], None)
        self.current = self.root

    def handle_starttag(self, tag, attrs):
        element = Element(tag, attrs, self.current)
        self.current.children.append(element)
        if tag not in self.VOID:
            self.current = element

    def handle_startendtag(self, tag, attrs):
        self.current.children.append(Element(tag, attrs, self.current))

    def handle_endtag(self, tag):
        # Closes the innermost open element of that name, and any left open inside it.
        element = self.current
        while element is not self.root and element.tag != tag:
            element = element.parent
        if element is not self.root:
            self.current = element.parent

    def handle_data(self, data):
        self.current.children.append(data)


def parse_html(text):
    builder = TreeBuilder()
    builder.feed(text)
    builder.close()
    return builder.root


def squeeze(text):
    return " ".join(text.split())


# ---------------------------------------------------------------------------------------------
# PNG files, read with the standard library alone.

class PngError(Exception):
    pass


CHANNELS = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}  # by colour type


def read_png(data):
    """Checks a PNG file whole and returns (width, height, bytes per pixel, inflated scanlines)."""
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise PngError("no PNG signature")
    position, chunks, idat = 8, [], []
    while position < len(data):
        if position + 12 > len(data):
            raise PngError("cut short inside a chunk header")
        length, kind = struct.unpack(">I4s", data[position : position + 8])
        body = data[position + 8 : position + 8 + length]
        if len(body) != length or position + 12 + length > len(data):
            raise PngError(f"chunk {kind!r} runs past the end")
        (crc,) = struct.unpack(">I", data[position + 8 + length : position + 12 + length])
        if zlib.crc32(kind + body) != crc:
            raise PngError(f"chunk {kind!r} fails its checksum")
        chunks.append(kind)
        if kind == b"IDAT":
            idat.append(body)
        if kind == b"IHDR":
            header = body
        position += 12 + length
    if not chunks or chunks[0] != b"IHDR" or chunks[-1] != b"IEND" or not idat:
        raise PngError("not IHDR ... IDAT ... IEND")
    width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", header)
    if width == 0 or height == 0:
        raise PngError(f"empty picture ({width} x {height})")
    if colour not in CHANNELS or interlace != 0:
        raise PngError(f"colour type {colour}, interlace {interlace}: not what the tools write")
    try:
        raw = zlib.decompress(b"".join(idat))
    except zlib.error as error:
        raise PngError(f"pixels do not inflate: {error}") from None
    bits = CHANNELS[colour] * depth
    stride = (width * bits + 7) // 8
    if len(raw) != height * (stride + 1):
        raise PngError(f"{len(raw)} bytes of pixels for {width} x {height}, not {height * (stride + 1)}")
    if any(raw[row * (stride + 1)] > 4 for row in range(height)):
        raise PngError("a scanline with an unknown filter")
    return width, height, max(1, bits // 8), raw


def unfiltered_rows(width, height, bpp, raw):
    """The scanlines with the PNG filters undone (8-bit samples)."""
    stride = width * bpp
    previous = bytearray(stride)
    for row in range(height):
        start = row * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1 : start + 1 + stride])
        if kind == 1:
            for i in range(bpp, stride):
                line[i] = (line[i] + line[i - bpp]) & 0xFF
        elif kind == 2:
            line = bytearray((a + b) & 0xFF for a, b in zip(line, previous))
        elif kind == 3:
            for i in range(stride):
                left = line[i - bpp] if i >= bpp else 0
                line[i] = (line[i] + ((left + previous[i]) >> 1)) & 0xFF
        elif kind == 4:
            for i in range(stride):
                a = line[i - bpp] if i >= bpp else 0
                b = previous[i]
                c = previous[i - bpp] if i >= bpp else 0
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
        yield bytes(line)
        previous = line


# ---------------------------------------------------------------------------------------------
# What the guide must show, from the sources.

def read_parameter_table(path):
    """engine/ParameterTable.h: the rows of parameterTable, in order, as dicts."""
    text = path.read_text(encoding="utf-8")
    items = {
        name: re.findall(r'"([^"]*)"', body)
        for name, body in re.findall(r"inline constexpr const char\* (\w+)\[\]\s*\{([^}]*)\}", text)
    }
    table = text[text.index("parameterTable {") :]
    table = table[: table.index("};")]
    rows = []
    for kind, arguments in re.findall(r"(continuous|choice|toggle)Parameter\s*\(([^()]*)\)", table):
        fields = [field.strip() for field in arguments.split(",")]
        row = {"kind": kind, "id": fields[0].strip('"'), "name": fields[1].strip('"')}
        if kind == "continuous":
            row["unit"] = fields[2].strip('"')
            row["minimum"], row["maximum"], row["step"], row["default"] = (float(f.rstrip("f")) for f in fields[3:7])
        elif kind == "choice":
            row["items"] = items[fields[2].split("::")[-1]]
            row["default"] = row["items"][int(fields[3])]
        else:
            row["items"] = ["Off", "On"]
            row["default"] = "On" if fields[2] == "true" else "Off"
        rows.append(row)
    return rows


def read_factory_presets(path):
    """presets/factory-presets.txt -> {name: [(ID, value as typed), ...]}."""
    presets = {}
    for line in path.read_text(encoding="utf-8").splitlines():
        if line.strip() and not line.startswith("#"):
            name, _, settings = line.partition("|")
            presets[name.strip()] = [
                tuple(part.strip() for part in item.split("=", 1)) for item in settings.split(",") if item.strip()
            ]
    return presets


def numbers(text):
    return [float(n) for n in re.findall(r"-?\d+(?:\.\d+)?", text)]


def same_value(typed, shown):
    """A preset's value as the text types it ("420ms", "0.68", "1/4 D") and as the guide shows it
    ("420 ms", "0.680", "1/4 D"): numbers with the same unit compare as numbers, the rest as text
    in any case and spacing, as kelmsfold-render --set reads them."""
    pattern = r"(-?\d+(?:\.\d+)?)\s*([a-z%]*)"
    typed_match = re.fullmatch(pattern, typed.strip().lower())
    shown_match = re.fullmatch(pattern, shown.strip().lower())
    if typed_match and shown_match:
        return (abs(float(typed_match[1]) - float(shown_match[1])) < 1e-6 + 0.0005
                and typed_match[2] in ("", shown_match[2]))
    return re.sub(r"\s+", "", typed.lower()) == re.sub(r"\s+", "", shown.lower())


def slug(text):
    return re.sub(r"[^a-z0-9]+", "-", text.lower()).strip("-")


# ---------------------------------------------------------------------------------------------
# The checks. Each returns a line of what it found, or raises Failure with what is wrong.

class Failure(Exception):
    pass


def require(problems, found):
    if problems:
        shown = problems[:6] + ([f"... {len(problems) - 6} more"] if len(problems) > 6 else [])
        raise Failure("; ".join(shown))
    return found


class Guide:
    def __init__(self, directory, chromium, keep):
        self.directory = directory.resolve()
        self.page = self.directory / "index.html"
        self.chromium = chromium
        self.keep = keep
        self.source = None
        self.dom = None
        self.good_pictures = set()

    def in_page(self):
        if self.source is None:
            if not self.page.is_file():
                raise Failure(f"no {self.page}")
            self.source = parse_html(self.page.read_text(encoding="utf-8"))
        return self.source

    def browser_dom(self):
        if self.dom is None:
            raise Failure("no DOM: Chromium did not load the page")
        return self.dom

    def run_chromium(self, *arguments):
        binary = self.chromium or shutil.which("chromium")
        if not binary:
            raise Failure("no chromium: apt-get install chromium")
        with tempfile.TemporaryDirectory(prefix="guide-chromium-") as profile:
            try:
                result = subprocess.run(
                    [binary, *CHROMIUM_FLAGS, f"--user-data-dir={profile}", *arguments, self.page.as_uri()],
                    stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=180,
                )
            except subprocess.TimeoutExpired:
                raise Failure("chromium did not finish within 180 s") from None
            except OSError as error:
                raise Failure(f"cannot run {binary}: {error}") from None
        if result.returncode != 0:
            raise Failure(f"chromium exit code {result.returncode}: "
                          + result.stderr.decode("utf-8", "replace").strip()[-300:])
        return result.stdout.decode("utf-8", "replace")

    # -- checks --------------------------------------------------------------------------------

    def check_links(self):
        page = self.in_page()
        ids = {element.attrs["id"] for element in page.all() if element.attrs.get("id")}
        problems, local, anchors = [], 0, 0
        for element in page.all():
            for attribute in ("src", "href", "srcset", "data", "poster"):
                value = element.attrs.get(attribute)
                if value is None:
                    continue
                parts = urlsplit(value)
                if parts.scheme or parts.netloc:
                    problems.append(f"<{element.tag} {attribute}={value!r}> leaves the folder")
                elif not parts.path:
                    anchors += 1
                    if unquote(parts.fragment) not in ids:
                        problems.append(f"#{parts.fragment} names no element")
                else:
                    local += 1
                    target = (self.directory / unquote(parts.path)).resolve()
                    if self.directory not in target.parents:
                        problems.append(f"{value} is outside {self.directory}")
                    elif not target.is_file():
                        problems.append(f"{value} does not exist")
        # A stylesheet or script from elsewhere can hide in CSS too.
        for style in page.all("style"):
            for url in re.findall(r"url\(\s*['\"]?([^'\")]+)", style.text()) + re.findall(r"@import\s+['\"]([^'\"]+)", style.text()):
                problems.append(f"the stylesheet fetches {url}")
        return require(problems, f"{local} files and {anchors} anchors resolve, nothing external")

    def check_pictures(self):
        problems, sizes = [], Counter()
        images = list(self.in_page().all("img"))
        if not images:
            raise Failure("the page has no pictures")
        for image in images:
            source = image.attrs.get("src", "")
            path = (self.directory / unquote(source)).resolve()
            try:
                width, height, _, _ = read_png(path.read_bytes())
            except (OSError, PngError) as error:
                problems.append(f"{source}: {error}")
                continue
            given = (image.attrs.get("width"), image.attrs.get("height"))
            if given != (str(width), str(height)):
                problems.append(f"{source} is {width} x {height}, the page says {given[0]} x {given[1]}")
                continue
            if not image.attrs.get("alt"):
                problems.append(f"{source} has no alt text")
                continue
            self.good_pictures.add(source)
            sizes[f"{width}x{height}"] += 1
        return require(problems, f"{len(images)} PNGs decode ({', '.join(f'{n} at {s}' for s, n in sorted(sizes.items()))})")

    def check_browser(self):
        dom_text = self.run_chromium("--dump-dom")
        dom = parse_html(dom_text)
        title = dom.first("title")
        main = dom.first("main")
        if title is None or "KelmsfoldDelays" not in title.text() or main is None:
            raise Failure("the dumped DOM has no title naming KelmsfoldDelays or no <main>")
        self.dom = dom
        return f"loaded, {len(dom_text)} characters of DOM, title {squeeze(title.text())!r}"

    def check_modes(self):
        dom = self.browser_dom()
        modes = next(row["items"] for row in read_parameter_table(SOURCE_DIR / "engine" / "ParameterTable.h")
                     if row["id"] == "mode")
        problems = []
        for mode in modes:
            section = next((e for e in dom.all() if e.attrs.get("id") == f"mode-{slug(mode)}"), None)
            if section is None:
                problems.append(f"no section for {mode}")
                continue
            heading = section.first("h3")
            pictures = [img.attrs.get("src") for img in section.all("img")]
            if heading is None or squeeze(heading.text()) != mode:
                problems.append(f"the {mode} section is not headed {mode}")
            if len(pictures) != 1 or pictures[0] not in self.good_pictures:
                problems.append(f"the {mode} section has no single good picture ({pictures})")
            if len(squeeze(section.text())) < 200:
                problems.append(f"the {mode} section has hardly any text")
        return require(problems, f"{len(modes)} modes, each with its text and a picture of the window")

    def check_parameters(self):
        expected = read_parameter_table(SOURCE_DIR / "engine" / "ParameterTable.h")
        rows = list(self.browser_dom().all("tr", "parameter"))
        problems = []
        if [row.attrs.get("id") for row in rows] != [f"parameter-{p['id']}" for p in expected]:
            problems.append(f"rows {[row.attrs.get('id', '?')[10:] for row in rows]}, "
                            f"not {[p['id'] for p in expected]}")
        for row, parameter in zip(rows, expected):
            cells = {cls: row.first(cls=cls) for cls in ("name", "default", "range", "unit", "description")}
            if any(cell is None for cell in cells.values()):
                problems.append(f"{parameter['id']}: a cell is missing")
                continue
            code = cells["name"].first("code")
            name = squeeze("".join(child for child in cells["name"].children if isinstance(child, str)))
            if code is None or squeeze(code.text()) != parameter["id"] or name != parameter["name"]:
                problems.append(f"{parameter['id']}: named {name!r}")
            default = squeeze(cells["default"].text())
            range_text = squeeze(cells["range"].text())
            unit = squeeze(cells["unit"].text())
            if parameter["kind"] == "continuous":
                tolerance = parameter["step"] / 2 + 1e-9
                shown = numbers(range_text)
                if len(numbers(default)) != 1 or abs(numbers(default)[0] - parameter["default"]) > tolerance:
                    problems.append(f"{parameter['id']}: default {default!r}, not {parameter['default']:g}")
                if len(shown) != 2 or any(abs(a - b) > tolerance for a, b in zip(shown, (parameter["minimum"], parameter["maximum"]))):
                    problems.append(f"{parameter['id']}: range {range_text!r}, not {parameter['minimum']:g} to {parameter['maximum']:g}")
                if unit != parameter["unit"] or not default.endswith(parameter["unit"]) or not range_text.endswith(parameter["unit"]):
                    problems.append(f"{parameter['id']}: unit {unit!r} (default {default!r}), not {parameter['unit']!r}")
            else:
                choices = [squeeze(item.text()) for item in cells["range"].all("li")]
                if default != parameter["default"]:
                    problems.append(f"{parameter['id']}: default {default!r}, not {parameter['default']!r}")
                if choices != parameter["items"]:
                    problems.append(f"{parameter['id']}: choices {choices}, not {parameter['items']}")
                if unit:
                    problems.append(f"{parameter['id']}: unit {unit!r} for a choice")
            if len(squeeze(cells["description"].text())) < 20:
                problems.append(f"{parameter['id']}: no description")
        return require(problems, f"{len(rows)} parameter rows match engine/ParameterTable.h")

    def check_presets(self):
        expected = read_factory_presets(SOURCE_DIR / "presets" / "factory-presets.txt")
        articles = list(self.browser_dom().all("article", "preset"))
        shown = {}
        problems = []
        for article in articles:
            heading = article.first(cls="preset-name")
            name = squeeze(heading.text()) if heading is not None else "?"
            if name in shown:
                problems.append(f"{name} is shown twice")
            shown[name] = article
        missing = [name for name in expected if name not in shown]
        extra = [name for name in shown if name not in expected]
        if missing or extra:
            problems.append(f"missing {missing}, not in the preset list {extra}")
        for name, settings in expected.items():
            article = shown.get(name)
            if article is None:
                continue
            pairs = [(e.attrs.get("data-parameter"), squeeze(e.first("dd").text()) if e.first("dd") else "")
                     for e in article.all("div") if e.attrs.get("data-parameter")]
            if [i for i, _ in pairs] != [i for i, _ in settings]:
                problems.append(f"{name}: sets {[i for i, _ in pairs]}, the list says {[i for i, _ in settings]}")
            for (parameter, typed), (_, value) in zip(settings, pairs):
                if not same_value(typed, value):
                    problems.append(f"{name}: {parameter} shows {value!r}, the list sets {typed!r}")
            pictures = [img.attrs.get("src") for img in article.all("img")]
            if len(pictures) != 1 or pictures[0] not in self.good_pictures:
                problems.append(f"{name}: no single good picture ({pictures})")
        return require(problems, f"{len(articles)} presets match presets/factory-presets.txt, each with its picture")

    def check_licence(self):
        cmake = (SOURCE_DIR / "CMakeLists.txt").read_text(encoding="utf-8")
        version = re.search(r"^project\(KelmsfoldDelays VERSION ([0-9][0-9.]*)", cmake, re.M).group(1)
        dom = self.browser_dom()
        section = next((e for e in dom.all("section") if e.attrs.get("id") == "licence"), None)
        if section is None:
            raise Failure("no section with the id licence")
        text = squeeze(section.text())
        expected = ["GPL-3.0-or-later", "GNU General Public License", "version 3", "COPYING.txt", "COPYING",
                    "/usr/share/common-licenses/GPL-3", f"KelmsfoldDelays-{version}-source.tar.gz"]
        problems = [f"the section does not name {item!r}" for item in expected if item not in text]
        nav = dom.first("nav")
        if nav is None or not any(a.attrs.get("href") == "#licence" for a in nav.all("a")):
            problems.append("the contents do not link to it")
        return require(problems, f"the licence, where each release file keeps its text, and the source of {version}")

    def check_screenshot(self):
        with tempfile.TemporaryDirectory(prefix="guide-screenshot-") as directory:
            path = Path(directory) / "guide.png"
            self.run_chromium(f"--screenshot={path}", "--window-size={},{}".format(*SCREENSHOT_SIZE))
            if not path.is_file():
                raise Failure("chromium wrote no screenshot")
            if self.keep:
                self.keep.mkdir(parents=True, exist_ok=True)
                shutil.copyfile(path, self.keep / "guide-screenshot.png")
            data = path.read_bytes()
        try:
            width, height, bpp, raw = read_png(data)
        except PngError as error:
            raise Failure(f"the screenshot: {error}") from None
        # Every fourth pixel of every fourth row is plenty to tell a page from an empty one.
        colours = Counter()
        for number, row in enumerate(unfiltered_rows(width, height, bpp, raw)):
            if number % 4 == 0:
                colours.update(row[i : i + 3] for i in range(0, len(row), 4 * bpp))
        total = sum(colours.values())
        background = colours.most_common(1)[0][1] / total
        if len(colours) < 64 or background > 0.95:
            raise Failure(f"looks blank: {len(colours)} colours, {background:.1%} of it one colour")
        return (f"{width} x {height}, {len(colours)} colours, {1 - background:.1%} not background"
                + (f", kept in {self.keep}" if self.keep else ""))


def main():
    parser = argparse.ArgumentParser(description="Checks the user guide in headless Chromium.")
    parser.add_argument("guide_dir", type=Path, help="the folder scripts/make-guide.sh wrote")
    parser.add_argument("--chromium", help="the browser to run (default: chromium on the PATH)")
    parser.add_argument("--keep", type=Path, help="keep the screenshot in this folder, to look at")
    arguments = parser.parse_args()

    guide = Guide(arguments.guide_dir, arguments.chromium, arguments.keep)
    checks = [
        ("links", guide.check_links),
        ("pictures", guide.check_pictures),
        ("browser", guide.check_browser),
        ("modes", guide.check_modes),
        ("parameters", guide.check_parameters),
        ("presets", guide.check_presets),
        ("licence", guide.check_licence),
        ("screenshot", guide.check_screenshot),
    ]
    passed = failed = 0
    for name, check in checks:
        try:
            print(f"PASS {name}: {check()}", flush=True)
            passed += 1
        except Failure as failure:
            print(f"FAIL {name}: {failure}", flush=True)
            failed += 1
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
