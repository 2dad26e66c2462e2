#!/usr/bin/env bash
# The Debian package as an operator meets it: builds it (CPack) in an
# existing build folder, checks what it holds, installs it with dpkg, lets
# systemd-analyze verify the units, sets up an installation on SQLite with
# seqchkrun-instance, runs the service's command line as the service runs it
# (its account, its working directory, its umask, the key as a credential
# file, no SEQCHKRUN_KEY) and looks at the log, the statistics and the metrics
# file; checks it with seqchk-report --check, asks for a re-check with
# seqchk-mark and lets the re-check unit's command serve it, also while the
# other run holds the installation's lock; then removes and purges the
# package and checks that nothing of it is left.
#
#   scripts/package-test.sh [BUILD_DIR]     (default build; needs root)
#
# A seqchkrun package left installed by an earlier run is purged first. Not
# as root, or on a machine with installations of its own in /etc/seqchkrun,
# only the package's build and contents are checked (a loud message says so).
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
jobs=$(nproc 2>/dev/null || echo 2)

say() { echo "package-test: $*"; }
fail() { echo "package-test: FAILED: $*" >&2; exit 1; }

name=pkgtest
etc=/etc/seqchkrun
root=/srv/seqchkrun-package-test
# The metrics file's folder lies outside ROOT, as a textfile collector's does;
# seqchkrun-instance makes it.
metrics_top=/var/lib/seqchkrun-package-test
metrics_file=$metrics_top/textfile/seqchkrun-$name.prom
scratch=$(mktemp -d /tmp/seqchk-pkg.XXXXXX)
chmod 0755 "$scratch"
cleanup() {
  rm -rf "$scratch" "$root" "$root-2" "$metrics_top"
  if dpkg-query -W -f='${Status}' seqchkrun 2>/dev/null | grep -q 'ok installed'; then dpkg --purge seqchkrun >/dev/null 2>&1 || true; fi
}
trap cleanup EXIT

