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
# virtual-slot blocks: the header's count in a signed byte, then the items
mkdir -p vslots
python3 - <<'PY'
import struct
def block(count, *items):
    return struct.pack('<b', count) + b''.join(items)
i = lambda *v: struct.pack('<%di' % len(v), *v)
f = lambda *v: struct.pack('<%df' % len(v), *v)
open('vslots/runs', 'wb').write(block(10, i(-3), i(0x82, 0), f(0.5, 1, 0.5, 0.25), i(-3), i(0x2C, 3, 2, -1, 7, 3), i(-2)))
param = struct.pack('<H', 1) + struct.pack('<H', 9) + b'glowcolor' + f(1, 0.5, 0, 2)
open('vslots/params', 'wb').write(block(3, i(-1), i(0x51, 0), param, f(0.5, -0.5), f(1, 0), i(0x10, 1), f(2, 3)))
open('vslots/cycle', 'wb').write(block(3, i(-1), i(0x02, 2), f(2), i(0x02, 1), f(3)))
PY
# octrees in the fuzz target's own byte layout: scale, options, passes (walk, merges, entities,
# normals, remip, vertex arrays), then cubes depth first
mkdir -p octree
python3 - octree <<'PY'
import sys, os
out = sys.argv[1]
SOLID, EMPTY, SHAPE, KIDS, MAT, MERGES = 1, 0, 2, 0x80, 0x40, 0x20
tex = bytes([1, 2, 3, 1, 2, 3])
def shape(edges): return bytes([SHAPE]) + bytes(edges) + tex
wedge = [0x80] * 8 + [0x40, 0x80, 0x40, 0x80]
bent = [0x80] * 8 + [0x40, 0x80, 0x80, 0x80]
bad = [0x9A, 0x53] + [0x80] * 10
def leafs(*cubes): return b''.join(cubes)
solid = bytes([SOLID]) + tex
empty = bytes([EMPTY]) + tex
water = bytes([EMPTY | MAT]) + tex + bytes([1])
terrain = bytes([KIDS]) + leafs(solid, solid, solid, solid, shape(wedge), shape(bent), empty, water)
seeds = {
    'terrain': bytes([3, 0x16, 0x06]) + bytes([KIDS]) + leafs(terrain, terrain, terrain, solid, empty, empty, empty, empty) + leafs(empty * 4),
    'deep': bytes([1, 0x26, 0x18]) + (bytes([KIDS]) + solid * 7) * 8 + shape(bad) + solid * 8,
    'merges': bytes([4, 0x14, 0x03]) + bytes([SOLID | MERGES]) + tex + bytes([0x3F]) + bytes([0, 0, 0xFF, 0xFF, 0, 8, 0, 8] * 6) + shape(wedge) * 7,
    'arrays': bytes([3, 0x96, 0x20]) + bytes([KIDS]) + leafs(terrain, terrain, terrain, solid, empty, empty, empty, empty) + leafs(empty * 4),
    'remiparrays': bytes([4, 0x16, 0x30]) + bytes([KIDS]) + leafs(terrain, terrain, solid, shape(wedge), empty, water, empty, empty) + leafs(empty * 4),
    'oldmap': bytes([5, 0x56, 0x0C]) + bytes([KIDS]) + leafs(shape(wedge), shape(bent), shape([0x31, 0x80, 0x62, 0x80] * 3), solid, empty, solid, shape(wedge), empty) + solid * 7 + bytes([5, 1, 0, 2, 0, 3, 0, 4]),
}
for name, data in seeds.items():
    open(os.path.join(out, name), 'wb').write(data)
PY
# maps: small files of several versions written from the format's tables,
# plain (the target compresses them) and one compressed by gzip
mkdir -p map
python3 - map <<'PY'
import sys, struct
out = sys.argv[1]
def s16(s): return struct.pack('<H', len(s)) + s
def leaf(code, v, mask=0, extra=b''):
    tex = bytes(range(2, 8)) if v < 14 else struct.pack('<6H', *range(2, 8))
    return bytes([code]) + tex + (b'\0\0\0' if v < 7 else bytes([mask]) + extra)
def octree(v, merge=(1, 9, 2, 8), surfx=10, surfw=4):
    surf = bytes(8) + bytes([surfw, 4]) + struct.pack('<HH', surfx, 20) + bytes([6, 2])
    lit = leaf(4, v, 0x41, surf + bytes([128] * 12) + surf)
    normal = bytes([3]) + bytes([0x80] * 11 + [0x84]) + (bytes(range(2, 8)) if v < 14 else struct.pack('<6H', *range(2, 8))) + (bytes(3) if v < 7 else bytes([0x80, 1]))
    merged = bytes([0x82]) + struct.pack('<6H', *range(6)) + bytes([0, 0x81, 0x01]) + struct.pack('<4H', *merge)
    kids = b''.join(leaf(2 if i < 4 else 1, v) for i in range(8))
    body = lit + kids + normal + (merged if v >= 20 else leaf(2, v)) + b''.join(leaf(2 if i < 4 else 1, v) for i in range(5))
    return body
