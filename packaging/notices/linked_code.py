"""What a release build puts into each binary it ships, read from the build itself: the link
command of each binary (`ninja -t commands`), run through the compiler driver with -### so that
the libraries and start files the driver adds are seen too; each file on it resolved as the
linker finds it (-L folders, -Bstatic/-Bdynamic, linker scripts such as libc.so); and, for the
objects the build made itself, the files their compilation read (`ninja -t deps`), which name the
JUCE modules and the third-party code bundled in them that were compiled in.

A file the linker takes from outside the build belongs either to a Debian package (dpkg -S), or
to the static libraries scripts/windows-deps.sh builds from Debian's source packages, which it
records in its prefix's SOURCES.txt. Static archives and objects are copied into the binary; a
shared library is only named in it and stays the system's.

Headers of a linked library, of the C library and of the C++ library describe code that is
accounted for by linking it; of the code compiled from outside the project, JUCE's modules (with
what they bundle) are counted here, and the files of the source trees COMPILED_TREES names, each
by its Debian package and by its path in that package's copyright file."""

import os
import re
import shlex
import subprocess
from dataclasses import dataclass, field

JUCE_MARKER = "juce_core/juce_core.h"

# Source trees a Debian package installs for other projects to compile in, besides JUCE: the
# folder they are installed in, and the path of that folder in the package's copyright file
# (its Files patterns name the source package's own layout). The build compiles in the CLAP
# headers dpf-source carries (/usr/share/dpf/distrho/src/clap), the Linux and the Windows
# CLAP plug-in alike; whatever else of that tree a build reads is found the same way.
COMPILED_TREES = {
    "/usr/share/dpf": "dpf",
}


@dataclass(frozen=True)
class SourcePackage:
    name: str
    version: str


@dataclass
class LinkedCode:
    """Everything one binary holds or names."""
    static: dict = field(default_factory=dict)  # SourcePackage -> set of files linked in
    shared: dict = field(default_factory=dict)  # binary package -> set of shared libraries linked
    juce_files: set = field(default_factory=set)  # "modules/..." paths of JUCE compiled in
    juce_package: SourcePackage = None
    juce_copyright: str = None
    copyrights: dict = field(default_factory=dict)  # SourcePackage -> its copyright file
    # SourcePackage -> the paths, as its copyright file names them, of the COMPILED_TREES files compiled in
    compiled: dict = field(default_factory=dict)


class Unresolved(Exception):
    """A file on a link line whose origin is not known: no notice could be made for it."""


def run(command, cwd=None):
    result = subprocess.run(command, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                            errors="replace")
    return result


def link_command(build_dir, output):
    """The command ninja links `output` with (the compiler driver's part of it)."""
    result = run(["ninja", "-C", build_dir, "-t", "commands", "-s", output])
    if result.returncode != 0 or not result.stdout.strip():
        raise Unresolved(f"ninja knows no command for {output} in {build_dir}: {result.stderr.strip()}")
    for segment in result.stdout.strip().splitlines()[-1].split(" && "):
        words = shlex.split(segment)
        if "-o" in words and words[words.index("-o") + 1] == output:
            return segment
    raise Unresolved(f"no link command for {output} in {build_dir}")


def linker_arguments(build_dir, command):
    """The linker's arguments as the driver would pass them (-### prints them and links nothing)."""
    result = run(["sh", "-c", command + " -###"], cwd=build_dir)
    for line in result.stderr.splitlines():
        words = shlex.split(line) if line.startswith(" ") else []
        if words and os.path.basename(words[0]) in ("collect2", "ld", "collect2.exe"):
            return words[1:]
    raise Unresolved(f"the compiler driver shows no linker command for: {command[:200]}")


# Linker options followed by an argument of their own.
OPTIONS_WITH_ARGUMENT = {"-o", "-plugin", "-m", "-dynamic-linker", "-z", "-T", "-e", "--entry", "-soname", "-h",
                         "--major-image-version", "--minor-image-version", "--subsystem", "--out-implib"}


def linked_files(build_dir, arguments, windows):
    """The files the linker reads, in order: (path, statically) pairs."""
    folders = [argument[2:] for argument in arguments if argument.startswith("-L")]
    files, static, skip = [], False, False
    for argument in arguments:
        if skip:
            skip = False
        elif argument in OPTIONS_WITH_ARGUMENT:
            skip = True
        elif argument in ("-Bstatic", "-static", "-dn", "-non_shared"):
            static = True
        elif argument in ("-Bdynamic", "-dy", "-call_shared"):
            static = False
        elif argument.startswith("-l"):
            files.append(find_library(argument[2:], folders, static, windows))
        elif not argument.startswith("-"):
            path = argument if os.path.isabs(argument) else os.path.join(build_dir, argument)
            if os.path.isfile(path):
                files.append(os.path.normpath(path))
    resolved = []
    for path in files:
        resolved.extend(expand_script(path, folders, windows))
    return resolved


