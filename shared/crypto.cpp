// Tiger hash and the P-192 key and challenge functions; no outside library.
#include "crypto.h"

static const int islittleendian = 1;

static inline bool hostlittleendian() { return *(const uchar *)&islittleendian != 0; }

static inline ullong swapword(ullong v)
{
    ullong r = 0;
    loopi(8) { r = (r << 8) | (v & 0xFF); v >>= 8; }
    return r;
}

namespace tiger
{
    ullong sboxes[4 * 256];

    #define T1 (sboxes)
    #define T2 (sboxes + 256)
    #define T3 (sboxes + 256 * 2)
    #define T4 (sboxes + 256 * 3)

    #define TIGERROUND(a, b, c, x, mul) \
        c ^= x; \
        a -= T1[c & 0xFF] ^ T2[(c >> 16) & 0xFF] ^ T3[(c >> 32) & 0xFF] ^ T4[(c >> 48) & 0xFF]; \
        b += T4[(c >> 8) & 0xFF] ^ T3[(c >> 24) & 0xFF] ^ T2[(c >> 40) & 0xFF] ^ T1[(c >> 56) & 0xFF]; \
        b *= mul;

    #define TIGERPASS(a, b, c, mul) \
        TIGERROUND(a, b, c, x0, mul) \
        TIGERROUND(b, c, a, x1, mul) \
        TIGERROUND(c, a, b, x2, mul) \
        TIGERROUND(a, b, c, x3, mul) \
        TIGERROUND(b, c, a, x4, mul) \
        TIGERROUND(c, a, b, x5, mul) \
        TIGERROUND(a, b, c, x6, mul) \
        TIGERROUND(b, c, a, x7, mul)

    #define TIGERKEYSCHEDULE \
        x0 -= x7 ^ 0xA5A5A5A5A5A5A5A5ULL; \
        x1 ^= x0; \
        x2 += x1; \
        x3 -= x2 ^ ((~x1) << 19); \
        x4 ^= x3; \
        x5 += x4; \
        x6 -= x5 ^ ((~x4) >> 23); \
        x7 ^= x6; \
        x0 += x7; \
        x1 -= x0 ^ ((~x7) << 19); \
        x2 ^= x1; \
        x3 += x2; \
        x4 -= x3 ^ ((~x2) >> 23); \
        x5 ^= x4; \
        x6 += x5; \
        x7 -= x6 ^ 0x0123456789ABCDEFULL;

    // Words are loaded bytewise-safe: input blocks need not be 8-byte aligned.
    static void compressbytes(const uchar *block, ullong state[3])
    {
        ullong w[8];
        memcpy(w, block, sizeof(w));
        if(!hostlittleendian()) loopi(8) w[i] = swapword(w[i]);
        ullong a = state[0], b = state[1], c = state[2];
        ullong x0 = w[0], x1 = w[1], x2 = w[2], x3 = w[3], x4 = w[4], x5 = w[5], x6 = w[6], x7 = w[7];
        ullong aa = a, bb = b, cc = c;

        TIGERPASS(a, b, c, 5)
        TIGERKEYSCHEDULE
        TIGERPASS(c, a, b, 7)
        TIGERKEYSCHEDULE
        TIGERPASS(b, c, a, 9)

        state[0] = a ^ aa;
        state[1] = b - bb;
        state[2] = c + cc;
    }

    static const ullong initstate[3] = { 0x0123456789ABCDEFULL, 0xFEDCBA9876543210ULL, 0xF096A5B4C3B2E187ULL };

