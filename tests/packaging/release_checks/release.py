"""The release files' names and the build they are made from, as scripts/release-common.sh (which
scripts/package.sh sources) has them, and the lists of files an install puts down."""

import datetime
import os
import subprocess
from dataclasses import dataclass

# The variables of scripts/release-common.sh read here; its functions are called through bash, so
# that the names and the install step stay defined once, for the packaging and its check alike.
SHELL_VARIABLES = (
    "build_dir", "dist_dir", "win_build_dir", "version", "package_name", "deb_version", "deb_file",
    "tarball_top", "tarball_file", "windows_setup_file", "windows_zip_file", "source_top", "source_file",
    "third_party_source_top", "third_party_source_file",
    "build_bundle", "build_lv2_bundle", "build_clap_module", "build_tool", "build_presets", "gpl_text", "preset_subdir",
    "SOURCE_DATE_EPOCH", "arm64_build_dir", "arm64_deb_file", "arm64_tarball_file", "deb_arch", "multiarch",
    "vst3_arch", "guide_build_dir",
)


@dataclass
class Release:
    build_dir: str
    dist_dir: str
    win_build_dir: str
    version: str
    package_name: str
    deb_version: str
    deb_file: str
    tarball_top: str
    tarball_file: str
    windows_setup_file: str
    windows_zip_file: str
    source_top: str
    source_file: str
    third_party_source_top: str
    third_party_source_file: str
    build_bundle: str
    build_lv2_bundle: str
    build_clap_module: str
    build_tool: str
    build_presets: str
    gpl_text: str
    preset_subdir: str
    SOURCE_DATE_EPOCH: str
    arm64_build_dir: str
    arm64_deb_file: str
    arm64_tarball_file: str
    deb_arch: str
    multiarch: str
    vst3_arch: str
    guide_build_dir: str
    app_icon_sizes: list
    factory_presets: list

    def dist(self, name):
        return os.path.join(self.dist_dir, name)

    @property
    def release_files(self):
        """The files SHA256SUMS covers."""
        return [self.deb_file, self.tarball_file, self.arm64_deb_file, self.arm64_tarball_file, self.windows_setup_file,
                self.windows_zip_file, self.source_file, self.third_party_source_file]

    @property
    def packaged_binaries(self):
        """The .deb's binaries: the tool, the application and the three plug-in modules."""
        return ["usr/bin/kelmsfold-render", "usr/bin/kelmsfold-delays",
                f"usr/lib/vst3/KelmsfoldDelays.vst3/Contents/{self.vst3_arch}/KelmsfoldDelays.so",
                "usr/lib/lv2/KelmsfoldDelays.lv2/libKelmsfoldDelays.so", "usr/lib/clap/KelmsfoldDelays.clap"]

    @property
    def tarball_binaries(self):
        """The same in the archive."""
        return ["kelmsfold-render", "kelmsfold-delays",
                f"KelmsfoldDelays.vst3/Contents/{self.vst3_arch}/KelmsfoldDelays.so",
                "KelmsfoldDelays.lv2/libKelmsfoldDelays.so", "KelmsfoldDelays.clap"]

    @property
    def commit_time(self):
        """Every entry's date as dpkg-deb and tar list it in UTC."""
        moment = datetime.datetime.fromtimestamp(int(self.SOURCE_DATE_EPOCH), datetime.timezone.utc)
        return moment.strftime("%Y-%m-%d %H:%M")


def load_release(arm64=False):
    """The names, from scripts/release-common.sh run in the current folder (the repository's top);
    None when it fails (it says why). With arm64, those of the arm64 files and build (its
    use_arm64): deb_file, tarball_file, build_dir, ... are then theirs."""
    script = (
        'source scripts/release-common.sh || exit 1\n'
        + ('use_arm64\n' if arm64 else '') +
        'for name in "$@"; do printf "%s=%s\\0" "$name" "${!name}"; done\n'
        'printf "app_icon_sizes=%s\\0" "${app_icon_sizes[*]}"\n'
        'printf "factory_presets=%s\\0" "$(factory_preset_names)"\n'
    )
    result = subprocess.run(["bash", "-c", script, "bash", *SHELL_VARIABLES], stdout=subprocess.PIPE)
    if result.returncode != 0:
        return None
    values = dict(item.split("=", 1) for item in result.stdout.decode().split("\0") if item)
    values["app_icon_sizes"] = values["app_icon_sizes"].split()
    values["factory_presets"] = [name for name in values["factory_presets"].split("\n") if name]
    return Release(**values)


def install_build(destdir, *arguments, home=None):
    """release-common.sh's install_build: `cmake --install` of the release build into DESTDIR,
    leaving the build's install manifests as they were. None, or what cmake printed on failing."""
    environment = dict(os.environ, HOME=home) if home else None
    result = subprocess.run(
        ["bash", "-c", 'source scripts/release-common.sh && install_build "$@"', "bash", destdir, *arguments],
        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, errors="replace", env=environment)
    return None if result.returncode == 0 else result.stderr.splitlines()


def files_below(folder):
    """The regular files below folder (as find -type f lists them), relative to it, sorted."""
    found = []
    for top, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(top, name)
            if os.path.isfile(path) and not os.path.islink(path):
                found.append(os.path.relpath(path, folder))
    return sorted(found, key=os.fsencode)


def app_files(release, bin_folder, share_folder):
    """The application, its menu entry and its icons."""
    return [
        f"{bin_folder}/kelmsfold-delays",
        f"{share_folder}/applications/kelmsfold-delays.desktop",
        f"{share_folder}/icons/hicolor/scalable/apps/kelmsfold-delays.svg",
    ] + [f"{share_folder}/icons/hicolor/{size}x{size}/apps/kelmsfold-delays.png" for size in release.app_icon_sizes]


def installed_files(release, bundle_folder, presets_folder, lv2_folder, clap_folder, tool=None):
    """The files an install puts down: the VST3 bundle's, the presets, the LV2 bundle's, the CLAP
    module, the tool."""
    files = [f"{bundle_folder}/{path}" for path in files_below(release.build_bundle)]
    files += [f"{presets_folder}/{name}.vstpreset" for name in release.factory_presets]
    files += [f"{lv2_folder}/{path}" for path in files_below(release.build_lv2_bundle)]
    files += [f"{clap_folder}/{os.path.basename(release.build_clap_module)}"]
    return files + ([tool] if tool else [])


def depends_names(field):
    """The package names a Depends-like field holds (alternatives each; versions and architecture
    qualifiers dropped)."""
    names = []
    for item in field.replace("|", ",").split(","):
        for cut in "([":
            item = item.split(cut, 1)[0]
        item = "".join(item.split(":", 1)[0].split())
        if item:
            names.append(item)
    return names


def missing_from_depends(field, packages):
    """The packages that the field does not name, in the order given."""
    named = set(depends_names(field))
    return [package for package in packages if package not in named]


def c_sorted(lines):
    """Sorted as LC_ALL=C sort does: by bytes."""
    return sorted(lines, key=os.fsencode)