def find_library(name, folders, static, windows):
    if name.startswith(":"):
        candidates = [name[1:]]
    elif static:
        candidates = [f"lib{name}.a"]
    elif windows:
        candidates = [f"lib{name}.dll.a", f"{name}.dll.a", f"lib{name}.a"]
    else:
        candidates = [f"lib{name}.so", f"lib{name}.a"]
    for folder in folders:
        for candidate in candidates:
            path = os.path.join(folder, candidate)
            if os.path.isfile(path):
                return os.path.normpath(path)
    raise Unresolved(f"-l{name} is found in none of {' '.join(folders)}")


def expand_script(path, folders, windows):
    """A linker script (as libc.so and libgcc_s.so are) stands for the files it names: absolute
    paths, names found in the library folders, and -l libraries."""
    with open(path, "rb") as file:
        start = file.read(8)
    if start.startswith((b"\x7fELF", b"!<arch>", b"MZ")) or path.endswith((".o", ".obj")):
        return [path]
    with open(path, encoding="utf-8", errors="replace") as file:
        text = re.sub(r"/\*.*?\*/", " ", file.read(), flags=re.S)
    named = " ".join(re.findall(r"\b(?:GROUP|INPUT)\s*\((.*)\)", text))
    files = []
    for item in re.findall(r"[^\s()]+", named.replace("AS_NEEDED", " ")):
        if item.startswith("-l"):
            found = find_library(item[2:], folders, False, windows)
        elif os.path.isabs(item):
            found = item
        else:
            found = next((os.path.join(folder, item) for folder in [os.path.dirname(path)] + folders
                          if os.path.isfile(os.path.join(folder, item))), None)
        if found is None or not os.path.isfile(found):
            raise Unresolved(f"the linker script {path} names {item}, which is not found")
        files.extend(expand_script(os.path.normpath(found), folders, windows))
    return files


def is_static(path):
    return path.endswith((".a", ".o", ".obj", ".lib")) and not path.endswith(".dll.a")


def archive_objects(build_dir, archive):
    """The objects of a static library the build made (ninja -t query lists the edge's inputs)."""
    relative = os.path.relpath(archive, build_dir)
    result = run(["ninja", "-C", build_dir, "-t", "query", relative])
    objects, reading = [], False
    for line in result.stdout.splitlines():
        stripped = line.strip()
        if line.startswith("  input:"):
            reading = True
        elif line.startswith("  outputs:"):
            reading = False
        elif reading and stripped.startswith(("|", "||")):
            reading = False
        elif reading and stripped.endswith((".o", ".obj")):
            objects.append(os.path.join(build_dir, stripped))
    return objects


def compiled_files(build_dir, objects):
    """Every file the compilation of these objects read (ninja's record of their dependencies)."""
    files = set()
    relative = [os.path.relpath(path, build_dir) for path in objects]
    for start in range(0, len(relative), 200):
        result = run(["ninja", "-C", build_dir, "-t", "deps", *relative[start:start + 200]])
        files.update(os.path.normpath(line.strip()) for line in result.stdout.splitlines()
                     if line.startswith("    "))
    return files


def packages_of(paths):
    """Each path's Debian binary package (dpkg -S), for the paths dpkg knows."""
    owners = {}
    paths = sorted(set(paths))
    for start in range(0, len(paths), 200):
        batch = paths[start:start + 200]
        queries = sorted(set(batch) | {alias for path in batch for alias in aliases(path)})
        output = run(["dpkg", "-S", *queries]).stdout
        for line in output.splitlines():
            if line.startswith("diversion") or ": " not in line:
                continue
            package, path = line.split(": ", 1)
            owners.setdefault(path, package.split(",")[0].strip())
        for path in batch:
            found = [owners[alias] for alias in aliases(path) if alias in owners]
            if path not in owners and found:
                owners[path] = found[0]
    return owners


def aliases(path):
    """The names dpkg may list a file under: with /usr merged, /lib/... is /usr/lib/..."""
    names = []
    for name in (path, os.path.realpath(path)):
        names.append(name)
        if name.startswith("/usr/lib/"):
            names.append(name[len("/usr"):])
        elif name.startswith("/lib/"):
            names.append("/usr" + name)
    return names