    void gensboxes()
    {
        static const char genstr[65] = "Tiger - A Fast New Hash Function, by Ross Anderson and Eli Biham";
        ullong state[3] = { initstate[0], initstate[1], initstate[2] };
        loopi(1024)
        {
            ullong b = ullong(i & 0xFF);
            sboxes[i] = b * 0x0101010101010101ULL;
        }
        int abc = 2;
        loop(pass, 5) loopi(256) for(int sb = 0; sb < 1024; sb += 256)
        {
            if(++abc == 3) { abc = 0; compressbytes((const uchar *)genstr, state); }
            loop(col, 8)
            {
                int j = int((state[abc] >> (8 * col)) & 0xFF);
                ullong mask = 0xFFULL << (8 * col);
                ullong &ei = sboxes[sb + i], &ej = sboxes[sb + j];
                ullong bi = ei & mask, bj = ej & mask;
                ei = (ei & ~mask) | bj;
                ej = (ej & ~mask) | bi;
            }
        }
    }

    void hash(const uchar *str, int length, hashval &val)
    {
        static bool made = false;
        if(!made) { gensboxes(); made = true; }

        ullong state[3] = { initstate[0], initstate[1], initstate[2] };
        int left = max(length, 0);
        for(; left >= 64; left -= 64, str += 64) compressbytes(str, state);

        uchar block[64];
        memcpy(block, str, left);
        int pos = left;
        block[pos++] = 0x01;
        for(; pos & 7; pos++) block[pos] = 0;
        if(pos > 56)
        {
            for(; pos < 64; pos++) block[pos] = 0;
            compressbytes(block, state);
            pos = 0;
        }
        for(; pos < 56; pos++) block[pos] = 0;
        ullong bits = ullong(llong(length)) << 3;
        loopi(8) block[56 + i] = uchar(bits >> (8 * i));
        compressbytes(block, state);

        loopi(3) loopj(8) val.bytes[8 * i + j] = uchar(state[i] >> (8 * j));
    }
}

bool hashstring(const char *str, char *result, int maxlen)
{
    if(maxlen <= 2 * int(sizeof(tiger::hashval))) return false;
    tiger::hashval hv;
    tiger::hash((const uchar *)str, int(strlen(str)), hv);
    static const char hex[] = "0123456789abcdef";
    loopi(int(sizeof(hv.bytes)))
    {
        uchar c = hv.bytes[i];
        *result++ = hex[c & 0xF];
        *result++ = hex[c >> 4];
    }
    *result = '\0';
    return true;
}

// ---- field arithmetic modulo p = 2^192 - 2^64 - 1 -------------------------

bigint<GF_DIGITS + 1> gfield::P("fffffffffffffffffffffffffffffffeffffffffffffffff");
gfield ecjacobian::B("64210519e59c80e70fa7e9ab72243049feb8deecc146b9b1");
ecjacobian ecjacobian::base(gfield("188da80eb03090f67cbf20eb43a18800f4ff0afd82ff1012"),
                            gfield("07192b95ffc8da78631011ed6b24cdd573f977a11e794811"));
ecjacobian ecjacobian::origin(gfield(1), gfield(1), gfield(ushort(0)));

// The arithmetic itself runs on three 64-bit words with carries taken from 128-bit
// sums and choices made by masks: no field operation branches or loops on a value, and a
// product costs nine multiplications instead of a digit loop per word.
typedef unsigned __int128 u128;

struct fe { ullong w[3]; };

// Inlined into the point formulas, the words stay in registers, where a call would
// read them back through pointers that each get checked in the sanitizer builds.
#define FEINLINE static inline __attribute__((always_inline))

static const fe feP = { { 0xFFFFFFFFFFFFFFFFULL, 0xFFFFFFFFFFFFFFFEULL, 0xFFFFFFFFFFFFFFFFULL } };
static const fe feone = { { 1, 0, 0 } };

// Only the low 192 bits are read: every field element lies below p.
FEINLINE fe tofe(const bigint<GF_DIGITS + 1> &f)
{
    fe r = { { 0, 0, 0 } };
    int n = min(f.len, int(GF_DIGITS));
    loopi(n) r.w[i / 4] |= ullong(f.digits[i]) << (16 * (i % 4));
    return r;
}