def ent(x, y, z, t, a1=0): return struct.pack('<3f5h2B', x, y, z, a1, 0, 0, 0, 0, t, 0)
def build(v, merge=(1, 9, 2, 8), far=(), pages=0, surfx=10, surfw=4, prevs=()):
    ents = ent(100, 100, 600, 3, 90) + ent(200, 50, 700, 1, 64) + ent(10, 10, 10, 2, 270) + b''.join(ent(x, y, z, 4) for x, y, z in far)
    ents += b''.join(struct.pack('<2i', 0, p) for p in prevs)
    if v >= 30:
        h = b'OCTA' + struct.pack('<9i', v, 40, 1024, 3 + len(far), 0, pages, 0, 1, len(prevs))
        body = bytes([0]) + s16(b'lerpangle') + struct.pack('<i', 40)
    elif v == 29:
        h = b'OCTA' + struct.pack('<8i', v, 36, 1024, 3 + len(far), 0, 0, 0, 1)
        body = bytes([2]) + s16(b'maptitle') + s16(b'Seed')
    else:
        h = b'OCTA' + struct.pack('<6i', v, 196, 1024, 3 + len(far), 0, 0) + struct.pack('<3i', 0, 0, 0) + bytes(40 - 12) + b'Seed'.ljust(128, b'\0')
        body = b''
    if v >= 16: body += bytes([3]) + b'fps\0' + struct.pack('<HH', 0, 0)
    body += struct.pack('<HH', 1, 5) if v >= 14 else bytes(256)
    return h + body + ents + octree(v, merge, surfx, surfw) + (bytes([0]) + bytes(3 * 512 * 512)) * pages
for v in (31, 29, 25, 20, 13, 9, 6):
    open('%s/v%d.bin' % (out, v), 'wb').write(build(v))
# an old merge rectangle ending below its block, and entities far outside the world
open('%s/v25merge.bin' % out, 'wb').write(build(25, merge=(0xE001, 5, 0x4002, 0x2000)))
inf, nan = float('inf'), float('nan')
open('%s/v31far.bin' % out, 'wb').write(build(31, far=((1e30, 10, 10), (-1e30, nan, 10), (nan, nan, nan), (10, 10, inf))))
# virtual slots whose variants run in a chain, a cycle and a chain joining the first
open('%s/v31vslots.bin' % out, 'wb').write(build(31, prevs=(6, 0, 1, 4, 3, -1, -1)))
# face records on a real page, one reaching past its edge (read as ambient); kept compressed only
open('%s/v31lit.bin' % out, 'wb').write(build(31, pages=1, surfx=500, surfw=20))
PY
gzip -9 -n -c map/v31.bin >map/v31.ogz
gzip -9 -n -c map/v31lit.bin >map/v31lit.ogz && rm map/v31lit.bin
# maps with a visibility-set block after the version 31 seed: sound ones and ones its checks drop
python3 - map <<'PY'
import sys, struct
out = sys.argv[1]
base = bytearray(open('%s/v31.bin' % out, 'rb').read())
i32 = lambda *v: struct.pack('<%di' % len(v), *v)
root = lambda *b: bytes(b)
leafroot = root(0xFF, *[0] * 8)
def tree(index): return bytes([0xFF]) + i32(*[index] * 8)
def block(entries, count, water=None, total=None, tail=None, lengths=None):
    data = b''.join(entries)
    t = len(data) if total is None else total
    head = struct.pack('<I', t | (0x80000000 if water is not None else 0))
    if water is not None: head += i32(len(water), *water)
    head += b''.join(struct.pack('<H', n) for n in (lengths or [len(e) for e in entries]))
    m = bytearray(base)
    m[20:24] = i32(count)
    return bytes(m) + head + data + (tail if tail is not None else tree(0))
split = root(0x7F, 0xFF, 0x0F, 0, 0, 0, 0, 0, 1) + root(0xFF, 0, *[0xFF] * 7)
seeds = {
    'pvs': block([split, leafroot], 2, tail=bytes([0xFE]) + tree(1) + i32(*[0] * 7)),
    'pvswater': block([bytes([0x05]) + leafroot], 1, water=[540, 0, -1]),
    'pvs33water': block([leafroot], 1, water=list(range(33))),
    'pvsbadindex': block([leafroot], 1, tail=tree(1)),
    'pvsbadchild': block([root(0xFE, 1, *[0] * 7)], 1),
    'pvsbadsum': block([leafroot], 1, lengths=[18]),
    'pvsdeep': block([leafroot], 1, tail=bytes([0xFE]) * 40 + tree(0) + i32(*[0] * 7) * 40),
}
for name, data in seeds.items():
    open('%s/%s.bin' % (out, name), 'wb').write(data)
