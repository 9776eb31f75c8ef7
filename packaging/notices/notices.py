#!/usr/bin/python3
"""Writes the third-party notices of a release file: every library the build links or compiles
into the binaries it ships (packaging/notices/linked_code.py finds them), each with its version,
the binaries that hold it, and its copyright lines and licence from its Debian source package's
copyright file; for JUCE and for the source trees compiled in (linked_code.COMPILED_TREES) only
the stanzas of the copyright file that cover files compiled in;
the full texts of the licences those files point to in /usr/share/common-licenses; and the shared
libraries the binaries are linked with, which stay the system's and are only named.

Usage: notices.py --build DIR [--deps-prefix DIR] [--windows] --title TEXT --source-archive NAME
                  [--system-note TEXT] NAME=OUTPUT...
       notices.py --sources ... NAME=OUTPUT...   the source packages statically linked, one a line:
                                                 "<name> <version> source|- <binaries>", "-" for
                                                 those NO_SOURCE_OFFER names

NAME is the binary's name in the release file, OUTPUT its path in the build as ninja knows it.
The notices go to standard output. The index lines ("Library: <source package> <version>",
"System library: <package>", each followed by "  In: <binaries>", and for JUCE and the compiled
trees "  Includes: <files pattern> (<licence>)") are what tests/packaging/release_checks/notices.py
reads back."""

import argparse
import fnmatch
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from linked_code import Unresolved, linked_code  # noqa: E402

COMMON_LICENCES = "/usr/share/common-licenses"
# Paragraphs a source package's copyright file lacks, in copyright-supplements/<source package>:
# read after the file's own, so that they cover what they name (the last matching paragraph does).
SUPPLEMENTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "copyright-supplements")
# What a licence asks the documentation to say, beyond its copyright file.
ACKNOWLEDGEMENTS = {
    "libjpeg-turbo": "This software is based in part on the work of the Independent JPEG Group.",
}
RULE = "=" * 78
# Libraries whose statically linked parts carry an exception that asks for no source offer: the
# archive of third-party source leaves them out, and its README says why.
NO_SOURCE_OFFER = {
    "gcc-12": "the start files and the runtime library (libgcc) of GCC, under the GCC Runtime Library "
              "Exception, which asks for no source offer",
    "gcc-mingw-w64": "the start files and the runtime libraries (libgcc, libstdc++) of the MinGW-w64 cross "
                     "compiler, under the GCC Runtime Library Exception, which asks for no source offer; the "
                     "cross compiler is built from GCC's source, Debian's gcc-12 source package (about 89 MB)",
    "glibc": "the start files and libc_nonshared.a of the GNU C library, whose licence lets them be linked "
             "into any program without restriction (the LGPL-2.1 with its special exception for these files)",
}


def paragraphs(text):
    """A machine-readable copyright file's paragraphs: (fields dict name -> value, raw text)."""
    found = []
    for raw in re.split(r"\n[ \t]*\n", text.strip("\n")):
        fields, last = {}, None
        for line in raw.split("\n"):
            if line[:1] in (" ", "\t") and last:
                fields[last] += "\n" + line
            elif ":" in line:
                last, value = line.split(":", 1)
                last = last.lower()
                fields[last] = value.strip()
        found.append((fields, raw))
    return found


def used_stanzas(copyright_text, files):
    """The Files paragraphs that cover the files (the last matching paragraph covers a file, as
    the format says), in the file's order, with the stand-alone licence paragraphs they name."""
    parts = paragraphs(copyright_text)
    stanzas = [(index, fields["files"].split()) for index, (fields, _) in enumerate(parts) if "files" in fields]
    used = set()
    for path in files:
        matching = [index for index, patterns in stanzas if any(fnmatch.fnmatchcase(path, p) for p in patterns)]
        if matching:
            used.add(matching[-1])
    licences = {re.split(r"\s", parts[index][0].get("license", ""), 1)[0] for index in used}
    standalone = [index for index, (fields, _) in enumerate(parts)
                  if "files" not in fields and "license" in fields and fields["license"].split("\n")[0] in licences]
    return [parts[index] for index in sorted(used)], [parts[index] for index in standalone]


def includes_line(fields):
    patterns = fields["files"].split()
    licence = fields.get("license", "").split("\n")[0]
    return f"{patterns[0]}{' ...' if len(patterns) > 1 else ''} ({licence})"


def derive(arguments):
    """Per source package: the binaries holding it; per system package: the binaries linking it;
    per package compiled in by its files (JUCE, the compiled trees): those files, as its
    copyright file names them; the copyright files."""
    static, shared, compiled, copyrights = {}, {}, {}, {}
    for name, output in arguments.binaries:
        code = linked_code(arguments.build, ".", output, arguments.windows, arguments.deps_prefix)
        for package in code.static:
            static.setdefault(package, set()).add(name)
        for package in code.shared:
            shared.setdefault(package, set()).add(name)
        copyrights.update(code.copyrights)
        files_of = dict(code.compiled)
        if code.juce_package:
            copyrights[code.juce_package] = code.juce_copyright
            files_of[code.juce_package] = code.juce_files
        for package, paths in files_of.items():
            static.setdefault(package, set()).add(name)
            compiled.setdefault(package, set()).update(paths)
    return static, shared, compiled, copyrights