FEINLINE void fromfe(const fe &a, bigint<GF_DIGITS + 1> &f)
{
    f.len = GF_DIGITS;
    loopi(GF_DIGITS) f.digits[i] = ushort(a.w[i / 4] >> (16 * (i % 4)));
    f.shrink();
}

FEINLINE bool fezero(const fe &a) { return !(a.w[0] | a.w[1] | a.w[2]); }
FEINLINE bool feisone(const fe &a) { return !((a.w[0] ^ 1) | a.w[1] | a.w[2]); }

// r = a - b over the three words; gives the borrow out of the top
FEINLINE ullong wordsub(const fe &a, const fe &b, fe &r)
{
    ullong borrow = 0;
    loopi(3)
    {
        u128 d = u128(a.w[i]) - b.w[i] - borrow;
        r.w[i] = ullong(d);
        borrow = ullong(d >> 64) & 1;
    }
    return borrow;
}

// r = a, plus p where mask is all ones; gives the carry out of the top
FEINLINE ullong addmaskedp(const fe &a, ullong mask, fe &r)
{
    u128 c = 0;
    loopi(3) { c += u128(a.w[i]) + (feP.w[i] & mask); r.w[i] = ullong(c); c >>= 64; }
    return ullong(c);
}

// s is a value below 2^192 plus carry times 2^192, and below 2p: take s - p when that
// does not go below zero.
FEINLINE fe fesubp(const fe &s, ullong carry)
{
    fe t, r;
    ullong mask = 0 - (carry | (wordsub(s, feP, t) ^ 1));
    loopi(3) r.w[i] = (t.w[i] & mask) | (s.w[i] & ~mask);
    return r;
}

FEINLINE fe feadd(const fe &a, const fe &b)
{
    fe s;
    u128 c = 0;
    loopi(3) { c += u128(a.w[i]) + b.w[i]; s.w[i] = ullong(c); c >>= 64; }
    return fesubp(s, ullong(c));
}

FEINLINE fe fesub(const fe &a, const fe &b)
{
    fe r;
    addmaskedp(r, 0 - wordsub(a, b, r), r);
    return r;
}

FEINLINE fe fediv2(const fe &a)
{
    fe s;
    ullong c = addmaskedp(a, 0 - (a.w[0] & 1), s);
    fe r = { { (s.w[0] >> 1) | (s.w[1] << 63), (s.w[1] >> 1) | (s.w[2] << 63), (s.w[2] >> 1) | (c << 63) } };
    return r;
}

// With c0..c5 the 64-bit words of the product, the value is
// (c2,c1,c0) + (0,c3,c3) + (c4,c4,0) + (c5,c5,c5) modulo p, as 2^192 = 2^64 + 1.
FEINLINE fe fereduce(ullong c0, ullong c1, ullong c2, ullong c3, ullong c4, ullong c5)
{
    u128 s0 = u128(c0) + c3 + c5;
    u128 s1 = u128(c1) + c3 + c4 + c5 + ullong(s0 >> 64);
    u128 s2 = u128(c2) + c4 + c5 + ullong(s1 >> 64);
    ullong r0 = ullong(s0), r1 = ullong(s1), r2 = ullong(s2), carry = ullong(s2 >> 64);
    // a carry of at most 3 folds back in; a second fold can carry no more
    loopk(2)
    {
        u128 f0 = u128(r0) + carry;
        u128 f1 = u128(r1) + carry + ullong(f0 >> 64);
        u128 f2 = u128(r2) + ullong(f1 >> 64);
        r0 = ullong(f0); r1 = ullong(f1); r2 = ullong(f2);
        carry = ullong(f2 >> 64);
    }
    fe r = { { r0, r1, r2 } };
    return fesubp(r, 0);
}

