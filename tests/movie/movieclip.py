#!/usr/bin/env python3
"""The real program records 3 s with "movie clip"; ffprobe and ffmpeg must
accept the file, and a reader of the layout's offsets checks its headers and
index; then a graphics reset while recording, on each render path. Usage:
movieclip.py BINARY SOURCEDIR (DISPLAY set)."""
import json, os, struct, subprocess, sys, tempfile, time

binary, source = sys.argv[1], sys.argv[2]
failures = []

def check(cond, what):
    if not cond:
        failures.append(what)
        print('FAIL:', what)

def record(home, *args, name='clip.avi'):
    *extra, script = args
    out = os.path.join(home, 'stdout.txt')
    with open(out, 'wb') as f:
        p = subprocess.Popen([binary, '-q' + home, '-k' + source, '-t0', '-w640', '-h480'] + extra + ['-x' + script],
                             stdout=f, stderr=subprocess.STDOUT, cwd=home)
        try:
            rc = p.wait(60)
        except subprocess.TimeoutExpired:
            p.kill()
            rc = None
    text = open(out, 'rb').read().decode('latin-1')
    check(rc == 0, 'the program ended cleanly (%s): %s' % (rc, text[-2000:]))
    return text, os.path.join(home, name)

def u32(b, o): return struct.unpack_from('<I', b, o)[0]

# A rate a loaded machine keeps: the recording stops when fewer than half its
# frames are captured, and llvmpipe beside heavy work draws few a second.
FPS = 8

