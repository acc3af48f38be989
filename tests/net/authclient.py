#!/usr/bin/env python3
"""Authentication and the saved lists through the real program: a dedicated
server with registration off relays the client's "auth" to a master played
here on 127.0.0.1, which checks the answer with openssl; then "auth.cfg" and
"servers.cfg" are read back by a second run. Usage: authclient.py BINARY SOURCEDIR
(DISPLAY set)."""
import os, random, socket, stat, subprocess, sys, tempfile, time

binary, source = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
failures = []
CURVE = bytes.fromhex('06082a8648ce3d030101')
ALGID = bytes.fromhex('301306072a8648ce3d0201') + CURVE

def check(cond, what):
    if not cond:
        failures.append(what)
        print('FAIL:', what)

def openssl(*args, data=None):
    return subprocess.run(['openssl'] + list(args), input=data, capture_output=True, check=True).stdout

def pointder(text):
    """A key text ("+" or "-" and x in hex) as openssl's public-key DER."""
    x = int(text[1:], 16).to_bytes(24, 'big')
    return b'\x30\x31' + ALGID + b'\x03\x1a\x00' + bytes([3 if text[0] == '-' else 2]) + x

def pointtext(der):
    point = der[-25:]
    return ('-' if point[0] == 3 else '+') + point[1:].hex()

def pubofpriv(privhex, tmp):
    key = b'\x30\x29\x02\x01\x01\x04\x18' + int(privhex, 16).to_bytes(24, 'big') + b'\xa0\x0a' + CURVE
    path = os.path.join(tmp, 'priv.der')
    open(path, 'wb').write(key)
    return pointtext(openssl('ec', '-inform', 'DER', '-in', path, '-pubout', '-conv_form', 'compressed', '-outform', 'DER'))

# below the range the system hands out for port 0, so no client socket of a test running
# beside this one can take the pair before the server binds it; the game's own ports left out
def freeports():
    rng = random.Random(os.getpid() ^ time.monotonic_ns())
    for _ in range(200):
        port = rng.randrange(20000, 32000)
        if 28780 <= port <= 28790:
            continue
        try:
            for p in (port, port + 1):
                with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as t:
                    t.bind(('127.0.0.1', p))
            return port
        except OSError:
            pass
    return None

class run:
    def __init__(self, args, cwd):
        self.out = os.path.join(cwd, 'stdout-%d.txt' % time.monotonic_ns())
        self.f = open(self.out, 'wb')
        self.p = subprocess.Popen(args, stdout=self.f, stderr=subprocess.STDOUT, cwd=cwd)
    def text(self):
        with open(self.out, 'rb') as f:
            return f.read().decode('latin-1')
    def waitfor(self, line, secs=30):
        end = time.time() + secs
        while time.time() < end:
            if line in self.text():
                return self.text()
            if self.p.poll() is not None:
                break
            time.sleep(0.01)
        return self.text() if line in self.text() else None
    def finish(self, secs=30):
        try:
            return self.p.wait(secs)
        except subprocess.TimeoutExpired:
            self.p.kill()
            return None

def client(home, script):
    return run([binary, '-q' + home, '-k' + source, '-t0', '-w320', '-h240', '-x' + script], home)

class master:
    """The master's side of the link: lines in, lines out."""
    def __init__(self):
        self.l = socket.socket()
        self.l.bind(('127.0.0.1', 0))
        self.l.listen(1)
        self.port = self.l.getsockname()[1]
        self.c = None
        self.buf = b''
    def line(self, secs=20):
        end = time.time() + secs
        while b'\n' not in self.buf and time.time() < end:
            if not self.c:
                self.l.settimeout(max(0.01, end - time.time()))
                try:
                    self.c, _ = self.l.accept()
                except socket.timeout:
                    return None
            self.c.settimeout(max(0.01, end - time.time()))
            try:
                data = self.c.recv(4096)
            except socket.timeout:
                return None
            if not data:
                return None
            self.buf += data
        if b'\n' not in self.buf:
            return None
        line, self.buf = self.buf.split(b'\n', 1)
        return line.decode('latin-1')
    def send(self, text):
        self.c.sendall(text.encode('latin-1'))
    def challenge(self, reqid, pubtext, tmp):
        """Sends a fresh challenge; returns the answer openssl expects."""
        cpem = os.path.join(tmp, 'c.pem')
        openssl('ecparam', '-name', 'prime192v1', '-genkey', '-noout', '-out', cpem)
        ctext = pointtext(openssl('ec', '-in', cpem, '-pubout', '-conv_form', 'compressed', '-outform', 'DER'))
        peer = os.path.join(tmp, 'peer.der')
        open(peer, 'wb').write(pointder(pubtext))
        secret = openssl('pkeyutl', '-derive', '-inkey', cpem, '-peerkey', peer, '-peerform', 'DER')
        self.send('chalauth %d %s\n' % (reqid, ctext))
        return int.from_bytes(secret, 'big')