PY
# models from the project's own generator, written from the published layouts
mkdir -p md2 md3 obj
python3 ../../../tools/mkmodels.py "$tmp/models" --noskins
m="$tmp/models/packages/models"
cp "$m/test/md2/tris.md2" md2/wedge.md2
python3 ../../../tools/mkmodels.py normals md2/normals.md2
cp "$m/mapmodels/crate/tris.md3" md3/crate.md3
cp "$m/mapmodels/fan/tris.md3" md3/fan.md3
cp "$m/test/gun/gun.md3" md3/gun.md3
cp "$m/mapmodels/box/tris.obj" obj/box.obj
printf 'v 0 0 0\nv 1 0 0\nv 1 1 0\nvt 0 0\nvt 1 1\nvn 0 0 1\ng quad\nf 1/1/1 2/2/1 3/2/1 -1//1\ng\nf -3 -2 -1\n' >obj/quad.obj
mkdir -p md5mesh md5anim
# the joints and the first two meshes, one of them blended: small seeds keep the fuzzer fast
awk '{ print } /^}/ && ++blocks == 3 { exit }' "$m/test/humanoid/humanoid.md5mesh" | sed 's/^numMeshes .*/numMeshes 2/' >md5mesh/humanoid.md5mesh
cp "$m/test/helmet/helmet.md5mesh" md5mesh/helmet.md5mesh
mkdir -p smd iqm
cp "$m/test/humanoid_iqm/humanoid_iqm.iqm" iqm/humanoid.iqm
# frame and channel counts whose product passes 64 bits
python3 - iqm/humanoid.iqm iqm/hugeframes.iqm <<'PY'
import sys, struct
d = bytearray(open(sys.argv[1], 'rb').read())
struct.pack_into('<II', d, 16 + 19 * 4, 0xFFFB0000, 0xFFFFFFDA)
open(sys.argv[2], 'wb').write(d)
PY
# the nodes, the bind pose and the first meshes: small seeds keep the fuzzer fast
head -c 12000 "$m/test/humanoid_smd/humanoid_smd.smd" | sed '$d' >smd/humanoid.smd
printf 'version 1\nnodes\n0 "root" -1\n1 "mid" 0\nend\nskeleton\ntime 0\n0 0 0 0 0 0 0\n1 0 0 4 0.1 0 0\ntime 2\n1 0 1 4 0 0 0.3\nend\ntriangles\nskin.bmp\n0 0 0 0 0 0 1 0 0\n1 1 0 4 0 0 1 1 0 2 0 0.5 1 0.25\n1 0 1 8 0 0 1 0 1\nend\n' >smd/chain.smd
# models with no vertex at all, and with a coordinate that overflows to infinity
printf 'v 1 2 3\nvt 0 0\n' >obj/empty.obj
printf 'v 1e39 0 0\nv 0 1 0\nv 0 0 1\nf 1 2 3\n' >obj/infinite.obj
python3 - md2/wedge.md2 md3/crate.md3 iqm/humanoid.iqm <<'PY'
import sys, struct
md2, md3, iqm = (bytearray(open(f, 'rb').read()) for f in sys.argv[1:])
empty = bytearray(md2)
struct.pack_into('<i', empty, 24, 0)
struct.pack_into('<i', empty, 36, 0)
open('md2/empty.md2', 'wb').write(empty)
# the first frame's x scale
struct.pack_into('<f', md2, struct.unpack_from('<i', md2, 56)[0], float('inf'))
open('md2/infinite.md2', 'wb').write(md2)
struct.pack_into('<i', md3, 84, 0)
open('md3/empty.md3', 'wb').write(md3)
empty = bytearray(iqm)
struct.pack_into('<I', empty, 16 + 5 * 4, 0)
open('iqm/empty.iqm', 'wb').write(empty)
# the first vertex's x in the position array (type 0, float)
count, ofs = struct.unpack_from('<II', iqm, 16 + 7 * 4)[0], struct.unpack_from('<I', iqm, 16 + 9 * 4)[0]
for i in range(count):
    kind, flags, fmt, size, at = struct.unpack_from('<5I', iqm, ofs + 20 * i)
    if kind == 0: struct.pack_into('<f', iqm, at, float('inf'))
