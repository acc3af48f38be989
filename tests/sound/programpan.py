#!/usr/bin/env python3
"""The real program's mix through SDL's disk driver, measured with sox: the
player's own pistol shot, fired with the mouse, on both channels alike; the
sound room's map sound, level with the player at +x, on the left only, and on
both alike with "stereo 0". Usage: programpan.py BINARY SOURCEDIR (DISPLAY set)."""
import os, subprocess, sys, tempfile, time

binary, source = sys.argv[1], sys.argv[2]
failures = []
RATE = 22050

def check(cond, what):
    if not cond:
        failures.append(what)
        print('FAIL:', what)

def levels(mix):
    """RMS of the left and the right channel."""
    out = []
    for chan in (1, 2):
        r = subprocess.run(['sox', '-t', 'raw', '-r', str(RATE), '-e', 'signed', '-b', '16', '-c', '2', '-L', mix, '-n', 'remix', str(chan), 'stat'],
                           capture_output=True, text=True)
        rms = [l for l in r.stderr.splitlines() if l.startswith('RMS     amplitude:')]
        out.append(float(rms[0].split(':')[1]) if rms else -1)
    return out

def heard(mix):
    """Any sample not silent yet."""
    try:
        data = open(mix, 'rb').read()
    except OSError:
        return False
    return any(data[i] or data[i + 1] for i in range(0, len(data) - 1, 2))

def run(home, args, script, act=None):
    """The program with the disk driver; act(window) runs once its window is up. The mix's file."""
    mix = os.path.join(home, 'mix.raw')
    if os.path.exists(mix):
        os.remove(mix)
    out = os.path.join(home, 'stdout.txt')
    env = dict(os.environ, SDL_AUDIODRIVER='disk', SDL_DISKAUDIOFILE=mix)
    with open(out, 'wb') as f:
        p = subprocess.Popen([binary, '-q' + home, '-k' + source, '-t0', '-w640', '-h480'] + args + ['-x' + script],
                             stdout=f, stderr=subprocess.STDOUT, cwd=home, env=env)
        try:
            if act:
                act(p, out, mix)
            rc = p.wait(60)
        except subprocess.TimeoutExpired:
            p.kill()
            rc = None
    text = open(out, 'rb').read().decode('latin-1')
    check(rc == 0, 'the program ended cleanly (%s): %s' % (rc, text[-2000:]))
    return mix, text

def waitfor(out, text, p, secs=20):
    end = time.time() + secs
    while time.time() < end:
        if text in open(out, 'rb').read().decode('latin-1'):
            return True
        if p.poll() is not None:
            return False
        time.sleep(0.02)
    return False

def shoot(p, out, mix):
    """Holds the mouse's first button in the window until the shot reaches the mix."""
    if not waitfor(out, 'READY', p):
        check(False, 'the program got ready')
        return
    r = subprocess.run('timeout 20 xdotool search --sync --onlyvisible --name "^Ostrel: Brimvolance$" | head -1', shell=True, capture_output=True, text=True)
    win = r.stdout.strip()
    check(win != '', 'the window found')
    if not win:
        return
    # a button goes to the window under the pointer, which a screen larger than the window may hold elsewhere:
    # the pointer into the window's middle first, where the program puts it back after each motion
    subprocess.run(['xdotool', 'windowfocus', '--sync', win, 'mousemove', '--window', win, '320', '240', 'mousedown', '1'])
    end = time.time() + 20
    while time.time() < end and not heard(mix):
        time.sleep(0.02)
    subprocess.run(['xdotool', 'mouseup', '1'])
    check(heard(mix), 'the shot reached the mix')
    # the shot's sound played to its end, then quit
    subprocess.run(['xdotool', 'windowfocus', '--sync', win, 'key', 'F9'])

home = tempfile.mkdtemp(prefix='brimpan')
try:
    # the local player's own shot is not placed: both ears alike
    mix, text = run(home, ['-lrange'], 'bind F9 [sleep 2500 [quit]]; sleep 1 [sleep 1 [echo READY]]', shoot)
    left, right = levels(mix)
    # mostly silence around the shot, so its RMS is small
    check(left > 0.001 and abs(left - right) <= 0.05 * left, 'the shot on both channels alike: %f %f' % (left, right))

    # the map sound at +x, yaw 0: the left channel only
    for stereo, alike in (('', False), ('stereo 0; ', True)):
        mix, text = run(home, ['-lsoundroom'], stereo + 'sleep 2500 [quit]')
        left, right = levels(mix)
        if alike:
            check(left > 0.01 and abs(left - right) <= 0.05 * left, 'stereo 0 centres the map sound: %f %f' % (left, right))
        else:
            check(left > 0.05 and right <= 0.01 * left, 'the map sound at +x on the left only: %f %f' % (left, right))
finally:
    subprocess.run(['rm', '-rf', home])

sys.exit(1 if failures else 0)
