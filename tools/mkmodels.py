#!/usr/bin/env python3
"""Writes the program's built-in models from the published md2, md3, obj and
md5, smd and iqm layouts, with ImageMagick skins and masks.

  mkmodels.py [root] [--noskins]   props under root/packages/models (root: the checkout)
  mkmodels.py normals FILE         an md2 whose vertex k uses normal index k (k < 162)
  mkmodels.py big md2|md3|obj FILE a single-frame model of 65,537 distinct vertices
  mkmodels.py grid md3|obj FILE N [FRAMES]  an N x N grid of quads (benchmarks)
"""
import math
import os
import struct
import subprocess
import sys

CONVERT = '/usr/bin/convert'


def writeatomic(path, data):
    os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
    tmp = path + '.tmp%d' % os.getpid()
    with open(tmp, 'wb' if isinstance(data, bytes) else 'w') as f:
        f.write(data)
    os.replace(tmp, path)


# ---- md2 ------------------------------------------------------------------

def md2(frames, normals, tcs, cmds, skinsize=(64, 64)):
    """frames: list of per-vertex (x, y, z); normals: per-vertex normal index;
    tcs: per-vertex (s, t) in 0..1; cmds: list of ('strip'|'fan', [vertex numbers])."""
    numverts = len(frames[0])
    # the triangle and texture-coordinate tables carry the command list's triangles
    tris = []
    for kind, vs in cmds:
        for j in range(len(vs) - 2):
            if kind == 'fan':
                tris.append((vs[0], vs[j + 1], vs[j + 2]))
            elif j % 2 == 0:
                tris.append((vs[j], vs[j + 1], vs[j + 2]))
            else:
                tris.append((vs[j], vs[j + 2], vs[j + 1]))
    sw, sh = skinsize
    st = b''.join(struct.pack('<hh', int(round(s * sw)), int(round(t * sh))) for s, t in tcs)
    # the table holds 16-bit numbers; only the command list reaches past them
    tri = b''.join(struct.pack('<6H', *[v & 0xFFFF for v in (a, b, c, a, b, c)]) for a, b, c in tris)
    glcmds = b''
    for kind, vs in cmds:
        n = len(vs) if kind == 'strip' else -len(vs)
        glcmds += struct.pack('<i', n)
        for v in vs:
            s, t = tcs[v]
            glcmds += struct.pack('<ffi', s, t, v)
    glcmds += struct.pack('<i', 0)
    framesize = 40 + 4 * numverts
    fr = b''
    for k, pos in enumerate(frames):
        lo = [min(p[i] for p in pos) for i in range(3)]
        hi = [max(p[i] for p in pos) for i in range(3)]
        scale = [(hi[i] - lo[i]) / 255.0 or 1.0 for i in range(3)]
        fr += struct.pack('<6f', *scale, *lo) + ('frame%03d' % k).encode().ljust(16, b'\0')
        for v, p in enumerate(pos):
            q = [int(round((p[i] - lo[i]) / scale[i])) for i in range(3)]
            fr += struct.pack('<4B', *q, normals[v])
    skins = b'skin.png'.ljust(64, b'\0')
    ofs = 68
    ofs_skins = ofs; ofs += len(skins)
    ofs_st = ofs; ofs += len(st)
    ofs_tris = ofs; ofs += len(tri)
    ofs_frames = ofs; ofs += len(fr)
    ofs_glcmds = ofs; ofs += len(glcmds)
    header = b'IDP2' + struct.pack('<16i', 8, sw, sh, framesize, 1, numverts, len(tcs), len(tris),
                                   len(glcmds) // 4, len(frames), ofs_skins, ofs_st, ofs_tris,
                                   ofs_frames, ofs_glcmds, ofs)
    return header + skins + st + tri + fr + glcmds


# ---- md3 ------------------------------------------------------------------

def packnormal(n):
    x, y, z = n
    l = math.sqrt(x * x + y * y + z * z) or 1.0
    x, y, z = x / l, y / l, z / l
    a = math.acos(max(-1.0, min(1.0, z)))
    b = math.atan2(y, x)
    lo = int(round(a * 255 / (2 * math.pi))) & 0xFF
    hi = int(round(b * 255 / (2 * math.pi))) & 0xFF
    return lo | (hi << 8)


def md3(numframes, meshes, tags=()):
    """meshes: list of (name, frames: [[(x, y, z)]], normals: [[n]] per frame, tcs, tris[, shader]);
    tags: list of (name, [(origin, (xaxis, yaxis, zaxis))] per frame)."""
    tagdata = b''
    for f in range(numframes):
        for name, per in tags:
            origin, axes = per[f]
            tagdata += name.encode().ljust(64, b'\0') + struct.pack('<3f', *origin)
            for ax in axes:
                tagdata += struct.pack('<3f', *ax)
    meshdata = b''
    for mesh in meshes:
        name, frames, normals, tcs, tris = mesh[:5]
        numverts = len(tcs)
        tri = b''.join(struct.pack('<3i', *t) for t in tris)
        st = b''.join(struct.pack('<2f', *t) for t in tcs)
        xyz = b''
        for f in range(numframes):
            for p, n in zip(frames[f], normals[f]):
                xyz += struct.pack('<3hH', *[int(round(c * 64)) for c in p], packnormal(n))
        shader = mesh[5] if len(mesh) > 5 else 'skin'
        shaders = shader.encode().ljust(64, b'\0') + struct.pack('<i', 0)
        ofs_tris = 108
        ofs_shaders = ofs_tris + len(tri)
        ofs_st = ofs_shaders + len(shaders)
        ofs_xyz = ofs_st + len(st)
        end = ofs_xyz + len(xyz)
        meshdata += b'IDP3' + name.encode().ljust(64, b'\0') + struct.pack(
            '<10i', 0, numframes, 1, numverts, len(tris), ofs_tris, ofs_shaders, ofs_st, ofs_xyz, end)
        meshdata += tri + shaders + st + xyz
    frameinfo = b''
    for f in range(numframes):
        frameinfo += struct.pack('<3f', -1, -1, -1) + struct.pack('<3f', 1, 1, 1) + struct.pack('<3f', 0, 0, 0)
        frameinfo += struct.pack('<f', 1) + ('frame%d' % f).encode().ljust(16, b'\0')
    ofs_frames = 108
    ofs_tags = ofs_frames + len(frameinfo)
    ofs_meshes = ofs_tags + len(tagdata)
    end = ofs_meshes + len(meshdata)
    header = b'IDP3' + struct.pack('<i', 15) + b'model'.ljust(64, b'\0') + struct.pack(
        '<9i', 0, numframes, len(tags), len(meshes), 0, ofs_frames, ofs_tags, ofs_meshes, end)
    return header + frameinfo + tagdata + meshdata


# ---- obj ------------------------------------------------------------------

def obj(groups, normals=False):
    """groups: list of (name or None, positions, tcs, faces as lists of vertex numbers);
    indices of each group start after the earlier groups' vertices."""
    out = ['# generated by mkmodels.py']
    base = 0
    for name, pos, tcs, faces in groups:
        if name:
            out.append('g %s' % name)
        for p in pos:
            out.append('v %.6f %.6f %.6f' % p)
        for t in tcs:
            out.append('vt %.6f %.6f' % t)
        for face in faces:
            out.append('f ' + ' '.join('%d/%d' % (base + v + 1, base + v + 1) for v in face))
        base += len(pos)
    return '\n'.join(out) + '\n'


# ---- shapes ---------------------------------------------------------------

def box(lo, hi):
    """Corners and outward quads of a box; each face gets its own four vertices."""
    (x0, y0, z0), (x1, y1, z1) = lo, hi
    faces = [
        ((x0, y0, z0), (x0, y1, z0), (x1, y1, z0), (x1, y0, z0), (0, 0, -1)),
        ((x0, y0, z1), (x1, y0, z1), (x1, y1, z1), (x0, y1, z1), (0, 0, 1)),
        ((x0, y0, z0), (x1, y0, z0), (x1, y0, z1), (x0, y0, z1), (0, -1, 0)),
        ((x0, y1, z0), (x0, y1, z1), (x1, y1, z1), (x1, y1, z0), (0, 1, 0)),
        ((x0, y0, z0), (x0, y0, z1), (x0, y1, z1), (x0, y1, z0), (-1, 0, 0)),
        ((x1, y0, z0), (x1, y1, z0), (x1, y1, z1), (x1, y0, z1), (1, 0, 0)),
    ]
    pos, nrm, tcs, quads = [], [], [], []
    for a, b, c, d, n in faces:
        k = len(pos)
        pos += [a, b, c, d]
        nrm += [n] * 4
        tcs += [(0, 0), (1, 0), (1, 1), (0, 1)]
        quads.append((k, k + 1, k + 2, k + 3))
    return pos, nrm, tcs, quads


def tris_of(quads):
    out = []
    for a, b, c, d in quads:
        out += [(a, b, c), (a, c, d)]
    return out


def turn(p, angle):
    c, s = math.cos(angle), math.sin(angle)
    return (p[0] * c - p[1] * s, p[0] * s + p[1] * c, p[2])


def md3mesh(name, pos, nrm, tcs, quads, numframes=1):
    return (name, [pos] * numframes, [nrm] * numframes, tcs, tris_of(quads))


def crate():
    # distinct extents per axis, so a reader's axis convention shows
    pos, nrm, tcs, quads = box((-8, -6, 0), (8, 6, 10))
    lpos, lnrm, ltcs, lquads = box((-4, -6.5, 3), (4, -6.25, 7))
    return md3(1, [md3mesh('crate', pos, nrm, tcs, quads), md3mesh('label', lpos, lnrm, ltcs, lquads)])


def fan():
    base, bnrm, btcs, bquads = box((-1, -1.5, 0), (1, 1.5, 12))
    blade, _, _, _ = box((-7, -0.5, 12), (7, 0.5, 12.5))
    _, dnrm, dtcs, dquads = box((-7, -0.5, 12), (7, 0.5, 12.5))
    frames, normals = [], []
    for f in range(8):
        a = f * math.pi / 8
        frames.append([turn(p, a) for p in blade])
        normals.append([turn(n, a) for n in dnrm])
    return md3(8, [md3mesh('base', base, bnrm, btcs, bquads, 8),
                   ('blades', frames, normals, dtcs, tris_of(dquads))])


def gunparts():
    body, bnrm, btcs, bquads = box((0, -1, -1.5), (12, 1, 1.5))
    grip, gnrm, gtcs, gquads = box((1, -0.75, -5), (3, 0.75, -1.5))
    frames = [body, [(x - 1.5, y, z) for x, y, z in body]]
    gun = md3(2, [('body', [body, frames[1]], [bnrm, bnrm], btcs, tris_of(bquads)),
                  ('grip', [grip, grip], [gnrm, gnrm], gtcs, tris_of(gquads))],
              tags=[('tag_muzzle', [((12, 0, 0.5), ((1, 0, 0), (0, 1, 0), (0, 0, 1))),
                                    ((10.5, 0, 0.5), ((1, 0, 0), (0, 1, 0), (0, 0, 1)))])])
    fpos, fnrm, ftcs, fquads = box((0, -0.5, -0.75), (2, 0.5, 0.75))
    flash = md3(1, [md3mesh('flash', fpos, fnrm, ftcs, fquads)])
    return gun, flash


