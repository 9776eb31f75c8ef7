#!/usr/bin/python3
"""Reads the built Windows binaries as Windows' loader, Explorer and the file properties would,
and checks what they show of themselves: the modules' exports, the DLLs each imports (Windows'
own only: nothing else ships beside them), the loader's protections each asks for, the version
records, and the application's kind of program and icon.

Usage: check_module_identity.py MODULE.vst3 [--clap KelmsfoldDelays.clap] [--tool kelmsfold-render.exe]
                                [--application KelmsfoldDelays.exe --icon ICON.ico]

MODULE.vst3 is the DLL inside the bundle; ICON.ico the icon the build made from the product's
SVG, which the application must carry picture for picture. Exit 0 when all holds; each finding
is printed on a line of its own."""

import argparse
import struct
import sys

import pefile

EXPECTED_EXPORTS = {"GetPluginFactory", "InitDll", "ExitDll"}
EXPECTED_CLAP_EXPORTS = {"clap_entry"}

# What the loader is asked for by every binary: randomised addresses, from the whole 64-bit space,
# and no code run from data.
PROTECTIONS = {
    "IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE": "address-space layout randomisation",
    "IMAGE_DLLCHARACTERISTICS_HIGH_ENTROPY_VA": "high-entropy addresses",
    "IMAGE_DLLCHARACTERISTICS_NX_COMPAT": "no-execute data",
}

# What every Windows installation has; anything else would have to ship beside the module.
SYSTEM_DLLS = {
    "advapi32.dll", "comctl32.dll", "comdlg32.dll", "crypt32.dll", "dwmapi.dll", "gdi32.dll",
    "imm32.dll", "kernel32.dll", "msvcrt.dll", "ole32.dll", "oleaut32.dll", "rpcrt4.dll",
    "setupapi.dll", "shell32.dll", "shlwapi.dll", "user32.dll", "uuid.dll", "version.dll",
    "wininet.dll", "winmm.dll", "ws2_32.dll", "wsock32.dll", "opengl32.dll", "d2d1.dll",
    "dwrite.dll", "dxgi.dll", "d3d11.dll", "usp10.dll", "iphlpapi.dll", "netapi32.dll",
    "userenv.dll", "bcrypt.dll", "secur32.dll", "winhttp.dll", "powrprof.dll",
}
SYSTEM_DLL_PREFIXES = ("api-ms-win-",)

EXPECTED_STRINGS = {
    "CompanyName": "Quillmere Audio",
    "FileDescription": "KelmsfoldDelays",
    "FileVersion": "0.1.3",
    "ProductName": "KelmsfoldDelays",
    "ProductVersion": "0.1.3",
}
EXPECTED_TRANSLATION = "040904e4"  # English (United States), code page 1252
EXPECTED_FILE_VERSION = (0, 1, 3, 0)
# JUCE's record, which the application has and the module's copies, leaves the fixed product
# version at zero; Windows shows the ProductVersion string.
EXPECTED_PRODUCT_VERSION = (0, 0, 0, 0)

IMAGE_SUBSYSTEM_WINDOWS_GUI = 2
IMAGE_SUBSYSTEM_WINDOWS_CUI = 3


def version_of(most, least):
    return (most >> 16, most & 0xFFFF, least >> 16, least & 0xFFFF)


def string_tables(pe):
    tables = {}
    for info in getattr(pe, "FileInfo", []):
        for entry in info:
            for table in getattr(entry, "StringTable", []):
                tables[table.LangID.decode().lower()] = {
                    key.decode(): value.decode() for key, value in table.entries.items()
                }
    return tables


def foreign_imports(pe):
    """The DLLs imported, and those of them that are not Windows' own."""
    imports = sorted(entry.dll.decode().lower() for entry in getattr(pe, "DIRECTORY_ENTRY_IMPORT", []))
    return imports, [dll for dll in imports if dll not in SYSTEM_DLLS and not dll.startswith(SYSTEM_DLL_PREFIXES)]