def layout(b, sound, fps=FPS):
    """The headers at the layout's offsets; returns the index entries."""
    check(b[0:4] == b'RIFF' and b[8:12] == b'AVI ' and u32(b, 4) == len(b) - 8, 'RIFF header')
    S = 314 if sound else 212
    check(b[24:28] == b'avih' and u32(b, 28) == 56, 'avih')
    check(u32(b, 32) == 1000000 // fps, 'microseconds per frame %d' % u32(b, 32))
    check(u32(b, 44) == 0x30 and u32(b, 56) == (2 if sound else 1), 'flags and streams')
    check(b[108:116] == b'vidsI420' and b[188:192] == b'I420', 'video stream')
    if sound:
        check(b[232:236] == b'auds' and struct.unpack_from('<H', b, 296)[0] == 1, 'PCM stream')
    check(b[S:S + 4] == b'LIST' and b[S + 8:S + 12] == b'INFO' and b[S + 12:S + 16] == b'ISFT', 'info list at %d' % S)
    check(b[S + 20:S + 40] == b'Ostrel: Brimvolance\0', 'software name')
    check(b[S + 40:S + 44] == b'LIST' and b[S + 48:S + 52] == b'movi', 'movie list')
    movi = S + 48
    end = S + 44 + 4 + u32(b, S + 44)
    check(b[end:end + 4] == b'idx1', 'index after the movie list')
    n = u32(b, end + 4) // 16
    entries = [struct.unpack_from('<4sIII', b, end + 8 + 16 * i) for i in range(n)]
    for fcc, flags, off, size in entries:
        if b[movi + off:movi + off + 4] != fcc or u32(b, movi + off + 4) != size:
            check(False, 'index entry %s at %d' % (fcc, off))
            break
    videos = [e for e in entries if e[0] == b'00dc']
    check(u32(b, 48) == len(videos), 'total frames')
    return entries

def probe(f):
    r = subprocess.run(['ffprobe', '-v', 'error', '-show_entries', 'stream=codec_type,codec_name,width,height,pix_fmt,r_frame_rate,duration',
                        '-of', 'json', f], capture_output=True, text=True)
    check(r.returncode == 0 and not r.stderr, 'ffprobe accepts %s: %s' % (f, r.stderr))
    return json.loads(r.stdout or '{"streams": []}')['streams']

home = tempfile.mkdtemp(prefix='brimmovie')
try:
    text, clip = record(home, 'moviefps %d; sleep 200 [movie clip; sleep 3000 [movie ""; quit]]' % FPS)
    check('movie recording to: clip.avi 320x240 @ %dfps + sound' % FPS in text, 'the start line')
    check('movie recording halted: stopped, ' in text, 'the halt line')
    b = open(clip, 'rb').read()
    entries = layout(b, True)
    streams = probe(clip)
    video = [s for s in streams if s['codec_type'] == 'video']
    audio = [s for s in streams if s['codec_type'] == 'audio']
    check(len(video) == 1 and video[0]['width'] == 320 and video[0]['height'] == 240 and video[0]['r_frame_rate'] == '%d/1' % FPS, 'video stream %s' % video)
    check(len(audio) == 1 and audio[0]['codec_name'].startswith('pcm_'), 'sound stream %s' % audio)
    if video and audio:
        # the sound stream's length counts chunks, so its duration comes from its bytes
        vd = float(video[0]['duration'])
        rate, align = u32(b, 300), struct.unpack_from('<H', b, 308)[0]
        ad = sum(e[3] for e in entries if e[0] == b'01wb') / (rate * align)
        # pictures follow the program's clock, the dummy driver's sound the
        # wall clock, and on a loaded machine the two drift apart by a few frames
        check(2 <= vd <= 3 + 2 / FPS, 'about 3 s of video: %s' % vd)
        check(abs(vd - ad) <= 0.5, 'sound about as long as the pictures: %s %s' % (vd, ad))
    r = subprocess.run(['ffmpeg', '-v', 'error', '-i', clip, '-f', 'null', '-'], capture_output=True, text=True)
    check(r.returncode == 0 and not r.stderr, 'ffmpeg decodes it silently: %s' % r.stderr)

    # odd sizes become even, and a name without sound keeps the shorter header
    text, clip = record(home, 'moview 321; movieh 241; moviesound 0; moviefps %d; sleep 200 [movie odd.avi; sleep 500 [movie ""; quit]]' % FPS, name='odd.avi')
    check('movie recording to: odd.avi 322x242 @ %dfps\n' % FPS in text, 'even size, no sound')
    b = open(clip, 'rb').read()
    layout(b, False)
    check(b[264 - 4:264] == b'movi', 'data at 264')
    streams = probe(clip)
    check([(s['width'], s['height']) for s in streams if s['codec_type'] == 'video'] == [(322, 242)], 'recorded 322x242')

    # A graphics reset while recording, on each render path: the program goes on and the
    # recording with it, capturing the scene seen narrower after it; without sound, whose
    # queue a long reset on a loaded machine may fill. The shader paths scale and convert
    # the frames on the graphics card, yet every path shows the same room.
    after = {}
    for path in ('-f0', '-f1', '-f5'):
        # a home of its own: the field of view is saved
        pathhome = os.path.join(home, path[1:])
        os.mkdir(pathhome)
        text, clip = record(pathhome, path, '-lrange', 'moview 320; movieh 240; moviefps %d; moviesound 0; '
                            'sleep 200 [movie reset; sleep 700 [resetgl; fov 40; echo RESET]; sleep 2000 [movie ""; quit]]' % FPS, name='reset.avi')
        check('RESET' in text and 'movie recording halted: stopped, ' in text, '%s: reset and halt lines: %s' % (path, text[-2000:]))
        b = open(clip, 'rb').read()
        entries = layout(b, False)
        videos = [e for e in entries if e[0] == b'00dc']
        # frames captured after the reset are chunks of their own, not repeats of the last one before it
        late = videos[len(videos) * 2 // 3:]
        check(len(set(e[2] for e in late)) >= len(late) // 2, '%s: captured after the reset: %d of %d' % (path, len(set(e[2] for e in late)), len(late)))
        probe(clip)
        r = subprocess.run(['ffmpeg', '-v', 'error', '-i', clip, '-f', 'rawvideo', '-pix_fmt', 'gray', '-'], capture_output=True)
        check(r.returncode == 0 and not r.stderr, '%s: ffmpeg decodes the reset clip: %s' % (path, r.stderr))
        frames = [r.stdout[i:i + 320 * 240] for i in range(0, len(r.stdout), 320 * 240)]
        if len(frames) < 2:
            check(False, '%s: %d frames' % (path, len(frames)))
            continue
        # below the console's lines: the room zoomed in by the new field of view, not the last frame before the reset again, nor black
        first, last = frames[0][240 // 2 * 320:], frames[-1][240 // 2 * 320:]
        diff = sum(abs(x - y) for x, y in zip(first, last)) / len(first)
        check(sum(last) / len(last) > 40 and diff > 15, '%s: the room before and after the reset: mean %.1f, differing by %.1f' % (path, sum(last) / len(last), diff))
        after[path] = last
    # the card rounds at each halving and conversion, a few levels
    for path, last in after.items():
        diff = sum(abs(x - y) for x, y in zip(after['-f0'], last)) / len(last) if '-f0' in after else 0
        check(diff < 8, '%s: the room after the reset as on the fixed-function path, differing by %.1f' % (path, diff))
finally:
    subprocess.run(['rm', '-rf', home])

sys.exit(1 if failures else 0)
