/*
 * Checks the hash, the big numbers, the prime field arithmetic and the key challenges against
 * answers found in other ways: fixed digests, the rhash and openssl command line tools, and a
 * small separate 192-bit arithmetic. The tests climb from the hash to the field and then to keys
 * and challenges, which build on both, so start with the earliest group that fails. Random inputs
 * come from a generator with fixed seeds, so a failure repeats. Data for the tools passes through
 * files in a temporary directory, and the tools must be installed for those tests to pass.
 */
#include <gtest/gtest.h>
#include <unistd.h>
#include <sys/wait.h>
#include "crypto.h"

// ---- helpers -------------------------------------------------------------------

struct tempdir
{
    // An empty path means the directory could not be made. Tests assert on its first character
    // before use, and the destructor then removes nothing.
    char path[64];
    tempdir() { strcpy(path, "/tmp/brimcrypto.XXXXXX"); if(!mkdtemp(path)) path[0] = '\0'; }
    ~tempdir() { if(path[0]) { char cmd[128]; snprintf(cmd, sizeof(cmd), "rm -rf '%s'", path); if(system(cmd)) {} } }
    // The buffer behind out must hold MAXSTRLEN characters, as a fixedstring does.
    void file(char *out, const char *name) const { snprintf(out, MAXSTRLEN, "%s/%s", path, name); }
};

static bool writebytes(const char *name, const uchar *data, int len)
{
    FILE *f = fopen(name, "wb");
    if(!f) return false;
    bool ok = fwrite(data, 1, len, f) == size_t(len);
    // fclose comes first in the condition so that the file is closed even after a short write. Its
    // result counts too, since buffered data may fail to reach the disk only at that point.
    return fclose(f) == 0 && ok;
}

// Returns the number of bytes read, or -1 if the file can't be opened. A file longer than maxlen
// is cut without notice.
static int readbytes(const char *name, uchar *data, int maxlen)
{
    FILE *f = fopen(name, "rb");
    if(!f) return -1;
    int len = int(fread(data, 1, maxlen, f));
    fclose(f);
    return len;
}