def source_of(binary_package):
    """The source package a binary package (with its architecture, as dpkg -S names it) is built from."""
    result = run(["dpkg-query", "-W", "-f", "${source:Package} ${source:Version}", binary_package])
    name, version = result.stdout.split()
    return SourcePackage(name, version)


# A cross toolchain's packages (libc6-arm64-cross, libgcc-12-dev-arm64-cross, ...) hold the target
# architecture's C and C++ libraries for linking: `Architecture: all`, built from a packaging
# source (cross-toolchain-base, gcc-12-cross) that records the real sources in Built-Using.
CROSS_PACKAGE = re.compile(r"^(.+)-([a-z0-9]+)-cross$")
CROSS_LIBRARY_FOLDER = re.compile(r"^/usr/([a-z0-9_]+-linux-gnu[a-z0-9_]*)/lib(?:64)?/")


def multiarch_twin(path):
    """The target architecture's own copy of a file of a cross toolchain's library folder
    (/usr/aarch64-linux-gnu/lib/libc.so.6: /usr/lib/aarch64-linux-gnu/libc.so.6), or None."""
    real = os.path.normpath(path)
    match = CROSS_LIBRARY_FOLDER.match(real)
    if not match:
        return None
    name = os.path.relpath(real, match.group(0))
    for folder in (f"/usr/lib/{match.group(1)}", f"/lib/{match.group(1)}"):
        if os.path.isfile(os.path.join(folder, name)):
            return os.path.join(folder, name)
    return None


def built_using(binary_package):
    """A package's Built-Using field: source name -> version."""
    result = run(["dpkg-query", "-W", "-f", "${Built-Using}", binary_package])
    return dict(re.findall(r"([a-z0-9][a-z0-9+.-]*) \(= ([^)]+)\)", result.stdout))


def cross_static_source(binary_package, path):
    """The source a cross toolchain's static file is built from: of the sources its package's
    Built-Using names, the only one, or the one the target architecture's own copy of the file
    comes from (glibc, not the binutils and Linux headers it is built with)."""
    sources = built_using(binary_package)
    if len(sources) == 1:
        name, version = next(iter(sources.items()))
        return SourcePackage(name, version)
    twin = multiarch_twin(path)
    owner = packages_of([twin]).get(twin) if twin else None
    name = source_of(owner).name if owner else None
    if name in sources:
        return SourcePackage(name, sources[name])
    raise Unresolved(f"{path} is {binary_package}'s, which is built from {', '.join(sources) or 'nothing it names'}: "
                     "which of them is linked in is not known")


def cross_shared_package(binary_package, path):
    """The package the target system has a cross toolchain's shared library in (libc6 for
    libc6-arm64-cross): that of the target architecture's own copy, else the name without the
    -<arch>-cross."""
    twin = multiarch_twin(path)
    owner = packages_of([twin]).get(twin) if twin else None
    return owner.split(":")[0] if owner else CROSS_PACKAGE.match(binary_package).group(1)


def recorded_sources(prefix):
    """scripts/windows-deps.sh's record: archive in its prefix -> the .dsc it was built from."""
    record = {}
    path = os.path.join(prefix, "SOURCES.txt")
    if os.path.isfile(path):
        with open(path, encoding="utf-8") as file:
            for line in file:
                words = line.split()
                if len(words) == 2 and not line.startswith("#"):
                    record[os.path.realpath(os.path.join(prefix, words[0]))] = words[1]
    return record


def dsc_package(dsc_path):
    fields = {}
    with open(dsc_path, encoding="utf-8", errors="replace") as file:
        for line in file:
            match = re.match(r"^(Source|Version): *(\S+)", line)
            if match:
                fields[match.group(1)] = match.group(2)
    return SourcePackage(fields["Source"], fields["Version"])


def upstream_folder(dsc_path):
    """The folder dpkg-source -x unpacks the .dsc into."""
    package = dsc_package(dsc_path)
    upstream = package.version.split(":", 1)[-1].rsplit("-", 1)[0] if "-" in package.version \
        else package.version.split(":", 1)[-1]
    return os.path.join(os.path.dirname(dsc_path), f"{package.name}-{upstream}")


