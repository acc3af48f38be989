// The shipped window skin, data/guiskin.png made by tools/mkgui.sh, read by
// ImageMagick against the layout the window frame and the tabs draw it by.
#include "../imagetools.h"

namespace {

const int SKINW = 256, SKINH = 128;
const int cols[] = { 0, 11, 23, 37, 105, 119, 137, 151, 215, 229, 246, 256 }, rows[] = { 0, 7, 21, 34, 43, 48, 56, 104, 111, 117, 128 };

// the patches by column and row edges, and whether the frame repeats them across or down
struct patch { int left, right, top, bottom; bool across, down; };
const patch patches[] =
{
    { 1, 2, 3, 6, false, false }, { 2, 9, 3, 6, true, false }, { 9, 10, 3, 6, false, false },
    { 1, 2, 6, 7, false, true }, { 2, 9, 6, 7, true, true }, { 9, 10, 6, 7, false, true },
    { 1, 2, 7, 9, false, false }, { 2, 9, 7, 9, true, false }, { 9, 10, 7, 9, false, false },
    { 5, 6, 3, 5, true, false },
    { 2, 3, 1, 2, false, false }, { 3, 4, 1, 2, true, false }, { 4, 5, 1, 2, false, false },
    { 2, 3, 2, 3, false, true }, { 3, 4, 2, 3, true, true }, { 4, 5, 2, 3, false, true },
    { 2, 3, 3, 5, false, false }, { 3, 4, 3, 5, true, false }, { 4, 5, 3, 5, false, false },
    { 6, 7, 1, 2, false, false }, { 7, 8, 1, 2, true, false }, { 8, 9, 1, 2, false, false },
    { 6, 7, 2, 3, false, true }, { 7, 8, 2, 3, true, true }, { 8, 9, 2, 3, false, true },
    { 6, 7, 3, 5, false, false }, { 7, 8, 3, 5, true, false }, { 8, 9, 3, 5, false, false },
};

struct skinimage
{
    vector<uchar> rgba;
    bool load()
    {
        readcmd(rgba, "/usr/bin/convert '%s/data/guiskin.png' -depth 8 rgba:-", BRIM_SOURCE_DIR);
        return rgba.length() == SKINW * SKINH * 4;
    }
    const uchar *at(int x, int y) const { return &rgba[(y * SKINW + x) * 4]; }
    bool same(int x1, int y1, int x2, int y2) const
    {
        const uchar *a = at(x1, y1), *b = at(x2, y2);
        loopk(4) if(abs(int(a[k]) - int(b[k])) > 2) return false;
        return true;
    }
    int light(int x, int y) const { const uchar *p = at(x, y); return (p[0] + p[1] + p[2]) / 3; }
};

// A repeated patch is the same all along the way it repeats, and so are the
// texels just beyond its two ends, which filtering blends in where tiles meet.
// The tabs' middle rows are never repeated: a line is shorter than they are.
TEST(GuiSkin, RepeatedPatchesJoinWithoutSeams)
{
    skinimage s;
    ASSERT_TRUE(s.load());
    loopi(int(sizeof(patches) / sizeof(patches[0])))
    {
        const patch &p = patches[i];
        int l = cols[p.left], r = cols[p.right], t = rows[p.top], b = rows[p.bottom];
        if(p.across) for(int y = t; y < b; y++)
        {
            for(int x = l; x < r; x++) ASSERT_TRUE(s.same(l, y, x, y)) << "patch " << i << " at " << x << "," << y;
            EXPECT_TRUE(s.same(l, y, l - 1, y) && s.same(r - 1, y, r, y)) << "patch " << i << ", row " << y;
        }
        if(p.down && i < 10) for(int x = l; x < r; x++)
        {
            for(int y = t; y < b; y++) ASSERT_TRUE(s.same(x, t, x, y)) << "patch " << i << " at " << x << "," << y;
            EXPECT_TRUE(s.same(x, t, x, t - 1) && s.same(x, b - 1, x, b)) << "patch " << i << ", column " << x;
        }
    }
}

// What a player takes for a game's menu: a dark panel the scene shows through,
// a light rim round it, the chosen tab unlike the others, nothing outside.
TEST(GuiSkin, FramesADarkTranslucentPanelWithALightRim)
{
    skinimage s;
    ASSERT_TRUE(s.load());
    const int bx = (cols[2] + cols[9]) / 2, by = (rows[6] + rows[7]) / 2;
    const uchar *body = s.at(bx, by);
    EXPECT_LT(s.light(bx, by), 48);
    EXPECT_GT(body[3], 128);
    EXPECT_LT(body[3], 240);
    // across the left side, the bottom and the right side: a light line, opaque, then nothing beyond it
    struct edge { int x, y, dx, dy; } const edges[] = { { bx, by, -1, 0 }, { bx, by, 1, 0 }, { bx, by, 0, 1 }, { bx, rows[6], 0, -1 } };
    for(const edge &e : edges)
    {
        int x = e.x, y = e.y, brightest = 0, bx2 = -1, by2 = -1;
        for(; x >= 0 && y >= 0 && x < SKINW && y < SKINH && s.at(x, y)[3]; x += e.dx, y += e.dy)
            if(s.light(x, y) > brightest) { brightest = s.light(x, y); bx2 = x; by2 = y; }
        EXPECT_GT(brightest, 150) << e.dx << " " << e.dy;
        ASSERT_GE(bx2, 0);
        EXPECT_EQ(255, s.at(bx2, by2)[3]) << e.dx << " " << e.dy;
    }
    EXPECT_EQ(0, s.at(0, 0)[3]);
    EXPECT_EQ(0, s.at(SKINW - 1, SKINH - 1)[3]);
    EXPECT_EQ(0, s.at(cols[1] - 1, by)[3]);
    EXPECT_EQ(0, s.at(cols[10], by)[3]);
    // the middles of the chosen tab and of another
    const uchar *chosen = s.at((cols[3] + cols[4]) / 2, (rows[2] + rows[3]) / 2), *other = s.at((cols[7] + cols[8]) / 2, (rows[2] + rows[3]) / 2);
    int apart = 0;
    loopk(3) apart += abs(int(chosen[k]) - int(other[k]));
    EXPECT_GT(apart, 90);
    EXPECT_GT(chosen[3], 200);
    EXPECT_GT(other[3], 200);
}

} // namespace
