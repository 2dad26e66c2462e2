#!/usr/bin/env bash
# Makes the SQLite amalgamation (sqlite3.c, sqlite3.h) that the Windows build
# compiles into its programs, from Debian's source package of sqlite3 with
# Debian's patches applied, and prints the folder that holds it.
#
#   scripts/win-sqlite-src.sh CACHE_DIR
#
# Debian's source tarball is SQLite's full tree, not the amalgamation; the
# amalgamation is generated from it with its own makefile (needs tclsh and a
# native C compiler). apt runs with a configuration of its own under
# CACHE_DIR/apt (a deb-src line for bookworm, private lists and cache), so no
# system file is changed. Everything stays in CACHE_DIR: a second run fetches
# and generates nothing.
set -euo pipefail
cache=${1:?usage: win-sqlite-src.sh CACHE_DIR}
mkdir -p "$cache"
cache=$(cd "$cache" && pwd)
out=$cache/amalgamation
if [ -s "$out/sqlite3.c" ] && [ -s "$out/sqlite3.h" ]; then
  echo "$out"
  exit 0
fi

apt_dir=$cache/apt
mkdir -p "$apt_dir/etc/sources.list.d" "$apt_dir/etc/preferences.d" "$apt_dir/lists/partial" \
  "$apt_dir/cache/archives/partial" "$apt_dir/state"
echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm main" \
  >"$apt_dir/etc/sources.list"
apt_opts=(
  -o "Dir::Etc::SourceList=$apt_dir/etc/sources.list"
  -o "Dir::Etc::SourceParts=$apt_dir/etc/sources.list.d"
  -o "Dir::Etc::Preferences=$apt_dir/etc/preferences"
  -o "Dir::Etc::PreferencesParts=$apt_dir/etc/preferences.d"
  -o "Dir::State=$apt_dir/state"
  -o "Dir::State::Lists=$apt_dir/lists"
  -o "Dir::State::status=/var/lib/dpkg/status"
  -o "Dir::Cache=$apt_dir/cache"
  -o "Debug::NoLocking=1"
  -o "APT::Sandbox::User=root"
)
echo "win-sqlite-src: fetching Debian's source package of sqlite3 into $cache" >&2
apt-get "${apt_opts[@]}" -qq update >&2
src=$cache/src
rm -rf "$src" "$cache/gen"
mkdir -p "$src" "$cache/gen"
# dpkg-source (called by apt-get source) unpacks the tree and applies Debian's patches.
(cd "$src" && apt-get "${apt_opts[@]}" -qq source sqlite3 >&2)
tree=$(find "$src" -mindepth 1 -maxdepth 1 -type d -name 'sqlite3-*' | head -n 1)
[ -n "$tree" ] || { echo "win-sqlite-src: no unpacked source in $src" >&2; exit 1; }

echo "win-sqlite-src: generating the amalgamation from $(basename "$tree")" >&2
(cd "$cache/gen" && "$tree/configure" --disable-tcl >gen.log 2>&1 && make sqlite3.c >>gen.log 2>&1) || {
  echo "win-sqlite-src: generating the amalgamation failed; see $cache/gen/gen.log" >&2
  exit 1
}
mkdir -p "$out.tmp"
cp "$cache/gen/sqlite3.c" "$cache/gen/sqlite3.h" "$out.tmp/"
cp "$tree/debian/copyright" "$out.tmp/copyright" 2>/dev/null || true
rm -rf "$out" "$cache/gen" && mv "$out.tmp" "$out"
echo "$out"