def missing_protections(pe):
    """The loader's protections that the binary does not ask for."""
    flags = pe.OPTIONAL_HEADER.DllCharacteristics
    return [name for flag, name in PROTECTIONS.items() if not flags & pefile.DLL_CHARACTERISTICS[flag]]


def check_version_record(pe):
    """What differs from the expected version record; what to print of it."""
    fixed_info = getattr(pe, "VS_FIXEDFILEINFO", None)
    if not fixed_info:
        return ["no version record"], []
    findings = []
    fixed = fixed_info[0]
    file_version = version_of(fixed.FileVersionMS, fixed.FileVersionLS)
    found_product_version = version_of(fixed.ProductVersionMS, fixed.ProductVersionLS)
    if file_version != EXPECTED_FILE_VERSION:
        findings.append(f"fixed file version {file_version}, expected {EXPECTED_FILE_VERSION}")
    if found_product_version != EXPECTED_PRODUCT_VERSION:
        findings.append(f"fixed product version {found_product_version}, expected {EXPECTED_PRODUCT_VERSION}")

    tables = string_tables(pe)
    if list(tables) != [EXPECTED_TRANSLATION]:
        findings.append(f"string tables {list(tables)}, expected only {EXPECTED_TRANSLATION}")
    strings = tables.get(EXPECTED_TRANSLATION, {})
    for key, value in EXPECTED_STRINGS.items():
        if strings.get(key) != value:
            findings.append(f"{key} is {strings.get(key)!r}, expected {value!r}")
    shown = [f"fixed file version {file_version}, fixed product version {found_product_version}"]
    shown += [f"strings ({language}): {entries}" for language, entries in tables.items()]
    return findings, shown


def check_module(path, label, expected_exports):
    """A plug-in module: a 64-bit x86 DLL exporting its format's entry points and nothing else,
    importing Windows' own DLLs, protected as every binary is, with the project's version record."""
    pe = pefile.PE(path)
    findings = []

    if pe.FILE_HEADER.Machine != pefile.MACHINE_TYPE["IMAGE_FILE_MACHINE_AMD64"]:
        findings.append("not a 64-bit x86 module")
    if not pe.is_dll():
        findings.append("not a DLL")

    export_directory = getattr(pe, "DIRECTORY_ENTRY_EXPORT", None)
    symbols = export_directory.symbols if export_directory else []
    exports = {symbol.name.decode() for symbol in symbols if symbol.name}
    if exports != expected_exports:
        findings.append(f"exports {sorted(exports)}, expected {sorted(expected_exports)}")

    imports, foreign = foreign_imports(pe)
    if foreign:
        findings.append(f"imports DLLs that are not Windows' own: {foreign}")

    missing = missing_protections(pe)
    if missing:
        findings.append(f"does not ask for {', '.join(missing)}")

    version_findings, shown = check_version_record(pe)
    findings += version_findings

    print(f"{label}: {path}")
    print(f"  exports: {sorted(exports)}")
    print(f"  imports: {imports}")
    for line in shown:
        print(f"  {line}")
    return [f"{label}: {finding}" for finding in findings]


def ico_pictures(path):
    """The pictures of an .ico file, in its order: (width, height, bytes), 0 meaning 256."""
    with open(path, "rb") as file:
        data = file.read()
    reserved, kind, count = struct.unpack_from("<HHH", data, 0)
    if reserved != 0 or kind != 1:
        raise ValueError(f"{path} is not an icon file")
    pictures = []
    for index in range(count):
        width, height, _, _, _, _, size, offset = struct.unpack_from("<BBBBHHII", data, 6 + 16 * index)
        pictures.append((width, height, data[offset:offset + size]))
    return pictures


def resources(pe, kind):
    """The program's resources of one type: id -> the bytes of its first language."""
    found = {}
    directory = getattr(pe, "DIRECTORY_ENTRY_RESOURCE", None)
    for entry in directory.entries if directory else []:
        if entry.id != pefile.RESOURCE_TYPE[kind]:
            continue
        for name in entry.directory.entries:
            language = name.directory.entries[0]
            found[name.id] = pe.get_data(language.data.struct.OffsetToData, language.data.struct.Size)
    return found