def window(pid):
    out = subprocess.run(['xdotool', 'search', '--sync', '--onlyvisible', '--pid', str(pid)], capture_output=True, text=True, timeout=30).stdout.split()
    return out[0] if out else None

def press(win, key):
    subprocess.run(['xdotool', 'windowfocus', '--sync', win, 'key', key], timeout=30)

tmp = tempfile.mkdtemp(prefix='brimauth')
serverdir, home = os.path.join(tmp, 'server'), os.path.join(tmp, 'home')
os.makedirs(serverdir)
os.makedirs(home)
server = None
try:
    # the pair the program makes from a secret is a real prime192v1 key pair
    r = client(home, 'genauthkey sesame; genauthkey ""; quit')
    check(r.finish() == 0, 'genauthkey run ended cleanly')
    out = r.text()
    priv = out.split('private key: ')[1].split()[0] if 'private key: ' in out else ''
    pub = out.split('public key: ')[1].split()[0] if 'public key: ' in out else ''
    check(priv and pub, 'genauthkey printed a pair')
    check('you must specify a secret password' in out, 'an empty secret is refused')
    if priv and pub:
        check(pubofpriv(priv, tmp) == '%s%048x' % (pub[0], int(pub[1:], 16)), 'openssl derives the printed public key')

    m = master()
    port = freeports()
    open(os.path.join(serverdir, 'server-init.cfg'), 'w').write('updatemaster 0\nmastername 127.0.0.1\nmasterport %d\n' % m.port)
    server = run([binary, '-d', '-m', '-i127.0.0.1', '-j%d' % port], serverdir)
    check(server.waitfor('dedicated server started') is not None, 'the server started')

    # a wrong key first (F9), then the right one (F10); F11 saves and quits
    wrongpriv = 'abcdef0123456789'
    script = ('name alice; authkey alice %s ""; bind F9 [auth; echo SENT]; bind F10 [authkey alice %s ""; auth; echo SENT]; '
              'bind F11 [saveauthkeys; addserver 127.0.0.1 %d; quit]; connect 127.0.0.1 %d') % (wrongpriv, priv, port, port)
    c = client(home, script)
    check(server.waitfor('client connected') is not None, 'the client joined')
    win = window(c.p.pid)
    check(win is not None, 'the client window was found')
    for key, succeeds in (('F9', False), ('F10', True)):
        if not win:
            break
        # the request goes out once the client is in the game: pressed until the master hears it
        req = None
        for _ in range(10):
            press(win, key)
            req = m.line(5)
            if req:
                break
        check(req is not None and req.startswith('reqauth ') and req.endswith(' alice'), 'reqauth from the server: %r' % req)
        if not req:
            break
        reqid = int(req.split()[1])
        want = m.challenge(reqid, pub, tmp)
        conf = m.line()
        check(conf is not None and conf.startswith('confauth %d ' % reqid), 'confauth for request %d: %r' % (reqid, conf))
        got = int(conf.split()[2], 16) if conf and len(conf.split()) == 3 else -1
        check((got == want) == succeeds, 'the answer %s openssl' % ('matches' if succeeds else 'from the wrong key differs from'))
        m.send('%s %d\n' % ('succauth' if got == want else 'failauth', reqid))
        if succeeds:
            check(c.waitfor("alice claimed master as 'alice'") is not None, 'the client printed the claim')
        else:
            check(c.waitfor('SENT') is not None, 'the wrong key was tried')
    if win:
        press(win, 'F11')
    check(c.finish() == 0, 'the client quit cleanly')

    # both files hold what they should, and a second run reads and writes them back the same
    authcfg, serverscfg = os.path.join(home, 'auth.cfg'), os.path.join(home, 'servers.cfg')
    auth1 = open(authcfg).read() if os.path.exists(authcfg) else ''
    servers1 = open(serverscfg).read() if os.path.exists(serverscfg) else ''
    check(auth1 == 'authkey "alice" "%s" ""\n' % priv, 'auth.cfg holds the key: %r' % auth1)
    check(os.path.exists(authcfg) and stat.S_IMODE(os.stat(authcfg).st_mode) == 0o600, 'auth.cfg is private')
    check('addserver 127.0.0.1 %d\n' % port in servers1, 'servers.cfg lists the server: %r' % servers1)
    r = client(home, 'saveauthkeys; echo KEYS (hasauthkey alice ""); quit')
    check(r.finish() == 0, 'the second run ended cleanly')
    check('KEYS 1' in r.text(), 'the key was read back')
    check(open(authcfg).read() == auth1, 'auth.cfg round-trips')
    check(open(serverscfg).read() == servers1, 'servers.cfg round-trips')
finally:
    if server:
        server.p.kill()
        server.p.wait()
    subprocess.run(['rm', '-rf', tmp])

sys.exit(1 if failures else 0)
