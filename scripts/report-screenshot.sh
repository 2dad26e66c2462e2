#!/usr/bin/env bash
# The demo report looked at in a real browser: runs scripts/demo.sh, renders
# its page build/demo/report.html with headless Chromium into a PNG and checks
# that the picture is not blank (enough pixels off the background colour, and
# more than a handful of colours). Usage: scripts/report-screenshot.sh [PNG]
# (default build/report.png).
set -euo pipefail
cd "$(dirname "$0")/.."
png=$(realpath -m "${1:-build/report.png}")
mkdir -p build "$(dirname "$png")"

if ! scripts/demo.sh > build/report-demo.log 2>&1; then
  cat build/report-demo.log >&2
  echo "report-screenshot: the demo failed" >&2
  exit 1
fi
page=$PWD/build/demo/report.html

profile=$(mktemp -d /tmp/seqchk-chromium.XXXXXX)
trap 'rm -rf "$profile"' EXIT
rm -f "$png"
# A closed network: nothing to sync, update or look up.
timeout 120 /usr/bin/chromium --headless --no-sandbox --disable-gpu --disable-quic --no-first-run \
  --disable-background-networking --disable-component-update --disable-sync --hide-scrollbars \
  --user-data-dir="$profile" --screenshot="$png" --window-size=1400,2000 "file://$page" >/dev/null 2>&1 || true
if [ ! -s "$png" ]; then
  echo "report-screenshot: chromium wrote no picture" >&2
  exit 1
fi

python3 - "$png" <<'PY'
import struct, sys, zlib
from collections import Counter

data = open(sys.argv[1], "rb").read()
assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
pos, idat = 8, b""
while pos < len(data):
    n, kind = struct.unpack(">I4s", data[pos:pos + 8])
    body = data[pos + 8:pos + 8 + n]
    if kind == b"IHDR":
        w, h, depth, ctype = struct.unpack(">IIBB", body[:10])
    elif kind == b"IDAT":
        idat += body
    pos += 12 + n
assert depth == 8 and ctype in (2, 6), "unexpected PNG format"
bpp = 3 if ctype == 2 else 4
raw = zlib.decompress(idat)
stride = w * bpp
prev = bytearray(stride)
colours = Counter()
for y in range(h):
    f = raw[y * (stride + 1)]
    line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
    for i in range(stride):
        a = line[i - bpp] if i >= bpp else 0
        b = prev[i]
        c = prev[i - bpp] if i >= bpp else 0
        if f == 1: line[i] = (line[i] + a) & 255
        elif f == 2: line[i] = (line[i] + b) & 255
        elif f == 3: line[i] = (line[i] + (a + b) // 2) & 255
        elif f == 4:
            p = a + b - c
            pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
            line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
    if y % 2 == 0:  # every second row is plenty to judge
        for x in range(0, stride, bpp * 2):
            colours[bytes(line[x:x + 3])] += 1
    prev = line
total = sum(colours.values())
bg, bgn = colours.most_common(1)[0]
off = 1 - bgn / total
print("report-screenshot: %dx%d, %d colours, %.1f%% of the pixels off the background" % (w, h, len(colours), off * 100))
if off < 0.05 or len(colours) < 20:
    sys.exit("report-screenshot: the picture is blank")
PY
echo "report-screenshot: $png"