# ---- the package and what it holds ---------------------------------------
[ -f "$dir/CMakeCache.txt" ] || cmake -S . -B "$dir" >/dev/null
cmake --build "$dir" -j "$jobs" --target package >/dev/null
version=$(sed -n 's/^project(SeqChkRun VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
deb=$dir/seqchkrun_${version}_amd64.deb
[ -f "$deb" ] || fail "no $deb"
say "built $deb ($(du -k "$deb" | cut -f1) KiB)"

info=$(dpkg-deb --info "$deb")
for field in "Package: seqchkrun" "Version: $version" "Architecture: amd64"; do
  grep -q "^ $field\$" <<<"$info" || fail "the control file has no '$field'"
done
depends=$(sed -n 's/^ Depends: //p' <<<"$info")
for lib in libsqlite3-0 libpq5 libgcrypt20 libodbc2 "systemd | "; do
  grep -qF "$lib" <<<"$depends" || fail "Depends lacks $lib: $depends"
done
for script in postinst prerm postrm; do
  grep -qE "^ +[0-9]+ bytes, +[0-9]+ lines +\* +$script " <<<"$info" || fail "no executable $script"
done

contents=$(dpkg-deb --contents "$deb" | awk '{ print $6 }' | sed 's|^\./|/|')
# The programs are those the build makes of app/ and tools/*.cpp, and the
# report; each has its manual page. Nothing of the tests goes in.
programs=(SeqChkRun seqchk-report)
for f in tools/*.cpp; do programs+=("$(basename "$f" .cpp)"); done
# The units' folders are those of the machine's systemd (/lib or /usr/lib).
unitdir=$(sed -n 's|/seqchkrun@\.service$||p' <<<"$contents")
generator=$(grep '/system-generators/seqchkrun-generator$' <<<"$contents") || fail "no generator"
[ "$unitdir" = "$(pkg-config --variable=systemdsystemunitdir systemd 2>/dev/null || echo /usr/lib/systemd/system)" ] ||
  fail "the units are in $unitdir, not where systemd looks"
want=(/usr/sbin/seqchkrun-instance /usr/share/man/man8/seqchkrun-instance.8.gz
      "$unitdir/seqchkrun@.service" "$unitdir/seqchkrun@.timer"
      "$unitdir/seqchkrun-recheck@.service" "$unitdir/seqchkrun-recheck@.timer" /usr/lib/seqchkrun/seqchkrun-service
      /usr/lib/sysusers.d/seqchkrun.conf /usr/share/doc/seqchkrun/README.md /usr/share/doc/seqchkrun/sql
      /usr/share/seqchkrun/sql/sqlite/schema.sql /usr/share/seqchkrun/sql/postgres/schema.sql)
for p in "${programs[@]}"; do want+=("/usr/bin/$p" "/usr/share/man/man1/$p.1.gz"); done
for path in "${want[@]}"; do
  grep -qxF "$path" <<<"$contents" || fail "the package lacks $path"
done
bins=$(grep '^/usr/bin/.' <<<"$contents" | sort)
[ "$bins" = "$(printf '/usr/bin/%s\n' "${programs[@]}" | sort)" ] || fail "/usr/bin holds other files: $bins"
! grep -qE 'faults|test_|report_bigpage|/etc/' <<<"$contents" || fail "test programs or /etc files in the package"
say "the package holds ${#programs[@]} programs (${programs[*]}), their manual pages, units, README and schemas"

# ---- installed ------------------------------------------------------------
if [ "$(id -u)" -ne 0 ]; then
  echo "package-test: ******** not root: dpkg -i, the service's run and the removal are SKIPPED ********" >&2
  exit 0
fi
others=$(find /etc/seqchkrun -maxdepth 1 \( -name '*.conf' -o -name '*.key' \) ! -name "$name.*" ! -name "$name-2.*" 2>/dev/null || true)
if [ -n "$others" ]; then
  echo "package-test: ******** /etc/seqchkrun holds installations of this machine ($others):" \
       "installing, purging and the service's run are SKIPPED ********" >&2
  exit 0
fi
rm -f "$etc/$name.conf" "$etc/$name.key" "$etc/$name-2.conf" "$etc/$name-2.key"   # of an earlier run that was killed
if dpkg-query -W -f='${Status}' seqchkrun 2>/dev/null | grep -q 'ok installed'; then
  say "seqchkrun is installed already: purging it first"
  dpkg --purge seqchkrun >/dev/null
fi
rm -rf "$root" "$root-2" "$metrics_top"
dpkg -i "$deb" >/dev/null
for p in "${programs[@]}"; do
  [ "$("/usr/bin/$p" --version)" = "$p $version" ] || fail "$p --version says '$("/usr/bin/$p" --version)'"
done
[ ! -e Msg ] || fail "SeqChkRun --version left a log folder"
getent passwd seqchkrun >/dev/null || fail "postinst made no account seqchkrun"
if command -v man >/dev/null; then
  man -w SeqChkRun >/dev/null 2>&1 || fail "man finds no page of SeqChkRun"
  for page in "${programs[@]/%/.1}" seqchkrun-instance.8; do
    out=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "/usr/share/man/man${page##*.}/$page.gz" 2>&1 >/dev/null) || true
    [ -z "$out" ] || fail "the manual page $page: $out"
  done
else
  echo "package-test: ******** man is missing: the manual pages are NOT rendered ********" >&2
fi
say "installed: every program says its version $version, the account seqchkrun is there"

# ---- an installation on SQLite -------------------------------------------
# The key is made at random; the password (unused by SQLite) on standard input.
out=$(printf 'unused\n' | env -u SEQCHKRUN_KEY seqchkrun-instance "$name" --root "$root" \
  --alias sqlite:../../../../data/seqchk.db --user job --create-sqlite --metrics "$metrics_file") ||
  fail "seqchkrun-instance: $out"
work=$root/x/y/z/work
db=$root/data/seqchk.db
for f in "$etc/$name.conf" "$etc/$name.key" "$root/files/quarvelin.ini" "$db"; do [ -f "$f" ] || fail "no $f"; done
[ -d "$work/Msg" ] || fail "no $work/Msg"
[ "$(stat -c '%U %a' "$etc/$name.key")" = "root 600" ] || fail "key file $(stat -c '%U %a' "$etc/$name.key")"
[ "$(stat -c '%U %a' "$root/files/quarvelin.ini")" = "seqchkrun 600" ] || fail "login file $(stat -c '%U %a' "$root/files/quarvelin.ini")"
[ "$(stat -c '%U' "$work/Msg")" = seqchkrun ] || fail "the log folder is not the account's"
grep -qxF "METRICS=$metrics_file" "$etc/$name.conf" || fail "the conf names no METRICS=$metrics_file"
[ "$(stat -c '%U %G %a' "${metrics_file%/*}")" = "root seqchkrun 775" ] ||
  fail "the metrics folder is $(stat -c '%U %G %a' "${metrics_file%/*}")"
key=$(head -n 1 "$etc/$name.key")
[[ $key =~ ^[A-Za-z0-9]{7}$ ]] || fail "the made key is no 7 letters and digits"
! grep -qF "$key" <<<"$out" || fail "seqchkrun-instance showed the key"
! grep -rqF "$key" "$etc/$name.conf" "$root" || fail "the key text is in the conf or below ROOT"
# Refusals: names and paths that could escape, an installation that exists.
for args in "../x --root /srv/x" "a/b --root /srv/x" "'a b' --root /srv/x" "ok --root /srv/../etc" \
            "ok --root relative" "ok --root /tmp/x" "ok --root '/srv/a b'" "$name --root /srv/other" \
            "ok --root /srv/x --metrics m.prom" "ok --root /srv/x --metrics /tmp/m.prom" \
            "ok --root /srv/x --metrics /srv/x/m.txt" "ok --root /srv/x --metrics '/srv/a b/m.prom'" \
            "ok --root /srv/x --metrics /srv/../etc/m.prom" "ok --root /srv/x --metrics /m.prom"; do
  if eval "printf 'pw\n' | seqchkrun-instance $args --alias sqlite:x.db" >/dev/null 2>&1; then
    fail "seqchkrun-instance $args was taken"
  fi
done
[ ! -e /srv/x ] && [ ! -e /srv/other ] || fail "a refused set-up left folders behind"
# A metrics folder that exists but that the account may not write (as a node
# exporter package may leave its own): the set-up goes on and says what to do.
install -d -m 0755 "$metrics_top/closed"
out=$(printf '\n' | env -u SEQCHKRUN_KEY seqchkrun-instance "$name-2" --root "$root-2" --alias sqlite:x.db \
        --metrics "$metrics_top/closed/m.prom" 2>&1) || fail "seqchkrun-instance with a closed metrics folder: $out"
grep -q "warning: the account seqchkrun may not create files in $metrics_top/closed" <<<"$out" ||
  fail "no warning about the closed metrics folder: $out"
rm -rf "$root-2" "$etc/$name-2.conf" "$etc/$name-2.key"
say "seqchkrun-instance set up $root: key root's 0600, login the account's 0600; escaping names refused; a closed metrics folder warned of"

# ---- the units -----------------------------------------------------------
# The generator's drop-in for the installation, into a folder of our own.
gen=$scratch/generator
mkdir -p "$gen"
"$generator" "$gen" "$gen" "$gen"
# Both units of the installation get the same drop-in: the working directory,
# ROOT and the metrics file's folder (a missing one does not stop the run).
dropin=$gen/seqchkrun@$name.service.d/50-instance.conf
recheck_dropin=$gen/seqchkrun-recheck@$name.service.d/50-instance.conf
grep -qxF "WorkingDirectory=$work" "$dropin" || fail "the generator's drop-in: $(cat "$dropin")"
grep -qxF "ReadWritePaths=$root" "$dropin" || fail "the generator's drop-in has no ReadWritePaths=$root"
grep -qxF "ReadWritePaths=-${metrics_file%/*}" "$dropin" || fail "the generator's drop-in lets no metrics be written: $(cat "$dropin")"
cmp -s "$dropin" "$recheck_dropin" || fail "the re-check unit's drop-in differs: $(cat "$recheck_dropin" 2>&1)"
# What the generator refuses to turn into a unit's paths.
bad=$scratch/bad-etc
mkdir -p "$bad" "$scratch/bad-out"
printf 'ROOT=relative/path\n' >"$bad/relative.conf"
printf 'ROOT=/srv/a b\n' >"$bad/space.conf"
printf 'ROOT=/srv/%%h\n' >"$bad/specifier.conf"
printf 'ROOT=/srv/a/../etc\n' >"$bad/dotdot.conf"
printf 'ROOT=/srv/a\nWORKDIR=x/y/work\n' >"$bad/three.conf"
printf 'ROOT=/srv/a\nWORKDIR=x/../z/work\n' >"$bad/workdotdot.conf"
printf 'ROOT=/\n' >"$bad/slash.conf"
printf 'ROOT=/srv/a\n' >"$bad/a b.conf"
said=$(SEQCHKRUN_ETC=$bad "$generator" "$scratch/bad-out" 2>&1)
[ -z "$(ls -A "$scratch/bad-out")" ] || fail "the generator wrote drop-ins of bad settings: $(ls "$scratch/bad-out")"
[ "$(grep -c skipped <<<"$said")" -eq 8 ] || fail "the generator did not say why for each bad .conf: $said"
# A METRICS that is no plain path costs the metrics file only.
rm -f "$bad"/*.conf
printf 'ROOT=/srv/a\nMETRICS=/var/lib/a b/m.prom\n' >"$bad/space.conf"
printf 'ROOT=/srv/b\nMETRICS=/var/lib/%%h/m.prom\n' >"$bad/specifier.conf"
printf 'ROOT=/srv/c\nMETRICS=relative.prom\n' >"$bad/relative.conf"
said=$(SEQCHKRUN_ETC=$bad "$generator" "$scratch/bad-out" 2>&1)
[ "$(grep -c 'no metrics file' <<<"$said")" -eq 3 ] || fail "the generator did not say why for each bad METRICS: $said"
! grep -rq '^ReadWritePaths=-' "$scratch/bad-out" || fail "a bad METRICS reached a drop-in: $(cat "$scratch"/bad-out/*/*)"
[ "$(grep -rlx 'WorkingDirectory=/srv/[abc]/x/y/z/work' "$scratch/bad-out" | wc -l)" -eq 6 ] ||
  fail "a bad METRICS cost the units their drop-ins: $(ls "$scratch/bad-out")"
