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

gfield &gfield::add(const gfield &x, const gfield &y)
{
    bigint<GF_DIGITS + 1>::add(x, y);
    while(*this >= P) bigint<GF_DIGITS + 1>::sub(*this, P);
    return *this;
}

gfield &gfield::sub(const gfield &x, const gfield &y)
{
    if(x < y)
    {
        bigint<GF_DIGITS + 2> tmp;
        tmp.add(x, P);
        bigint<GF_DIGITS + 1>::sub(tmp, y);
    }
    else bigint<GF_DIGITS + 1>::sub(x, y);
    return *this;
}

gfield &gfield::neg(const gfield &x)
{
    if(x.iszero()) return (gfield &)zero();
    bigint<GF_DIGITS + 1>::sub(P, x);
    return *this;
}

gfield &gfield::div2()
{
    if(hasbit(0)) bigint<GF_DIGITS + 1>::add(*this, P);
    rshift(1);
    return *this;
}

// Fast reduction for this prime: with c0..c5 the 64-bit words of the product,
// the value is (c2,c1,c0) + (0,c3,c3) + (c4,c4,0) + (c5,c5,c5) modulo p.
static void reduce192(const ullong c[6], gfield &out)
{
    // each sum word gathers at most four 64-bit terms, so its carry fits in a few bits
    const ullong terms[3][4] = { { c[0], c[3], c[5], 0 }, { c[1], c[3], c[4], c[5] }, { c[2], c[4], c[5], 0 } };
    ullong r[3], carry = 0;
    loopi(3)
    {
        ullong sum = carry;
        carry = 0;
        loopj(4) { sum += terms[i][j]; carry += sum < terms[i][j] ? 1 : 0; }
        r[i] = sum;
    }
    // 2^192 = 2^64 + 1 modulo p: fold the carry back in until none is left
    while(carry)
    {
        ullong fold = carry;
        r[0] += fold; ullong k0 = r[0] < fold ? 1 : 0;
        r[1] += fold; ullong k1 = r[1] < fold ? 1 : 0;
        r[1] += k0; k1 += r[1] < k0 ? 1 : 0;
        r[2] += k1; carry = r[2] < k1 ? 1 : 0;
    }
    out.len = GF_DIGITS;
    loopi(GF_DIGITS) out.digits[i] = ushort(r[i / 4] >> (16 * (i % 4)));
    out.shrink();
    while(out >= gfield::P) out.bigint<GF_DIGITS + 1>::sub(out, gfield::P);
}

// Schoolbook product on 32-bit halves of the words: the operands are below p, so
// they fit in six such halves and each partial sum fits in 64 bits.
gfield &gfield::mul(const gfield &x, const gfield &y)
{
    uint a[GF_DIGITS / 2], b[GF_DIGITS / 2];
    loopi(GF_DIGITS / 2)
    {
        a[i] = (2 * i < x.len ? x.digits[2 * i] : 0) | (2 * i + 1 < x.len ? uint(x.digits[2 * i + 1]) << 16 : 0);
        b[i] = (2 * i < y.len ? y.digits[2 * i] : 0) | (2 * i + 1 < y.len ? uint(y.digits[2 * i + 1]) << 16 : 0);
    }
    uint prod[GF_DIGITS] = { 0 };
    loopi(GF_DIGITS / 2)
    {
        ullong carry = 0;
        loopj(GF_DIGITS / 2)
        {
            carry += ullong(a[i]) * b[j] + prod[i + j];
            prod[i + j] = uint(carry);
            carry >>= 32;
        }
        prod[i + GF_DIGITS / 2] = uint(carry);
    }
    ullong c[6];
    loopi(6) c[i] = prod[2 * i] | (ullong(prod[2 * i + 1]) << 32);
    reduce192(c, *this);
    return *this;
}

// Right-to-left binary exponentiation.
gfield &gfield::pow(const gfield &x, const bigint<GF_DIGITS + 1> &k)
{
    gfield result, power = x;
    if(k.hasbit(0)) result = x;
    else result = gfield(1);
    for(int i = 1, n = k.numbits(); i < n; i++)
    {
        power.square();
        if(k.hasbit(i)) result.mul(power);
    }
    *this = result;
    return *this;
}

int gfield::legendre(const gfield &x)
{
    static const bigint<GF_DIGITS + 1> Psub1div2 = bigint<GF_DIGITS + 1>().sub(P, bigint<1>(1)).rshift(1);
    gfield r;
    r.pow(x, Psub1div2);
    if(r.iszero()) return 0;
    if(r.len == 1) return 1;
    return -1;
}

