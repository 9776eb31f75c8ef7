#!/usr/bin/python3
"""`cmake --install` of the Windows build, run here: the staging tree laid out as the installer
places the files (VST3\\ and CLAP\\ for Common Files, VST3 Presets\\ for ProgramData, bin\\), and the
per-user component into the folders of a user's environment (%LOCALAPPDATA%\\Programs\\Common\\VST3
and ...\\CLAP, %USERPROFILE%\\Documents\\VST3 Presets), staged with DESTDIR.

Usage: check_cmake_install.py WINDOWS_BUILD LINUX_PRESETS_FOLDER WORK"""

import glob
import os
import shutil
import subprocess
import sys

BUNDLE_MODULE = "KelmsfoldDelays.vst3/Contents/x86_64-win/KelmsfoldDelays.vst3"
PRESETS = "Quillmere Audio/KelmsfoldDelays"


def files_below(top):
    return sorted(os.path.relpath(os.path.join(folder, name), top)
                  for folder, _, names in os.walk(top) for name in names)


def install(build, *arguments, environment=None):
    result = subprocess.run(["cmake", "--install", build, *arguments], capture_output=True, text=True,
                            env=environment)
    if result.returncode != 0:
        sys.exit(f"cmake --install {' '.join(arguments)} failed: {result.stderr.strip()}")


def check(what, files, expected, preset_folder, preset_count):
    """Every expected file there, and the presets; the problems."""
    problems = [f"{what}: no {path}" for path in expected if path not in files]
    presets = [path for path in files if path.startswith(preset_folder + "/") and path.endswith(".vstpreset")]
    if len(presets) != preset_count:
        problems.append(f"{what}: {len(presets)} presets in {preset_folder}, not {preset_count}")
    return problems


def main(build, linux_presets, work):
    # The Windows build installs the Linux build's presets, every one.
    preset_count = len(glob.glob(os.path.join(linux_presets, "*.vstpreset")))
    shutil.rmtree(work, ignore_errors=True)
    stage = os.path.join(work, "stage")
    install(build, "--prefix", stage)
    problems = check("the staging tree", files_below(stage),
                     [f"VST3/{BUNDLE_MODULE}", "CLAP/KelmsfoldDelays.clap", "bin/kelmsfold-render.exe",
                      "bin/KelmsfoldDelays.exe"],
                     f"VST3 Presets/{PRESETS}", preset_count)

    # The user's folders as Windows would give them; here they are paths below DESTDIR.
    user = os.path.join(work, "user")
    environment = dict(os.environ, DESTDIR=user, LOCALAPPDATA="/Users/player/AppData/Local",
                       USERPROFILE="/Users/player")
    install(build, "--component", "per-user", environment=environment)
    local = "Users/player/AppData/Local/Programs/Common"
    problems += check("the per-user install", files_below(user),
                      [f"{local}/VST3/{BUNDLE_MODULE}", f"{local}/CLAP/KelmsfoldDelays.clap"],
                      f"Users/player/Documents/VST3 Presets/{PRESETS}", preset_count)

    for problem in problems:
        print(f"FAIL: {problem}")
    print("cmake --install of the Windows build:", "failed" if problems else "the staging tree and the per-user folders")
    return 1 if problems else 0


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__.splitlines()[-1])
    sys.exit(main(sys.argv[1], sys.argv[2], sys.argv[3]))