def boxobj():
    body, _, btcs, bquads = box((-6, -4, 0), (6, 4, 7))
    lid, _, ltcs, lquads = box((-6.5, -4.5, 7), (6.5, 4.5, 8))
    return obj([('body', body, btcs, bquads), ('lid', lid, ltcs, lquads)])


def bobbing(lo, hi, numframes=2, rise=0.5):
    """A box whose frames rise step by step: the small models of items, projectiles and debris."""
    pos, nrm, tcs, quads = box(lo, hi)
    frames = [[(x, y, z + rise * f) for x, y, z in pos] for f in range(numframes)]
    return md3(numframes, [('body', frames, [nrm] * numframes, tcs, tris_of(quads))])


def door():
    # a slab 32 wide across x that slides up out of the way over the trigger animation's 5 frames
    pos, nrm, tcs, quads = box((-16, -2, 0), (16, 2, 32))
    frames = [[(x, y, z + 7 * f) for x, y, z in pos] for f in range(5)]
    return md3(5, [('slab', frames, [nrm] * 5, tcs, tris_of(quads))])


def testmd2():
    # a wedge on a square: a strip of 4 (the floor) and a fan of 5 (the roof)
    base = [(-4, -3, 0), (4, -3, 0), (-4, 4, 0), (4, 4, 0), (0, 0, 6), (0, -3, 2)]
    tcs = [(0, 0), (1, 0), (0, 1), (1, 1), (0.5, 0.5), (0.5, 0)]
    cmds = [('strip', [0, 2, 1, 3]), ('fan', [4, 0, 1, 3, 2]), ('strip', [0, 5, 1])]
    frames = []
    for f in range(198):
        h = 6 + 2 * math.sin(f * 2 * math.pi / 198)
        frames.append([(x, y, h if z == 6 else z) for x, y, z in base])
    return md2(frames, [0, 10, 20, 30, 40, 50], tcs, cmds)


def normalsmd2():
    # 162 vertices on a line, vertex k with normal index k; one triangle fan covers them
    pos = [(float(k), float(k % 7), float(k % 5)) for k in range(162)]
    tcs = [(k / 162.0, 0.5) for k in range(162)]
    return md2([pos], list(range(162)), tcs, [('fan', list(range(162)))])


def gridquads(n):
    pos, tcs, quads = [], [], []
    for j in range(n + 1):
        for i in range(n + 1):
            pos.append((float(i), float(j), math.sin(i * 0.3) * math.cos(j * 0.2)))
            tcs.append((i / n, j / n))
    for j in range(n):
        for i in range(n):
            a = j * (n + 1) + i
            quads.append((a, a + 1, a + n + 2, a + n + 1))
    return pos, tcs, quads


