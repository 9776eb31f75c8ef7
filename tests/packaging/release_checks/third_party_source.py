"""The archive of third-party source: in one folder, owned by root and dated at the commit, a
README and, for JUCE and every library a Windows binary is linked with (those under a runtime
exception aside, as packaging/notices/notices.py's NO_SOURCE_OFFER says), its Debian source
package: the .dsc and each file it lists with the sizes and SHA-256 sums the .dsc gives, nothing
else; dpkg-source -x unpacks each (--no-check where only an upstream signature is missing, which
the README must say)."""

import hashlib
import os
import re
import subprocess
import tarfile

from .notices import notices_module


def dsc_files(text):
    """The files a .dsc lists in Checksums-Sha256: name -> (size, sum)."""
    files, reading = {}, False
    for line in text.splitlines():
        if line.startswith("Checksums-Sha256:"):
            reading = True
        elif reading and line.startswith(" "):
            digest, size, name = line.split()
            files[name] = (int(size), digest)
        else:
            reading = False
    return files


def wanted_packages(expected_sets):
    """(name, version) of every library whose source must be there."""
    wanted = set()
    for expected in filter(None, expected_sets):
        wanted.update(key for key in expected.libraries if key[0] not in notices_module.NO_SOURCE_OFFER)
    return sorted(wanted)


def check_third_party_source(report, release, linux, windows, work):
    name = release.third_party_source_file
    top = release.third_party_source_top
    try:
        with tarfile.open(release.dist(name)) as archive:
            members = archive.getmembers()
            contents = {member.name[len(top) + 1:]: member for member in members if member.isfile()}
    except (OSError, tarfile.TarError) as error:
        report.fail(f"{name} cannot be read ({error})")
        return
    unpacked = os.path.join(work, "third-party-source")
    os.makedirs(unpacked)
    subprocess.run(["tar", "-xf", release.dist(name), "-C", unpacked, "--no-same-owner"], check=False)
    folder = os.path.join(unpacked, top)
    problems = [f"{member.name}: outside {top}/" for member in members
                if member.name != top and not member.name.startswith(top + "/")]
    problems += [f"{member.name}: owned by {member.uid}/{member.gid}" for member in members if member.uid or member.gid]
    problems += [f"{member.name}: dated {member.mtime}" for member in members
                 if member.mtime != int(release.SOURCE_DATE_EPOCH)]
    names = [member.name for member in members]
    problems += [] if names == sorted(names) else ["entries not sorted"]
    report.check(not problems, f"{name}: in {top}/, sorted, owned by root, dated at the commit",
                 f"{name}:", problems)

    readme = open(os.path.join(folder, "README"), encoding="utf-8").read() if "README" in contents else ""
    wanted = wanted_packages([linux, windows])
    problems, accounted, unchecked = [], {"README"}, []
    for package, version in wanted:
        dsc = f"{package}_{version.split(':', 1)[-1]}.dsc"
        if dsc not in contents:
            problems.append(f"no {dsc}")
            continue
        accounted.add(dsc)
        with open(os.path.join(folder, dsc), encoding="utf-8", errors="replace") as file:
            listed = dsc_files(file.read())
        missing = []
        for file_name, (size, digest) in listed.items():
            accounted.add(file_name)
            path = os.path.join(folder, file_name)
            if not os.path.isfile(path):
                missing.append(file_name)
            elif os.path.getsize(path) != size or hashlib.sha256(open(path, "rb").read()).hexdigest() != digest:
                problems.append(f"{file_name} is not the file {dsc} lists (size or SHA-256)")
        if any(not file_name.endswith(".asc") for file_name in missing):
            problems.append(f"{dsc} lists {', '.join(missing)}, not in the archive")
        elif missing and not all(file_name in readme for file_name in missing):
            problems.append(f"{', '.join(missing)} of {dsc} missing, and the README does not say so")
        elif missing:
            unchecked.append(dsc)
        if not re.search(rf"^  {re.escape(package)} {re.escape(version)}\n      \S", readme, re.M):
            problems.append(f"the README does not say which binaries use {package} {version}")
    problems += [f"{extra}: no .dsc lists it" for extra in sorted(set(contents) - accounted)]
    report.check(not problems, f"{name}: the .dsc and its files of each of {' '.join(p for p, _ in wanted)}, "
                 "with the README naming each one's binaries, and nothing else", f"{name}:", problems)

    problems = []
    for package, version in wanted:
        dsc = f"{package}_{version.split(':', 1)[-1]}.dsc"
        if dsc not in contents:
            continue
        # dpkg-source links or copies the tarballs beside the folder it unpacks into.
        target = os.path.join(work, "dpkg-source", package, "unpacked")
        os.makedirs(os.path.dirname(target))
        command = ["dpkg-source"] + (["--no-check"] if dsc in unchecked else []) + ["-x", dsc, target]
        result = subprocess.run(command, cwd=folder, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                                errors="replace")
        if result.returncode != 0 or not os.path.isdir(os.path.join(target, "debian")):
            problems.append(f"{' '.join(command[:-1])}: exit {result.returncode}: {result.stdout.strip()[-300:]}")
    report.check(not problems, f"dpkg-source -x unpacks each ({len(unchecked)} with --no-check: "
                 f"{' '.join(unchecked) or 'none'}, whose upstream signature the README says is missing)",
                 "dpkg-source -x:", problems)
