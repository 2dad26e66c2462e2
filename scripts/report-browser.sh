#!/usr/bin/env bash
# The report page in a real browser: the demo's page (build/demo/report.html,
# made by scripts/demo.sh when missing) and a large synthetic page (50,000
# findings, 5,000 open pairs; tests/report/bigpage) go through the browser
# tests of tests/report/browser (headless Chromium driven by playwright-core,
# axe-core): sorting, filtering, printing, a phone's width, WCAG 2 A/AA.
# Screenshots and the demo's print go to build/report-browser/.
# Usage: scripts/report-browser.sh
set -euo pipefail
cd "$(dirname "$0")/.."
out=$PWD/build/report-browser
mkdir -p "$out"

# The packages as the lock file pins them, fetched again when it changed.
(cd tests/report/browser &&
  { [ node_modules/.package-lock.json -nt package-lock.json ] || npm ci --no-audit --no-fund >/dev/null; })

if [ ! -s build/demo/report.html ]; then
  scripts/demo.sh > "$out/demo.log" 2>&1 || { cat "$out/demo.log" >&2; exit 1; }
fi
cmake --build build --target report_bigpage >/dev/null
build/bin/report_bigpage "$out/large.html"
echo "report-browser: large page $(du -k "$out/large.html" | cut -f1) KB"

REPORT_PAGES="$PWD/build/demo/report.html:$out/large.html" REPORT_SHOTS="$out" \
  node --test tests/report/browser/page.test.mjs
echo "report-browser: screenshots in $out"
