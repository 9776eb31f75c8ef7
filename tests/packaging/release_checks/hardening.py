"""The Linux binaries carry Debian's hardening (cmake/Hardening.cmake), read from each binary as
lintian reads it: relocations bound at load (BIND_NOW) into a read-only segment (GNU_RELRO), the
stack protector (calls of __stack_chk_fail), fortified C library calls (__*_chk), and programs
that load anywhere (PIE). A plug-in runs in a DAW's process, where these matter most."""

import re
import subprocess

# A fortified call as the binary imports it: __memcpy_chk, __snprintf_chk, ...; not the stack
# protector's own __stack_chk_fail.
FORTIFIED = re.compile(r"^__(?!stack_chk_fail$)[a-z0-9_]+_chk$")


def readelf(option, path):
    """readelf's report, or None when it does not read the file as ELF."""
    result = subprocess.run(["readelf", "-W", option, path], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            text=True, errors="replace")
    return result.stdout if result.returncode == 0 and not result.stderr.strip() else None


def imported_functions(symbols):
    """The undefined dynamic symbols, without their version (memcpy@GLIBC_2.14 is memcpy)."""
    names = set()
    for line in symbols.splitlines():
        fields = line.split()
        # Num: Value Size Type Bind Vis Ndx Name
        if len(fields) >= 8 and fields[6] == "UND":
            names.add(fields[7].split("@")[0])
    return names


def binds_now(dynamic):
    """BIND_NOW in the dynamic section, as its own entry, in FLAGS or as NOW in FLAGS_1."""
    for line in dynamic.splitlines():
        if "(BIND_NOW)" in line or re.search(r"\(FLAGS\).*\bBIND_NOW\b", line) or \
                re.search(r"\(FLAGS_1\).*\bNOW\b", line):
            return True
    return False


def hardening_problems(path, program):
    """What the binary lacks, one line each: [] when it is hardened. `program`: an executable,
    which must be position-independent too."""
    dynamic, segments, symbols = readelf("-d", path), readelf("-l", path), readelf("--dyn-syms", path)
    if dynamic is None or segments is None or symbols is None:
        return ["not an ELF file readelf reads"]
    problems = []
    if not binds_now(dynamic):
        problems.append("no BIND_NOW: its relocations are resolved lazily and the table stays writable")
    if not re.search(r"^\s*GNU_RELRO\s", segments, re.M):
        problems.append("no GNU_RELRO segment")
    imported = imported_functions(symbols)
    if "__stack_chk_fail" not in imported:
        problems.append("no call of __stack_chk_fail: built without the stack protector")
    if not any(FORTIFIED.match(name) for name in imported):
        problems.append("no fortified call (__*_chk): built without _FORTIFY_SOURCE")
    if program:
        header = readelf("-h", path) or ""
        if not re.search(r"^\s*Type:\s+DYN\b", header, re.M):
            problems.append("not position-independent (PIE)")
    return problems


def check_hardening(report, what, binaries):
    """binaries: (name, path, is_program) for each binary of one release file."""
    for name, path, program in binaries:
        problems = hardening_problems(path, program)
        report.check(not problems, f"{what} {name} is hardened (BIND_NOW, GNU_RELRO, stack protector, fortified calls"
                     + (", PIE)" if program else ")"), f"{what} {name} is not hardened:", problems)
