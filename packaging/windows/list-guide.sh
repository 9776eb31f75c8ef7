#!/bin/sh
# Writes, for installer.nsi, two NSIS macros that name the user guide's files and folders in
# folder $1 (relative to it, with backslashes), the folders deepest first:
#
#   !macro GuideFiles ACTION
#     !insertmacro ${ACTION} "index.html"
#     !insertmacro ${ACTION} "pictures\mode-glimmet.png"
#     ...
#   !macroend
#   !macro GuideFolders ACTION
#     !insertmacro ${ACTION} "pictures"
#   !macroend
#
# The uninstaller deletes the guide's files by these names and then each of its folders only if
# it is empty, so a "guide" folder that was already in the chosen install folder keeps what the
# user had put there. Usage: list-guide.sh GUIDE_DIR OUTPUT.nsh
set -eu

# The same order on every machine, so the same files give the same installer.
export LC_ALL=C

dir=$1
output=$2

[ -f "$dir/index.html" ] || {
    echo "list-guide.sh: no $dir/index.html" >&2
    exit 1
}

# The names go into NSIS strings, where $, quotes and backslashes mean something.
bad=$(cd "$dir" && find . -mindepth 1 | sed 's|^\./||' | grep -v -x '[A-Za-z0-9._/-]*' || true)
if [ -n "$bad" ]; then
    echo "list-guide.sh: names an installer script cannot quote: $bad" >&2
    exit 1
fi

{
    echo '!macro GuideFiles ACTION'
    (cd "$dir" && find . -type f | sed 's|^\./||' | sort) |
        sed -e 's|/|\\|g' -e 's|^\(.*\)$|  !insertmacro ${ACTION} "\1"|'
    echo '!macroend'
    echo '!macro GuideFolders ACTION'
    (cd "$dir" && find . -mindepth 1 -type d | sed 's|^\./||' | sort -r) |
        sed -e 's|/|\\|g' -e 's|^\(.*\)$|  !insertmacro ${ACTION} "\1"|'
    echo '!macroend'
} > "$output"