// (r2,r1,r0) += x b; gives the word carried above r2. No partial sum passes 128 bits.
FEINLINE ullong mulrow(ullong x, const fe &b, ullong &r0, ullong &r1, ullong &r2)
{
    u128 t = u128(x) * b.w[0] + r0;
    r0 = ullong(t);
    t = u128(x) * b.w[1] + r1 + ullong(t >> 64);
    r1 = ullong(t);
    t = u128(x) * b.w[2] + r2 + ullong(t >> 64);
    r2 = ullong(t);
    return ullong(t >> 64);
}

// Schoolbook, one row of three words per word of a.
FEINLINE fe femul(const fe &a, const fe &b)
{
    ullong c0 = 0, c1 = 0, c2 = 0, c3, c4, c5;
    c3 = mulrow(a.w[0], b, c0, c1, c2);
    c4 = mulrow(a.w[1], b, c1, c2, c3);
    c5 = mulrow(a.w[2], b, c2, c3, c4);
    return fereduce(c0, c1, c2, c3, c4, c5);
}

FEINLINE fe fesquare(const fe &a) { return femul(a, a); }

FEINLINE bool bitof(const ushort *digits, int n) { return (digits[n / 16] >> (n % 16)) & 1; }

// Right-to-left binary exponentiation over the numbits low bits of k.
static fe fepow(const fe &x, const ushort *k, int numbits)
{
    fe result = numbits > 0 && bitof(k, 0) ? x : feone, power = x;
    for(int i = 1; i < numbits; i++)
    {
        power = fesquare(power);
        if(bitof(k, i)) result = femul(result, power);
    }
    return result;
}

// x^(p-2); zero stays zero.
static fe feinvert(const fe &x)
{
    static const bigint<GF_DIGITS + 1> Psub2 = bigint<GF_DIGITS + 1>().sub(gfield::P, bigint<1>(2));
    return fepow(x, Psub2.digits, Psub2.numbits());
}

// x^((p+1)/4) squares back to x exactly when x is a square, as p = 3 mod 4.
static bool fesqrt(const fe &x, fe &root)
{
    static const bigint<GF_DIGITS + 1> Padd1div4 = bigint<GF_DIGITS + 1>().add(gfield::P, bigint<1>(1)).rshift(2);
    fe r = fepow(x, Padd1div4.digits, Padd1div4.numbits()), back = fesquare(r);
    if((back.w[0] ^ x.w[0]) | (back.w[1] ^ x.w[1]) | (back.w[2] ^ x.w[2])) return false;
    root = r;
    return true;
}

gfield &gfield::add(const gfield &x, const gfield &y) { fromfe(feadd(tofe(x), tofe(y)), *this); return *this; }
gfield &gfield::sub(const gfield &x, const gfield &y) { fromfe(fesub(tofe(x), tofe(y)), *this); return *this; }
gfield &gfield::neg(const gfield &x) { fromfe(fesub(fe{ { 0, 0, 0 } }, tofe(x)), *this); return *this; }
gfield &gfield::div2() { fromfe(fediv2(tofe(*this)), *this); return *this; }
gfield &gfield::mul(const gfield &x, const gfield &y) { fromfe(femul(tofe(x), tofe(y)), *this); return *this; }

gfield &gfield::pow(const gfield &x, const bigint<GF_DIGITS + 1> &k)
{
    fromfe(fepow(tofe(x), k.digits, k.numbits()), *this);
    return *this;
}

int gfield::legendre(const gfield &x)
{
    static const bigint<GF_DIGITS + 1> Psub1div2 = bigint<GF_DIGITS + 1>().sub(P, bigint<1>(1)).rshift(1);
    fe r = fepow(tofe(x), Psub1div2.digits, Psub1div2.numbits());
    if(fezero(r)) return 0;
    return feisone(r) ? 1 : -1;
}

bool gfield::sqrt(const gfield &x)
{
    fe root;
    if(!fesqrt(tofe(x), root)) return false;
    fromfe(root, *this);
    return true;
}

