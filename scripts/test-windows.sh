#!/usr/bin/env bash
# Builds the Windows programs and their tests with mingw-w64 and runs the
# tests that need no database server under wine: log, dates, configuration
# and cipher, the SQL runtime on SQLite, and the end-to-end runs on SQLite.
# Makes the operator's zip (CPack ZIP) and checks what it holds.
# Tests that cannot run under wine are skipped by name: tests/wine-skip.txt.
#
#   scripts/test-windows.sh [BUILD_DIR]     (default build-win)
#
# wine runs with a prefix of its own under BUILD_DIR, without a display; its
# server is stopped at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build-win}
jobs=$(nproc 2>/dev/null || echo 2)

sqlite_src=$(scripts/win-sqlite-src.sh "$dir/sqlite-src")
cmake -S . -B "$dir" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DSEQCHK_SQLITE_SRC="$sqlite_src" -DSEQCHK_WERROR=ON >/dev/null
cmake --build "$dir" -j "$jobs"

# The zip an operator unpacks as ROOT: the programs in bin\, the README, the
# schemas, the task definition (well-formed XML, running the wrapper) and the
# wrapper's template (CR LF lines, a key placeholder the job refuses).
(cd "$dir" && cpack -G ZIP >/dev/null)
zip=$dir/seqchkrun-$(sed -n 's/^project(SeqChkRun VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)-windows-x64.zip
programs=(SeqChkRun seqchk-report)
for f in tools/*.cpp; do programs+=("$(basename "$f" .cpp)"); done
python3 - "$zip" "${programs[@]}" <<'PY'
import sys, zipfile, xml.dom.minidom
path, programs = sys.argv[1], sys.argv[2:]
z = zipfile.ZipFile(path)
names = set(z.namelist())
want = {f"bin/{p}.exe" for p in programs} | {"README.md", "sql/sqlite/schema.sql", "sql/postgres/schema.sql",
                                               "SeqChkRun-task.xml", "run-seqchk.cmd.template"}
missing = sorted(want - names)
extra = sorted(n for n in names if n.startswith("bin/") and not n.endswith("/") and n not in want)
task = xml.dom.minidom.parseString(z.read("SeqChkRun-task.xml"))
command = task.getElementsByTagName("Command")[0].firstChild.data
wrapper = z.read("run-seqchk.cmd.template")
problems = missing and [f"missing: {missing}"] or []
problems += extra and [f"not to ship: {extra}"] or []
if command != r"C:\SeqChk\run-seqchk.cmd": problems.append(f"the task runs {command}")
if b"\n" in wrapper.replace(b"\r\n", b""): problems.append("the wrapper has lines without CR LF")
if b"SEQCHKRUN_KEY=PUT-THE-KEY-HERE" not in wrapper: problems.append("the wrapper's key placeholder")
if problems:
    sys.exit("test-windows: the zip " + path + ": " + "; ".join(problems))
print(f"test-windows: {path}: {len(names)} files, the programs {', '.join(sorted(programs))}, "
      "README, schemas, task definition (well-formed) and wrapper template")
PY

wine=wine
[ -x /usr/lib/wine/wine64 ] && wine=/usr/lib/wine/wine64   # without the wrapper's note on 32-bit wine
export WINEPREFIX=$PWD/$dir/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY SEQCHK_TEST_PG ODBCSYSINI ODBCINI
# The ODBC cases are listed, so that tests/wine-skip.txt skips them by name.
export SEQCHK_TEST_ODBC=1
scratch=$(mktemp -d /tmp/seqchk-wine.XXXXXX)
cleanup() { wineserver -k >/dev/null 2>&1 || true; rm -rf "$scratch"; }
trap cleanup EXIT
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "test-windows: making the wine prefix $WINEPREFIX"
  wineboot -i >/dev/null 2>&1
  wineserver -w
fi

failed=()
for t in test_log test_datetime test_config test_platform test_e2e; do
  skip=$(awk -v t="$t" '$1 == t { printf "%s%s", sep, $2; sep = ":" }' tests/wine-skip.txt)
  filter=()
  [ -n "$skip" ] && filter=("--gtest_filter=-$skip")
  echo "test-windows: ==== $t.exe under wine${skip:+ (skipped: $skip)}"
  if ! TMPDIR=$scratch "$wine" "$dir/bin/$t.exe" "${filter[@]}"; then
    failed+=("$t")
  fi
done

echo "test-windows: skipped under wine, by name (tests/wine-skip.txt):"
grep -v '^#' tests/wine-skip.txt | awk '{ p = $1; n = $2; $1 = ""; $2 = ""; sub(/^ +/, ""); printf "  %s %s: %s\n", p, n, $0 }'
if [ ${#failed[@]} -ne 0 ]; then
  echo "test-windows: FAILED: ${failed[*]}" >&2
  exit 1
fi
echo "test-windows: every test program passed under wine"
