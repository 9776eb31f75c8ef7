#!/usr/bin/python3
"""Checks that built Linux binaries carry Debian's hardening (release_checks/hardening.py says
what is read): the build's own test of cmake/Hardening.cmake, on the binaries before they are
packaged. check_packages.py reads the packaged ones the same way.

Usage: check_hardening.py [--program FILE]... [--library FILE]...

Exit 1 when one of them lacks any of it, 2 on a wrong argument."""

import argparse
import sys

from release_checks.hardening import check_hardening
from release_checks.report import Report


def main():
    parser = argparse.ArgumentParser(prog="tests/packaging/check_hardening.py", description=__doc__.splitlines()[0])
    parser.add_argument("--program", action="append", default=[], help="an executable (must also be PIE)")
    parser.add_argument("--library", action="append", default=[], help="a shared library or plug-in module")
    arguments = parser.parse_args()
    if not arguments.program and not arguments.library:
        parser.error("name at least one binary")

    report = Report("check-hardening")
    check_hardening(report, "the build's", [(path, path, True) for path in arguments.program]
                    + [(path, path, False) for path in arguments.library])
    return report.summary()


if __name__ == "__main__":
    sys.exit(main())