open('iqm/infinite.iqm', 'wb').write(iqm)
PY
sed 's/numverts [0-9]*/numverts -5/' md5mesh/helmet.md5mesh >md5mesh/empty.md5mesh
sed '0,/weight 0 \([0-9]*\) \([^ ]*\) ( [^ ]*/s//weight 0 \1 \2 ( 1e39/' md5mesh/helmet.md5mesh >md5mesh/infinite.md5mesh
printf 'version 1\nnodes\n0 "root" -1\nend\nskeleton\ntime 0\n0 0 0 0 0 0 0\nend\ntriangles\nend\n' >smd/empty.smd
sed 's/^1 1 0 4 /1 1e39 0 4 /' smd/chain.smd >smd/infinite.smd
# animations of the three-joint skeleton fuzz_md5anim reads them against
printf 'MD5Version 10\nnumFrames 3\nnumJoints 3\nframeRate 24\nnumAnimatedComponents 10\nhierarchy {\n\t"root"\t-1 63 0\n\t"mid"\t0 56 6\n\t"tip"\t1 1 9\n}\nbounds {\n\t( 0 0 0 ) ( 1 1 1 )\n}\nbaseframe {\n\t( 0 0 0 ) ( 0 0 0 )\n\t( 0 0 4 ) ( 0.1 0 0 )\n\t( 0 1 4 ) ( 0 0.1 0 )\n}\nframe 0 {\n\t0 0 0 0 0 0\n\t0.1 0 0\n\t0.5\n}\nframe 2 {\n\t1 2 3 0.2 0.1 0\n\t0 0.3 0\n\t-1\n}\n' >md5anim/chain.md5anim
printf 'MD5Version 10\nnumFrames 1\nnumJoints 3\nnumAnimatedComponents 0\nhierarchy {\n\t"root"\t-1 0 0\n\t"mid"\t0 0 0\n\t"tip"\t1 0 0\n}\nbaseframe {\n\t( 0 0 0 ) ( 0 0 0 )\n\t( 0 0 4 ) ( 0.1 0 0 )\n\t( 0 1 4 ) ( 0 0.1 0 )\n}\nframe 0 {\n}\n' >md5anim/still.md5anim
# rays: cells, triangles, map-model entities and rays in the order fuzz_rays reads them
mkdir -p rays
python3 - rays <<'PY'
import sys, random
random.seed(5)
r = random.randrange
def seed(name, cells, tris, ents, rays):
    b = bytearray([3, len(cells)])
    for c in cells: b += bytes(c)
    b += bytes([len(tris) & 0xFF, len(tris) >> 8])
    for t in tris: b += bytes(t)
    b.append(len(ents))
    for e in ents: b += bytes(e)
    for y in rays: b += bytes(y)
    open('%s/%s' % (sys.argv[1], name), 'wb').write(b)
cells = [[r(256) for _ in range(4)] + [r(1, 4)] + [r(256) for _ in range(20)] for _ in range(30)]
tris = [[r(16)] + [64 + r(-20, 20) for _ in range(9)] + [r(256) for _ in range(6)] for _ in range(40)]
ents = [[r(64) for _ in range(3)] + [0, r(90), 0, 1, 0] for _ in range(5)]
rays = [[64 + r(-30, 60) for _ in range(3)] + [64 + r(-2, 3) for _ in range(3)] + [random.choice([0x10, 0x13, 0x17, 0x83, 0x87]), random.choice([0, 2]), r(64), r(16)] for _ in range(50)]
seed('mixed', cells, tris, ents, rays)
seed('models', [], tris, ents, rays)
seed('cells', cells, [], [], rays)
PY
# legacy grid maps, uncompressed (the target compresses them): header, entities, squares
mkdir -p zarn
python3 - zarn <<'PY'
import sys, struct
out = sys.argv[1]
def header(magic, version, scale, numents):
    h = magic + struct.pack('<4i', version, 0, scale, numents) + bytes(896)
    return h + (bytes(64) if version >= 4 else b'')
def ent(t, x, y, z, a1, a2=0, a3=0, a4=0): return struct.pack('<4H4B', x, y, z, a1, t, a2, a3, a4)
def square(version, t, floor=0, ceil=16, vdelta=0):
    if t == 0: return bytes([0, 1, vdelta]) + (bytes(2) if version <= 2 else b'')
    body = bytes([t, floor & 0xFF, ceil, 5, 6, 7]) + (bytes(2) if version <= 2 else b'') + bytes([vdelta])
    return body + (bytes([8]) if version >= 2 else b'') + (bytes([0]) if version >= 5 else b'')
# 4 x 4 grids (the target reads no larger ones) with every kind of square,
# corners cut both ways and entities standing in the open part; solid edges
# and floors above 0 keep the columns inside one block of the octree, which
# the fuzzer then builds in a fraction of the time
def grid(version):
    S, C, F, K = (0,), (1, 1, 6), (2, 2, 6, 3), (3, 1, 5, 2)
    rows = [[S, S, S, S], [S, C, F, S], [S, K, C, S], [S, S, S, S]]
    return b''.join(square(version, *sq) for row in rows for sq in row)
