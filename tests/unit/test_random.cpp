#include <gtest/gtest.h>
#include <random>
#include <sstream>
#include "tools.h"

// The standard library's MT19937 is the independent reference: it is loaded with the
// 69069-filled state through its text form, after which its next twist and tempering
// must produce what randomMT produces.
static void referencestate(uint seed, std::mt19937 &mt)
{
    std::stringstream s;
    uint x = seed | 1U;
    s << x;
    for(int i = 1; i < 624; i++) s << ' ' << (x *= 69069U);
    s << ' ' << 624;
    s >> mt;
    ASSERT_FALSE(s.fail());
}

TEST(Random, MatchesReferenceTwister)
{
    std::mt19937 check;
    check.discard(9999);
    ASSERT_EQ(4123659995U, check()); // the reference generator's published 10000th output

    static const uint seeds[] = { 1, 4357, 0x5EED1234U, 0xFFFFFFFFU };
    for(uint seed : seeds)
    {
        std::mt19937 mt;
        referencestate(seed, mt);
        seedMT(seed);
        loopi(2000) ASSERT_EQ(uint(mt()), randomMT()) << "seed " << seed << " output " << i;
    }
}

TEST(Random, SeedTakesLowestBitSet)
{
    seedMT(4356);
    uint a[8];
    loopi(8) a[i] = randomMT();
    seedMT(4357);
    loopi(8) EXPECT_EQ(a[i], randomMT());
}
