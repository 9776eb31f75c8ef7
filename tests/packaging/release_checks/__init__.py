"""The checks of the Linux release files, one module for each file (tests/packaging/check_packages.py
runs them)."""