ents = ent(2, 2, 2, 5, 90) + ent(3, 1, 1, 3, 1) + ent(1, 2, 1, 8, 0, 255, 128, 64) + ent(14, 2, 2, 3, 270, 0, 1)
open(out + '/v5', 'wb').write(header(b'ZARN', 5, 2, 4) + ents + grid(5))
open(out + '/v2', 'wb').write(header(b'ZARN', 2, 2, 4) + ents + grid(2))
# the other types whose yaw turns, and a type past the table
ents = ent(13, 2, 2, 5, 10) + ent(15, 1, 2, 4, 350) + ent(7, 2, 1, 4, 0) + ent(40, 1, 1, 4, 0)
open(out + '/types', 'wb').write(header(b'ZARN', 4, 2, 4) + ents + grid(4))
# runs (one empty) and copies of the previous square
runs = square(5, 0) + bytes([255, 0, 255, 4]) + square(5, 5, 1, 4) + bytes([254, 0, 0]) + square(5, 0) * 2 + \
    square(5, 4, 2, 5) + bytes([255, 1]) + square(5, 0) + bytes([255, 4])
open(out + '/runs', 'wb').write(header(b'VOLT', 6, 2, 1) + ent(1, 1, 1, 1, 0) + runs)
# floor slopes whose corner deltas the import smooths, 0, 2, 9 and 9 to 0, 2,
# 4 and 4 first, so that each of the four corners is lowered in some square
def rowsgrid(rows): return b''.join(square(5, *sq) for row in rows for sq in row)
S = (0,)
def F(vdelta): return (2, 2, 6, vdelta)
def W(vdelta): return (0, 0, 16, vdelta)
rows = [[S, S, S, S], [S, F(0), W(2), S], [S, F(9), F(9), W(9)], [S, W(0), W(0), W(9)]]
open(out + '/smooth', 'wb').write(header(b'ZARN', 5, 2, 0) + rowsgrid(rows))
# open squares on the last row and column, whose neighbours and slope corners
# lie outside the grid (the first row and column would only build more paths)
O = (4, 1, 5)
rows = [[S, S, S, S], [S, S, S, S], [S, S, O, (1, 1, 5)], [S, S, O, (2, 2, 5, 5)]]
open(out + '/edge', 'wb').write(header(b'ZARN', 5, 2, 0) + rowsgrid(rows))
# corners cut all four ways: each is solid at the heights its two open
# neighbours are open, and one open square on the first row and column
H, L = (1, 3, 5), (1, 1, 3)
rows = [[S, S, S, S], [S, H, L, S], [S, L, H, S], [S, S, S, S]]
open(out + '/corners', 'wb').write(header(b'ZARN', 5, 2, 0) + rowsgrid(rows))
rows = [[O, S, S, S], [S, S, S, S], [S, S, S, S], [S, S, S, S]]
open(out + '/first', 'wb').write(header(b'ZARN', 5, 2, 0) + rowsgrid(rows))
PY
# images as ImageMagick writes them, behind the byte that picks the extension
mkdir -p image
seedimage() {
  local pick=$1 name=$2 format=$3; shift 3
  /usr/bin/convert -size 7x5 gradient:red-blue "$@" "$format:$tmp/img"
  { printf "\\$(printf '%03o' "$pick")"; cat "$tmp/img"; } >"image/$name"
}
seedimage 0 png PNG24
seedimage 0 palette PNG8
seedimage 1 jpg JPEG
seedimage 1 progressive JPEG -interlace Plane
seedimage 2 bmp BMP3
seedimage 2 core BMP2
seedimage 3 tga TGA -orient TopLeft
seedimage 3 rle TGA -compress RLE
# a core-header BMP cut inside its header, its sizes and depth partly past the end
printf '\002BM\377\000\364\000\000\002\000\000\345\377\377\377\014\000\000\000\177\047\007\375\302\377\037' >image/cutcore
# ragdoll definitions: the humanoid's body as records, a quarter of its size
mkdir -p ragdoll
python3 - <<'PY'
import sys
sys.path.insert(0, '../../../tools')
import mkmodels
def b(v): return bytes([v & 0xFF])
def coord(c): return b(max(0, min(255, round(c) + 128)))
out = b''
for line in mkmodels.ragdollcfg():
    w = line.split()
    a = w[1:]
    if w[0] == 'rdvert': out += b(0) + b''.join(coord(float(c)) for c in a[:3]) + coord(float(a[3]) * 4 - 2)
    elif w[0] == 'rdtri': out += b(1) + b''.join(b(int(c)) for c in a)
    elif w[0] == 'rdjoint': out += b(2) + b(int(a[0])) + b(int(a[1])) + b''.join(b(int(c)) for c in (a[2:] + ['-1'] * 3)[:3])
    elif w[0] == 'rdlimitdist': out += b(3) + b(int(a[0])) + b(int(a[1])) + coord(float(a[2]) * 4) + coord(float(a[3]) * 4)
    elif w[0] == 'rdlimitrot': out += b(4) + b(int(a[0])) + b(int(a[1])) + b(int(float(a[2]))) + b''.join(coord(float(c) * 4) for c in a[3:])
    elif w[0] == 'rdeye': out += b(5) + b(int(a[0])) + b(0)