// Gives the command's exit status, so 0 means success, and -1 if it did not exit normally, for
// example when a signal ended it.
static int run(const char *cmd)
{
    int status = system(cmd);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A xorshift step that updates the caller's state and returns it. The seed must not be zero,
// because zero maps to itself and the sequence would never leave it.
static uint testrand(uint &x) { x ^= x << 13; x ^= x >> 17; x ^= x << 5; return x; }

// Expects a hex digit and does not check. The order of the tests relies on ASCII, where lower case
// letters lie above upper case ones and those above the digits; both b and B give 11.
static int hexval(char c) { return c >= 'a' ? c - 'a' + 10 : c >= 'A' ? c - 'A' + 10 : c - '0'; }

// Big-endian hex text of a byte string, most significant byte first.
static void tohex(const uchar *b, int n, char *out)
{
    // sprintf also writes a terminator each time, so out needs 2 * n + 1 characters: 49 for a
    // 24-byte digest.
    loopi(n) sprintf(out + 2 * i, "%02x", b[i]);
}

// A number text padded on the left to 48 hex digits.
static void pad48(const char *s, char *out)
{
    // Number texts come without leading zero groups, so they need padding before they can be
    // compared with fixed-width hex. For a text of 46 digits two zeros go in front; for one of 48
    // or more the loop does nothing and max keeps the offset at 0.
    int n = int(strlen(s));
    loopi(48 - n) out[i] = '0';
    strcpy(out + max(48 - n, 0), s);
}

// ---- Tiger ---------------------------------------------------------------------

struct TigerCase { const char *text; int repeat; const char *digest; };
// The hashed input is the text repeated the given number of times, and the digest is its 24 bytes
// in memory order.
static const TigerCase tigercases[] = {
    { "", 1, "3293ac630c13f0245f92bbb1766e16167a4e58492dde73f3" },
    { "abc", 1, "2aab1484e8c158f2bfb8c5ff41b57a525129131c957b5f93" },
    { "Tiger", 1, "dd00230799f5009fec6debc838bb6a27df2b9d6f110c7937" },
    { "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+-", 1, "f71c8583902afb879edfe610f82c0d4786a3a534504486b5" },
    { "ABCDEFGHIJKLMNOPQRSTUVWXYZ=abcdefghijklmnopqrstuvwxyz+0123456789", 1, "48ceeb6308b87d46e95d656112cdf18d97915f9765658957" },
    { "Tiger - A Fast New Hash Function, by Ross Anderson and Eli Biham", 1, "8a866829040a410c729ad23f5ada711603b3cdd357e4c15e" },
    { "Tiger - A Fast New Hash Function, by Ross Anderson and Eli Biham, proceedings of Fast Software Encryption 3, Cambridge.", 1, "ce55a6afd591f5ebac547ff84f89227f9331dab0b611c889" },
    { "Tiger - A Fast New Hash Function, by Ross Anderson and Eli Biham, proceedings of Fast Software Encryption 3, Cambridge, 1996.", 1, "631abdd103eb9a3d245b6dfd4d77b257fc7439501d1568dd" },
    { "a", 1, "77befbef2e7ef8ab2ec8f93bf587a7fc613e247f5f247809" },
    { "a", 1000000, "6db0e2729cbead93d715c6a7d36302e9b3cee0d2bc314b41" },
};

TEST(Tiger, PublishedVectors)
{
    for(const TigerCase &c : tigercases)
    {
        vector<uchar> data;
        loopi(c.repeat) data.put((const uchar *)c.text, int(strlen(c.text)));
        tiger::hashval hv;
        // With no data the vector may have no buffer, so an empty literal stands in to give the
        // hash a valid pointer with length 0.
        tiger::hash(data.getbuf() ? data.getbuf() : (const uchar *)"", data.length(), hv);
        char hex[49];
        tohex(hv.bytes, 24, hex);
        EXPECT_STREQ(c.digest, hex) << c.text << " x" << c.repeat;
    }
}

// Lengths around every padding boundary, bytes above 127, and an unaligned start.
TEST(Tiger, MatchesRhashOnRandomInputs)
{
    // Tiger works on 64-byte blocks and ends with a padding byte and an 8-byte length. 55 bytes
    // still fit in one block, as 55 + 1 + 8 = 64, while 56 need a second.
    static const int lengths[] = { 0, 1, 7, 8, 54, 55, 56, 57, 63, 64, 65, 119, 120, 127, 128, 129, 191, 192, 1000, 4103, 65536 };
    tempdir dir;
    ASSERT_TRUE(dir.path[0]);
    uint seed = 0x2545F491;
    static uchar data[65536 + 1];
    fixedstring name, out;
    // One run hashes all the files and prints a digest per line. The files are added in the order
    // of lengths, and the reading loop relies on the lines coming back in that order.
    char cmd[4096] = "rhash --printf='%{tiger}\\n'";
    char expected[ARRAY_LEN(lengths)][49];
    loopi(ARRAY_LEN(lengths))
    {
        // One byte more than needed is made, because hashing starts at data + 1 to get the
        // unaligned address.
        loopj(lengths[i] + 1) data[j] = uchar(testrand(seed));
        formatstring(name, "%s/in%d", dir.path, i);
        ASSERT_TRUE(writebytes(name, data + 1, lengths[i]));
        concatstring(cmd, " ", sizeof(cmd));
        concatstring(cmd, name, sizeof(cmd));
        tiger::hashval hv;
        tiger::hash(data + 1, lengths[i], hv);
        tohex(hv.bytes, 24, expected[i]);
    }
    dir.file(out, "out");
    concatstring(cmd, " > ", sizeof(cmd));
    concatstring(cmd, out, sizeof(cmd));
    ASSERT_EQ(0, run(cmd));
    FILE *f = fopen(out, "r");
    ASSERT_TRUE(f);
    loopi(ARRAY_LEN(lengths))
    {
        char line[128];
        ASSERT_TRUE(fgets(line, sizeof(line), f));
        line[strcspn(line, "\n")] = '\0';
        EXPECT_STREQ(line, expected[i]) << "length " << lengths[i];
    }
    fclose(f);
}

// The text form writes each byte low nibble first: the usual rendering with every pair swapped.
TEST(Tiger, HashTextSwapsNibblesOfEachByte)
{
    static const char *texts[] = { "", "abc", "0 1234 secret", "\xe9t\xe9\xff" };
    for(const char *t : texts)
    {
        tiger::hashval hv;
        tiger::hash((const uchar *)t, int(strlen(t)), hv);
        char usual[49], want[49];
        tohex(hv.bytes, 24, usual);
        // A byte usually shown as 3a comes out as a3.
        loopi(24) { want[2 * i] = usual[2 * i + 1]; want[2 * i + 1] = usual[2 * i]; }
        want[48] = '\0';
        char buf[64];
        memset(buf, 'x', sizeof(buf));
        // 48 digits and the terminator need exactly 49 characters, so the byte at index 49 must
        // keep its filler.
        ASSERT_TRUE(hashstring(t, buf, 49));
        EXPECT_STREQ(want, buf) << t;
        EXPECT_EQ('x', buf[49]);
    }
    char small[64];
    memset(small, 'x', sizeof(small));
    // One character too few must be refused outright, with the buffer left as it was and no
    // partial text written.
    EXPECT_FALSE(hashstring("abc", small, 48));
    loopi(64) ASSERT_EQ('x', small[i]);
}

// ---- numbers and the field ---------------------------------------------------------

struct NumberCase { const char *in, *out; };
// Output comes in groups of four digits, one for each 16-bit digit, without leading zero groups,
// so zero prints as nothing. Reading stops at the first character that isn't hex: "12 34" gives
// 0012. The row of f that fills all 13 groups is kept, while the longer one does not fit and ends
// up empty.
static const NumberCase numbercases[] = {
    { "", "" }, { "zz", "" }, { "0", "" }, { "0000", "" },
    { "1", "0001" }, { "00000001", "0001" }, { "ABCdef", "00abcdef" }, { "12 34", "0012" }, { "12-", "0012" },
    { "ffffffffffffffffffffffffffffffffffffffffffffffffffff", "ffffffffffffffffffffffffffffffffffffffffffffffffffff" },
    { "fffffffffffffffffffffffffffffffffffffffffffffffffffff", "" },
};

TEST(Bigint, ReadsAndWritesNumberTexts)
{
    for(const NumberCase &c : numbercases)
    {
        bigint<13> n(c.in);
        vector<char> out;
        // The marker placed first shows that print appends to the vector; the comparison then
        // skips it.
        out.put("<", 1);
        n.print(out);
        out.add('\0');
        EXPECT_STREQ(c.out, out.getbuf() + 1) << c.in;
    }
}

// Independent reference: 192-bit words, double-and-add modulo p.
typedef unsigned __int128 u128;
// Words are stored least significant first, so w[0] holds the low 64 bits.
struct ref192 { ullong w[3]; };
// The prime 2^192 - 2^64 - 1. Taking 2^64 from a number of all ones lowers the middle word by one,
// hence its final E.
static const ref192 refP = { { 0xFFFFFFFFFFFFFFFFULL, 0xFFFFFFFFFFFFFFFEULL, 0xFFFFFFFFFFFFFFFFULL } };

// Compares from the top word down. Equal values are not less, so a negated call means at or above.
static bool refless(const ref192 &a, const ref192 &b)
{
    loopirev(3) if(a.w[i] != b.w[i]) return a.w[i] < b.w[i];
    return false;
}
// Both inputs must be below p. Their sum is then below 2p, and one subtraction is enough. When the
// sum runs past 192 bits, the lost carry and the last borrow cancel out.
static ref192 refaddmod(const ref192 &a, const ref192 &b)
{
    ref192 r;
    u128 carry = 0;
    loopi(3) { carry += u128(a.w[i]) + b.w[i]; r.w[i] = ullong(carry); carry >>= 64; }
    if(carry || !refless(r, refP))
    {
        u128 borrow = 0;
        // A negative difference wraps around in 128 bits and leaves the upper half non-zero, which
        // signals the borrow.
        loopi(3) { u128 d = u128(r.w[i]) - refP.w[i] - borrow; r.w[i] = ullong(d); borrow = (d >> 64) ? 1 : 0; }
    }
    return r;
}
// Goes through b from its top bit, doubling each time and adding a where the bit is set. For b =
// 5, binary 101, r becomes a, then 2a, then 4a + a. It is slow but shares no code with the field
// class under test.
static ref192 refmulmod(const ref192 &a, const ref192 &b)
{
    ref192 r = { { 0, 0, 0 } };
    loopirev(192)
    {
        r = refaddmod(r, r);
        if((b.w[i / 64] >> (i % 64)) & 1) r = refaddmod(r, a);
    }
    return r;
}
// Four 16-bit digits go into each word. Digits from len upward are left out and so count as zero.
static ref192 toref(const gfield &f)
{
    ref192 r = { { 0, 0, 0 } };
    loopi(f.len) r.w[i / 4] |= ullong(f.digits[i]) << (16 * (i % 4));
    return r;
}
static gfield fromref(const ref192 &r)
{
    gfield f;
    f.len = 12;
    // Digit 5 comes from word 1, shifted right by 16. All twelve digits are filled before shrink
    // drops the zeros at the top.
    loopi(12) f.digits[i] = ushort(r.w[i / 4] >> (16 * (i % 4)));
    f.shrink();
    return f;
}

TEST(Field, ProductsMatchIndependentReference)
{
    vector<ref192> vals;
    // Chosen around word borders and the prime: the fifth entry is p - 1 and the sixth p - 2^64,
    // where carries and the final reduction are most easily missed.
    static const ref192 edges[] = {
        { { 0, 0, 0 } }, { { 1, 0, 0 } }, { { 0, 1, 0 } }, { { 0, 0, 1 } },
        { { 0xFFFFFFFFFFFFFFFEULL, 0xFFFFFFFFFFFFFFFEULL, 0xFFFFFFFFFFFFFFFFULL } },
        { { 0xFFFFFFFFFFFFFFFFULL, 0xFFFFFFFFFFFFFFFDULL, 0xFFFFFFFFFFFFFFFFULL } },
        { { 0, 0xFFFFFFFFFFFFFFFEULL, 0xFFFFFFFFFFFFFFFFULL } },
        { { 0xFFFFFFFFFFFFFFFFULL, 0xFFFFFFFFFFFFFFFFULL, 0xFFFFFFFFFFFFFFFEULL } },
    };
    for(const ref192 &e : edges) vals.add(e);
    uint seed = 7;
    loopi(40)
    {
        ref192 r;
        loopj(3) r.w[j] = (ullong(testrand(seed)) << 32) | testrand(seed);
        // Every fourth value gets 32 one bits at the top, which puts it close to p.
        if(i % 4 == 0) r.w[2] |= 0xFFFFFFFF00000000ULL;
        if(!refless(r, refP)) r.w[0] = 5;
        vals.add(r);
    }
    // With 48 values this covers 2304 ordered pairs, including each value with itself.
    loopi(vals.length()) loopj(vals.length())
    {
        gfield a = fromref(vals[i]), b = fromref(vals[j]), c;
        c.mul(a, b);
        ref192 want = refmulmod(vals[i], vals[j]), got = toref(c);
        // Comparing raw words demands the fully reduced result; a value that is merely equal
        // modulo p would fail.
        ASSERT_TRUE(!memcmp(want.w, got.w, sizeof(want.w))) << i << " * " << j;
        ASSERT_TRUE(c < gfield::P);
        gfield s;
        s.add(a, b);
        want = refaddmod(vals[i], vals[j]);
        got = toref(s);
        ASSERT_TRUE(!memcmp(want.w, got.w, sizeof(want.w))) << i << " + " << j;
        gfield d;
        // The sum was just checked against the reference, so taking b away again must give exactly
        // a.
        d.sub(s, b);
        ASSERT_TRUE(d == a) << i << " - " << j;
    }
    loopk(vals.length())
    {
        gfield a = fromref(vals[k]), inv, one;
        // Zero has no inverse, so it is skipped.
        if(a.iszero()) continue;
        inv.invert(a);
        one.mul(a, inv);
        EXPECT_TRUE(one == gfield(1));
        gfield sq, root, back;
        sq.square(a);
        EXPECT_EQ(1, gfield::legendre(sq));
        ASSERT_TRUE(root.sqrt(sq));
        // A square has two roots, a and p - a, and sqrt may return either, so the squares are
        // compared and not the roots.
        back.square(root);
        EXPECT_TRUE(back == sq);
    }
    gfield minusone;
    minusone.sub(gfield(ushort(0)), gfield(1));
    EXPECT_EQ(-1, gfield::legendre(minusone)); // p = 3 mod 4
    EXPECT_FALSE(gfield().sqrt(minusone));
}

// Halves, negatives and powers checked by the reference's sums and products.
TEST(Field, HalvesNegativesAndPowersMatchIndependentReference)
{
    static const ref192 zero = { { 0, 0, 0 } };
    uint seed = 31;
    loopi(64)
    {
        ref192 r;
        loopj(3) r.w[j] = (ullong(testrand(seed)) << 32) | testrand(seed);
        if(i == 0) r = zero;
        if(i == 1) r = { { 0xFFFFFFFFFFFFFFFEULL, 0xFFFFFFFFFFFFFFFEULL, 0xFFFFFFFFFFFFFFFFULL } }; // p - 1
        // A middle word of 3 puts the value below p whatever the other words hold.
        if(!refless(r, refP)) r.w[1] = 3;
        gfield a = fromref(r), half = a, minus;
        half.div2();
        // Checked by doubling. Modulo p an odd value has a half too, namely (a + p) / 2, so 1
        // gives (p + 1) / 2.
        ref192 twice = refaddmod(toref(half), toref(half));
        EXPECT_TRUE(!memcmp(twice.w, r.w, sizeof(r.w)) && half < gfield::P) << i;
        minus.neg(a);
        ref192 sum = refaddmod(toref(minus), r);
        // The bound matters for a = 0: its negative must be 0 and not p, although both are zero
        // modulo p.
        EXPECT_TRUE(!memcmp(sum.w, zero.w, sizeof(zero.w)) && minus < gfield::P) << i;

        // an exponent of up to 64 bits by repeated reference products
        ullong e = (ullong(testrand(seed)) << 32) | testrand(seed);
        // The growing shift gives exponents of every size: the full 64 bits at i = 0, at most 4
        // bits at i = 60, and 0 or 1 at i = 63.
        e >>= i % 64;
        ref192 want = { { 1, 0, 0 } };
        // Squares for each bit from the top and multiplies where it is set. Leading zero bits only
        // square 1, so they change nothing.
        loopjrev(64) { want = refmulmod(want, want); if((e >> j) & 1) want = refmulmod(want, r); }
        bigint<GF_DIGITS + 1> k;
        k.len = 4;
        loopj(4) k.digits[j] = ushort(e >> (16 * j));
        k.shrink();
        gfield p;
        p.pow(a, k);
        ref192 got = toref(p);
        EXPECT_TRUE(!memcmp(want.w, got.w, sizeof(want.w))) << i << " ^ " << e;
    }
}

// ---- keys and challenges against openssl -------------------------------------------

static const char *curveoid = "06082a8648ce3d030101";

// Reads 2 * n digits into n bytes; the caller must pass at least that many valid hex digits.
static void unhex(const char *s, uchar *out, int n) { loopi(n) out[i] = uchar(hexval(s[2 * i]) << 4 | hexval(s[2 * i + 1])); }

// The public key openssl derives from a raw private scalar on prime192v1, compressed.
static bool opensslpub(const tempdir &dir, const char *privhex48, uchar point[25])
{
    // Builds a DER private key by hand: version 1, the 24-byte scalar and the curve's identifier.
    // The outer length 41 is the sum of these parts with their headers, 3 + 26 + 12, and must
    // change with them.
    uchar der[64];
    int n = 0;
    der[n++] = 0x30; der[n++] = 41;
    der[n++] = 0x02; der[n++] = 1; der[n++] = 1;
    der[n++] = 0x04; der[n++] = 24;
    unhex(privhex48, der + n, 24); n += 24;
    der[n++] = 0xA0; der[n++] = 10;
    unhex(curveoid, der + n, 10); n += 10;
    fixedstring in, out, cmd;
    dir.file(in, "key.der");
    dir.file(out, "pub.der");
    if(!writebytes(in, der, n)) return false;
    formatstring(cmd, "openssl ec -inform DER -in %s -pubout -conv_form compressed -outform DER -out %s 2>/dev/null", in, out);
    if(run(cmd)) return false;
    uchar buf[128];
    int len = readbytes(out, buf, sizeof(buf));
    if(len < 25) return false;
    // The point is the last field of the encoded public key, so it is the final 25 bytes: a parity
    // byte and 24 bytes of x.
    memcpy(point, buf + len - 25, 25);
    return true;
}

// Whether openssl accepts the compressed point with this x and y parity as a prime192v1 key.
static bool opensslaccepts(const tempdir &dir, const char *xhex48, bool oddy)
{
    // Builds a DER public key from the two identifiers and the point. The outer length 49 is 21
    // bytes of identifiers plus a 28-byte bit string, whose own length 26 counts the zero for
    // unused bits and the 25-byte point.
    uchar der[64];
    int n = 0;
    static const char *algid = "301306072a8648ce3d0201";
    der[n++] = 0x30; der[n++] = 49;
    unhex(algid, der + n, 11); n += 11;
    unhex(curveoid, der + n, 10); n += 10;
    der[n++] = 0x03; der[n++] = 26; der[n++] = 0;
    der[n++] = oddy ? 3 : 2;
    unhex(xhex48, der + n, 24); n += 24;
    fixedstring in, cmd;
    dir.file(in, "point.der");
    if(!writebytes(in, der, n)) return false;
    formatstring(cmd, "openssl ec -pubin -inform DER -in %s -noout 2>/dev/null", in);
    return run(cmd) == 0;
}

TEST(Keys, PublicKeyMatchesOpenssl)
{
    tempdir dir;
    ASSERT_TRUE(dir.path[0]);
    uint seed = 99;
    loopi(16)
    {
        fixedstring text;
        // Passphrases have 1 to 40 characters from the printable ASCII range, space to tilde.
        int len = 1 + testrand(seed) % 40;
        loopj(len) text[j] = char(' ' + testrand(seed) % 95);
        text[len] = '\0';
        vector<char> priv, pub;
        genprivkey(text, priv, pub);
        // The vector ends with exactly one terminator, which its length counts. The text itself
        // consists of whole groups of four digits, up to 48.
        ASSERT_EQ(int(strlen(priv.getbuf())) + 1, priv.length());
        ASSERT_EQ(0, (priv.length() - 1) % 4);
        ASSERT_LE(priv.length() - 1, 48);

        // the scalar is the digest read little-endian
        tiger::hashval hv;
        tiger::hash((const uchar *)text, len, hv);
        char want[49], got[49];
        loopj(24) sprintf(want + 2 * j, "%02x", hv.bytes[23 - j]);
        pad48(priv.getbuf(), got);
        EXPECT_STREQ(want, got) << text;

        uchar point[25];
        ASSERT_TRUE(opensslpub(dir, got, point)) << text;
        char x[49], ours[49];
        tohex(point + 1, 24, x);
        ASSERT_TRUE(pub[0] == '-' || pub[0] == '+');
        pad48(pub.getbuf() + 1, ours);
        EXPECT_STREQ(x, ours) << text;
        // The leading sign of a public key is the parity of y: minus for odd, which openssl writes
        // as 3, and plus for even.
        EXPECT_EQ(point[0] == 3 ? '-' : '+', pub[0]) << text;

        // Deriving twice from the same text must give the same key, as nothing random may enter.
        vector<char> priv2, pub2;
        genprivkey(text, priv2, pub2);
        EXPECT_STREQ(pub.getbuf(), pub2.getbuf());
    }
}

TEST(Keys, ParsingAgreesWithOpensslOnCurveMembership)
{
    tempdir dir;
    ASSERT_TRUE(dir.path[0]);
    const char *gx = "188da80eb03090f67cbf20eb43a18800f4ff0afd82ff1012";
    // Counted so that the test can't pass by agreeing on one outcome alone; both must occur among
    // the 24 points.
    int refused = 0, accepted = 0;
    for(int v = 1; v <= 12; v++)
    {
        char x[49];
        snprintf(x, sizeof(x), "%048x", v);
        loopk(2)
        {
            fixedstring text;
            formatstring(text, "%c%s", k ? '-' : '+', x);
            void *key = parsepubkey(text);
            bool ssl = opensslaccepts(dir, x, k != 0);
            EXPECT_EQ(ssl, key != NULL) << text;
            if(key) accepted++; else refused++;
            vector<char> answer;
            answer.put("ab", 2);
            // A refused point must leave the earlier contents of answer in place and add just a
            // terminator, which makes the length 3.
            bool answered = answerchallenge("1234", text, answer);
            EXPECT_EQ(key != NULL, answered) << text;
            if(!answered) { ASSERT_EQ(3, answer.length()); EXPECT_EQ('\0', answer[2]); }
            // Also reached with null for refused points, so freepubkey has to accept it.
            freepubkey(key);
        }
    }
    EXPECT_GT(refused, 0);
    EXPECT_GT(accepted, 0);
    // A check on the helper itself: it must accept an x that is known to lie on the curve.
    EXPECT_TRUE(opensslaccepts(dir, gx, false));

    // coordinates at or above p are no field elements
    static const char *beyond[] = { "+fffffffffffffffffffffffffffffffeffffffffffffffff", "-ffffffffffffffffffffffffffffffffffffffffffffffff" };
    // The first text is p itself, the smallest value that must be refused; the second is the
    // largest that 48 digits can hold.
    for(const char *b : beyond)
    {
        EXPECT_EQ(NULL, parsepubkey(b)) << b;
        vector<char> answer;
        EXPECT_FALSE(answerchallenge("1", b, answer));
    }
    vector<char> challenge;
    EXPECT_EQ(NULL, genchallenge(NULL, "seed", 4, challenge));
    EXPECT_FALSE(checkchallenge("", NULL));
}

struct AnswerCase { const char *priv, *answer; };
// An answer holds only the x coordinate, which a point shares with its negative. That is why 1, n
// - 1 and n + 1 give the same text. An empty private key reads as zero and gives the same answer
// as n.
static const AnswerCase answercases[] = {
    { "1", "188da80eb03090f67cbf20eb43a18800f4ff0afd82ff1012" },
    { "ffffffffffffffffffffffff99def836146bc9b1b4d22830", "188da80eb03090f67cbf20eb43a18800f4ff0afd82ff1012" }, // n - 1: -G
    { "ffffffffffffffffffffffff99def836146bc9b1b4d22832", "188da80eb03090f67cbf20eb43a18800f4ff0afd82ff1012" }, // n + 1
    { "ffffffffffffffffffffffff99def836146bc9b1b4d22831", "0001" },                                             // n: infinity
    { "", "0001" },
};

TEST(Challenge, KnownScalarsOfTheBasePoint)
{
    for(const AnswerCase &c : answercases)
    {
        vector<char> answer;
        // The challenge is the curve's base point, whose y is odd, hence the minus sign.
        EXPECT_TRUE(answerchallenge(c.priv, "-188da80eb03090f67cbf20eb43a18800f4ff0afd82ff1012", answer));
        EXPECT_STREQ(c.answer, answer.getbuf()) << c.priv;
    }
}

TEST(Challenge, OnlyTheMatchingKeyAnswers)
{
    vector<char> priv, pub, otherpriv, otherpub;
    genprivkey("correct horse", priv, pub);
    genprivkey("battery staple", otherpriv, otherpub);
    void *key = parsepubkey(pub.getbuf());
    ASSERT_TRUE(key);
    loopi(4)
    {
        uchar seed[16];
        loopj(16) seed[j] = uchar(i * 37 + j * 11);
        vector<char> challenge;
        // The 4 bytes are "old" with its terminator. genchallenge must append after them, so the
        // challenge text starts at offset 4 and the total length is its own length plus 5.
        challenge.put("old", 4);
        void *expected = genchallenge(key, seed, sizeof(seed), challenge);
        ASSERT_TRUE(expected);
        EXPECT_STREQ("old", challenge.getbuf());
        const char *text = challenge.getbuf() + 4;
        ASSERT_EQ(int(strlen(text)) + 5, challenge.length());
        ASSERT_TRUE(text[0] == '-' || text[0] == '+');

        vector<char> answer, wrong;
        ASSERT_TRUE(answerchallenge(priv.getbuf(), text, answer));
        // A wrong private key still yields an answer without any error; only checkchallenge tells
        // the two apart.
        ASSERT_TRUE(answerchallenge(otherpriv.getbuf(), text, wrong));
        EXPECT_TRUE(checkchallenge(answer.getbuf(), expected));
        EXPECT_FALSE(checkchallenge(wrong.getbuf(), expected));
        EXPECT_FALSE(checkchallenge("", expected));

        // leading zeros, upper case and trailing text still read as the same number
        fixedstring variant;
        // Four zeros make one whole group, so the number keeps its value, and reading stops at the
        // space.
        formatstring(variant, "0000%s xyz", answer.getbuf());
        for(char *p = variant; *p; p++) if(*p >= 'a' && *p <= 'f') *p -= 'a' - 'A';
        EXPECT_TRUE(checkchallenge(variant, expected));
        // without its sign the challenge loses a digit and the answer no longer fits
        vector<char> unsigned_answer;
        // The result is not asserted, because whether the shortened text is a point on the curve
        // depends on its digits. Either way the answer must not match.
        answerchallenge(priv.getbuf(), text + 1, unsigned_answer);
        EXPECT_FALSE(checkchallenge(unsigned_answer.getbuf(), expected));
        // Each round owns its expected answer and frees it here, while the parsed key serves all
        // four rounds and goes last.
        freechallenge(expected);
    }
    freepubkey(key);
}
