// Tiger hash, big numbers over the P-192 field and the key/challenge texts built on them.
#ifndef BRIM_CRYPTO_H
#define BRIM_CRYPTO_H

#include "tools.h"

namespace tiger
{
    // Word w of the state is digest bytes 8w..8w+7, least significant byte first.
    union hashval
    {
        uchar bytes[3 * 8];
        ullong chunks[3];
    };

    extern ullong sboxes[4 * 256];

    void gensboxes();
    void hash(const uchar *str, int length, hashval &val);
}

// 48 lower-case hex digits, each byte low nibble first; false when maxlen <= 48.
extern bool hashstring(const char *str, char *result, int maxlen);

// Unsigned number of up to N 16-bit digits, least significant first; len has no leading zero digit.
template<int N> struct bigint
{
    typedef ushort digit;
    typedef uint dbldigit;
    enum { DIGITS = N, DIGITBITS = 16 };

    int len;
    digit digits[N];

    bigint() : len(0) {}
    bigint(digit n) { if(n) { len = 1; digits[0] = n; } else len = 0; }
    explicit bigint(const char *s) { parse(s); }
    template<int M> bigint(const bigint<M> &y) { *this = y; }

    template<int M> bigint &operator=(const bigint<M> &y)
    {
        len = min(y.len, int(N));
        memcpy(digits, y.digits, len * sizeof(digit));
        return shrink();
    }

    static int hexval(char c)
    {
        if(c >= '0' && c <= '9') return c - '0';
        if(c >= 'a' && c <= 'f') return c - 'a' + 10;
        if(c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    // The leading run of hex digits is the number; a run too long to fit reads as zero.
    bigint &parse(const char *s)
    {
        int n = 0;
        while(hexval(s[n]) >= 0) n++;
        len = (n + 3) / 4;
        if(len > N) { len = 0; return *this; }
        memset(digits, 0, len * sizeof(digit));
        loopk(n) digits[k / 4] |= digit(hexval(s[n - 1 - k]) << (4 * (k % 4)));
        return shrink();
    }

    // Four hex characters per digit, most significant first; zero writes nothing.
    void print(vector<char> &out) const
    {
        static const char hex[] = "0123456789abcdef";
        loopirev(len) loopjrev(4) out.add(hex[(digits[i] >> (4 * j)) & 0xF]);
    }

    bigint &shrink() { while(len > 0 && !digits[len - 1]) len--; return *this; }
    bigint &zero() { len = 0; return *this; }
    bool iszero() const { return len == 0; }

    int numbits() const
    {
        if(!len) return 0;
        int bits = len * DIGITBITS;
        for(digit d = digits[len - 1]; !(d & 0x8000); d <<= 1) bits--;
        return bits;
    }

    bool hasbit(int n) const { return n / DIGITBITS < len && ((digits[n / DIGITBITS] >> (n % DIGITBITS)) & 1); }
    bool morebits(int n) const { return len > n / DIGITBITS; }

    template<int X, int Y> bigint &add(const bigint<X> &x, const bigint<Y> &y)
    {
        dbldigit carry = 0;
        int i = 0;
        for(; i < y.len || (carry && i < N); i++)
        {
            carry += (i < x.len ? dbldigit(x.digits[i]) : 0) + (i < y.len ? dbldigit(y.digits[i]) : 0);
            digits[i] = digit(carry);
            carry >>= DIGITBITS;
        }
        if(i < x.len && (const void *)this != (const void *)&x) memcpy(&digits[i], &x.digits[i], (x.len - i) * sizeof(digit));
        len = max(i, x.len);
        return shrink();
    }
    template<int Y> bigint &add(const bigint<Y> &y) { return add(*this, y); }

    // Requires x >= y.
    template<int X, int Y> bigint &sub(const bigint<X> &x, const bigint<Y> &y)
    {
        int borrow = 0, i = 0;
        for(; i < y.len || (borrow && i < x.len); i++)
        {
            borrow = int(x.digits[i]) - borrow - (i < y.len ? int(y.digits[i]) : 0);
            digits[i] = digit(borrow);
            borrow = (borrow >> DIGITBITS) & 1;
        }
        if(i < x.len && (const void *)this != (const void *)&x) memcpy(&digits[i], &x.digits[i], (x.len - i) * sizeof(digit));
        len = max(i, x.len);
        return shrink();
    }
    template<int Y> bigint &sub(const bigint<Y> &y) { return sub(*this, y); }

    template<int X> bigint &rshift(const bigint<X> &x, int n)
    {
        if(!x.len || n <= 0) return *this;
        int dig = (n - 1) / DIGITBITS;
        n = ((n - 1) % DIGITBITS) + 1;
        int newlen = x.len - dig - (n == DIGITBITS ? 1 : 0);
        if(newlen <= 0) return zero();
        digit carry = digit(dbldigit(x.digits[dig]) >> n);
        for(int i = dig + 1; i < x.len; i++)
        {
            digit tmp = x.digits[i];
            digits[i - dig - 1] = digit((dbldigit(tmp) << (DIGITBITS - n)) | carry);
            carry = digit(dbldigit(tmp) >> n);
        }
        if(x.len - dig - 1 < newlen) digits[x.len - dig - 1] = carry;
        len = newlen;
        return shrink();
    }
    bigint &rshift(int n) { return rshift(*this, n); }

    template<int Y> int compare(const bigint<Y> &y) const
    {
        if(len != y.len) return len < y.len ? -1 : 1;
        loopirev(len) if(digits[i] != y.digits[i]) return digits[i] < y.digits[i] ? -1 : 1;
        return 0;
    }
    template<int Y> bool operator==(const bigint<Y> &y) const { return compare(y) == 0; }
    template<int Y> bool operator!=(const bigint<Y> &y) const { return compare(y) != 0; }
    template<int Y> bool operator<(const bigint<Y> &y) const { return compare(y) < 0; }
    template<int Y> bool operator>=(const bigint<Y> &y) const { return compare(y) >= 0; }
};

enum { GF_DIGITS = 192 / 16 };

// An element of the P-192 prime field, kept below P by every operation.
struct gfield : bigint<GF_DIGITS + 1>
{
    static bigint<GF_DIGITS + 1> P;

    gfield() {}
    gfield(digit n) : bigint<GF_DIGITS + 1>(n) {}
    explicit gfield(const char *s) : bigint<GF_DIGITS + 1>(s) {}
    template<int M> gfield(const bigint<M> &y) : bigint<GF_DIGITS + 1>(y) {}

    template<int M> gfield &operator=(const bigint<M> &y) { bigint<GF_DIGITS + 1>::operator=(y); return *this; }

    gfield &add(const gfield &x, const gfield &y);
    gfield &add(const gfield &y) { return add(*this, y); }
    gfield &sub(const gfield &x, const gfield &y);
    gfield &sub(const gfield &y) { return sub(*this, y); }
    gfield &neg(const gfield &x);
    gfield &mul2() { return add(*this, *this); }
    gfield &div2();
    gfield &mul(const gfield &x, const gfield &y);
    gfield &mul(const gfield &y) { return mul(*this, y); }
    gfield &square(const gfield &x) { return mul(x, x); }
    gfield &square() { return mul(*this, *this); }
    gfield &pow(const gfield &x, const bigint<GF_DIGITS + 1> &k);
    gfield &invert(const gfield &x);
    static int legendre(const gfield &x);
    bool sqrt(const gfield &x);
};

// A point on y^2 = x^3 - 3x + B in Jacobian coordinates; z = 0 is the point at infinity.
struct ecjacobian
{
    static gfield B;
    static ecjacobian base, origin;

    gfield x, y, z;

    ecjacobian() : x(1), y(1), z(ushort(0)) {}
    ecjacobian(const gfield &x, const gfield &y) : x(x), y(y), z(1) {}
    ecjacobian(const gfield &x, const gfield &y, const gfield &z) : x(x), y(y), z(z) {}

    void mul2();
    void add(const ecjacobian &q);
    void normalize();
    // Double and add over the numbits low bits of k, most significant first.
    void mul(const ecjacobian &p, const ushort *k, int numbits);
    template<int N> void mul(const ecjacobian &p, const bigint<N> &k) { mul(p, k.digits, k.numbits()); }
    // Reads a sign and x; true only when x lies below P and has a curve point.
    bool parse(const char *s);
    void print(vector<char> &out) const;
};

// Every text is appended to its vector with a NUL after it. A point text that names no
// curve point is refused: parsepubkey gives NULL, answerchallenge appends an empty text and
// returns false; genchallenge and checkchallenge take such a NULL key or answer and fail.
extern void genprivkey(const char *seed, vector<char> &privstr, vector<char> &pubstr);
extern bool answerchallenge(const char *privstr, const char *challenge, vector<char> &answerstr);
extern void *parsepubkey(const char *pubstr);
extern void freepubkey(void *pubkey);
extern void *genchallenge(void *pubkey, const void *seed, int seedlen, vector<char> &challengestr);
extern void freechallenge(void *answer);
extern bool checkchallenge(const char *answerstr, void *correct);

#endif