open('ragdoll/humanoid', 'wb').write(out)
open('ragdoll/triangle', 'wb').write(bytes([0, 128, 128, 128, 4, 0, 132, 128, 128, 4, 0, 128, 132, 128, 4, 1, 0, 1, 2, 2, 3, 0, 0, 1, 2]))
PY

# packet values of every form: selector byte, then an int, uint, float, string or sized block
mkdir -p codec
printf '\x00\x81\x00\x80\x00\x00\x01\x80\x80\x80\x80\x03abc\x00\x04\x05\x01\x02\x03\x04\x05\x02\x00\x00\x80\x3f' >codec/mixed
# first packets of a connection: the channel byte, then the messages
mkdir -p connect
printf '\001\000alice\000\000\000' >connect/intro
printf '\001\005hi\000' >connect/chat
printf '\000\004\000\000\000\000' >connect/position

# waypoint files written from the format's table
mkdir -p waypoints
printf 'h 3\nr 100 100 64 2 2 3\nr 200 100 64 1 1\nr 150 180 70 9 1 2 3 1 2 3\n' |
  python3 ../../fixtures/wptfile.py write | gzip -9 -n >waypoints/small.wpt
printf 'h 300\nchain 300\n' | python3 ../../fixtures/wptfile.py write | gzip -9 -n >waypoints/chain.wpt

# position packets: a 16-byte record for client 1, then one with three-byte x, a
# falling part and a direction, and a teleport and a jump pad
mkdir -p positions
printf '\x04\x01\x14\x00\x48\x06\x84\x0c\x00\x04\xea\x7e\x5a\x32\x90\x7e' >positions/record
printf '\x04\x02\x14\x59\xd8\xff\xff\x84\x0c\x00\x04\xea\x7e\x5a\xff\xff\x90\x7e\x05\xa0\x32\x1b\x03\x00\x01\x1c\x01\x02' >positions/mixed

# clipboard payloads before compression: one solid leaf, and a water leaf beside a cell split into eight
mkdir -p clipboard
python3 - <<'PY'
import struct
leaf = lambda mat, tex: bytes([mat]) + bytes([0x80] * 12) + struct.pack('<6H', *([tex] * 6))
open('clipboard/leaf', 'wb').write(struct.pack('<8i', 64, 64, 0, 1, 1, 1, 8, 4) + leaf(0, 1))
open('clipboard/split', 'wb').write(struct.pack('<8i', 0, 0, 0, 2, 1, 1, 16, 4) + leaf(1, 3) + b'\xff' + leaf(0, 2) * 8)
PY

# blend-map blocks after a byte choosing the world: one image three branches down, and a solid map
mkdir -p blendmap
python3 - <<'PY'
img = bytes(range(256)) * 16
blk = bytes([1]) + bytes([0, 0, 0, 2]) + img + bytes([1, 7]) * 3 + bytes([1, 9]) * 3 + bytes([1, 255]) * 3
open('blendmap/image', 'wb').write(blk)
open('blendmap/solid', 'wb').write(bytes([1, 1, 0]))
PY

# joined-client packets: the first byte picks an admin sender on channel 1, or in coop edit on channels 1 and 2
mkdir -p join
python3 - <<'PY'
def enc(*items):
    out = b''
    for v in items:
        if isinstance(v, bytes): out += v + b'\0'
        elif -127 < v < 128: out += bytes([v & 0xFF])
        else: out += bytes([0x80]) + (v & 0xFFFF).to_bytes(2, 'little')
    return out
z13 = [0] * 13
open('join/admin', 'wb').write(bytes([0x22]) + enc(55, 2, 56, 5, 57, 59, 0, 1, 61, 0, b'evil', 90, 1, 91, 50, 92, 95, 10, 96, 0,
                                                  60, 1, b'x', 86, b'', b'eve', 88, b'', 1, b'abc', 98, 97, b'hill', 5))
open('join/coopedit', 'wb').write(bytes([0x28]) + enc(38, 1, 44, *z13, 53, 5, 3) + b'abc' + enc(45, *z13, 54, 0, b'gravity', 5, 50, 10, 51))
open('join/upload', 'wb').write(bytes([0x38]) + bytes(range(0x30, 0xF8)))
# to the client: a bot of its own, its spawn state and an item coming back
open('join/bot', 'wb').write(bytes([0x82]) + enc(93, 5, 0, 1, 50, 2, b'robo', b'good', 17, 5, 1, 100, 100, 0, 0, 6, 0, 0, 0, 0, 0, 20, 24, 0))
# map changes to the client: a map with flags, one it lacks and one with bases; votes of the
# local player (forced) and of a remote one (suggested, and a change it may not ask for)
open('join/mapchange', 'wb').write(bytes([0x82]) + enc(22, b'ctf2', 11, 1, 22, b'nosuch', 0, 0, 22, b'capture2', 9, 0))
open('join/localvote', 'wb').write(bytes([0x43]) + enc(23, b'items', 0, 23, b'ctf2', 11))
open('join/remotevote', 'wb').write(bytes([0x01]) + enc(23, b'items', 3, 22, b'items', 0))
PY