def icon_groups(pe):
    """The program's icon groups in resource order, each as its pictures: (width, height, bytes)."""
    icons = resources(pe, "RT_ICON")
    groups = []
    for _, data in sorted(resources(pe, "RT_GROUP_ICON").items()):
        _, _, count = struct.unpack_from("<HHH", data, 0)
        pictures = []
        for index in range(count):
            width, height, _, _, _, _, _, icon_id = struct.unpack_from("<BBBBHHIH", data, 6 + 14 * index)
            pictures.append((width, height, icons.get(icon_id, b"")))
        groups.append(pictures)
    return groups


def check_program(path, label, subsystem, icon=None, version_record=False):
    """A program: 64-bit x86, not a DLL, of the kind of program expected (windowed or console),
    Windows' own DLLs imported; with icon, the .ico's pictures as both its icons; with
    version_record, the project's version record."""
    pe = pefile.PE(path)
    findings = []
    if pe.FILE_HEADER.Machine != pefile.MACHINE_TYPE["IMAGE_FILE_MACHINE_AMD64"]:
        findings.append(f"{label}: not a 64-bit x86 program")
    if pe.is_dll():
        findings.append(f"{label}: a DLL, not a program")
    kinds = {IMAGE_SUBSYSTEM_WINDOWS_GUI: "windowed", IMAGE_SUBSYSTEM_WINDOWS_CUI: "console"}
    found_subsystem = pe.OPTIONAL_HEADER.Subsystem
    if found_subsystem != subsystem:
        findings.append(f"{label}: a {kinds.get(found_subsystem, found_subsystem)} program, "
                        f"expected a {kinds[subsystem]} one")
    imports, foreign = foreign_imports(pe)
    if foreign:
        findings.append(f"{label}: imports DLLs that are not Windows' own: {foreign}")
    missing = missing_protections(pe)
    if missing:
        findings.append(f"{label}: does not ask for {', '.join(missing)}")

    print(f"{label}: {path}")
    print(f"  a {kinds.get(found_subsystem, found_subsystem)} program")
    print(f"  imports: {imports}")
    if version_record:
        version_findings, shown = check_version_record(pe)
        findings += [f"{label}: {finding}" for finding in version_findings]
        for line in shown:
            print(f"  {line}")
    if icon:
        expected = ico_pictures(icon)
        groups = icon_groups(pe)
        print(f"  icons: {[[(width or 256, len(data)) for width, _, data in group] for group in groups]}")
        # Two: JUCE's windows take their large icon from the first and their small one from the
        # second (cmake/windows/AppIcon.rc.in).
        if len(groups) != 2:
            findings.append(f"{label}: {len(groups)} icons, expected 2")
        for number, group in enumerate(groups, 1):
            if group != expected:
                findings.append(f"{label}: its icon {number} is not {icon} picture for picture "
                                f"({len(group)} pictures, the file has {len(expected)})")
    return findings


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("module", help="the DLL inside the VST3 bundle")
    parser.add_argument("--clap", help="the CLAP module, KelmsfoldDelays.clap")
    parser.add_argument("--tool", help="kelmsfold-render.exe")
    parser.add_argument("--application", help="KelmsfoldDelays.exe")
    parser.add_argument("--icon", help="the .ico the application must carry")
    args = parser.parse_args()
    if args.application and not args.icon:
        parser.error("--application needs --icon")

    findings = check_module(args.module, "module", EXPECTED_EXPORTS)
    if args.clap:
        findings += check_module(args.clap, "CLAP module", EXPECTED_CLAP_EXPORTS)
    if args.tool:
        findings += check_program(args.tool, "tool", IMAGE_SUBSYSTEM_WINDOWS_CUI)
    if args.application:
        findings += check_program(args.application, "application", IMAGE_SUBSYSTEM_WINDOWS_GUI, icon=args.icon,
                                  version_record=True)
    for finding in findings:
        print(f"FAIL: {finding}")
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main())