def bigmodel(fmt, path):
    # 65,537 vertices that no welding merges: every triangle has its own corners
    count = 65537
    pos = [((k % 97) * 0.1, (k // 97) * 0.04, (k % 13) * 0.1) for k in range(count)]
    tcs = [((k % 251) / 251.0, (k % 241) / 241.0) for k in range(count)]
    tris = [(k, k + 1, k + 2) for k in range(0, count - 2, 3)]
    if fmt == 'md2':
        # 65,537 distinct (s, t, vertex) triples: consecutive fans of three
        writeatomic(path, md2([pos], [0] * count, tcs, [('fan', list(t)) for t in tris] + [('fan', [count - 2, count - 1, 0])]))
    elif fmt == 'md3':
        writeatomic(path, md3(1, [('big', [pos], [[(0, 0, 1)] * count], tcs, tris)]))
    else:
        writeatomic(path, obj([(None, pos, tcs, [list(t) for t in tris] + [[count - 2, count - 1, 0]])]))


def gridmodel(fmt, path, n, frames=1):
    pos, tcs, quads = gridquads(n)
    if fmt == 'md3':
        # each frame lifts the grid a little further
        fpos = [[(x, y, z + f * 0.25) for x, y, z in pos] for f in range(frames)]
        writeatomic(path, md3(frames, [('grid', fpos, [[(0, 0, 1)] * len(pos)] * frames, tcs, tris_of(quads))]))
    else:
        writeatomic(path, obj([('grid', pos, tcs, quads)]))


# ---- skins ----------------------------------------------------------------

# ---- skeletal humanoid -------------------------------------------------------

def qmul(p, q):
    px, py, pz, pw = p
    qx, qy, qz, qw = q
    return (pw * qx + px * qw + py * qz - pz * qy,
            pw * qy - px * qz + py * qw + pz * qx,
            pw * qz + px * qy - py * qx + pz * qw,
            pw * qw - px * qx - py * qy - pz * qz)


def qaxis(axis, angle):
    n = math.sqrt(sum(a * a for a in axis))
    s = math.sin(angle / 2) / n
    return (axis[0] * s, axis[1] * s, axis[2] * s, math.cos(angle / 2))


def qrot(q, v):
    r = qmul(qmul(q, (v[0], v[1], v[2], 0)), (-q[0], -q[1], -q[2], q[3]))
    return r[:3]


def qinv(q):
    return (-q[0], -q[1], -q[2], q[3])


def xform(a, b):
    """a after b: (rotation, translation) pairs."""
    return qmul(a[0], b[0]), vadd(qrot(a[0], b[1]), a[1])


def xinv(a):
    r = qinv(a[0])
    return r, tuple(-c for c in qrot(r, a[1]))


def vadd(a, b):
    return tuple(x + y for x, y in zip(a, b))


def negw(q):
    # the files store x, y, z of a quaternion whose w is the negative root
    return tuple(-c for c in q) if q[3] > 0 else q


# name, parent, offset from the parent, bind twist (axis, degrees), box in the bone's frame
HUMANOID = [
    ('pelvis', -1, (0, 0, 36), ((0, 0, 1), 5), ((-6, -4, -4), (6, 4, 4))),
    ('spine', 0, (0, 0, 4), ((1, 0, 0), -4), ((-5, -3, 0), (5, 3, 8))),
    ('chest', 1, (0, 0, 8), ((0, 1, 0), 3), ((-7, -4, 0), (7, 4, 10))),
    ('neck', 2, (0, 0, 10), ((1, 0, 0), 6), ((-1.5, -1.5, 0), (1.5, 1.5, 3))),
    ('head', 3, (0, 0, 3), ((0, 0, 1), -8), ((-3.5, -4, 0), (3.5, 4, 8))),
    ('upperarm_l', 2, (8, 0, 9), ((0, 1, 0), 80), ((-1.5, -1.5, -10), (1.5, 1.5, 0))),
    ('forearm_l', 5, (0, 0, -10), ((1, 0, 0), 10), ((-1.25, -1.25, -9), (1.25, 1.25, 0))),
    ('hand_l', 6, (0, 0, -9), ((0, 0, 1), 15), ((-1, -2, -4), (1, 2, 0))),
    ('upperarm_r', 2, (-8, 0, 9), ((0, 1, 0), -80), ((-1.5, -1.5, -10), (1.5, 1.5, 0))),
    ('forearm_r', 8, (0, 0, -10), ((1, 0, 0), 10), ((-1.25, -1.25, -9), (1.25, 1.25, 0))),
    ('hand_r', 9, (0, 0, -9), ((0, 0, 1), -15), ((-1, -2, -4), (1, 2, 0))),
    ('thigh_l', 0, (3.5, 0, -4), ((1, 0, 0), 3), ((-2, -2, -15), (2, 2, 0))),
    ('shin_l', 11, (0, 0, -15), ((1, 0, 0), -6), ((-1.75, -1.75, -14), (1.75, 1.75, 0))),
    ('foot_l', 12, (0, 0, -14), ((0, 0, 1), 4), ((-1.5, -1, -3), (1.5, 5, 0))),
    ('thigh_r', 0, (-3.5, 0, -4), ((1, 0, 0), 3), ((-2, -2, -15), (2, 2, 0))),
    ('shin_r', 14, (0, 0, -15), ((1, 0, 0), -6), ((-1.75, -1.75, -14), (1.75, 1.75, 0))),
    ('foot_r', 15, (0, 0, -14), ((0, 0, 1), -4), ((-1.5, -1, -3), (1.5, 5, 0))),
]

# animation name, file base, frames, swing amplitude in degrees
HUMANOID_ANIMS = [
    ('idle', 'idle', 4, 4), ('forward', 'forward', 6, 30), ('backward', 'backward', 6, -25),
    ('jump', 'jump', 3, 20), ('pain', 'pain', 3, 15), ('attack 1', 'attack', 4, 45),
    ('dying', 'dying', 5, 60), ('dead', 'dead', 1, 80), ('mapmodel', 'mapmodel', 2, 10),
]

# which components of each bone an animation moves: all six, rotation only, or none
HUMANOID_FLAGS = [63, 56, 56, 0, 56, 56, 56, 0, 56, 56, 0, 56, 56, 0, 56, 56, 7]


def bindlocals():
    return [(qaxis(axis, math.radians(deg)), off) for _, _, off, (axis, deg), _ in HUMANOID]


def globals_of(locals_):
    out = []
    for i, (_, parent, _, _, _) in enumerate(HUMANOID):
        out.append(locals_[i] if parent < 0 else xform(out[parent], locals_[i]))
    return out


def animlocals(amp, frame, numframes):
    """Each bone's parent-relative transform in one frame of an animation."""
    base = bindlocals()
    out = []
    phase = 2 * math.pi * frame / max(numframes, 1)
    for i, (rot, off) in enumerate(base):
        flags = HUMANOID_FLAGS[i]
        if flags & 56:
            axis = ((1, 0, 0), (0, 1, 0), (0, 0, 1))[i % 3]
            rot = qmul(rot, qaxis(axis, math.radians(amp) * math.sin(phase + i) * (1 if i % 2 else -0.5)))
        if flags & 7:
            off = vadd(off, (0.5 * math.sin(phase), 0.25 * frame, 1.5 * math.cos(phase) - 1.5 if i == 0 else 0.75 * frame))
        out.append((rot, off))
    return out


def humanoidverts():
    """Per bone box vertices in model space with up to three weights (bone, weight)."""
    glob = globals_of(bindlocals())
    meshes = []
    for b, (name, parent, _, _, (lo, hi)) in enumerate(HUMANOID):
        pos, nrm, tcs, quads = box(lo, hi)
        weights = []
        for p in pos:
            # vertices at the joint end also follow the parent, some the grandparent too
            near = abs(p[2] - (hi[2] if lo[2] < 0 and hi[2] == 0 else lo[2])) < 1e-6
            if parent >= 0 and near:
                gp = HUMANOID[parent][1]
                if gp >= 0 and p[0] > 0:
                    weights.append([(b, 0.5), (parent, 0.3), (gp, 0.2)])
                else:
                    weights.append([(b, 0.75), (parent, 0.25)])
            else:
                weights.append([(b, 1.0)])
        mpos = [vadd(qrot(glob[b][0], p), glob[b][1]) for p in pos]
        meshes.append((name, mpos, pos, tcs, tris_of(quads), weights))
    return glob, meshes


def fmt(v):
    return ' '.join('%.10f' % c for c in v)


def md5mesh(meshes_of=None):
    glob, meshes = humanoidverts()
    if meshes_of:
        meshes = meshes_of(meshes)
    out = ['MD5Version 10', 'commandline ""', '', 'numJoints %d' % len(HUMANOID), 'numMeshes %d' % len(meshes), '', 'joints {']
    for i, (name, parent, _, _, _) in enumerate(HUMANOID):
        q = negw(glob[i][0])
        out.append('\t"%s"\t%d ( %s ) ( %s )' % (name, parent, fmt(glob[i][1]), fmt(q[:3])))
    out.append('}')
    for name, mpos, _, tcs, tris, weights in meshes:
        out += ['', 'mesh {', '\t// meshes: %s' % name, '\tshader "skin.png"', '', '\tnumverts %d' % len(mpos)]
        first = 0
        wlines = []
        for k, (p, tc, ws) in enumerate(zip(mpos, tcs, weights)):
            out.append('\tvert %d ( %s ) %d %d' % (k, fmt(tc), first, len(ws)))
            for j, w in ws:
                inv = xinv(glob[j])
                wp = vadd(qrot(inv[0], p), inv[1])
                wlines.append('\tweight %d %d %.10f ( %s )' % (first, j, w, fmt(wp)))
                first += 1
        out += ['', '\tnumtris %d' % len(tris)]
        out += ['\ttri %d %d %d %d' % (k, a, b, c) for k, (a, b, c) in enumerate(tris)]
        out += ['', '\tnumweights %d' % len(wlines)] + wlines + ['}']
    return '\n'.join(out) + '\n'


def md5anim(amp, numframes):
    base = bindlocals()
    comps = [bin(f).count('1') for f in HUMANOID_FLAGS]
    out = ['MD5Version 10', 'commandline ""', '', 'numFrames %d' % numframes, 'numJoints %d' % len(HUMANOID),
           'frameRate 24', 'numAnimatedComponents %d' % sum(comps), '', 'hierarchy {']
    start = 0
    for i, (name, parent, _, _, _) in enumerate(HUMANOID):
        out.append('\t"%s"\t%d %d %d' % (name, parent, HUMANOID_FLAGS[i], start))
        start += comps[i]
    out += ['}', '', 'bounds {']
    out += ['\t( -20 -20 0 ) ( 20 20 80 )'] * numframes
    out += ['}', '', 'baseframe {']
    out += ['\t( %s ) ( %s )' % (fmt(off), fmt(negw(rot)[:3])) for rot, off in base]
    out.append('}')
    for f in range(numframes):
        out += ['', 'frame %d {' % f]
        for i, (rot, off) in enumerate(animlocals(amp, f, numframes)):
            flags, q = HUMANOID_FLAGS[i], negw(rot)
            vals = [c for bit, c in zip((1, 2, 4, 8, 16, 32), off + q[:3]) if flags & bit]
            if vals:
                # one joint a line: readers take lines of at most 511 characters
                out.append('\t' + fmt(vals))
        out.append('}')
    return '\n'.join(out) + '\n'


def humanoidcfg(fmt_, load, animfile):
    lines = [load]
    lines.append('%sskin * skin.png' % fmt_)
    lines.append('%spitch spine 0.5 0 -30 30' % fmt_)
    lines += ['%stag hand_r tag_weapon' % fmt_, '%stag chest tag_powerup' % fmt_, '%stag forearm_l tag_shield' % fmt_]
    for name, base, _, _ in HUMANOID_ANIMS:
        if name in ('idle', 'dying', 'dead', 'mapmodel', 'pain'):
            lines.append('%sanim "%s" %s' % (fmt_, name, animfile(base)))
    lines.append('%sanimpart spine' % fmt_)
    for name, base, _, _ in HUMANOID_ANIMS:
        if name not in ('idle', 'dying', 'dead', 'mapmodel', 'pain'):
            lines.append('%sanim "%s" %s' % (fmt_, name, animfile(base)))
    return '\n'.join(lines) + '\n'


# ---- the humanoid's ragdoll ------------------------------------------------------

# body points: bone whose origin it sits at, offset in model space, collision radius
RAGDOLL_VERTS = [
    ('head', (0, 0, 6), 1.5), ('neck', (0, 0, 0), 1), ('upperarm_l', (0, 0, 0), 1), ('upperarm_r', (0, 0, 0), 1),
    ('forearm_l', (0, 0, 0), 1), ('forearm_r', (0, 0, 0), 1), ('hand_l', (0, 0, -3), 1), ('hand_r', (0, 0, -3), 1),
    ('spine', (0, 0, 0), 1), ('thigh_l', (0, 0, 0), 1), ('thigh_r', (0, 0, 0), 1), ('shin_l', (0, 0, 0), 1),
    ('shin_r', (0, 0, 0), 1), ('foot_l', (0, 0, 0), 1), ('foot_r', (0, 0, 0), 1), ('head', (0, -3, 3), 1),
]
RAGDOLL_TRIS = [
    (2, 3, 8), (9, 10, 8), (1, 0, 15), (2, 4, 1), (4, 6, 2), (3, 5, 1), (5, 7, 3),
    (9, 11, 10), (11, 13, 9), (10, 12, 9), (12, 14, 10),
]
# bone, triangle, the vertices whose mean places it
RAGDOLL_JOINTS = [
    ('pelvis', 1, (9, 10, 8)), ('chest', 0, (2, 3)), ('head', 2, (1, 0, 15)),
    ('upperarm_l', 3, (2, 4)), ('forearm_l', 4, (4, 6)), ('upperarm_r', 5, (3, 5)), ('forearm_r', 6, (5, 7)),
    ('thigh_l', 7, (9, 11)), ('shin_l', 8, (11, 13)), ('thigh_r', 9, (10, 12)), ('shin_r', 10, (12, 14)),
]
# triangle pairs that may turn against each other, with the largest angle in degrees
RAGDOLL_ROTLIMITS = [(0, 2, 40), (3, 4, 90), (5, 6, 90), (7, 8, 90), (9, 10, 90), (0, 3, 120), (0, 5, 120),
                     (1, 7, 90), (1, 9, 90), (0, 1, 30)]


def ragdollpoints():
    """The body points in the engine's frame (y mirrored, as the readers mirror it)."""
    glob = globals_of(bindlocals())
    names = [b[0] for b in HUMANOID]
    out = []
    for bone, off, radius in RAGDOLL_VERTS:
        p = vadd(glob[names.index(bone)][1], off)
        out.append(((p[0], -p[1], p[2]), radius))
    return out


def vsub(a, b):
    return tuple(x - y for x, y in zip(a, b))


def vcross(a, b):
    return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])


def vnorm(a):
    n = math.sqrt(sum(c * c for c in a))
    return tuple(c / n for c in a)


def triframe(p, q, r):
    a = vnorm(vsub(q, p))
    c = vnorm(vcross(a, vsub(r, p)))
    return a, vcross(c, a), c


def matquat(m):
    """Quaternion (x, y, z, w) of a rotation given as rows."""
    (xx, xy, xz), (yx, yy, yz), (zx, zy, zz) = m
    t = xx + yy + zz
    if t > 0:
        r = math.sqrt(1 + t)
        i = 0.5 / r
        return ((zy - yz) * i, (xz - zx) * i, (yx - xy) * i, 0.5 * r)
    if xx > yy and xx > zz:
        r = math.sqrt(1 + xx - yy - zz)
        i = 0.5 / r
        return (0.5 * r, (yx + xy) * i, (xz + zx) * i, (zy - yz) * i)
    if yy > zz:
        r = math.sqrt(1 + yy - xx - zz)
        i = 0.5 / r
        return ((yx + xy) * i, 0.5 * r, (zy + yz) * i, (xz - zx) * i)
    r = math.sqrt(1 + zz - xx - yy)
    i = 0.5 / r
    return ((xz + zx) * i, (zy + yz) * i, 0.5 * r, (yx - xy) * i)


def ragdollcfg():
    pts = ragdollpoints()
    names = [b[0] for b in HUMANOID]
    lines = ['rdvert %s %g' % (fmt(p), r) for p, r in pts]
    lines.append('rdeye 0')
    lines += ['rdtri %d %d %d' % t for t in RAGDOLL_TRIS]
    lines += ['rdjoint %d %d %s' % (names.index(b), t, ' '.join(str(v) for v in vs)) for b, t, vs in RAGDOLL_JOINTS]
    # every triangle edge stays within 5% of its bind length
    edges = sorted({tuple(sorted((t[i], t[(i + 1) % 3]))) for t in RAGDOLL_TRIS for i in range(3)})
    for a, b in edges:
        d = math.sqrt(sum(c * c for c in vsub(pts[a][0], pts[b][0])))
        lines.append('rdlimitdist %d %d %.6f %.6f' % (a, b, d * 0.95, d * 1.05))
    frames = [triframe(*(pts[v][0] for v in t)) for t in RAGDOLL_TRIS]
    for t0, t1, angle in RAGDOLL_ROTLIMITS:
        # the bind pose is the middle of the allowed turn: middle = T0 × T1 transposed
        f0, f1 = frames[t0], frames[t1]
        middle = [[sum(f0[i][k] * f1[j][k] for k in range(3)) for j in range(3)] for i in range(3)]
        lines.append('rdlimitrot %d %d %g %s' % (t0, t1, angle, fmt(matquat(middle))))
    return lines


def humanoidfiles(meshname, mesh, ext, anim):
    files = {meshname: mesh()}
    for _, base, n, amp in HUMANOID_ANIMS:
        files[base + ext] = anim(amp, n)
    return files


def helmetmd5():
    # a second model on the humanoid's skeleton: only the head box, a little larger
    def helmet(meshes):
        name, mpos, pos, tcs, tris, weights = meshes[4]
        return [('helmet', [vadd(p, (0, 0, 0.5)) for p in mpos], pos, tcs, tris, weights)]
    return {'helmet.md5mesh': md5mesh(helmet)}


def qeuler(q):
    """Angles (x, y, z) of the rotation Rz * Ry * Rx."""
    x, y, z, w = q
    r00 = 1 - 2 * (y * y + z * z)
    r10 = 2 * (x * y + z * w)
    r20 = 2 * (x * z - y * w)
    r21 = 2 * (y * z + x * w)
    r22 = 1 - 2 * (x * x + y * y)
    return (math.atan2(r21, r22), -math.asin(max(-1.0, min(1.0, r20))), math.atan2(r10, r00))


def smdnodes():
    return ['nodes'] + ['%d "%s" %d' % (i, b[0], b[1]) for i, b in enumerate(HUMANOID)] + ['end']


def smdframe(locals_):
    return ['%d %s %s' % (i, fmt(off), fmt(qeuler(rot))) for i, (rot, off) in enumerate(locals_)]


def humanoidsmd():
    glob, meshes = humanoidverts()
    out = ['version 1'] + smdnodes() + ['skeleton', 'time 0'] + smdframe(bindlocals()) + ['end', 'triangles']
    for name, mpos, pos, tcs, tris, weights in meshes:
        b = HUMANOID.index(next(h for h in HUMANOID if h[0] == name))
        _, nrm, _, _ = box(*HUMANOID[b][4])
        for tri in tris:
            out.append('%s.png' % name)
            # smd readers store the corners reversed
            for k in reversed(tri):
                n = qrot(glob[b][0], nrm[k])
                ws = weights[k]
                links = ' '.join('%d %.10f' % (j, w) for j, w in ws)
                out.append('%d %s %s %s %d %s' % (b, fmt(mpos[k]), fmt(n), fmt((tcs[k][0], 1 - tcs[k][1])), len(ws), links))
    out.append('end')
    return '\n'.join(out) + '\n'


def smdanim(amp, numframes):
    out = ['version 1'] + smdnodes() + ['skeleton']
    for f in range(numframes):
        out += ['time %d' % f] + smdframe(animlocals(amp, f, numframes))
    out.append('end')
    return '\n'.join(out) + '\n'



def quantise(ws):
    """Weights as bytes summing to 255, largest first."""
    b = [int(round(w * 255)) for _, w in ws]
    b[0] += 255 - sum(b)
    return b


def humanoidiqm():
    glob, meshes = humanoidverts()
    text = bytearray(b'\0')

    def name(s):
        ofs = len(text)
        text.extend(s.encode() + b'\0')
        return ofs

    pos, nrm, tcs, bidx, bw, tris, meshrecs = [], [], [], [], [], [], []
    for mname, mpos, lpos, mtcs, mtris, weights in meshes:
        b = [h[0] for h in HUMANOID].index(mname)
        _, bnrm, _, _ = box(*HUMANOID[b][4])
        first, firsttri = len(pos), len(tris)
        for p, n, tc, ws in zip(mpos, bnrm, mtcs, weights):
            pos.append(p)
            nrm.append(qrot(glob[b][0], n))
            tcs.append(tc)
            bidx.append([j for j, _ in ws] + [0] * (4 - len(ws)))
            bw.append(quantise(ws) + [0] * (4 - len(ws)))
        tris += [(a + first, c + first, d + first) for a, c, d in mtris]
        meshrecs.append((name(mname), name('skin.png'), first, len(mpos), firsttri, len(mtris)))
    joints = [(name(h[0]), h[1], loc[1], negw(loc[0])[:3]) for h, loc in zip(HUMANOID, bindlocals())]
    # every frame of every animation, each joint's nine channels
    frames, anims = [], []
    for _, base, n, amp in HUMANOID_ANIMS:
        anims.append((name(base), len(frames), n))
        for f in range(n):
            frames.append([tuple(off) + tuple(negw(rot)[:3]) + (1, 1, 1) for rot, off in animlocals(amp, f, n)])
    poses = []
    for j in range(len(HUMANOID)):
        chans = [[fr[j][c] for fr in frames] for c in range(9)]
        mask, offs, scales = 0, [], []
        for c, vals in enumerate(chans):
            lo, hi = min(vals), max(vals)
            # the root's scale channels are stored too, to be passed over
            if hi > lo or (j == 0 and c >= 6):
                mask |= 1 << c
            offs.append(lo)
            scales.append((hi - lo) / 65535 if hi > lo else 0)
        poses.append((HUMANOID[j][1], mask, offs, scales))
    values = []
    for fr in frames:
        for j, (_, mask, offs, scales) in enumerate(poses):
            for c in range(9):
                if mask & (1 << c):
                    values.append(int(round((fr[j][c] - offs[c]) / scales[c])) if scales[c] else 0)
    numchannels = len(values) // len(frames)

    def f32s(seq):
        return b''.join(struct.pack('<f', x) for x in seq)
    blocks = []
    ofs = 124

    def add(data):
        nonlocal ofs
        at = ofs
        blocks.append(data)
        ofs += len(data)
        return at
    ofs_text = add(bytes(text))
    ofs_meshes = add(b''.join(struct.pack('<6I', *m) for m in meshrecs))
    nv = len(pos)
    arrays = [(0, 7, 3, f32s(c for p in pos for c in p)), (1, 7, 2, f32s(c for t in tcs for c in t)),
              (2, 7, 3, f32s(c for n in nrm for c in n)), (4, 1, 4, bytes(c for b in bidx for c in b)),
              (5, 1, 4, bytes(c for w in bw for c in w))]
    ofs_va = add(bytes(20 * len(arrays)))
    records = []
    for t, fm, sz, data in arrays:
        records.append(struct.pack('<5I', t, 0, fm, sz, add(data)))
    blocks[1 + 1] = b''.join(records)
    ofs_tris = add(b''.join(struct.pack('<3I', *t) for t in tris))
    ofs_joints = add(b''.join(struct.pack('<Ii', n, p) + f32s(t) + f32s(r) + f32s((1, 1, 1)) for n, p, t, r in joints))
    ofs_poses = add(b''.join(struct.pack('<iI', p, m) + f32s(o) + f32s(s) for p, m, o, s in poses))
    ofs_anims = add(b''.join(struct.pack('<3If I', n, first, count, 24.0, 0) for n, first, count in anims))
    ofs_frames = add(struct.pack('<%dH' % len(values), *values))
    body = b''.join(blocks)
    header = b'INTERQUAKEMODEL\0' + struct.pack('<27I', 1, 124 + len(body), 0, len(text), ofs_text, len(meshrecs), ofs_meshes,
                                                 len(arrays), nv, ofs_va, len(tris), ofs_tris, 0, len(joints), ofs_joints,
                                                 len(poses), ofs_poses, len(anims), ofs_anims, len(frames), numchannels,
                                                 ofs_frames, 0, 0, 0, 0, 0)
    return header + body


def humanoidiqmcfg():
    return humanoidcfg('iqm', 'iqmload humanoid_iqm.iqm', lambda b: 'humanoid_iqm.iqm:' + b)


def convert(path, args):
    # builds may run side by side: write beside the file, then rename over it
    tmp = path + '.tmp%d.png' % os.getpid()
    subprocess.run([CONVERT] + args + ['-type', 'TrueColor', '-depth', '8', '-strip',
                                       '-define', 'png:exclude-chunks=date,time', 'PNG24:' + tmp], check=True)
    os.replace(tmp, path)


def skin(path, colour, pattern):
    convert(path, ['-size', '64x64', 'xc:' + colour, '-fill', pattern,
                   '-draw', 'rectangle 0,0 31,31', '-draw', 'rectangle 32,32 63,63'])


def masks(path):
    # red: specular, green: glow, blue: reflection
    convert(path, ['-size', '64x64', 'gradient:#400000-#ff0000'])


PROPS = {
    'mapmodels/crate': {
        'files': lambda: {'tris.md3': crate()},
        'cfg': ('md3.cfg', 'md3load tris.md3\nmd3skin * skin.png masks.png\nmd3noclip label 1\n'),
        'skin': ('#8a6a3a', '#6a4a2a'),
    },
    'mapmodels/fan': {
        'files': lambda: {'tris.md3': fan()},
        'cfg': ('md3.cfg', 'md3load tris.md3\nmd3skin * skin.png\nmd3anim mapmodel 0 8 10\n'),
        'skin': ('#9090a0', '#505060'),
    },
    'mapmodels/box': {
        'files': lambda: {'tris.obj': boxobj()},
        'cfg': ('obj.cfg', 'objload tris.obj 60\nobjskin * skin.png\nmdlscale 100\n'),
        'skin': ('#3a7a3a', '#2a5a2a'),
    },
    'mapmodels/door': {
        'files': lambda: {'tris.md3': door()},
        'cfg': ('md3.cfg', 'md3load tris.md3\nmd3skin * skin.png\nmd3anim mapmodel 0 1\nmd3anim trigger 0 5 5\n'),
        'skin': ('#7a5030', '#503018'),
    },
    'test/md2': {
        'files': lambda: {'tris.md2': testmd2()},
        'cfg': ('md2.cfg', 'md2pitch 0.5 0 0 0\nmd2anim taunt 95 17 15\n'),
        'skin': ('#a03030', '#602020'),
    },
    'test/humanoid': {
        'files': lambda: humanoidfiles('humanoid.md5mesh', md5mesh, '.md5anim', md5anim),
        'cfg': ('md5.cfg', humanoidcfg('md5', 'md5load humanoid.md5mesh humanoid', lambda b: b + '.md5anim')
                           + '\n'.join(ragdollcfg()) + '\n'),
        'skin': ('#c0a080', '#806040'),
    },
    'test/humanoid_smd': {
        'files': lambda: humanoidfiles('humanoid_smd.smd', humanoidsmd, '.smd', smdanim),
        'cfg': ('smd.cfg', humanoidcfg('smd', 'smdload humanoid_smd.smd', lambda b: b + '.smd')),
        'skin': ('#c0a080', '#806040'),
    },
    'test/humanoid_iqm': {
        'files': lambda: {'humanoid_iqm.iqm': humanoidiqm()},
        'cfg': ('iqm.cfg', humanoidiqmcfg()),
        'skin': ('#c0a080', '#806040'),
    },
    'test/helmet': {
        'files': helmetmd5,
        'cfg': ('md5.cfg', 'md5load helmet.md5mesh humanoid\nmd5skin * skin.png\nmd5anim idle ../humanoid/idle.md5anim\n'),
        'skin': ('#404080', '#202040'),
    },
    'test/gun': {
        'files': lambda: dict(zip(('gun.md3', 'flash.md3'), gunparts())),
        'cfg': ('md3.cfg', 'md3load gun.md3\nmd3skin * skin.png\nmd3anim "gun shoot" 0 2 20\n'
                           'md3load flash.md3\nmd3skin * skin.png\nmd3link 0 1 tag_muzzle 0 0 0\n'),
        'skin': ('#303030', '#a0a0a0'),
    },
}


# the game's small models: items, teleporter, carrot, checkpoint, projectiles, bases, flags, gibs and debris,
# each a box of its own size and colour, so a screenshot tells them apart
SMALLMODELS = [
    ('ammo/shells', (-3, -2, 0), (3, 2, 4), '#c08040'), ('ammo/bullets', (-3, -2, 0), (3, 2, 3), '#c0c040'),
    ('ammo/rockets', (-4, -2, 0), (4, 2, 4), '#c04040'), ('ammo/rrounds', (-2, -2, 0), (2, 2, 6), '#40c0c0'),
    ('ammo/grenades', (-3, -3, 0), (3, 3, 3), '#40c040'), ('ammo/cartridges', (-2, -3, 0), (2, 3, 3), '#a0a0a0'),
    ('health', (-3, -3, 0), (3, 3, 6), '#f0f0f0'), ('boost', (-4, -4, 0), (4, 4, 8), '#f040f0'),
    ('armor/green', (-4, -2, 0), (4, 2, 8), '#30b030'), ('armor/yellow', (-4, -2, 0), (4, 2, 8), '#d0d030'),
    ('quad', (-3, -3, 0), (3, 3, 6), '#4040f0'), ('teleporter', (-8, -8, 0), (8, 8, 1), '#8040c0'),
    ('carrot', (-1, -1, 0), (1, 1, 6), '#f08020'), ('checkpoint', (-2, -2, 0), (2, 2, 12), '#20c0f0'),
    ('projectiles/rocket', (-3, -0.75, -0.75), (3, 0.75, 0.75), '#606060'),
    ('projectiles/grenade', (-1, -1, -1), (1, 1, 1), '#305030'),
    # in quarter units: a base 16 square and 3 high, a flag 6 wide and 15 tall, broad side along y
    ('base/neutral', (-32, -32, 0), (32, 32, 12), '#20a040'), ('base/red', (-32, -32, 0), (32, 32, 12), '#c02020'),
    ('base/blue', (-32, -32, 0), (32, 32, 12), '#2040d0'),
    ('flags/neutral', (-12, -1, 0), (12, 1, 60), '#e0e0e0'), ('flags/red', (-12, -1, 0), (12, 1, 60), '#e02020'),
    ('flags/blue', (-12, -1, 0), (12, 1, 60), '#2040f0'),
] + [('gibs/gib%02d' % (k + 1), (-0.5 - k * 0.25, -0.5, -0.5), (0.5 + k * 0.25, 0.5, 0.5), '#a01010') for k in range(3)] \
  + [('debris/debris%02d' % (k + 1), (-0.4 - k * 0.1, -0.4, -0.4), (0.4 + k * 0.1, 0.4, 0.4), '#505050') for k in range(4)] \
  + [('barreldebris/debris%02d' % (k + 1), (-1 - k * 0.25, -0.3, -1), (1 + k * 0.25, 0.3, 1), '#806020') for k in range(4)]

for _name, _lo, _hi, _colour in SMALLMODELS:
    PROPS[_name] = {
        'files': (lambda lo, hi: lambda: {'tris.md3': bobbing(lo, hi)})(_lo, _hi),
        'cfg': ('md3.cfg', 'md3load tris.md3\nmd3skin * skin.png\nmd3anim mapmodel 0 2 2\n'),
        'skin': (_colour, _colour),
    }


# ---- players and the guns they hold ------------------------------------------------

# each row's ffa, blue and red skins: one flat colour a model, so a screenshot tells them apart
PLAYERROWS = [
    ('rook', ('#e020e0', '#2040f0', '#f02020')), ('wren', ('#e0a020', '#2080f0', '#f06020')),
    ('tinker', ('#a0e020', '#20a0f0', '#f02080')), ('marl', ('#20e0a0', '#4040c0', '#c04040')),
    ('quill', ('#e0e0e0', '#6060f0', '#f06060')),
]
# animations the humanoid lacks, from the same swing generator: file base, frames, amplitude
PLAYERANIMS = [('left', 6, 20), ('right', 6, -20), ('swim', 6, 35), ('sink', 4, 10), ('edit', 2, 3),
               ('lag', 2, 1), ('taunt', 6, 50), ('win', 6, 70), ('lose', 4, -40), ('hold', 2, 2),
               ('shoot', 4, 30)]
PLAYERANIMNAMES = [('left', 'left'), ('right', 'right'), ('swim', 'swim'), ('sink', 'sink'), ('edit', 'edit'),
                   ('lag', 'lag'), ('taunt', 'taunt'), ('win', 'win'), ('lose', 'lose'),
                   ('hold 1|hold 2|hold 3|hold 4|hold 5|hold 6|hold 7', 'hold'),
                   ('attack 2|attack 3|attack 4|attack 5|attack 6|attack 7', 'shoot')]
def playeranims():
    # the humanoid's mesh and moves under their own names: a mesh file is shared with its
    # skeleton, and the players' animations would otherwise join the test model's
    files = humanoidfiles('player.md5mesh', md5mesh, '.md5anim', md5anim)
    files.update({base + '.md5anim': md5anim(amp, n) for base, n, amp in PLAYERANIMS})
    return files


def playercfg(depth):
    """A player model on the shared player mesh and skeleton, depth directories below brim/."""
    anims = '../' * depth + 'anims/'
    text = humanoidcfg('md5', 'md5load %splayer.md5mesh player' % anims, lambda b: anims + b + '.md5anim')
    # the missing animations join the humanoid's moving ones on its spine part
    text += ''.join('md5anim "%s" %s%s.md5anim\n' % (name, anims, base) for name, base in PLAYERANIMNAMES)
    # the humanoid faces along y, players along x
    return text + '\n'.join(ragdollcfg()) + '\nmdlyaw 90\n'


# ---- guns ------------------------------------------------------------------------
# Each gun is built in its own frame, in the units of the gun a player holds: x along
# the barrel, y to the left, z up, the hand round the grip at the origin. Its parts are
# boxes, side profiles, cylinders and balls, each face mapped onto one cell of a 4 x 4
# skin sheet whose cells are painted as the gun's surfaces.

GUNSKIN, GUNCELL = 256, 64


class gunpart:
    """One md3 mesh of a gun: vertices with normals and skin coordinates, outward triangles."""

    def __init__(self, name):
        self.name, self.pos, self.nrm, self.tcs, self.tris = name, [], [], [], []

    def vert(self, p, n, cell, a, b):
        # a cell's outermost texel is its edge colour; (a, b) in 0..1 spans the cell to that texel's middle
        col, row = cell % 4, cell // 4
        self.pos.append(tuple(p))
        self.nrm.append(tuple(vnorm(n)))
        self.tcs.append(((col * GUNCELL + 0.5 + a * (GUNCELL - 1)) / GUNSKIN,
                         (row * GUNCELL + 0.5 + b * (GUNCELL - 1)) / GUNSKIN))
        return len(self.pos) - 1

    def tri(self, i, j, k):
        # wound clockwise seen from outside in the file's own frame, as the program draws front faces
        p, q, r = self.pos[i], self.pos[j], self.pos[k]
        f = vcross(vsub(q, p), vsub(r, p))
        n = [self.nrm[i][c] + self.nrm[j][c] + self.nrm[k][c] for c in range(3)]
        if sum(f[c] * n[c] for c in range(3)) > 0:
            j, k = k, j
        self.tris.append((i, j, k))

    def quad(self, i, j, k, l):
        self.tri(i, j, k)
        self.tri(i, k, l)


def _unit(v, lo, hi):
    return (v - lo) / (hi - lo) if hi != lo else 0.5


def gunbox(part, lo, hi, cell):
    """A box; on its sides and top the cell runs along x, on its ends across y."""
    for axis in range(3):
        for side in (0, 1):
            n = [0, 0, 0]
            n[axis] = 1 if side else -1
            u, w = [(1, 2), (0, 2), (0, 1)][axis]
            corners = []
            for du, dw in ((0, 0), (1, 0), (1, 1), (0, 1)):
                p = [0, 0, 0]
                p[axis] = hi[axis] if side else lo[axis]
                p[u] = hi[u] if du else lo[u]
                p[w] = hi[w] if dw else lo[w]
                a = _unit(p[u], lo[u], hi[u]) if axis else 1 - _unit(p[u], lo[u], hi[u])
                b = _unit(p[w], lo[w], hi[w]) if axis == 2 else 1 - _unit(p[w], lo[w], hi[w])
                corners.append(part.vert(p, n, cell, a, b))
            part.quad(*corners)


def gunprofile(part, profile, e0, e1, cell, along='y'):
    """A convex outline [(s, z)] extruded from e0 to e1: a side view [(x, z)] along y, or
    a cross-section [(y, z)] along x; on its rim the cell runs along the gun."""
    def at(s, e, z):
        return (s, e, z) if along == 'y' else (e, s, z)
    ss, zs = [s for s, _ in profile], [z for _, z in profile]
    for e, ne in ((e0, -1), (e1, 1)):
        vs = [part.vert(at(s, e, z), at(0, ne, 0), cell, _unit(s, min(ss), max(ss)), 1 - _unit(z, min(zs), max(zs)))
              for s, z in profile]
        for k in range(1, len(vs) - 1):
            part.tri(vs[0], vs[k], vs[k + 1])
    cs, cz = sum(ss) / len(ss), sum(zs) / len(zs)
    for k, (s0, z0) in enumerate(profile):
        s1, z1 = profile[(k + 1) % len(profile)]
        ns, nz = z1 - z0, s0 - s1
        if ns * ((s0 + s1) / 2 - cs) + nz * ((z0 + z1) / 2 - cz) < 0:
            ns, nz = -ns, -nz
        n = at(ns, 0, nz)
        ab = [(0, 0), (1, 0), (1, 1), (0, 1)] if along == 'y' else [(0, 0), (0, 1), (1, 1), (1, 0)]
        part.quad(*[part.vert(at(s, e, z), n, cell, a, b)
                    for (s, z, e), (a, b) in zip(((s0, z0, e0), (s1, z1, e0), (s1, z1, e1), (s0, z0, e1)), ab)])


def _across(axis):
    # two unit vectors across an axis, the first pointing down where it can
    down = (0, 0, -1) if abs(axis[2]) < 0.9 else (1, 0, 0)
    d = sum(down[c] * axis[c] for c in range(3))
    u = vnorm([down[c] - d * axis[c] for c in range(3)])
    return u, vcross(axis, u)


def guncylinder(part, start, end, r0, r1, cell, sides=12, backcap=None, frontcap=None):
    """A round rod from start to end, radius r0 to r1, smooth round its side; the cell runs
    along it, its seam underneath; caps are discs on cells of their own."""
    axis = vsub(end, start)
    length = math.sqrt(sum(c * c for c in axis))
    axis = [c / length for c in axis]
    u, w = _across(axis)
    ring = []
    for k in range(sides + 1):
        t = 2 * math.pi * k / sides
        rad = [math.cos(t) * u[c] + math.sin(t) * w[c] for c in range(3)]
        n = [rad[c] * length + axis[c] * (r0 - r1) for c in range(3)]
        a0 = part.vert([start[c] + r0 * rad[c] for c in range(3)], n, cell, 0, k / sides)
        a1 = part.vert([end[c] + r1 * rad[c] for c in range(3)], n, cell, 1, k / sides)
        ring.append((a0, a1, rad))
    for k in range(sides):
        part.quad(ring[k][0], ring[k][1], ring[k + 1][1], ring[k + 1][0])
    for centre, r, capcell, sign in ((start, r0, backcap, -1), (end, r1, frontcap, 1)):
        if capcell is None:
            continue
        n = [sign * c for c in axis]
        mid = part.vert(centre, n, capcell, 0.5, 0.5)
        rim = [part.vert([centre[c] + r * rad[c] for c in range(3)], n, capcell,
                         0.5 + 0.5 * math.cos(2 * math.pi * k / sides), 0.5 + 0.5 * math.sin(2 * math.pi * k / sides))
               for k, (_, _, rad) in enumerate(ring[:sides])]
        for k in range(sides):
            part.tri(mid, rim[k], rim[(k + 1) % sides])


def gunball(part, centre, radii, cell, rings=6, segs=10):
    """An ellipsoid, smooth all over."""
    grid = []
    for i in range(rings + 1):
        phi = math.pi * i / rings
        row = []
        for j in range(segs + 1):
            t = 2 * math.pi * j / segs
            d = (math.sin(phi) * math.cos(t), math.sin(phi) * math.sin(t), -math.cos(phi))
            p = [centre[c] + radii[c] * d[c] for c in range(3)]
            n = [d[c] / radii[c] for c in range(3)]
            row.append(part.vert(p, n, cell, j / segs, 1 - i / rings))
        grid.append(row)
    for i in range(rings):
        for j in range(segs):
            a, b, c, d = grid[i][j], grid[i][j + 1], grid[i + 1][j + 1], grid[i + 1][j]
            if i > 0:
                part.tri(a, b, c)
            if i < rings - 1:
                part.tri(a, c, d)


# the skin sheet's cells
PAINT, TRIM, METAL, STEEL, GRIP, BORE, WOOD, GLASS, SKIN, CLOTH, VENT, BAND, CHAMBERS, FLUTES, RUBBER, BRASS = range(16)


def _hex(rgb):
    return '#%02x%02x%02x' % tuple(max(0, min(255, int(round(c)))) for c in rgb)


def _rgb(colour):
    return [int(colour[k:k + 2], 16) for k in (1, 3, 5)]


def shade(colour, t):
    """colour toward white for t > 0, toward black for t < 0"""
    rgb = _rgb(colour)
    return _hex([c + (255 - c) * t if t > 0 else c * (1 + t) for c in rgb])


def _origin(cell):
    return cell % 4 * GUNCELL, cell // 4 * GUNCELL


def _rect(colour, x0, y0, x1, y1):
    return ['-fill', colour, '-draw', 'rectangle %d,%d %d,%d' % (x0, y0, x1, y1)]


def _cellpaint(cell, colour, edge=-0.55, seams=True, screws=True):
    x, y = _origin(cell)
    e = GUNCELL - 1
    args = (_rect(shade(colour, edge), x, y, x + e, y + e) + _rect(colour, x + 2, y + 2, x + e - 2, y + e - 2) +
            _rect(shade(colour, 0.3), x + 2, y + 2, x + e - 2, y + 5) + _rect(shade(colour, -0.3), x + 2, y + e - 6, x + e - 2, y + e - 2))
    if seams:
        for sx in (21, 42):
            args += _rect(shade(colour, -0.45), x + sx, y + 6, x + sx, y + e - 7) + _rect(shade(colour, 0.25), x + sx + 1, y + 6, x + sx + 1, y + e - 7)
    if screws:
        for sx, sy in ((8, 12), (e - 8, 12), (8, e - 12), (e - 8, e - 12)):
            args += ['-fill', shade(colour, -0.5), '-draw', 'circle %d,%d %d,%d' % (x + sx, y + sy, x + sx + 2, y + sy),
                     '-fill', shade(colour, 0.35), '-draw', 'point %d,%d' % (x + sx - 1, y + sy - 1)]
    return args


def _cellmetal(cell, colour):
    x, y = _origin(cell)
    args = _cellpaint(cell, colour, -0.6, False, False)
    # streaks along the part, brightest along its middle, the top of a rod
    for row, t in ((10, -0.15), (16, 0.12), (24, 0.3), (28, 0.45), (31, 0.55), (35, 0.4), (40, 0.2), (47, -0.12), (53, 0.1)):
        args += _rect(shade(colour, t), x + 2, y + row, x + GUNCELL - 3, y + row + 1)
    return args


def _cellwood(cell, colour):
    x, y = _origin(cell)
    args = _cellpaint(cell, colour, -0.6, False, False)
    args += ['-fill', 'none', '-stroke', shade(colour, -0.3), '-strokewidth', '1']
    for k in range(7):
        r = y + 8 + 8 * k
        args += ['-draw', 'bezier %d,%d %d,%d %d,%d %d,%d' % (x + 2, r, x + 20, r + 4, x + 40, r - 4, x + 61, r + 1)]
    args += ['-draw', 'ellipse %d,%d 6,2 0,360' % (x + 40, y + 30), '-stroke', 'none']
    return args


def _cellgrip(cell, colour):
    # checkering: rows of small raised diamonds
    x, y = _origin(cell)
    args = _cellpaint(cell, colour, -0.6, False, False)
    for i in range(10):
        for j in range(10):
            px, py = x + 4 + 6 * i, y + 4 + 6 * j
            args += _rect(shade(colour, -0.45), px + 2, py + 2, px + 4, py + 4) + ['-fill', shade(colour, 0.3), '-draw', 'point %d,%d' % (px + 1, py + 1)]
    return args


def _cellrings(cell, colour, rings):
    """A disc for a rod's end: rings of (radius, colour) from the outside in."""
    x, y = _origin(cell)
    args = _rect(shade(colour, -0.5), x, y, x + GUNCELL - 1, y + GUNCELL - 1)
    for r, c in rings:
        args += ['-fill', c, '-draw', 'circle %d,%d %d,%d' % (x + 32, y + 32, x + 32 + r, y + 32)]
    return args


def _cellchambers(cell, colour):
    x, y = _origin(cell)
    args = _cellrings(cell, colour, [(31, colour), (29, shade(colour, 0.15)), (6, shade(colour, -0.5))])
    for k in range(6):
        t = 2 * math.pi * k / 6 + math.pi / 2
        cx, cy = x + 32 + int(round(17 * math.cos(t))), y + 32 + int(round(17 * math.sin(t)))
        args += ['-fill', shade(colour, -0.6), '-draw', 'circle %d,%d %d,%d' % (cx, cy, cx + 8, cy),
                 '-fill', '#0a0a0a', '-draw', 'circle %d,%d %d,%d' % (cx, cy, cx + 6, cy)]
    return args


def _cellskin(cell, colour):
    # a hand: no seams, soft creases and highlights
    x, y = _origin(cell)
    args = (_rect(colour, x, y, x + GUNCELL - 1, y + GUNCELL - 1) +
            ['-fill', shade(colour, 0.15), '-draw', 'ellipse %d,%d 22,9 0,360' % (x + 32, y + 28),
             '-fill', 'none', '-stroke', shade(colour, -0.3), '-strokewidth', '1'])
    for k in range(4):
        cx = x + 10 + 14 * k
        args += ['-draw', 'arc %d,%d %d,%d 200,340' % (cx - 5, y + 40, cx + 5, y + 48)]
    args += ['-draw', 'line %d,%d %d,%d' % (x + 8, y + 14, x + 20, y + 18), '-draw', 'line %d,%d %d,%d' % (x + 40, y + 12, x + 54, y + 16),
             '-stroke', 'none']
    return args


def _cellstripes(cell, colour, edge, stripes):
    """Paint crossed by stripes [(colour, x0, y0, x1, y1)] given within the cell."""
    x, y = _origin(cell)
    args = _cellpaint(cell, colour, edge, False, False)
    for c, x0, y0, x1, y1 in stripes:
        args += _rect(c, x + x0, y + y0, x + x1, y + y1)
    return args


def _cellvent(cell, colour):
    x, y = _origin(cell)
    args = _cellpaint(cell, colour, -0.55, False, True)
    for k in range(6):
        c = x + 9 + k * 8
        args += ['-fill', '#101010', '-draw', 'roundrectangle %d,%d %d,%d 2,2' % (c, y + 18, c + 4, y + 45)]
        args += _rect(shade(colour, 0.3), c, y + 46, c + 4, y + 46)
    return args


def gunskin(path, paint, metal):
    """The 4 x 4 skin sheet in the gun's paint (the team colour on the team guns; the
    shotgun's wood) and metal."""
    steel = shade(metal, -0.35)
    args = ['-size', '%dx%d' % (GUNSKIN, GUNSKIN), 'xc:#202020']
    args += _cellpaint(PAINT, paint)
    args += _cellpaint(TRIM, shade(paint, -0.35), -0.55, True, False)
    args += _cellmetal(METAL, metal)
    args += _cellmetal(STEEL, steel)
    args += _cellgrip(GRIP, shade(paint, -0.5))
    args += _cellrings(BORE, metal, [(31, metal), (27, shade(metal, 0.3)), (24, steel), (18, '#050505')])
    args += _cellwood(WOOD, paint)
    args += _cellrings(GLASS, steel, [(31, steel), (27, '#183060'), (20, '#2850a0'), (8, '#90b8f0')])
    args += _cellskin(SKIN, paint)
    cloth = '#505058'
    # ribs round the sleeve, stitches at its ends
    args += _cellstripes(CLOTH, cloth, -0.5, [(shade(cloth, -0.2), 2, r, 61, r) for r in range(8, 58, 4)] +
                         [(shade(cloth, 0.4), c, r, c + 3, r + 1) for c in range(4, 60, 7) for r in (8, 54)])
    args += _cellvent(VENT, shade(paint, -0.2))
    # a tube's paint with two warning rings round it and a stencilled mark on top
    args += _cellstripes(BAND, paint, -0.5, [s for c in (6, 52) for s in (('#d8b020', c, 2, c + 5, 61), ('#202020', c + 6, 2, c + 6, 61))] +
                         [(shade(paint, -0.55), 18 + 5 * k, 29, 21 + 5 * k, 34) for k in range(5)])
    args += _cellchambers(CHAMBERS, shade(paint, -0.3))
    # a drum's grooves along its axis, six round it
    drum = shade(paint, -0.3)
    args += _cellstripes(FLUTES, drum, -0.55, [s for k in range(6) for s in ((shade(drum, -0.55), 6, 5 + k * 10, 57, 8 + k * 10),
                                                                          (shade(drum, 0.3), 6, 9 + k * 10, 57, 9 + k * 10))])
    args += _cellpaint(RUBBER, '#303034', -0.5, False, False)
    args += _cellmetal(BRASS, '#d8a848')
    convert(path, args + ['-seed', '7', '-attenuate', '0.25', '+noise', 'Gaussian'])


def _grip(part, top, bottom, front, back, halfwidth, slant=1.2):
    """A pistol grip hanging from the gun's underside at z = top, raked back."""
    gunprofile(part, [(back, top), (front, top), (front - slant, bottom), (back - slant, bottom), (back - slant * 0.7, (top + bottom) / 2)],
               -halfwidth, halfwidth, GRIP)


def _guard(part, x0, x1, top, bottom):
    # the trigger guard's loop and the trigger in it
    gunbox(part, (x0, -0.35, bottom - 0.45), (x1, 0.35, bottom), TRIM)
    gunbox(part, (x1 - 0.45, -0.35, bottom - 0.45), (x1, 0.35, top), TRIM)
    gunbox(part, ((x0 + x1) / 2 - 0.25, -0.25, bottom + 0.2), ((x0 + x1) / 2 + 0.25, 0.25, top), STEEL)


def gunfist():
    hand, fingers, thumb, arm = gunpart('hand'), gunpart('fingers'), gunpart('thumb'), gunpart('arm')
    gunball(hand, (1.0, 0, 0.35), (2.6, 2.05, 1.25), SKIN, 8, 14)
    gunball(hand, (1.4, 0, -0.6), (2.3, 1.9, 1.2), SKIN, 8, 14)
    for k in range(4):
        y = -1.4 + 0.93 * k
        # each finger a knuckle on top and its curled joints below it
        gunball(fingers, (3.2, y, 0.7), (0.8, 0.56, 0.62), SKIN, 6, 10)
        gunball(fingers, (3.7, y, -0.4), (0.72, 0.54, 1.0), SKIN, 6, 10)
        gunball(fingers, (3.0, y, -1.35), (0.9, 0.52, 0.55), SKIN, 6, 10)
    gunball(thumb, (1.9, 1.85, -0.6), (1.6, 0.7, 0.9), SKIN, 6, 12)
    guncylinder(thumb, (3.0, 2.0, -1.15), (4.25, 0.2, -1.45), 0.6, 0.52, SKIN, sides=10)
    gunball(thumb, (4.25, 0.2, -1.45), (0.55, 0.55, 0.5), SKIN, 6, 10)
    guncylinder(arm, (-2.2, 0, -0.1), (-0.6, 0, 0.0), 1.55, 1.7, SKIN, sides=14)
    guncylinder(arm, (-12.0, 0, -0.3), (-2.0, 0, -0.1), 2.0, 1.8, CLOTH, sides=14, frontcap=CLOTH)
    # the forearm shows only in the player's own view
    return [hand, fingers, thumb], [arm], (4.5, 0, 0)


def gunshotgun():
    barrels, receiver, wood, guard = gunpart('barrels'), gunpart('receiver'), gunpart('stock'), gunpart('guard')
    for y in (-1.05, 1.05):
        guncylinder(barrels, (2.5, y, 1.4), (21.0, y, 1.4), 1.0, 1.0, METAL, frontcap=BORE)
    gunbox(barrels, (3.0, -0.35, 2.2), (21.0, 0.35, 2.55), STEEL)
    gunball(barrels, (20.6, 0, 2.75), (0.28, 0.28, 0.28), BRASS)
    gunprofile(receiver, [(-2.2, -0.8), (2.2, -0.8), (2.2, 2.0), (1.4, 2.8), (-1.4, 2.8), (-2.2, 2.0)], -2.0, 3.0, STEEL, along='x')
    gunprofile(wood, [(-2.1, -0.5), (2.1, -0.5), (2.1, 0.9), (-2.1, 0.9)], 7.0, 15.5, WOOD, along='x')
    gunprofile(wood, [(-2.0, 2.0), (-2.0, -1.2), (-5.0, -2.4), (-11.0, -3.8), (-11.0, 1.6)], -1.5, 1.5, WOOD)
    gunbox(wood, (-11.6, -1.6, -3.8), (-11.0, 1.6, 1.6), RUBBER)
    _guard(guard, -1.0, 2.2, -0.8, -2.6)
    return [barrels, receiver, wood, guard], [], (21.0, 0, 1.4)


def gunchaingun():
    barrels, clamps, housing, drum, grip = gunpart('barrels'), gunpart('clamps'), gunpart('housing'), gunpart('drum'), gunpart('grip')
    for k in range(6):
        t = 2 * math.pi * k / 6
        y, z = 1.15 * math.cos(t), 1.6 + 1.15 * math.sin(t)
        guncylinder(barrels, (7.0, y, z), (25.0, y, z), 0.5, 0.5, METAL, sides=8, frontcap=BORE)
    guncylinder(barrels, (6.0, 0, 1.6), (25.5, 0, 1.6), 0.4, 0.4, STEEL, sides=8, frontcap=STEEL)
    for x0, x1, r in ((6.0, 7.6, 2.1), (12.0, 13.0, 1.85), (22.5, 23.5, 1.85)):
        guncylinder(clamps, (x0, 0, 1.6), (x1, 0, 1.6), r, r, STEEL, sides=12, backcap=STEEL, frontcap=STEEL)
    gunprofile(housing, [(-2.2, -1.0), (2.2, -1.0), (2.2, 3.0), (1.5, 3.8), (-1.5, 3.8), (-2.2, 3.0)], -3.5, 6.0, PAINT, along='x')
    gunbox(housing, (-2.5, -1.3, 3.8), (4.5, 1.3, 4.1), VENT)
    for x in (-1.5, 3.0):
        gunbox(housing, (x, -0.35, 4.1), (x + 0.7, 0.35, 5.6), STEEL)
    gunbox(housing, (-1.5, -0.35, 5.6), (3.7, 0.35, 6.1), STEEL)
    guncylinder(drum, (1.0, 2.2, 0.2), (1.0, 4.0, 0.2), 2.3, 2.3, TRIM, sides=16, frontcap=STEEL)
    gunbox(drum, (-0.2, 1.6, 1.8), (2.2, 2.4, 2.7), TRIM)
    _grip(grip, -1.0, -7.0, 3.2, 0.4, 1.2)
    _guard(grip, 3.2, 6.0, -1.0, -2.8)
    return [barrels, clamps, housing, drum, grip], [], (25.0, 0, 1.6)


def gunrocket():
    tube, ends, grip, sight = gunpart('tube'), gunpart('ends'), gunpart('grip'), gunpart('sight')
    guncylinder(tube, (-3.0, 0, 2.1), (25.5, 0, 2.1), 2.0, 2.0, BAND, sides=16)
    guncylinder(ends, (25.0, 0, 2.1), (28.0, 0, 2.1), 2.3, 2.65, TRIM, sides=16, frontcap=BORE)
    guncylinder(ends, (-5.0, 0, 2.1), (-2.5, 0, 2.1), 2.4, 2.25, TRIM, sides=16, backcap=BORE)
    _grip(grip, 0.3, -6.0, 3.2, 0.4, 1.1)
    _guard(grip, 3.2, 6.0, 0.3, -1.6)
    gunprofile(grip, [(9.0, 0.4), (11.4, 0.4), (11.0, -4.2), (9.3, -4.2)], -1.0, 1.0, GRIP)
    gunbox(sight, (3.0, 1.2, 3.8), (6.6, 2.1, 5.6), STEEL)
    gunbox(sight, (2.85, 1.35, 4.2), (3.0, 1.95, 5.3), GLASS)
    return [tube, ends, grip, sight], [], (28.0, 0, 2.1)


def gunrifle():
    barrel, receiver, stock, scope, grip = gunpart('barrel'), gunpart('receiver'), gunpart('stock'), gunpart('scope'), gunpart('grip')
    guncylinder(barrel, (10.0, 0, 1.3), (29.6, 0, 1.3), 0.6, 0.5, METAL, sides=10)
    guncylinder(barrel, (29.5, 0, 1.3), (31.5, 0, 1.3), 0.8, 0.8, STEEL, sides=10, backcap=STEEL, frontcap=BORE)
    gunprofile(receiver, [(-1.0, -0.2), (1.0, -0.2), (1.0, 2.0), (0.6, 2.5), (-0.6, 2.5), (-1.0, 2.0)], -2.0, 10.0, PAINT, along='x')
    gunprofile(receiver, [(-0.9, 0.3), (0.9, 0.3), (0.9, 1.6), (0.5, 2.0), (-0.5, 2.0), (-0.9, 1.6)], 10.0, 18.5, TRIM, along='x')
    gunprofile(stock, [(-2.0, 2.2), (-2.0, -0.2), (-4.5, -1.4), (-10.0, -2.4), (-10.0, 2.0)], -1.0, 1.0, PAINT)
    gunbox(stock, (-10.5, -1.1, -2.4), (-10.0, 1.1, 2.0), RUBBER)
    guncylinder(scope, (1.0, 0, 4.2), (9.0, 0, 4.2), 0.85, 0.85, STEEL)
    guncylinder(scope, (-1.0, 0, 4.2), (1.0, 0, 4.2), 1.15, 0.85, STEEL, backcap=GLASS)
    guncylinder(scope, (9.0, 0, 4.2), (11.5, 0, 4.2), 0.85, 1.3, STEEL, frontcap=GLASS)
    guncylinder(scope, (5.0, 0, 4.9), (5.0, 0, 5.8), 0.45, 0.45, STEEL, sides=8, frontcap=STEEL)
    for x in (1.5, 7.5):
        gunbox(scope, (x, -0.45, 2.5), (x + 1.0, 0.45, 3.5), STEEL)
    gunbox(grip, (3.5, -0.8, -2.8), (6.0, 0.8, -0.3), STEEL)
    _grip(grip, -0.3, -5.0, 1.2, -1.5, 1.1)
    _guard(grip, 0.8, 3.4, -0.3, -2.0)
    return [barrel, receiver, stock, scope, grip], [], (31.5, 0, 1.3)


def gungrenade():
    barrel, drum, frame, grip = gunpart('barrel'), gunpart('drum'), gunpart('frame'), gunpart('grip')
    guncylinder(barrel, (5.0, 0, 1.8), (17.5, 0, 1.8), 1.5, 1.5, PAINT, sides=14)
    guncylinder(barrel, (17.0, 0, 1.8), (19.5, 0, 1.8), 1.8, 1.8, TRIM, sides=14, backcap=TRIM, frontcap=BORE)
    # the revolving drum hangs low and wide under the barrel's breech
    guncylinder(drum, (0.0, 0, -0.2), (5.5, 0, -0.2), 3.1, 3.1, FLUTES, sides=18, backcap=CHAMBERS, frontcap=CHAMBERS)
    guncylinder(drum, (-0.4, 0, -0.2), (6.0, 0, -0.2), 0.5, 0.5, STEEL, sides=8, frontcap=STEEL)
    gunbox(frame, (-3.0, -1.4, -1.2), (-0.4, 1.4, 2.6), TRIM)
    gunprofile(frame, [(-3.0, 2.2), (-3.0, -0.6), (-8.0, -2.4), (-8.0, 1.6)], -1.0, 1.0, TRIM)
    gunbox(frame, (-8.5, -1.2, -2.6), (-8.0, 1.2, 1.8), RUBBER)
    _grip(grip, -1.2, -6.5, -0.4, -2.8, 1.2, 0.8)
    gunprofile(grip, [(9.0, 0.4), (11.3, 0.4), (11.0, -3.6), (9.3, -3.6)], -1.0, 1.0, GRIP)
    return [barrel, drum, frame, grip], [], (19.5, 0, 1.8)


def gunpistol():
    slide, frame, grip, sights = gunpart('slide'), gunpart('frame'), gunpart('grip'), gunpart('sights')
    gunprofile(slide, [(-1.3, 0.6), (1.3, 0.6), (1.3, 3.0), (0.8, 3.8), (-0.8, 3.8), (-1.3, 3.0)], -1.5, 15.0, PAINT, along='x')
    guncylinder(slide, (14.5, 0, 2.3), (16.3, 0, 2.3), 0.75, 0.75, METAL, frontcap=BORE)
    gunbox(frame, (0.0, -1.2, -0.6), (12.5, 1.2, 0.6), TRIM)
    _guard(frame, 4.0, 8.2, -0.6, -2.7)
    _grip(grip, -0.6, -8.2, 4.0, -1.2, 1.5, 1.6)
    gunbox(grip, (-3.0, -1.6, -8.9), (2.6, 1.6, -8.2), RUBBER)
    gunbox(sights, (13.6, -0.3, 3.8), (14.4, 0.3, 4.5), STEEL)
    for y in (-1.0, 0.4):
        gunbox(sights, (-1.2, y, 3.8), (-0.4, y + 0.6, 4.35), STEEL)
    return [slide, frame, grip, sights], [], (16.3, 0, 2.3)


# gun model directory, builder, its size on a player, HUD paint ffa/blue/red, held paint, metal,
# the shot's frame: the kick (x, y, z) and the muzzle's rise in degrees; the fist punches
GUNMODELS = [
    ('fist', gunfist, 1.5, ('#d8a070', '#6070d0', '#d07060'), '#d8a070', '#505058', (2.5, 0.6, 0.4, 0)),
    ('shotg', gunshotgun, 1, ('#b07038', '#3050c0', '#c05030'), '#b07038', '#585860', (-1.5, 0, 0, 6)),
    ('chaing', gunchaingun, 1, ('#8a8a96', '#4050b0', '#b05040'), '#8a8a96', '#a0a0b0', (-1.0, 0, 0, 2)),
    ('rocket', gunrocket, 1, ('#8c9a38', '#3060b0', '#b06030'), '#8c9a38', '#606068', (-2.0, 0, 0, 5)),
    ('rifle', gunrifle, 1, ('#56607c', '#2030a0', '#a03020'), '#56607c', '#303038', (-2.0, 0, 0, 4)),
    ('gl', gungrenade, 1, ('#3f8a3f', '#2050a0', '#a05020'), '#3f8a3f', '#505058', (-1.5, 0, 0, 6)),
    ('pistol', gunpistol, 1, ('#30c8c8', '#1010ff', '#ff1010'), '#e0e020', '#505058', (-1.2, 0, 0, 8)),
]
# the HUD gun: its hand low and right of the eye, at this share of the held gun's size
HUDGRIP, HUDSCALE = (11.0, -6.0, -5.5), 0.34


def gunmd3(build, size, kick, hud):
    """The gun's parts in its two frames, idle and shot, with tag_muzzle at its muzzle; the HUD
    gun adds the parts only its holder sees and stands where the HUD holds it."""
    parts, ownparts, muzzle = build()
    if hud:
        parts += ownparts
    dx, dy, dz, rise = kick
    c, s = math.cos(math.radians(rise)), math.sin(math.radians(rise))

    def place(p, shot, normal=False):
        x, y, z = p
        if shot:
            x, z = x * c - z * s, x * s + z * c
            if not normal:
                x, y, z = x + dx, y + dy, z + dz
        if normal:
            return (x, y, z)
        k = size * (HUDSCALE if hud else 1)
        o = HUDGRIP if hud else (0, 0, 0)
        return (o[0] + k * x, o[1] + k * y, o[2] + k * z)

    meshes = []
    for part in parts:
        meshes.append((part.name, [[place(p, f) for p in part.pos] for f in (0, 1)],
                       [[place(n, f, True) for n in part.nrm] for f in (0, 1)], part.tcs, part.tris, part.name))
    tags = [(place(muzzle, f), tuple(place(a, f, True) for a in ((1, 0, 0), (0, 1, 0), (0, 0, 1)))) for f in (0, 1)]
    return md3(2, meshes, tags=[('tag_muzzle', tags)])


def gunprop(build, size, kick, hud, paint, metal):
    kind = 'gun' if hud else 'vwep'
    # skin and cloth shine less than metal
    dull = 'md3spec * 20\n' if build is gunfist else ''
    return {
        'files': lambda: {'tris.md3': gunmd3(build, size, kick, hud)},
        'cfg': ('md3.cfg', 'md3load tris.md3\nmd3skin * skin.png\n%smd3anim "%s idle" 0 1\nmd3anim "%s shoot" 0 2 10\n' % (dull, kind, kind)),
        'skin': lambda path: gunskin(path, paint, metal),
    }


def boxgun(length, width, colour):
    """The third row's own held gun: a barrel with a grip, tag_muzzle at its end, recoiling in its second frame."""
    body = box((0, -width, -width), (length, width, width))
    grip = box((0.5, -0.6, -width - 3), (2, 0.6, -width))
    back = [(px - 1.5, py, pz) for px, py, pz in body[0]]
    gback = [(px - 1.5, py, pz) for px, py, pz in grip[0]]
    muzzle = (length, 0, 0)
    axes = ((1, 0, 0), (0, 1, 0), (0, 0, 1))
    return {
        'files': lambda: {'tris.md3': md3(2, [('body', [body[0], back], [body[1]] * 2, body[2], tris_of(body[3])),
                                              ('grip', [grip[0], gback], [grip[1]] * 2, grip[2], tris_of(grip[3]))],
                                          tags=[('tag_muzzle', [(muzzle, axes), ((muzzle[0] - 1.5, 0, 0), axes)])])},
        'cfg': ('md3.cfg', 'md3load tris.md3\nmd3skin * skin.png\nmd3anim "vwep idle" 0 1\nmd3anim "vwep shoot" 0 2 10\n'),
        'skin': (colour, colour),
    }


def smallbox(lo, hi, anim, colour):
    return {
        'files': lambda: {'tris.md3': bobbing(lo, hi, 1, 0)},
        'cfg': ('md3.cfg', 'md3load tris.md3\nmd3skin * skin.png\nmd3anim %s 0 1\n' % anim),
        'skin': (colour, colour),
    }


PROPS['brim/anims'] = {'files': playeranims, 'cfg': None}
for _row, (_name, _skins) in enumerate(PLAYERROWS):
    for _depth, _sub, _colour in ((1, '', _skins[0]), (2, '/blue', _skins[1]), (2, '/red', _skins[2])):
        PROPS['brim/' + _name + _sub] = {'files': dict, 'cfg': ('md5.cfg', playercfg(_depth)), 'skin': (_colour, _colour)}
    # the third row holds its own gun and wears nothing
    if _row == 2:
        PROPS['brim/%s/vwep' % _name] = boxgun(32, 4, '#f0f0f0')
        continue
    PROPS['brim/%s/quad' % _name] = smallbox((-8, -8, -8), (8, 8, 8), 'powerup', '#8080ff')
    for _kind, _colour in (('blue', '#0000c0'), ('green', '#00c000'), ('yellow', '#c0c000')):
        PROPS['brim/%s/armour/%s' % (_name, _kind)] = smallbox((-6, -10, -28), (6, 10, 0), 'shield', _colour)
for _gun, _build, _size, _hud, _held, _metal, _kick in GUNMODELS:
    for _sub, _paint in zip(('', '/blue', '/red'), _hud):
        PROPS['brim/hudguns/' + _gun + _sub] = gunprop(_build, _size, _kick, True, _paint, _metal)
    PROPS['vwep/' + _gun] = gunprop(_build, _size, _kick, False, _held, _metal)


# ---- monsters and movables ------------------------------------------------------

# the monster kinds: the humanoid at the kind's scale in tenths, a colour each;
# kind 0 lives outside monster/
MONSTERKINDS = [('husk', 10, '#a08060'), ('monster/grinder', 10, '#808080'), ('monster/warden', 14, '#4060a0'),
                ('monster/stalker', 18, '#406040'), ('monster/colossus', 24, '#803020'), ('monster/gnasher', 15, '#c0a020'),
                ('monster/frosthulk', 18, '#80c0e0'), ('monster/bogcrawler', 10, '#60a040'), ('monster/sapper', 10, '#a040a0')]


def monstercfg(path, scale):
    anims = '../' * path.count('/') + '../brim/anims/'
    text = humanoidcfg('md5', 'md5load %splayer.md5mesh player' % anims, lambda b: anims + b + '.md5anim')
    text += ''.join('md5anim "%s" %s%s.md5anim\n' % (name, anims, base) for name, base in PLAYERANIMNAMES)
    return text + '\n'.join(ragdollcfg()) + '\nmdlyaw 90\nmdlscale %d\n' % (scale * 10)


for _path, _scale, _colour in MONSTERKINDS:
    PROPS[_path] = {'files': dict, 'cfg': ('md5.cfg', monstercfg(_path, _scale)), 'skin': (_colour, _colour)}
# in quarter units, as the loader scales them: a barrel 12 wide and 20 tall (taller
# than an eye), a platform 32 square and 4 thick, an elevator floor 8 thick
PROPS['mapmodels/barrel'] = smallbox((-24, -24, 0), (24, 24, 80), 'mapmodel', '#a03020')
PROPS['mapmodels/platform'] = smallbox((-64, -64, 0), (64, 64, 16), 'mapmodel', '#707080')
PROPS['mapmodels/elevator'] = smallbox((-64, -64, 0), (64, 64, 32), 'mapmodel', '#808050')


def props(root, skins):
    for name, p in PROPS.items():
        d = os.path.join(root, 'packages', 'models', name)
        for fname, data in p['files']().items():
            writeatomic(os.path.join(d, fname), data)
        if not p['cfg']:
            continue
        cfgname, text = p['cfg']
        writeatomic(os.path.join(d, cfgname), '// generated by tools/mkmodels.py\n' + text)
        if skins and callable(p['skin']):
            p['skin'](os.path.join(d, 'skin.png'))
        elif skins:
            skin(os.path.join(d, 'skin.png'), *p['skin'])
            if 'masks.png' in text:
                masks(os.path.join(d, 'masks.png'))


def main(argv):
    if argv and argv[0] == 'normals':
        writeatomic(argv[1], normalsmd2())
    elif argv and argv[0] == 'big':
        bigmodel(argv[1], argv[2])
    elif argv and argv[0] == 'grid':
        gridmodel(argv[1], argv[2], int(argv[3]), int(argv[4]) if len(argv) > 4 else 1)
    else:
        skins = '--noskins' not in argv
        args = [a for a in argv if not a.startswith('--')]
        root = args[0] if args else os.path.join(os.path.dirname(os.path.abspath(__file__)), '..')
        props(root, skins)


if __name__ == '__main__':
    main(sys.argv[1:])