# ping replies after a byte choosing a listed server or a LAN stranger: time, players, attributes, map, description
mkdir -p pingreply
python3 - <<'PY'
def enc(*items):
    out = b''
    for v in items:
        if isinstance(v, bytes): out += v + b'\0'
        elif -127 < v < 128: out += bytes([v & 0xFF])
        elif -0x8000 <= v < 0x8000: out += bytes([0x80]) + (v & 0xFFFF).to_bytes(2, 'little')
        else: out += bytes([0x81]) + (v & 0xFFFFFFFF).to_bytes(4, 'little')
    return out
open('pingreply/listed', 'wb').write(bytes([2]) + enc(99950, 3, 5, 258, 0, 360, 8, 0, b'the map', b'a server'))
open('pingreply/stranger', 'wb').write(bytes([1]) + enc(100000, 0, 2, 258, 1, b'lan', b'lan game'))
open('pingreply/farclock', 'wb').write(bytes([3]) + enc(-0x7FFFFE64, 1, 0, b'', b''))
open('pingreply/count', 'wb').write(bytes([0]) + enc(0, 0x7FFFFFFF, 0x7FFFFFFF, 1, 2, 3))
PY

# demo files before compression: the header, then records of time, channel, length and a packet
mkdir -p demo
python3 - <<'PY'
import struct
def enc(*vals):
    out = b''
    for v in vals:
        if isinstance(v, bytes): out += v + b'\0'
        elif -0x7F < v < 0x80: out += struct.pack('<b', v)
        elif -0x8000 <= v < 0x8000: out += b'\x80' + struct.pack('<h', v)
        else: out += b'\x81' + struct.pack('<i', v)
    return out
head = b'BRIMVOLANCE_DEMO' + struct.pack('<ii', 1, 258)
rec = lambda t, c, data: struct.pack('<iii', t, c, len(data)) + data
died = rec(300, 1, enc(11, 0, 0, -1))
welcome = rec(0, 1, enc(2, 1, 32, 600, 35, b'recording'))
open('demo/match', 'wb').write(head + welcome + rec(100, 1, enc(35, b'hello')) + rec(100, 0, enc(4, 0, 1, 2, 3)) + died + rec(900, 1, enc(35, b'bye')))
open('demo/damaged', 'wb').write(head + welcome + rec(50, 7, enc(35, b'x')) + struct.pack('<iii', 60, 1, -1))
open('demo/newer', 'wb').write(b'BRIMVOLANCE_DEMO' + struct.pack('<ii', 2, 258) + welcome)
# the recorded map changes a player sees: to a map with flags, and to one the client lacks
open('demo/mapchange', 'wb').write(head + welcome + rec(100, 1, enc(22, b'ctf2', 11, 1)) + rec(200, 1, enc(22, b'nosuch', 0, 0)))
PY
# the objective modes' messages: a mode byte, then per message a byte picking its
# code from the target's list and the fields the server sends
mkdir -p modes
python3 - <<'PY'
import struct
def i(v):
    if -0x7F < v < 0x80: return struct.pack('<b', v)
    if -0x8000 <= v < 0x8000: return b'\x80' + struct.pack('<h', v)
    return b'\x81' + struct.pack('<i', v)
def s(t): return b''.join(i(ord(c)) for c in t) + i(0)
codes = [62, 63, 64, 65, 66, 76, 77, 78, 79, 81, 82, 83]
def msg(code, *parts): return bytes([codes.index(code)]) + b''.join(i(p) if isinstance(p, int) else s(p) for p in parts)
# codes: 62 bases, 63 base info, 64 base score, 65 replenish, 66 regen, 76 take, 77 return,
# 78 reset, 79 visibility, 81 drop, 82 score, 83 init flags
seeds = {
    'capture': bytes([0]) + msg(62, 3, 4, 'good', '', 0, 2, 5, '', 'evil', 7, 0, 6, 'evil', '', 0, 1)
               + msg(63, 1, 'good', 'evil', 10, 3) + msg(64, 0, 'good', 10000) + msg(65, 0, 4) + msg(66, 0, 150, 50, 4, 20),
    'ctf': bytes([2]) + msg(83, 1, 2, 2, 3, -1, -1, 0, 1, 6400, 6400, 8192, 4, -1, 0, 0, 0)
           + msg(76, 0, 1, 5) + msg(81, 0, 1, 6, 6400, 6400, 8192) + msg(77, 0, 1, 7)
           + msg(82, 0, 2, 8, 1, 9, -1, 1, 10, 3) + msg(78, 0, 10, -1, 1, 4) + msg(79, 1, 1),
    'hold': bytes([5]) + msg(78, 0, 1, 2, 0, 0) + msg(76, 0, 0, 2) + msg(81, 0, 0, 3, -100, -100, -100),
}
for name, data in seeds.items():
    open('modes/%s' % name, 'wb').write(data)
