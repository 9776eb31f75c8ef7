#!/usr/bin/python3
"""Checks a Debian copyright file as the machine-readable format (copyright-format 1.0) reads it.

Usage: check_copyright.py [--files-star LICENSE] COPYRIGHT
       check_copyright.py --self-test COPYRIGHT

The file must parse as paragraphs of fields (a blank line between paragraphs, continuation lines
starting with a space or a tab); the first is the header, with the format's URI in Format; every
other paragraph is a Files paragraph (Files, Copyright and License) or a stand-alone License
paragraph with the licence's text. Every licence a Files paragraph names without its text has
exactly one stand-alone paragraph, and every stand-alone paragraph is used. Exactly one Files
paragraph is "Files: *", and with --files-star its licence is the one given; a GPL licence's
paragraph points to its text in /usr/share/common-licenses.

--self-test checks the checker: the file given must pass, and copies of it doctored in one way
each (a table below) must fail. Prints what is wrong, one line each; exit 1 when anything is.
"""

import argparse
import re
import sys

FORMAT = "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"
FIELD = re.compile(r"^([!-9;-~][!-9;-~]*):(.*)$")


def parse(text):
    """The paragraphs, each a dict of field name (lower case) -> (first line, continuation lines),
    and the problems met."""
    paragraphs, problems, current, last = [], [], None, None
    for number, line in enumerate(text.split("\n"), 1):
        if not line.strip():
            if current is not None:
                paragraphs.append(current)
            current, last = None, None
            continue
        if current is None:
            current = {}
        if line[0] in " \t":
            if last is None:
                problems.append(f"line {number}: a continuation line without a field")
            else:
                current[last][1].append(line[1:])
            continue
        match = FIELD.match(line)
        if not match:
            problems.append(f"line {number}: not a field: {line!r}")
            continue
        name = match.group(1).lower()
        if name in current:
            problems.append(f"line {number}: {match.group(1)} twice in one paragraph")
        current[name] = (match.group(2).strip(), [])
        last = name
    if current is not None:
        paragraphs.append(current)
    return paragraphs, problems


def licence_names(first_line):
    """The licence short names of a License field's first line ("A or B", "A and B")."""
    return [name for name in re.split(r"\s+(?:or|and)\s+", first_line.strip()) if name]


def check(text, files_star=None):
    paragraphs, problems = parse(text)
    if not paragraphs:
        return problems + ["no paragraphs"]
    header, rest = paragraphs[0], paragraphs[1:]
    if header.get("format", ("",))[0] != FORMAT:
        problems.append(f"the header's Format is {header.get('format', ('none',))[0]!r}, not {FORMAT}")
    used, stand_alone, stars = {}, {}, []
    for index, paragraph in enumerate(rest, 2):
        if "license" not in paragraph or not licence_names(paragraph["license"][0]):
            problems.append(f"paragraph {index} has no License with a short name")
            continue
        names = licence_names(paragraph["license"][0])
        has_text = any(line.strip() for line in paragraph["license"][1])
        if "files" in paragraph:
            patterns = (paragraph["files"][0] + " " + " ".join(paragraph["files"][1])).split()
            if not patterns:
                problems.append(f"paragraph {index}: Files names no files")
            if "copyright" not in paragraph:
                problems.append(f"paragraph {index} ({' '.join(patterns)}) has no Copyright")
            if patterns == ["*"]:
                stars.append(paragraph["license"][0])
            if not has_text:
                for name in names:
                    used[name] = index
        elif len(names) != 1 or not has_text:
            problems.append(f"paragraph {index} is neither a Files paragraph nor a stand-alone License with its text")
        elif names[0] in stand_alone:
            problems.append(f"License {names[0]} has two stand-alone paragraphs")
        else:
            stand_alone[names[0]] = paragraph
    for name, index in used.items():
        if name not in stand_alone:
            problems.append(f"paragraph {index} names {name}, which has no stand-alone License paragraph")
    for name in stand_alone:
        if name not in used:
            problems.append(f"the License {name} paragraph is used by no Files paragraph")
    if len(stars) != 1:
        problems.append(f"{len(stars)} paragraphs with Files: *, not one")
    elif files_star is not None and stars[0] != files_star:
        problems.append(f"Files: * is under {stars[0]!r}, not {files_star}")
    for name, paragraph in stand_alone.items():
        match = re.match(r"^(L?GPL)-(\d(?:\.\d)?)\+?$", name)
        if match:
            pointer = f"/usr/share/common-licenses/{match.group(1)}-{match.group(2)}"
            text_of = " ".join(paragraph["license"][1] + [line for field in ("comment",)
                                                           for line in paragraph.get(field, ("", []))[1]])
            if pointer not in text_of:
                problems.append(f"the License {name} paragraph does not point to {pointer}")
    return problems


# The self-test: each entry doctors the good file one way that check() must catch.
def _drop_standalone(text, name):
    return re.sub(r"\n\nLicense: " + re.escape(name) + r"\n(?:[ \t].*\n?|Comment:.*\n?)*", "\n", text, count=1)


DOCTORED = [
    ("Files: * under another licence", lambda text: re.sub(r"(Files: \*\n(?:.*\n)*?License: )\S+", r"\1Proprietary\n All rights reserved.", text, count=1)),
    ("no Format in the header", lambda text: re.sub(r"^Format: .*\n", "", text, count=1)),
    ("a line that is no field", lambda text: text.replace("\nFiles: *\n", "\nFiles: *\nAll rights reserved\n", 1)),
    ("the GPL-3+ text left out", lambda text: _drop_standalone(text, "GPL-3+")),
    ("the pointer to common-licenses left out",
     lambda text: text.replace('"/usr/share/common-licenses/GPL-3"', "elsewhere", 1)),
    ("no Files: * paragraph", lambda text: text.replace("\nFiles: *\n", "\nFiles: src/*\n", 1)),
    ("a Files paragraph without Copyright",
     lambda text: re.sub(r"(\nFiles: \*\n)Copyright: .*\n", r"\1", text, count=1)),
]


def self_test(text, files_star):
    problems = [f"the file itself: {problem}" for problem in check(text, files_star)]
    for label, doctor in DOCTORED:
        doctored = doctor(text)
        if doctored == text:
            problems.append(f"{label}: the doctoring changed nothing")
        elif not check(doctored, files_star):
            problems.append(f"{label}: not caught")
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("copyright")
    parser.add_argument("--files-star", default="GPL-3+", help="the licence Files: * must name (default GPL-3+)")
    parser.add_argument("--self-test", action="store_true", help="check the checker on doctored copies")
    arguments = parser.parse_args()
    with open(arguments.copyright, encoding="utf-8") as file:
        text = file.read()
    problems = self_test(text, arguments.files_star) if arguments.self_test else check(text, arguments.files_star)
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
