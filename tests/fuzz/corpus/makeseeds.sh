#!/usr/bin/env bash
# Remakes the fuzz seed files with gzip and zip.
set -euo pipefail
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p gzip zip path
printf 'cube octa light map entity\n%.0s' $(seq 40) >"$tmp/text.cfg"
gzip -9 -c "$tmp/text.cfg" >gzip/text.gz
gzip -1 -n -c "$tmp/text.cfg" >gzip/fast.gz
printf '' | gzip -c >gzip/empty.gz
# every optional header field around the same deflate data
python3 - "$tmp/text.cfg" gzip/fields.gz <<'PY'
import sys, zlib, struct
data = open(sys.argv[1], 'rb').read()
head = bytes([0x1F, 0x8B, 8, 0x1E, 0, 0, 0, 0, 0, 3]) + struct.pack('<H', 3) + b'abc' + b'name\0' + b'comment\0'
head += struct.pack('<H', zlib.crc32(head) & 0xFFFF)
c = zlib.compressobj(9, zlib.DEFLATED, -15)
body = c.compress(data) + c.flush()
open(sys.argv[2], 'wb').write(head + body + struct.pack('<II', zlib.crc32(data), len(data)))
PY
mkdir -p "$tmp/z/packages/base" "$tmp/z/data"
cp "$tmp/text.cfg" "$tmp/z/packages/base/a.cfg"
printf 'x' >"$tmp/z/data/b.txt"
printf 'top' >"$tmp/z/top.txt"
(cd "$tmp/z" && zip -q -r -0 "$tmp/stored.zip" . && zip -q -r -9 "$tmp/deflated.zip" . &&
  echo 'a comment' | zip -q -z "$tmp/deflated.zip")
cp "$tmp/stored.zip" zip/stored.zip
cp "$tmp/deflated.zip" zip/deflated.zip
printf 'a\\b\\..\\c' >path/backslash
printf '<grey><mad:0.6,0.4>x/../y.png&./a/b/../c' >path/command
printf '../a/./b//c/..' >path/dots
printf '/abs/c:d\\..\\e' >path/abs
# virtual-slot blocks: the header's count, then the items
mkdir -p vslots
python3 - <<'PY'
import struct
def block(count, *items):
    return struct.pack('<h', count) + b''.join(items)
i = lambda *v: struct.pack('<%di' % len(v), *v)
f = lambda *v: struct.pack('<%df' % len(v), *v)
open('vslots/runs', 'wb').write(block(10, i(-3), i(0x82, 0), f(0.5, 1, 0.5, 0.25), i(-3), i(0x2C, 3, 2, -1, 7, 3), i(-2)))
param = struct.pack('<H', 1) + struct.pack('<H', 9) + b'glowcolor' + f(1, 0.5, 0, 2)
open('vslots/params', 'wb').write(block(3, i(-1), i(0x51, 0), param, f(0.5, -0.5), f(1, 0), i(0x10, 1), f(2, 3)))
open('vslots/cycle', 'wb').write(block(3, i(-1), i(0x02, 2), f(2), i(0x02, 1), f(3)))
PY