PY

# the objective modes: the first byte picks the mode (by its value mod 5), a fresh match (0x80) and the speaker;
# lists of bases or flags, then takes, drops and replenishes
mkdir -p servmodes
python3 - <<'PY'
def enc(*items):
    out = b''
    for v in items:
        if isinstance(v, bytes): out += v + b'\0'
        elif -127 < v < 128: out += bytes([v & 0xFF])
        else: out += bytes([0x80]) + (v & 0xFFFF).to_bytes(2, 'little')
    return out
def first(mode, bits=0x80): return bytes([next(b for b in range(256) if b & 0xF8 == bits and b % 5 == mode)])
at = lambda x: [1600 + 1600 * x, 1600, 800]
open('servmodes/capture', 'wb').write(first(0) + enc(62, 4, 1, *at(0), -1, *at(1), -1, *at(2), 0, *at(3), 65, 62, 1, 2, *at(0)))
open('servmodes/ctf', 'wb').write(first(2) + enc(83, 2, 1, *at(0), 2, *at(1), 76, 1, 0, 80, 76, 1, 1, 76, 0, 0, 62, 1, 1, *at(0)))
open('servmodes/protect', 'wb').write(first(3) + enc(83, 2, 1, *at(0), 2, *at(1), 76, 0, 0, 76, 1, 0, 80))
open('servmodes/hold', 'wb').write(first(4) + enc(83, 3, 0, *at(0), 0, *at(1), 0, *at(2), 76, 0, 1, 80, 76, 0, 2))
# a player's vote for a map, which passes and frees both players' records, and a bot deletion
open('servmodes/vote', 'wb').write(first(2) + enc(83, 2, 1, *at(0), 2, *at(1), 23, b'ctf2', 11))
open('servmodes/vote2', 'wb').write(first(2, 0xC0) + enc(23, b'ctf2', 11))
open('servmodes/deletebot', 'wb').write(first(0) + enc(91, 50, 92))
# the mode rows with no mode object: every list is read whole and dropped
open('join/modes', 'wb').write(bytes([0x13]) + enc(62, 2, 1, *at(0), 2, *at(1), 65, 76, 0, 0, 80, 83, 2, 1, *at(0), 2, *at(1), 100, 3))
PY

# sound files from sox after a byte that picks a sample (0) or a music track (1)
mkdir -p sound
for kind in wav ogg; do
  sox -n -r 22050 -c 1 -b 16 "$tmp/tone.$kind" synth 0.05 sine 440
  { printf '\0'; cat "$tmp/tone.$kind"; } >sound/sample-$kind
  { printf '\1'; cat "$tmp/tone.$kind"; } >sound/music-$kind
done
sox -n -r 8000 -c 2 -b 8 -e unsigned-integer "$tmp/stereo.wav" synth 0.02 square 220
{ printf '\0'; cat "$tmp/stereo.wav"; } >sound/sample-stereo8
# the other formats the mixer's sample loader reads: 8SVX, AIFF, ADPCM WAVE and FLAC
sox -n -r 11025 -c 1 "$tmp/tone.8svx" synth 0.02 sine 440
sox -n -r 11025 -c 1 -b 16 "$tmp/tone.aiff" synth 0.02 sine 440
sox -n -r 11025 -c 1 -e ima-adpcm "$tmp/ima.wav" synth 0.05 sine 440
sox -n -r 11025 -c 1 -e ms-adpcm "$tmp/ms.wav" synth 0.05 sine 440
sox -n -r 11025 -c 2 -b 16 "$tmp/tone.flac" synth 0.05 sine 440
for f in tone.8svx tone.aiff ima.wav ms.wav tone.flac; do { printf '\0'; cat "$tmp/$f"; } >"sound/sample-${f/./-}"; done
{ printf '\1'; cat "$tmp/tone.flac"; } >sound/music-flac
# an AIFF sample whose data would start past the end, which the mixer's loader leaked
python3 - "$tmp/tone.aiff" sound/sample-aiffoffset <<'PY'
import sys
d = bytearray(open(sys.argv[1], 'rb').read())
i = d.index(b'SSND')
d[i + 8:i + 12] = (60000).to_bytes(4, 'big')
open(sys.argv[2], 'wb').write(b'\0' + d)
PY

# the server list: a master's reply (1) and a name and password a player typed (0, 2 kept)
mkdir -p serverlist
printf '\1addserver good.example 28785\naddserver 127.0.0.1 5000 "pa ss"\r\naddserver bad;quit 1\necho x\naddserver last.example 3' >serverlist/master
printf '\0my server;echo hi\0secret' >serverlist/typed
printf '\2"[kept]"^\0pa^ss"' >serverlist/kept

