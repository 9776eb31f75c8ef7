#!/usr/bin/python3
"""Reads the built Windows module as a host's loader and Windows' file properties would, and
checks what it shows of itself: its exports, the DLLs it imports and its version record.
Usage: check_module_identity.py MODULE.vst3 (the DLL inside the bundle). Exit 0 when all holds;
each finding is printed on a line of its own."""

import sys

import pefile

EXPECTED_EXPORTS = {"GetPluginFactory", "InitDll", "ExitDll"}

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
EXPECTED_PRODUCT_VERSION = (0, 0, 0, 0)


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


def check(path):
    pe = pefile.PE(path)
    findings = []

    if pe.FILE_HEADER.Machine != pefile.MACHINE_TYPE["IMAGE_FILE_MACHINE_AMD64"]:
        findings.append("not a 64-bit x86 module")
    if not pe.is_dll():
        findings.append("not a DLL")

    export_directory = getattr(pe, "DIRECTORY_ENTRY_EXPORT", None)
    symbols = export_directory.symbols if export_directory else []
    exports = {symbol.name.decode() for symbol in symbols if symbol.name}
    if exports != EXPECTED_EXPORTS:
        findings.append(f"exports {sorted(exports)}, expected {sorted(EXPECTED_EXPORTS)}")

    imports = sorted(entry.dll.decode().lower() for entry in getattr(pe, "DIRECTORY_ENTRY_IMPORT", []))
    foreign = [dll for dll in imports if dll not in SYSTEM_DLLS and not dll.startswith(SYSTEM_DLL_PREFIXES)]
    if foreign:
        findings.append(f"imports DLLs that are not Windows' own: {foreign}")

    fixed_info = getattr(pe, "VS_FIXEDFILEINFO", None)
    if not fixed_info:
        findings.append("no version record")
        return findings
    fixed = fixed_info[0]
    file_version = version_of(fixed.FileVersionMS, fixed.FileVersionLS)
    product_version = version_of(fixed.ProductVersionMS, fixed.ProductVersionLS)
    if file_version != EXPECTED_FILE_VERSION:
        findings.append(f"fixed file version {file_version}, expected {EXPECTED_FILE_VERSION}")
    if product_version != EXPECTED_PRODUCT_VERSION:
        findings.append(f"fixed product version {product_version}, expected {EXPECTED_PRODUCT_VERSION}")

    tables = string_tables(pe)
    if list(tables) != [EXPECTED_TRANSLATION]:
        findings.append(f"string tables {list(tables)}, expected only {EXPECTED_TRANSLATION}")
    strings = tables.get(EXPECTED_TRANSLATION, {})
    for key, value in EXPECTED_STRINGS.items():
        if strings.get(key) != value:
            findings.append(f"{key} is {strings.get(key)!r}, expected {value!r}")

    print(f"module: {path}")
    print(f"  exports: {sorted(exports)}")
    print(f"  imports: {imports}")
    print(f"  fixed file version {file_version}, fixed product version {product_version}")
    for language, entries in tables.items():
        print(f"  strings ({language}): {entries}")
    return findings


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    findings = check(sys.argv[1])
    for finding in findings:
        print(f"FAIL: {finding}")
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main())
