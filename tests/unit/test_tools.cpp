/*
 * Pins down the growable array, the hash table, the bounded byte buffer and the string helpers
 * with exact numbers: capacities, hashes, element order and cut lengths. Each test builds its own
 * objects, so none depends on another having run. Two belong together in meaning: the hash test
 * fixes "a" to bucket 452 of 1024, and the access test relies on that number to build a collision.
 */
#include <gtest/gtest.h>
#include "tools.h"

TEST(Vector, GrowsFromEightByDoubling)
{
    vector<int> v;
    v.add(1);
    EXPECT_EQ(8, v.capacity());
    loopi(8) v.add(i);
    EXPECT_EQ(16, v.capacity());
    vector<int> e;
    e.growbuf(100);
    EXPECT_EQ(100, e.capacity());
    vector<int> f;
    f.add(0);
    // The first add already made a buffer of 8, so this grows by doubling, 8, 16, 32, 64, 128,
    // where the empty e took exactly 100.
    f.growbuf(100);
    EXPECT_EQ(128, f.capacity());
    vector<uchar> p;
    p.put((const uchar *)"", 0);
    EXPECT_EQ(8, p.capacity());
    EXPECT_EQ(0, p.length());
}

TEST(Vector, RemoveKeepsOrderAndInsertShifts)
{
    vector<int> v;
    loopi(6) v.add(i % 3);
    v.removeobj(1);
    ASSERT_EQ(4, v.length());
    EXPECT_EQ(0, v[0]); EXPECT_EQ(2, v[1]); EXPECT_EQ(0, v[2]); EXPECT_EQ(2, v[3]);
    EXPECT_EQ(0, v.remove(0));
    EXPECT_EQ(2, v[0]);
    vector<char> c;
    c.put("abef", 4);
    c.insert(2, "cd", 2);
    // The characters put in so far carry no terminator, so one must be added before the buffer is
    // read as a string.
    c.add('\0');
    EXPECT_STREQ("abcdef", c.getbuf());
}

TEST(Vector, SortMatchesBruteForce)
{
    vector<int> v;
    uint x = 12345;
    // Unsigned overflow wraps, so the sequence is the same in each run; 1000 values from 0 to 99
    // guarantee many duplicates.
    loopi(1000) { x = x * 1103515245 + 12345; v.add(int(x >> 16) % 100); }
    v.sort();
    for(int i = 1; i < v.length(); i++) ASSERT_LE(v[i - 1], v[i]);
    // nothing to sort, and no buffer behind it
    vector<int> none;
    none.sort();
    EXPECT_EQ(0, none.length());
}

TEST(Vector, DestroysElementsLastFirst)
{
    // Static because a local struct's destructor cannot use an automatic variable of the function.
    static vector<int> order;
    struct probe { int id; ~probe() { order.add(id); } };
    {
        vector<probe> v;
        loopi(3) v.add().id = i;
    }
    ASSERT_EQ(3, order.length());
    EXPECT_EQ(2, order[0]); EXPECT_EQ(0, order[2]);
}

TEST(Vector, ShrinkOfPlainElementsKeepsTheFirst)
{
    vector<int> v;
    loopi(5) v.add(i);
    v.shrink(7);
    EXPECT_EQ(5, v.length());
    v.shrink(2);
    ASSERT_EQ(2, v.length());
    EXPECT_EQ(1, v[1]);
    v.add(9);
    EXPECT_EQ(9, v[2]);
}

TEST(Hashtable, TextKeysHashAsSpecified)
{
    EXPECT_EQ(177604u, hthash("a"));
    EXPECT_EQ(1464143284u, hthash("maxfps"));
    EXPECT_EQ(452u, hthash("a") & 1023);
    EXPECT_EQ(436u, hthash("maxfps") & 1023);
}

TEST(Hashtable, AccessKeepsExistingAndIteratesNewestFirst)
{
    hashtable<const char *, int> t(1024);
    EXPECT_EQ(5, t.access("a", 5));
    EXPECT_EQ(5, t.access("a", 7));
    EXPECT_EQ(1, t.numelems);
    // find a second key in the same bucket as "a"
    static char other[8];
    // About one key in 1024 falls in the bucket, so a match comes early, and even "k99999" fits
    // other with its terminator.
    for(int c = 0; c < 100000; c++)
    {
        snprintf(other, sizeof(other), "k%d", c);
        if((hthash(other) & 1023) == 452) break;
    }
    t[other] = 9;
    vector<int> seen;
    enumerate(t, int, v, seen.add(v));
    ASSERT_EQ(2, seen.length());
    EXPECT_EQ(9, seen[0]);
    EXPECT_EQ(5, seen[1]);
    EXPECT_EQ(NULL, t.access("zz"));
}

TEST(Databuf, OverreadYieldsZeroAndOverwriteDrops)
{
    uchar src[2] = { 7, 9 };
    ucharbuf r(src, 2);
    EXPECT_EQ(7, r.get()); EXPECT_EQ(9, r.get()); EXPECT_EQ(0, r.get());
    EXPECT_TRUE(r.overread());
    uchar dst[2] = { 0, 0 };
    ucharbuf w(dst, 2);
    // The third byte finds no room: it sets the flag and leaves dst[1] at 2.
    w.put(1); w.put(2); w.put(3);
    EXPECT_EQ(2, w.length());
    EXPECT_TRUE(w.overwrote());
    EXPECT_EQ(2, dst[1]);
}

TEST(Strings, CopyConcatAndNewstringCut)
{
    char big[301];
    memset(big, 'x', 300); big[300] = '\0';
    fixedstring s;
    copystring(s, big);
    EXPECT_EQ(259u, strlen(s));
    concatstring(s, "y");
    EXPECT_EQ(259u, strlen(s));
    fixedstring t;
    copystring(t, "ab");
    EXPECT_STREQ("cd", concatstring(t, "cd"));
    EXPECT_STREQ("abcd", t);
    char *n = newstring("abcdef", 3);
    EXPECT_STREQ("abc", n);
    delete[] n;
    // up to the terminator or the length, whichever comes first, and zeros to the length;
    // an unterminated source is read no further than the length
    const char unterminated[4] = { 'w', 'x', 'y', 'z' };
    struct { const char *s; size_t len; const char *out; } cuts[] = {
        {"abcdef", 3, "abc"}, {"ab", 5, "ab"}, {"", 4, ""}, {"abc", 0, ""}, {"a\0bc", 4, "a"}, {unterminated, 4, "wxyz"},
    };
    for(auto &c : cuts)
    {
        char *d = newstring(c.s, c.len);
        EXPECT_STREQ(c.out, d) << c.out;
        // The buffer has len + 1 bytes: for "a\0bc" with length 4, bytes 1 to 4 must be zero, so
        // nothing after the inner terminator is copied.
        for(size_t i = strlen(c.out); i <= c.len; i++) EXPECT_EQ('\0', d[i]) << c.out << " " << i;
        delete[] d;
    }
    formatfixedstring(f)("%s-%d", "x", 5);
    EXPECT_STREQ("x-5", f);
    stringformatter((char *)f)("%s", big);
    EXPECT_EQ(259u, strlen(f));
}