class Origins:
    """Where the files a link reads come from, and their copyright files."""

    def __init__(self, build_dir, source_dir, deps_prefix=None):
        self.build_dir = os.path.realpath(build_dir)
        self.source_dir = os.path.realpath(source_dir)
        deps_prefix = os.path.realpath(deps_prefix) if deps_prefix else None
        self.record = recorded_sources(deps_prefix) if deps_prefix else {}
        self.deps_src = os.path.join(os.path.dirname(deps_prefix), "src") if deps_prefix else None
        self.copyrights = {}

    def own(self, path):
        real = os.path.realpath(path)
        return real.startswith(self.build_dir + os.sep) and real not in self.record

    def classify(self, files):
        """Static files by source package, shared ones by binary package; copyright files noted."""
        outside = [path for path in files if not self.own(path) and os.path.realpath(path) not in self.record]
        # A shared library by its run-time package: the file the -dev package's link points to.
        owners = packages_of(outside + [os.path.realpath(path) for path in outside if not is_static(path)])
        static, shared = {}, {}
        for path in files:
            if self.own(path):
                continue
            if os.path.realpath(path) in self.record:
                path = os.path.realpath(path)
                dsc = os.path.join(self.deps_src, self.record[path])
                if not os.path.isfile(dsc):
                    raise Unresolved(f"{path} was built from {dsc}, which is not there (scripts/windows-deps.sh)")
                package = dsc_package(dsc)
                self.copyrights[package] = os.path.join(upstream_folder(dsc), "debian", "copyright")
                static.setdefault(package, set()).add(path)
                continue
            binary = owners.get(path if is_static(path) else os.path.realpath(path), owners.get(path))
            if binary is None:
                raise Unresolved(f"{path} belongs to no Debian package and to no library scripts/windows-deps.sh "
                                 "records: nothing tells its licence")
            cross = CROSS_PACKAGE.match(binary.split(":")[0])
            if is_static(path):
                package = cross_static_source(binary, path) if cross else source_of(binary)
                self.copyrights.setdefault(package, f"/usr/share/doc/{binary.split(':')[0]}/copyright")
                static.setdefault(package, set()).add(path)
            elif cross:
                shared.setdefault(cross_shared_package(binary, os.path.realpath(path)), set()).add(path)
            else:
                shared.setdefault(binary.split(":")[0], set()).add(path)
        return static, shared


def juce_files(files):
    """The JUCE module files among those compiled: (modules folder, "modules/..." paths)."""
    roots = {}
    for path in files:
        index = path.find("/modules/juce_")
        if index >= 0:
            root = path[:index + len("/modules")]
            if root not in roots:
                roots[root] = os.path.isfile(os.path.join(root, JUCE_MARKER))
    roots = [root for root, is_juce in roots.items() if is_juce]
    found = {"modules/" + os.path.relpath(path, root) for root in roots for path in files
             if path.startswith(root + "/")}
    return roots, found


def compiled_tree_files(files):
    """The COMPILED_TREES files among those compiled, by source package: ({package: {paths as its
    copyright file names them}}, {package: its copyright file})."""
    mapped = {}
    for path in files:
        for folder, named in COMPILED_TREES.items():
            if path.startswith(folder + "/"):
                mapped[path] = named + path[len(folder):]
    if not mapped:
        return {}, {}
    owners = packages_of(list(mapped))
    compiled, copyrights = {}, {}
    for path, named in sorted(mapped.items()):
        binary = owners.get(path)
        if binary is None:
            raise Unresolved(f"{path} is compiled in but belongs to no Debian package: nothing tells its licence")
        package = source_of(binary)
        compiled.setdefault(package, set()).add(named)
        copyrights.setdefault(package, f"/usr/share/doc/{binary.split(':')[0]}/copyright")
    return compiled, copyrights


def linked_code(build_dir, source_dir, output, windows, deps_prefix=None):
    """What the binary `output` (relative to build_dir) holds and names."""
    origins = Origins(build_dir, source_dir, deps_prefix)
    arguments = linker_arguments(build_dir, link_command(build_dir, output))
    files = linked_files(build_dir, arguments, windows)
    static, shared = origins.classify(files)
    code = LinkedCode(static=static, shared=shared)

    objects = []
    for path in files:
        if origins.own(path):
            objects.extend(archive_objects(build_dir, path) if path.endswith(".a") else [path])
    compiled = compiled_files(build_dir, objects)
    roots, code.juce_files = juce_files(compiled)
    code.compiled, tree_copyrights = compiled_tree_files(compiled)
    if len(roots) > 1:
        raise Unresolved(f"JUCE modules from more than one folder are compiled in: {' '.join(roots)}")
    if roots:
        owner = packages_of([os.path.join(roots[0], JUCE_MARKER)]).get(os.path.join(roots[0], JUCE_MARKER))
        if owner is None:
            raise Unresolved(f"the JUCE modules in {roots[0]} belong to no Debian package: no copyright file to "
                             "take their notice from (build the release with Debian's juce-modules-source)")
        code.juce_package = source_of(owner)
        code.juce_copyright = f"/usr/share/doc/{owner.split(':')[0]}/copyright"
    code.copyrights = {**origins.copyrights, **tree_copyrights}
    return code