bool gfield::sqrt(const gfield &x)
{
    static const bigint<GF_DIGITS + 1> Padd1div4 = bigint<GF_DIGITS + 1>().add(P, bigint<1>(1)).rshift(2);
    if(x.iszero()) { zero(); return true; }
    switch(legendre(x))
    {
        case -1: return false;
        case 0: zero(); return true;
    }
    pow(x, Padd1div4);
    return true;
}

// Binary extended Euclid; x must not be zero.
gfield &gfield::invert(const gfield &x)
{
    bigint<GF_DIGITS + 1> u = x, v = P;
    gfield x1(1), x2(ushort(0));
    while(!u.iszero())
    {
        while(!u.hasbit(0)) { u.rshift(1); x1.div2(); }
        while(!v.hasbit(0)) { v.rshift(1); x2.div2(); }
        if(u >= v) { u.sub(v); x1.sub(x2); }
        else { v.sub(u); x2.sub(x1); }
    }
    *this = x2;
    while(*this >= P) bigint<GF_DIGITS + 1>::sub(*this, P);
    return *this;
}

// ---- points ------------------------------------------------------------------

static inline bool isone(const gfield &f) { return f.len == 1 && f.digits[0] == 1; }

void ecjacobian::mul2()
{
    if(z.iszero()) return;
    if(y.iszero()) { *this = origin; return; }
    gfield a, b, c, d;
    d.square(z);            // z^2
    b.sub(x, d);
    c.add(x, d);
    a.mul(b, c);
    b.add(a, a);
    a.add(b);               // M = 3 (x - z^2)(x + z^2)
    c.square(y);            // y^2
    b.mul(x, c);
    b.mul2().mul2();        // S = 4 x y^2
    z.mul(y);
    z.mul2();               // z' = 2 y z
    x.square(a);
    d.add(b, b);
    x.sub(d);               // x' = M^2 - 2 S
    c.square();
    c.mul2().mul2().mul2(); // 8 y^4
    y.sub(b, x);
    y.mul(a);
    y.sub(c);               // y' = M (S - x') - 8 y^4
}

void ecjacobian::add(const ecjacobian &q)
{
    if(q.z.iszero()) return;
    if(z.iszero()) { *this = q; return; }
    gfield a, b, c, d, e, f;
    a.square(z);
    b.mul(q.y, a).mul(z);   // s2 = q.y z^3
    a.mul(q.x);             // u2 = q.x z^2
    if(isone(q.z))
    {
        c.add(x, a);        // u1 + u2
        d.add(y, b);        // s1 + s2
        a.sub(x, a);        // e = u1 - u2
        b.sub(y, b);        // f = s1 - s2
    }
    else
    {
        f.mul(y, e.square(q.z)).mul(q.z); // s1 = y q.z^3
        e.mul(x);                         // u1 = x q.z^2
        c.add(e, a);
        d.add(f, b);
        a.sub(e, a);
        b.sub(f, b);
    }
    if(a.iszero())
    {
        if(b.iszero()) mul2();
        else *this = origin;
        return;
    }
    if(!isone(q.z)) z.mul(q.z);
    z.mul(a);               // z' = z q.z e
    x.square(b);
    f.square(a);            // e^2
    c.mul(f);               // c e^2
    x.sub(c);               // x' = f^2 - c e^2
    e.mul(f, a);            // e^3
    d.mul(e);               // d e^3
    c.sub(x).sub(x);        // c e^2 - 2 x'
    y.mul(b, c).sub(d).div2();
}

void ecjacobian::normalize()
{
    if(z.iszero() || isone(z)) return;
    gfield tmp;
    z.invert(z);
    tmp.square(z);
    x.mul(tmp);
    y.mul(tmp).mul(z);
    z = gfield(1);
}

bool ecjacobian::parse(const char *s)
{
    bool neg = *s == '-';
    x.parse(*s ? s + 1 : s);
    z = gfield(1);
    // A coordinate of P or more is no field element; keep it out of the arithmetic.
    if(x >= gfield::P) { x.zero(); y.zero(); return false; }
    gfield w;
    w.square(x).mul(x);
    w.sub(x).sub(x).sub(x);
    w.add(B);               // x^3 - 3x + b
    if(!y.sqrt(w) || y.iszero()) { y.zero(); return false; }
    if(neg != y.hasbit(0)) y.neg(y);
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
