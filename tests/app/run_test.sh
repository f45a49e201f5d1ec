#!/bin/bash
# "make run" on a machine without a display: scripts/run-vorlane starts the
# program on a private X server, writes a screenshot of its first window and
# stops. The screenshot must show the start page: the document area in its
# background colour, a heading taller than the text below it, and the many
# lines of the page's list of buttons.
#   run_test.sh VORLANE_BINARY   (run in the build directory)
set -eu
bin=$(realpath "$1")
root=$(cd "$(dirname "$0")/../.." && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

shot=$tmp/shot.png
# Headless, as on a build machine: no DISPLAY at all.
(cd "$tmp" && env -u DISPLAY VORLANE_SCREENSHOT="$shot" "$root/scripts/run-vorlane" "$bin") \
  >"$tmp/run.log" 2>&1 || { cat "$tmp/run.log" >&2; fail "run-vorlane failed"; }
grep -q "Screenshot of the first window: $shot" "$tmp/run.log" || { cat "$tmp/run.log" >&2; fail "no screenshot line"; }
[ -s "$shot" ] || fail "no screenshot written"

python3 - "$shot" <<'EOF'
import struct, sys, zlib

def read_png(path):
    data = open(path, 'rb').read()
    assert data[:8] == b'\x89PNG\r\n\x1a\n', 'not a PNG file'
    pos, idat = 8, b''
    while pos < len(data):
        n, kind = struct.unpack('>I4s', data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + n]
        if kind == b'IHDR':
            width, height, depth, color = struct.unpack('>IIBB', body[:10])
            assert (depth, color) == (8, 2), 'expected 8-bit RGB'
        elif kind == b'IDAT':
            idat += body
        pos += 12 + n
    raw = zlib.decompress(idat)
    stride, rows, prev = width * 3, [], bytearray(width * 3)
    for y in range(height):
        f = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - 3] if i >= 3 else 0
            b = prev[i]
            c = prev[i - 3] if i >= 3 else 0
            if f == 1: line[i] = (line[i] + a) & 255
            elif f == 2: line[i] = (line[i] + b) & 255
            elif f == 3: line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        prev = line
    return width, height, rows

width, height, rows = read_png(sys.argv[1])
def pixel(x, y):
    r = rows[y]
    return r[3 * x], r[3 * x + 1], r[3 * x + 2]

MOCCASIN = (255, 228, 181)
def dark(p):
    return sum(p) < 200

# The document view lies below the last pane border (a dark row across the
# window) in the window's top third.
top = max(y for y in range(height // 3)
          if sum(dark(pixel(x, y)) for x in range(width)) > width * 9 // 10)
start, left = top + 2, 30
area = [(x, y) for y in range(start, height, 5) for x in range(left, width - 10, 5)]
background = sum(pixel(x, y) == MOCCASIN for x, y in area)
if background < len(area) * 3 // 4:
    sys.exit(f'FAIL: {background} of {len(area)} document pixels are the view background')
# Bands of rows holding text.
inked = [any(dark(pixel(x, y)) for x in range(left, width - 10)) for y in range(start, height)]
bands, run = [], 0
for i, on in enumerate(inked + [False]):
    if on:
        run += 1
    elif run:
        bands.append(run)
        run = 0
if len(bands) < 12:
    sys.exit(f'FAIL: {len(bands)} lines of text in the document area (the start page has more)')
heading, rest = bands[0], max(bands[1:])
if heading <= rest:
    sys.exit(f'FAIL: the first line ({heading} rows) is no taller than the text ({rest} rows)')
print(f'start page: {len(bands)} lines of text, heading {heading} rows, text {rest} rows')
EOF
