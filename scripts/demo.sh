#!/usr/bin/env bash
# Demo: builds the job, lays out an installation in build/demo with an SQLite
# database of generated bookings (faults of every kind, a few markers, a
# statistics row valid today), runs the job in mode A from the first day and
# then in mode T, shows what it found and writes the report of it
# (seqchk-report) as a page. Every run starts from a fresh demo.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
jobs=$(nproc 2>/dev/null || echo 2)

scripts/install-deps.sh

echo "demo: building SeqChkRun, seqchk-gen, seqchk-ini and seqchk-report in build/"
cmake -S . -B build >/dev/null
cmake --build build --target SeqChkRun seqchk-gen seqchk-ini seqchk-report -j "$jobs" >/dev/null
bin=$top/build/bin

# The installation: ROOT/files/quarvelin.ini, the job's working directory four
# levels below ROOT, its log folder Msg, and the database file.
demo=$top/build/demo
root=$demo/root
work=$root/run/a/b/c
rm -rf "$demo"
mkdir -p "$root/files" "$root/data" "$work/Msg"
db=$root/data/seqchk.db
alias_=sqlite:../../../../data/seqchk.db   # as the job sees it from its working directory

sqlite3 "$db" < sql/sqlite/schema.sql >/dev/null

heading() { printf '\n==== %s ====\n' "$*"; }
q() { sqlite3 -header -column "$db" "$@"; }

heading "Generated bookings (seqchk-gen)"
(cd "$work" && "$bin/seqchk-gen" --db "$alias_" --seed 2024 --workplaces 3 --positions 12 \
  --persons 10 --days 5 --history-days 2 --faults 2 --markers 6 \
  --faults-out "$demo/faults.csv") | tee "$demo/summary.txt"
first=$(sed -n 's/^  days *\([0-9]\{8\}\)\.\..*/\1/p' "$demo/summary.txt")

# The login, enciphered under the installation's key text. This key text is
# the demo's own; a real installation sets its own in SEQCHKRUN_KEY and keeps
# it out of scripts. SQLite does not use user and password.
export SEQCHKRUN_KEY=demokey
printf 'unused\n' | "$bin/seqchk-ini" write --file "$root/files/quarvelin.ini" --user demo \
  --alias "$alias_" >/dev/null
heading "Configuration (seqchk-ini show)"
"$bin/seqchk-ini" show --file "$root/files/quarvelin.ini"

show_errors() {
  echo "Error rows of the job by error number and scope:"
  q "select ErrFnr, ErrObj, count(*) as error_rows from Qvl554Err where ErrFun='PRF'
     group by ErrFnr, ErrObj order by ErrFnr, ErrObj;"
  echo
  echo "The first error row of each number, with its booking:"
  q "select e.ErrFnr, e.ErrObj, e.ErrApl, e.ErrApk, e.ErrApp, e.ErrPnr, e.ErrEdt, m.MelFcd, e.ErrBnr
     from Qvl554Err e join Qvl560Mel m on m.KeyBnr = e.ErrBnr
     where e.rowid in (select min(rowid) from Qvl554Err where ErrFun='PRF' group by ErrFnr)
     order by e.ErrFnr;"
}

compare_with_generator() {
  # The generator lists every booking it made faulty; the job must have
  # found exactly those, each with its number.
  local expected found
  expected=$(cut -d, -f1,2 "$demo/faults.csv" | sort)
  found=$(sqlite3 -csv "$db" "select ErrBnr, ErrFnr from Qvl554Err where ErrFun='PRF';" | sort)
  if [ "$expected" = "$found" ]; then
    echo "The job found exactly the $(wc -l < "$demo/faults.csv") faults that seqchk-gen injected."
  else
    echo "The job's findings differ from the injected faults (injected / found):"
    diff <(echo "$expected") <(echo "$found") || true
  fi
}

show_markers() {
  echo "Markers of kind PRF:"
  q "select MrkObj, MrkApl, MrkApk, MrkApp, MrkPnr, MrkMdt from Qvl563Mrk where MrkKng='PRF'
     order by MrkApl, MrkApk, MrkApp, MrkMdt;"
  echo "($(sqlite3 "$db" "select count(*) from Qvl563Mrk where MrkKng='PRF';") left)"
}

show_stats() {
  echo "Statistics row of the job (NzpAan bookings walked, NzpVfh faults before, NzpNfh after):"
  q "select NzpAkz, NzpGvn, NzpGbi, NzpAan, NzpVfh, NzpNfh, NzpAus, NzpAdt from Qvl591Nzp where NzpAkz=9;"
}

heading "Before the first run"
show_markers

heading "Run 1: SeqChkRun A demo-A $first - - - -   (every workplace from $first)"
(cd "$work" && "$bin/SeqChkRun" A demo-A "$first" - - - -)
show_errors
echo
compare_with_generator
echo
echo "Bookings marked in MelFnr:"
q "select MelFnr, count(*) as bookings from Qvl560Mel where MelFnr <> 0 group by MelFnr;"
echo
echo "Mode A removed the markers its checks covered (marker time after 00:00 of $first):"
show_markers
echo
show_stats

heading "Run 2: SeqChkRun T demo-T   (the scopes the remaining markers name)"
(cd "$work" && "$bin/SeqChkRun" T demo-T)
show_errors
echo
compare_with_generator
echo
show_markers
echo
show_stats

heading "The job's log Msg/SeqChkRun.Txt (byte 254 shown as <FE>, CR as <CR>)"
LC_ALL=C sed -e $'s/\xfe/<FE>/g' -e $'s/\r$/<CR>/' "$work/Msg/SeqChkRun.Txt"

heading "The report (seqchk-report, from the job's working directory like the job)"
(cd "$work" && "$bin/seqchk-report" --html "$demo/report.html" --csv "$demo/report" --json "$demo/report.json")
echo "Page:  $demo/report.html   (open it in a browser; it needs nothing else)"
echo "CSV:   $demo/report/findings.csv, $demo/report/open-pairs.csv   JSON: $demo/report.json"

heading "Done"
echo "The report of the demo is $demo/report.html."
echo "The demo installation is in build/demo: database $db,"
echo "working directory $work. Look around with: sqlite3 $db"