# What the service's command refuses before it starts the job.
service=/usr/lib/seqchkrun/seqchkrun-service
for setting in "ROOT=" "MODE=X" "FROM_DAYS=abc" "FROM_DAYS=3661" "ROOT=$root/elsewhere" "OVERRIDE=A"; do
  override=
  [[ $setting != OVERRIDE=* ]] || override=${setting#OVERRIDE=}
  if (cd "$work" && env -i PATH=/usr/bin:/bin ROOT="$root" "$setting" "$service" "$name" ${override:+"$override"}) >/dev/null 2>&1; then
    fail "the service's command ran with $setting"
  fi
done
said=$(cd / && env -i PATH=/usr/bin:/bin ROOT="$root" "$service" "$name" 2>&1 >/dev/null) || true
grep -q 'systemctl daemon-reload' <<<"$said" || fail "the service's command outside its working directory: $said"
[ ! -e "$work/Msg/SeqChkRun.Txt" ] || fail "a refused start of the service's command ran the job"
say "the generator and the service's command refuse bad settings, each with a message"
# PID 1 here need not be systemd: verify offline, the template instantiated
# as a file of its own with the drop-in beside it.
if command -v systemd-analyze >/dev/null; then
  units=$scratch/units
  verified=()
  for u in seqchkrun seqchkrun-recheck; do
    mkdir -p "$units/$u@$name.service.d"
    cp "$unitdir/$u@.service" "$units/$u@$name.service"
    cp "$unitdir/$u@.timer" "$units/$u@$name.timer"
    cp "$gen/$u@$name.service.d/50-instance.conf" "$units/$u@$name.service.d/"
    verified+=("$units/$u@$name.service" "$units/$u@$name.timer")
  done
  if ! verify=$(SYSTEMD_UNIT_PATH="$units:" systemd-analyze verify --man=no "${verified[@]}" 2>&1); then
    fail "systemd-analyze verify: $verify"
  fi
  [ -z "$verify" ] || fail "systemd-analyze verify says: $verify"
  secure=
  for u in seqchkrun seqchkrun-recheck; do
    secure+="$u: $(SYSTEMD_UNIT_PATH="$units:" systemd-analyze security --offline=true --no-pager \
                   "$units/$u@$name.service" 2>/dev/null | tail -n 1 | sed 's/^.*service: //') " || true
  done
  say "systemd-analyze verify accepts the four units of $name; ${secure:-no security figure}"
else
  echo "package-test: ******** systemd-analyze is missing: the units are NOT verified ********" >&2
fi
unit=$unitdir/seqchkrun@.service
recheck_unit=$unitdir/seqchkrun-recheck@.service
! grep -qiE '^(Environment=.*KEY|ExecStart=.*KEY)' "$unit" "$recheck_unit" || fail "a unit carries a key"
# The re-check unit is the nightly one but for its command: account, .conf,
# credential and hardening the same.
settings() { sed -n '/^\[Unit\]/,$p' "$1" | grep -vE '^(#|$|Description=|ExecStart=)'; }
[ "$(settings "$unit")" = "$(settings "$recheck_unit")" ] ||
  fail "the re-check unit's settings differ from the nightly one's: $(diff <(settings "$unit") <(settings "$recheck_unit"))"
grep -qx "ExecStart=/usr/lib/seqchkrun/seqchkrun-service %i T" "$recheck_unit" || fail "the re-check unit runs no mode T"

# ---- a night's run as the service runs it --------------------------------
# The credential as systemd hands it over: a folder and file of the account.
creds=$scratch/credentials
mkdir -p "$creds"
cp "$etc/$name.key" "$creds/seqchkrun-key"
chown -R seqchkrun:seqchkrun "$creds"
chmod 0400 "$creds/seqchkrun-key"
chmod 0500 "$creds"
exec_start=$(sed -n 's/^ExecStart=//p' "$unit" | sed "s/%i/$name/g")
recheck_start=$(sed -n 's/^ExecStart=//p' "$recheck_unit" | sed "s/%i/$name/g")
as_service() {  # a command as the unit runs its own: account, working directory, environment, umask
  # shellcheck disable=SC2046  # the conf's NAME=value lines, one word each, as EnvironmentFile= reads them
  (cd "$work" && umask "$(sed -n 's/^UMask=//p' "$unit")" && env -i PATH=/usr/bin:/bin CREDENTIALS_DIRECTORY="$creds" \
     $(grep -E '^[A-Z_]+=' "$etc/$name.conf") \
     setpriv --reuid=seqchkrun --regid=seqchkrun --init-groups --no-new-privs "$@")
}
run_service() { as_service $exec_start; }
run_recheck() { as_service $recheck_start; }
log=$work/Msg/SeqChkRun.Txt
# On the database as set up (no booking yet) a run ends without a complaint:
# its statistics row is there.
run_service 2>/dev/null || fail "the service's command failed on the new database"
[ "$(grep -ac '^Message____:' "$log")" -eq 1 ] || fail "a run on the new database logged more than its command line: $(cat "$log")"
rm -f "$log"
# The night's bookings (the set-up made the statistics row: none from here).
install -d -o seqchkrun "$scratch/gen"
(cd "$work" && runuser -u seqchkrun -- seqchk-gen --db sqlite:../../../../data/seqchk.db --seed 7 --workplaces 3 \
  --positions 12 --persons 10 --days 4 --faults 2 --markers 4 --no-stats --faults-out "$scratch/gen/faults.csv" \
  >"$scratch/gen/summary.txt")
run_service >"$scratch/stdout" 2>"$scratch/stderr" || fail "the service's command failed: $(cat "$scratch/stderr")"
[ -f "$log" ] || fail "no log $log"
[ ! -s "$scratch/stdout" ] || fail "the run printed on standard output: $(cat "$scratch/stdout")"
from=$(date -d 'today -7 days' +%Y%m%d)
grep -q "seqchkrun-service: $name: SeqChkRun A nightly $from - - - - in $work" "$scratch/stderr" ||
  fail "the journal line: $(cat "$scratch/stderr")"
grep -qa "P1:A P2:nightly P3:$from" "$log" || fail "the log does not show the run: $(cat "$log")"
[ "$(grep -ac '^Message____:' "$log")" -eq 1 ] || fail "the run logged more than its command line: $(cat "$log")"
! grep -qaF "$key" "$log" "$scratch/stderr" || fail "the key text is in the log or the journal"
expected=$(cut -d, -f1,2 "$scratch/gen/faults.csv" | sort)
found=$(sqlite3 -csv "$db" "select ErrBnr, ErrFnr from Qvl554Err where ErrFun='PRF';" | sort)
[ -n "$expected" ] && [ "$expected" = "$found" ] || fail "the findings differ from the $(wc -l <"$scratch/gen/faults.csv") injected faults"
stats=$(sqlite3 "$db" "select NzpAan, NzpNfh from Qvl591Nzp where NzpAkz=9;")
[ -n "$stats" ] && [ "${stats%%|*}" -gt 0 ] || fail "the statistics row shows no run: '$stats'"
say "the service's run found the $(wc -l <"$scratch/gen/faults.csv") injected faults; statistics (walked|faults after): $stats"
# The metrics file, read by a real parser of the text format: the run's
# labels on every sample, and figures that agree with the database.
check_metrics() {  # FILE MODE P2 FINDINGS|- WALKED ERROR_ROWS_AFTER MARKERS_SERVED_AT_LEAST
  [ -f "$1" ] || fail "no metrics file $1"
  [ "$(stat -c '%U %a' "$1")" = "seqchkrun 644" ] || fail "the metrics file $1 is $(stat -c '%U %a' "$1"): the scraper cannot read it"
  /usr/bin/python3 - "$@" <<'PY' || fail "the metrics file $1: $(cat "$1")"
import sys
from prometheus_client.parser import text_string_to_metric_families
path, mode, p2, findings, walked, rows_after, served = sys.argv[1:]
got = {}
for family in text_string_to_metric_families(open(path).read()):
    assert family.type == "gauge", family.name
    for s in family.samples:
        assert s.labels["mode"] == mode and s.labels["p2"] == p2, s
        got[s.name] = got.get(s.name, 0) + s.value
want = {"seqchkrun_last_run_success": 1, "seqchkrun_last_run_completed": 1,
        "seqchkrun_last_run_failure_log_entries": 0,
        "seqchkrun_last_run_bookings_walked": int(walked), "seqchkrun_last_run_error_rows_after": int(rows_after)}
if findings != "-":
    want["seqchkrun_last_run_findings"] = int(findings)
bad = {k: (got.get(k), v) for k, v in want.items() if got.get(k) != v}
if got.get("seqchkrun_last_run_markers_served", -1) < int(served):
    bad["seqchkrun_last_run_markers_served"] = (got.get("seqchkrun_last_run_markers_served"), ">= " + served)
if bad:
    sys.exit("metrics (found, wanted): %s" % bad)
print("%d metrics, findings %d, walked %d, markers served %d" % (len(got), got["seqchkrun_last_run_findings"],
      got["seqchkrun_last_run_bookings_walked"], got["seqchkrun_last_run_markers_served"]))
PY
}
figures=$(check_metrics "$metrics_file" A nightly "$(wc -l <"$scratch/gen/faults.csv")" "${stats%%|*}" "${stats##*|}" 1)
say "the metrics file $metrics_file, parsed: $figures"
# The companions read the key from the credential as well.
as_service seqchk-ini show --file ../../../../files/quarvelin.ini | grep -qx 'database network alias: sqlite:../../../../data/seqchk.db' ||
  fail "seqchk-ini show under the credential"
as_service seqchk-report --json report.json >/dev/null 2>"$scratch/report.err" || fail "seqchk-report: $(cat "$scratch/report.err")"
grep -q '"ErrFnr"' "$work/report.json" || fail "the report holds no findings"
say "seqchk-ini show and seqchk-report work under the credential too"

# ---- monitoring, a re-check request and the re-check unit ----------------
if check=$(as_service seqchk-report --check 2>&1); then rc=0; else rc=$?; fi
[ "$rc" -eq 0 ] && [[ $check == "SEQCHKRUN OK - last run "*" | age="* ]] ||
  fail "seqchk-report --check (exit $rc): $check"
say "seqchk-report --check under the credential: $check"
# A re-check of a workplace of the generated bookings, from yesterday on.
place=$(sqlite3 "$db" "select min(KeyApl) from Qvl560Mel;")
marked=$(date -d yesterday +%Y%m%d)
mark=$(as_service seqchk-mark --workplace "$place" --from "$marked" 2>&1) || fail "seqchk-mark: $mark"
[ "$mark" = "marker written" ] || fail "seqchk-mark said: $mark"
mine="select count(*) from Qvl563Mrk where MrkKng='PRF' and MrkApl='$place' and MrkEsb='SEQMARK'"
[ "$(sqlite3 "$db" "$mine and MrkMdt='$(date -d yesterday +%Y-%m-%d) 00:00:00';")" -eq 1 ] || fail "no marker of seqchk-mark for $place"
# The re-check unit's command while the nightly run holds the installation's
# lock: it waits, and runs when the lock is free.
# (the re-check gets no copy of our descriptor, which would hold the lock on)
exec {lock}<"$work"
flock "$lock"
run_recheck >"$scratch/recheck.out" 2>"$scratch/recheck.err" {lock}<&- & recheck=$!
for _ in $(seq 100); do grep -q 'waits for the other run' "$scratch/recheck.err" && break; sleep 0.1; done
grep -q "seqchkrun-service: $name: waits for the other run of $name to end" "$scratch/recheck.err" ||
  fail "the re-check did not wait for the lock: $(cat "$scratch/recheck.err")"
! grep -qa 'P1:T' "$log" || fail "the re-check ran while the other run held the lock"
exec {lock}<&-
wait "$recheck" || fail "the re-check unit's command failed: $(cat "$scratch/recheck.err")"
grep -q "seqchkrun-service: $name: SeqChkRun T recheck in $work" "$scratch/recheck.err" ||
  fail "the re-check's journal line: $(cat "$scratch/recheck.err")"
[ ! -s "$scratch/recheck.out" ] || fail "the re-check printed on standard output"
grep -qa "P1:T P2:recheck" "$log" || fail "the log does not show the re-check: $(cat "$log")"
[ "$(sqlite3 "$db" "$mine;")" -eq 0 ] || fail "the re-check left the marker of seqchk-mark"
stats=$(sqlite3 "$db" "select NzpAan, NzpNfh from Qvl591Nzp where NzpAkz=9;")
recheck_metrics=${metrics_file%.prom}-recheck.prom
figures=$(check_metrics "$recheck_metrics" T recheck - "${stats%%|*}" "${stats##*|}" 1)
grep -q 'mode="A",p2="nightly"' "$metrics_file" || fail "the re-check replaced the nightly run's metrics file"
say "seqchk-mark asked for $place from $marked; the re-check unit's command waited for the lock, then served it (log: P1:T P2:recheck); its metrics $recheck_metrics: $figures"

# A credential others may read is refused: the job does not connect.
chmod 0444 "$creds/seqchkrun-key"
run_service 2>/dev/null || true
grep -qa "Fehlerhafter Connect" "$log" || fail "a world-readable credential was used"
chmod 0400 "$creds/seqchkrun-key"
say "a world-readable credential is refused (the log tells: no connection)"
chmod -R u+w "$creds"

# ---- installed again, removed, purged -------------------------------------
# An installation over an installed package (an upgrade's path) keeps the
# installation's settings and the account.
dpkg -i "$deb" >/dev/null
[ -f "$etc/$name.conf" ] && [ -f "$etc/$name.key" ] && getent passwd seqchkrun >/dev/null ||
  fail "installing again lost the settings, the key or the account"
dpkg -r seqchkrun >/dev/null
left=$(for p in $contents; do if [ -L "$p" ] || { [ -e "$p" ] && [ ! -d "$p" ]; }; then echo "$p"; fi; done)
[ -z "$left" ] || fail "dpkg -r left: $left"
[ -f "$etc/$name.conf" ] || fail "dpkg -r removed the installation's settings (only a purge does)"
dpkg --purge seqchkrun >/dev/null
[ ! -e "$etc" ] || fail "dpkg --purge left $etc"
! dpkg-query -W seqchkrun >/dev/null 2>&1 || fail "dpkg still knows seqchkrun"
[ -f "$root/files/quarvelin.ini" ] || fail "the purge removed the installation's data"
say "dpkg -r removed every file, --purge /etc/seqchkrun; kept (as Debian keeps them): the account seqchkrun and $root"
say "passed"
