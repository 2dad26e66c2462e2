#!/usr/bin/env bash
# Installs the Debian packages that building, testing and running the job need,
# when they are missing. Needs root for apt-get; tells what to install otherwise.
set -euo pipefail

PACKAGES=(
  build-essential cmake pkg-config
  libsqlite3-dev sqlite3
  libpq-dev postgresql postgresql-client
  libgcrypt20-dev
  unixodbc unixodbc-dev odbc-postgresql libsqliteodbc  # the ODBC engine and its two tested drivers
  libgtest-dev
  clang libclang-rt-14-dev
  python3                              # the report tests' page checker
  python3-prometheus-client            # the job's metrics file read back with a real parser
  chromium fonts-dejavu-core           # the report page looked at in a browser
  nodejs                               # the report page's browser tests and benchmark
  # The Windows build and its tests (scripts/test-windows.sh): the mingw-w64
  # compilers, libgcrypt built for Windows, GoogleTest's source, wine; and for
  # SQLite's amalgamation from Debian's source package: dpkg-dev, tcl.
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix libgcrypt-mingw-w64-dev googletest
  wine wine64 dpkg-dev tcl
  # The Debian package's test (scripts/package-test.sh): systemd-analyze and
  # systemd-sysusers (PID 1 need not be systemd), the manual pages rendered.
  systemd man-db
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# npm may come with a nodejs from elsewhere than Debian; Debian's npm would
# then clash with it.
command -v npm >/dev/null 2>&1 || missing+=(npm)
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps: missing Debian packages: ${missing[*]}" >&2
  echo "install-deps: run as root, or: sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