// x must not be zero.
gfield &gfield::invert(const gfield &x) { fromfe(feinvert(tofe(x)), *this); return *this; }

// ---- points ------------------------------------------------------------------

struct fepoint { fe x, y, z; };

static inline fepoint topoint(const ecjacobian &p) { fepoint r = { tofe(p.x), tofe(p.y), tofe(p.z) }; return r; }
static inline void frompoint(const fepoint &p, ecjacobian &out) { fromfe(p.x, out.x); fromfe(p.y, out.y); fromfe(p.z, out.z); }

static const fepoint feorigin = { { { 1, 0, 0 } }, { { 1, 0, 0 } }, { { 0, 0, 0 } } };

static void fedouble(fepoint &p)
{
    if(fezero(p.z)) return;
    if(fezero(p.y)) { p = feorigin; return; }
    fe zz = fesquare(p.z);
    fe a = femul(fesub(p.x, zz), feadd(p.x, zz));
    a = feadd(feadd(a, a), a);                      // M = 3 (x - z^2)(x + z^2)
    fe yy = fesquare(p.y);
    fe s = femul(p.x, yy);
    s = feadd(s, s);
    s = feadd(s, s);                                // S = 4 x y^2
    fe z = femul(p.z, p.y);
    p.z = feadd(z, z);                              // z' = 2 y z
    p.x = fesub(fesquare(a), feadd(s, s));          // x' = M^2 - 2 S
    fe y4 = fesquare(yy);
    y4 = feadd(y4, y4);
    y4 = feadd(y4, y4);
    y4 = feadd(y4, y4);                             // 8 y^4
    p.y = fesub(femul(fesub(s, p.x), a), y4);       // y' = M (S - x') - 8 y^4
}

static void feaddpoint(fepoint &p, const fepoint &q)
{
    if(fezero(q.z)) return;
    if(fezero(p.z)) { p = q; return; }
    fe zz = fesquare(p.z);
    fe s2 = femul(femul(q.y, zz), p.z);            // q.y z^3
    fe u2 = femul(zz, q.x);                         // q.x z^2
    fe u1 = p.x, s1 = p.y;
    bool qone = feisone(q.z);
    if(!qone)
    {
        fe qzz = fesquare(q.z);
        s1 = femul(femul(p.y, qzz), q.z);           // y q.z^3
        u1 = femul(qzz, p.x);                       // x q.z^2
    }
    fe c = feadd(u1, u2), d = feadd(s1, s2);
    fe e = fesub(u1, u2), f = fesub(s1, s2);
    if(fezero(e))
    {
        if(fezero(f)) fedouble(p);
        else p = feorigin;
        return;
    }
    fe z = qone ? p.z : femul(p.z, q.z);
    p.z = femul(z, e);                              // z' = z q.z e
    fe ee = fesquare(e);
    c = femul(c, ee);
    p.x = fesub(fesquare(f), c);                    // x' = f^2 - c e^2
    d = femul(d, femul(ee, e));                     // d e^3
    c = fesub(fesub(c, p.x), p.x);                  // c e^2 - 2 x'
    p.y = fediv2(fesub(femul(f, c), d));
}

void ecjacobian::mul2()
{
    fepoint p = topoint(*this);
    fedouble(p);
    frompoint(p, *this);
}

void ecjacobian::add(const ecjacobian &q)
{
    fepoint p = topoint(*this);
    feaddpoint(p, topoint(q));
    frompoint(p, *this);
}

void ecjacobian::mul(const ecjacobian &p, const ushort *k, int numbits)
{
    fepoint q = topoint(p), r = feorigin;
    for(int i = numbits - 1; i >= 0; i--)
    {
        fedouble(r);
        if(bitof(k, i)) feaddpoint(r, q);
    }
    frompoint(r, *this);
}

