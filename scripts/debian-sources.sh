# shellcheck shell=bash disable=SC2034 # apt_options is for the scripts that source this file
# Debian's source packages, fetched through a private apt configuration: the machine's own package
# sources, each entry turned into its source entry, with lists of their own; the system's files
# stay as they are. Sourced by scripts/windows-deps.sh and scripts/third-party-source.sh.

# Sets apt_options for the folder $1 (its apt/ holds the configuration and the lists).
debian_sources_configure() {
    local apt_dir="$1/apt" file
    mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial"
    for file in /etc/apt/sources.list.d/*.sources; do
        [ -e "$file" ] || continue
        sed -E 's/^Types:.*/Types: deb-src/' "$file" > "$apt_dir/sources.list.d/$(basename "$file")"
    done
    for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -e "$file" ] || continue
        sed -nE 's/^deb[[:space:]]/deb-src /p' "$file" > "$apt_dir/sources.list.d/$(basename "$file" .list)-src.list"
    done
    apt_options=(-o "Dir::Etc::SourceList=/dev/null" -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
                 -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache::pkgcache=" -o "Dir::Cache::srcpkgcache=")
}

debian_sources_update() {
    apt-get "${apt_options[@]}" -qq update
}

# The files of the .dsc $1 (in the current folder) that are not there, one a line.
debian_source_missing_files() {
    sed -n '/^Files:/,/^[^ ]/s/^ [0-9a-f]* [0-9]* //p' "$1" | while read -r file; do [ -f "$file" ] || echo "$file"; done
}

# Downloads source package $1 at version $2 into the current folder, unpacking nothing: the .dsc
# and its files, each checked by apt against the signed index. A mirror may lack the upstream
# author's signature of a tarball (an .asc the .dsc lists), which fails the whole fetch, though
# every file it did fetch is checked: that one missing is let pass (returns 0, says so).
debian_source_download() {
    local package=$1 version=$2 dsc missing
    dsc="$package"_"${version#*:}".dsc
    apt-get "${apt_options[@]}" -qq --download-only source "$package=$version" > /dev/null 2>&1 || true
    [ -f "$dsc" ] || return 1
    missing=$(debian_source_missing_files "$dsc")
    [ -z "$missing" ] && return 0
    if grep -q -v '\.asc$' <<< "$missing"; then
        return 1
    fi
    echo "$(basename "$0"): $package $version: its upstream signature missing from the mirror" >&2
}
