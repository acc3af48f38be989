#!/usr/bin/env python3
"""The positional-audio link as a voice-chat program sees it: this script
makes the shared-memory object, runs the real program and decodes what it
writes. Usage: mumblelink.py BINARY SOURCEDIR (DISPLAY set)."""
import os, struct, subprocess, sys, tempfile, time

binary, source = sys.argv[1], sys.argv[2]
shm = '/dev/shm/MumbleLink.%d' % os.getuid()
failures = []

def check(cond, what):
    if not cond:
        failures.append(what)
        print('FAIL:', what)

def makeobject(size):
    with open(shm, 'wb') as f:
        f.write(b'\0' * size)

def readobject():
    with open(shm, 'rb') as f:
        return f.read()

def decode(b):
    version, tick = struct.unpack_from('<II', b, 0)
    pos = struct.unpack_from('<3f', b, 8)
    front = struct.unpack_from('<3f', b, 20)
    top = struct.unpack_from('<3f', b, 32)
    name = struct.unpack_from('<256I', b, 44)
    return version, tick, pos, front, top, name

def close(a, b, eps=1e-4):
    return all(abs(x - y) <= eps for x, y in zip(a, b))

class run:
    def __init__(self, home, script):
        self.out = os.path.join(home, 'stdout.txt')
        self.f = open(self.out, 'wb')
        self.p = subprocess.Popen([binary, '-q' + home, '-k' + source, '-t0', '-w320', '-h240', '-x' + script],
                                  stdout=self.f, stderr=subprocess.STDOUT, cwd=home)
    def text(self):
        with open(self.out, 'rb') as f:
            return f.read().decode('latin-1')
    def waitfor(self, line, secs=30):
        end = time.time() + secs
        while time.time() < end:
            t = self.text()
            if line in t:
                return t
            if self.p.poll() is not None:
                return self.text() if line in self.text() else None
            time.sleep(0.01)
        return None
    def finish(self, secs=30):
        try:
            return self.p.wait(secs)
        except subprocess.TimeoutExpired:
            self.p.kill()
            return None

home = tempfile.mkdtemp(prefix='brimmumble')
try:
    # the object as the voice-chat program makes it, then the program writes into it
    makeobject(1068)
    r = run(home, 'sleep 300 [echo CAM (getcampos)]; bind F9 [mumble 0; echo CLOSED]; bind F10 [mumble 1; echo REOPENED]; bind F11 quit')
    t = r.waitfor('CAM ')
    check(t is not None, 'the program printed its position')
    if t:
        cam = [float(v) for v in t.split('CAM ')[1].split('\n')[0].split()]
        version, tick, pos, front, top, name = decode(readobject())
        check(version == 1, 'version 1, not %d' % version)
        check(close(pos, (-cam[0] * 0.125, cam[2] * 0.125, cam[1] * 0.125)), 'position %s from %s' % (pos, cam))
        check(close(front, (0, 0, 1)), 'front at yaw 0: %s' % (front,))
        check(close(top, (0, 1, 0)), 'top at yaw 0: %s' % (top,))
        text = ''.join(chr(c) for c in name).rstrip('\0')
        check(text == 'Brimvolance' and all(c == 0 for c in name[len(text):]), 'name %r' % text)
        end = time.time() + 20
        while decode(readobject())[1] <= tick and time.time() < end:
            time.sleep(0.01)
        check(decode(readobject())[1] > tick, 'the tick rises')
        # closed by the variable, and the tick goes on from where it stopped when reopened
        win = subprocess.run(['xdotool', 'search', '--sync', '--onlyvisible', '--pid', str(r.p.pid)], capture_output=True, text=True).stdout.split()
        check(bool(win), 'the window was found')
        if win:
            subprocess.run(['xdotool', 'windowfocus', '--sync', win[0], 'key', 'F9'])
            check(r.waitfor('CLOSED') is not None, 'mumble 0 ran')
            stopped = decode(readobject())[1]
            subprocess.run(['xdotool', 'windowfocus', '--sync', win[0], 'key', 'F10'])
            check(r.waitfor('REOPENED') is not None, 'mumble 1 ran')
            end = time.time() + 20
            while decode(readobject())[1] == stopped and time.time() < end:
                time.sleep(0.01)
            check(decode(readobject())[1] > stopped, 'the tick continues after reopening')
            subprocess.run(['xdotool', 'windowfocus', '--sync', win[0], 'key', 'F11'])
    check(r.finish() == 0, 'the program ended cleanly')

    # an object too short for the layout is left alone, without a crash
    makeobject(100)
    r = run(home, 'sleep 300 [echo DONE; quit]')
    check(r.waitfor('DONE') is not None, 'the program ran with a short object')
    check(r.finish() == 0, 'and ended cleanly')
    check(readobject() == b'\0' * 100, 'the short object is untouched')
finally:
    if os.path.exists(shm):
        os.unlink(shm)
    subprocess.run(['rm', '-rf', home])

sys.exit(1 if failures else 0)