static void fenormalize(fepoint &p)
{
    if(fezero(p.z) || feisone(p.z)) return;
    fe zinv = feinvert(p.z), zz = fesquare(zinv);
    p.x = femul(p.x, zz);
    p.y = femul(femul(p.y, zz), zinv);
    p.z = feone;
}

void ecjacobian::normalize()
{
    fepoint p = topoint(*this);
    fenormalize(p);
    frompoint(p, *this);
}

bool ecjacobian::parse(const char *s)
{
    bool neg = *s == '-';
    x.parse(*s ? s + 1 : s);
    z = gfield(1);
    // A coordinate of P or more is no field element; keep it out of the arithmetic.
    if(x >= gfield::P) { x.zero(); y.zero(); return false; }
    fe fx = tofe(x), w = femul(fesquare(fx), fx), root;
    w = fesub(fesub(fesub(w, fx), fx), fx);
    w = feadd(w, tofe(B));                          // x^3 - 3x + b
    if(!fesqrt(w, root) || fezero(root)) { y.zero(); return false; }
    if(neg != bool(root.w[0] & 1)) root = fesub(fe{ { 0, 0, 0 } }, root);
    fromfe(root, y);
    return true;
}

void ecjacobian::print(vector<char> &out) const
{
    out.add(y.hasbit(0) ? '-' : '+');
    x.print(out);
}

// ---- keys and challenges -----------------------------------------------------

template<int N> static void digestnumber(const tiger::hashval &hv, bigint<N> &k)
{
    k.len = 3 * 8 / 2;
    loopi(k.len) k.digits[i] = ushort(hv.bytes[2 * i] | (hv.bytes[2 * i + 1] << 8));
    k.shrink();
}

void genprivkey(const char *seed, vector<char> &privstr, vector<char> &pubstr)
{
    tiger::hashval hv;
    tiger::hash((const uchar *)seed, int(strlen(seed)), hv);
    bigint<8 * sizeof(hv.bytes) / 16> privkey;
    digestnumber(hv, privkey);

    privkey.print(privstr);
    privstr.add('\0');

    ecjacobian c;
    c.mul(ecjacobian::base, privkey);
    c.normalize();
    c.print(pubstr);
    pubstr.add('\0');
}

// A challenge point off the curve would make the answer a product on another group
// whose small order leaks bits of the key, so such a challenge gets an empty answer.
bool answerchallenge(const char *privstr, const char *challenge, vector<char> &answerstr)
{
    gfield privkey(privstr);
    ecjacobian answer;
    if(!answer.parse(challenge))
    {
        answerstr.add('\0');
        return false;
    }
    answer.mul(ecjacobian(answer), privkey);
    answer.normalize();
    answer.x.print(answerstr);
    answerstr.add('\0');
    return true;
}

// NULL for a text that names no curve point.
void *parsepubkey(const char *pubstr)
{
    ecjacobian *pubkey = new ecjacobian;
    if(!pubkey->parse(pubstr)) { delete pubkey; return NULL; }
    return pubkey;
}

void freepubkey(void *pubkey)
{
    delete (ecjacobian *)pubkey;
}

void *genchallenge(void *pubkey, const void *seed, int seedlen, vector<char> &challengestr)
{
    if(!pubkey) { challengestr.add('\0'); return NULL; }
    tiger::hashval hv;
    tiger::hash((const uchar *)seed, seedlen, hv);
    gfield challenge;
    digestnumber(hv, challenge);

    ecjacobian answer;
    answer.mul(*(ecjacobian *)pubkey, challenge);
    answer.normalize();

    ecjacobian secret;
    secret.mul(ecjacobian::base, challenge);
    secret.normalize();
    secret.print(challengestr);
    challengestr.add('\0');

    return new gfield(answer.x);
}

void freechallenge(void *answer)
{
    delete (gfield *)answer;
}

bool checkchallenge(const char *answerstr, void *correct)
{
    if(!correct) return false;
    gfield answer(answerstr);
    return answer == *(gfield *)correct;
}