def read(path):
    with open(path, encoding="utf-8", errors="replace") as file:
        return file.read()


def copyright_text(package, path):
    """The package's copyright file, with the paragraphs SUPPLEMENTS adds for it."""
    text = read(path)
    supplement = os.path.join(SUPPLEMENTS, package.name)
    if os.path.isfile(supplement):
        text = text.rstrip("\n") + "\n\n" + read(supplement)
    return text


def compiled_stanzas(package, copyright_path, files):
    """The Files paragraphs of the package's copyright that cover the files compiled in, and the
    licence paragraphs they name."""
    return used_stanzas(copyright_text(package, copyright_path), files)


def referenced_licences(texts):
    """The licence texts in /usr/share/common-licenses the copyright texts point to: real path -> names."""
    found = {}
    for text in texts:
        for name in re.findall(re.escape(COMMON_LICENCES) + r"/([A-Za-z0-9+.-]*[A-Za-z0-9+])", text):
            path = os.path.join(COMMON_LICENCES, name)
            if os.path.isfile(path):
                found.setdefault(os.path.realpath(path), set()).add(name)
    return found


def order(packages):
    """JUCE first, then by name."""
    return sorted(packages, key=lambda package: (package.name != "juce", package.name))


def write(arguments, out):
    static, shared, compiled, copyrights = derive(arguments)
    sections, texts = [], []
    for package in order(static):
        text = copyright_text(package, copyrights[package])
        if package in compiled:
            stanzas, licences = used_stanzas(text, compiled[package])
            text = "\n\n".join(raw for _, raw in stanzas + licences) + "\n"
        texts.append(text)
        sections.append((package, text))

    print(arguments.title, file=out)
    print("=" * len(arguments.title), file=out)
    print(f"""
The binaries of this release contain the code of the libraries below: compiled in, or linked
statically. For each, its version (that of the Debian source package it is built from), the
binaries that hold it, and then its copyright lines and licence as that package's copyright file
gives them; for code compiled in from a package's source tree (JUCE's modules, the CLAP
headers), only the parts of that file that cover the files compiled in. The full texts of the
licences these point to follow at the end.

The source code of these libraries, as Debian publishes it, is in
{arguments.source_archive}, beside the other files of the release; its
README says which binary uses which, and how they are built (the start files and the runtime
libraries of GCC and the C library excepted: see that README).
""", file=out)
    for package, _ in sections:
        if package.name in ACKNOWLEDGEMENTS:
            print(ACKNOWLEDGEMENTS[package.name], file=out)
    print("\nLibraries\n---------", file=out)
    for package, _ in sections:
        print(f"Library: {package.name} {package.version}", file=out)
        print(f"  In: {', '.join(sorted(static[package]))}", file=out)
        if package in compiled:
            stanzas, _ = compiled_stanzas(package, copyrights[package], compiled[package])
            for fields, _ in stanzas:
                print(f"  Includes: {includes_line(fields)}", file=out)
    if shared:
        print(f"""
Linked at run time, not included: the binaries use these libraries of the system they run on,
each from its own Debian package with its own copyright file in /usr/share/doc/<package>/.
{arguments.system_note}""".rstrip(), file=out)
        for package in sorted(shared):
            print(f"System library: {package}", file=out)
            print(f"  In: {', '.join(sorted(shared[package]))}", file=out)

    for package, text in sections:
        print(f"\n\n{RULE}\n{package.name} {package.version}\n{RULE}\n", file=out)
        if package.name in ACKNOWLEDGEMENTS:
            print(ACKNOWLEDGEMENTS[package.name] + "\n", file=out)
        out.write(text if text.endswith("\n") else text + "\n")

    for path, names in sorted(referenced_licences(texts).items(), key=lambda item: sorted(item[1])[0]):
        print(f"\n\n{RULE}\nLicence text: {', '.join(sorted(names))} ({path})\n{RULE}\n", file=out)
        out.write(read(path))


def binary_argument(text):
    name, separator, output = text.partition("=")
    if not separator or not name or not output:
        raise argparse.ArgumentTypeError(f"'{text}' is not NAME=OUTPUT")
    return name, output


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True)
    parser.add_argument("--deps-prefix")
    parser.add_argument("--windows", action="store_true")
    parser.add_argument("--title", default="Third-party code")
    parser.add_argument("--source-archive", default="")
    parser.add_argument("--system-note", default="")
    parser.add_argument("--sources", action="store_true")
    parser.add_argument("binaries", nargs="+", type=binary_argument)
    arguments = parser.parse_args()
    try:
        if arguments.sources:
            static, _, _, _ = derive(arguments)
            for package in order(static):
                offer = "-" if package.name in NO_SOURCE_OFFER else "source"
                print(f"{package.name} {package.version} {offer} {','.join(sorted(static[package]))}")
        else:
            write(arguments, sys.stdout)
    except (Unresolved, OSError) as error:
        print(f"notices: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
