// Texture slots under real GL: images ImageMagick made, combined the way a
// map configuration asks, read back from the GL and compared with
// ImageMagick's own composite of the same files.
#include "glwindow.h"

// Each test has ImageMagick write its images, feeds texture commands to execute, and lets a slot
// lookup or loadthumbnail turn the named files into GL textures. Level 0 is then read back by
// texpixels and checked against known colours or a composite piped in through readcmd. The slot
// table and renderpath are globals, so the fixture empties the one and restores the other around
// every test. Where renderpath matters, a test sets it before the first lookup, because that is
// when images are combined.
static const char *CONVERT = "/usr/bin/convert";

namespace {

// Takes the size from the GL, not from the Texture record, so an image scaled on upload is read at
// its real size. Leaves t bound.
void texpixels(Texture *t, GLenum format, int bpp, vector<uchar> &out, int &w, int &h)
{
    glBindTexture(GL_TEXTURE_2D, t->id);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
    out.setsize(0);
    out.pad(w * h * bpp);
    // The GL pads rows to 4 bytes by default, which would overrun a buffer of exactly w * h * bpp
    // when a row isn't a multiple of 4.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, format, GL_UNSIGNED_BYTE, out.getbuf());
}

int channeldiff(const vector<uchar> &a, const vector<uchar> &b, int bpp, int channel)
{
    // 256 is one more than two bytes can differ by, so a size mismatch fails any tolerance.
    if(a.length() != b.length()) return 256;
    int d = 0;
    for(int i = channel; i < a.length(); i += bpp) d = max(d, abs(int(a[i]) - int(b[i])));
    return d;
}

// Slot images live in the scratch directory's packages tree.
void makeimages(const char *cmds)
{
    tmpdir();
    // The commands are chained with &&, so one failing convert fails the whole line and its text
    // is printed.
    EXPECT_TRUE(runcmd("mkdir -p packages/st && cd packages/st && %s", cmds)) << cmds;
}

struct SlotsGL : ::testing::Test
{
    int oldpath;
    void SetUp()
    {
        oldpath = renderpath;
        clearslots();
        cleanupslots();
    }
    void TearDown()
    {
        clearslots();
        // googletest runs this even after a failed ASSERT, so the chosen path can't leak into the
        // next test.
        renderpath = oldpath;
    }
};

} // namespace

TEST_F(SlotsGL, SpecularAndHeightGoIntoAlphaLikeImageMagickComposites)
{
    REQUIRE_GL();
    char cmds[1024];
    // %1$s names the argument by position, so CONVERT is passed once for all four commands.
    snprintf(cmds, sizeof(cmds), "%1$s -size 64x64 plasma:fractal -seed 1 PNG24:diffuse.png && %1$s -size 64x64 plasma:fractal -seed 2 PNG24:specular.png && "
                       "%1$s -size 64x64 plasma:fractal -seed 3 PNG24:normal.png && "
                       "%1$s -size 64x64 gradient:white-black -colorspace Gray PNG8:height64.png", CONVERT);
    makeimages(cmds);
    renderpath = RENDERPATH_GLSL;
    // Each "texture c" opens a new slot and the letters after it add to that slot. This makes slot
    // 0 (colour, specular), slot 1 (colour, normal, height) and slot 2, a repeat of slot 0.
    execute("texture c \"st/diffuse.png\"; texture s \"st/specular.png\"; "
            "texture c \"st/normal.png\"; texture n \"st/normal.png\"; texture z \"st/height64.png\"; "
            "texture c \"st/diffuse.png\"; texture s \"st/specular.png\"");
    ASSERT_EQ(3, slots.length());
    VSlot &vs = lookupvslot(0);
    EXPECT_TRUE(vs.linked);
    Slot &s = *vs.slot;
    EXPECT_TRUE(s.loaded);
    // combined holds the index of the texture that took this one in: the specular map at 1 went
    // into 0, and in slot 1 the height map at 2 goes into 1.
    EXPECT_EQ(0, s.textures[1].combined);
    EXPECT_EQ(NULL, s.textures[1].t) << "the specular map is not loaded on its own";
    vector<uchar> ours, theirs;
    int w, h;
    texpixels(s.textures[0].t, GL_RGBA, 4, ours, w, h);
    EXPECT_EQ(64, w);
    readcmd(theirs, "cd packages/st && %s diffuse.png \\( specular.png -grayscale Average \\) -alpha off -compose CopyOpacity -composite -depth 8 rgba:-", CONVERT);
    loopk(3) EXPECT_EQ(0, channeldiff(ours, theirs, 4, k)) << "colour " << k;
    // A third of a sum may be cut or rounded: 10, 11 and 11 average 10.67, which gives 10 or 11.
    EXPECT_LE(channeldiff(ours, theirs, 4, 3), 1) << "alpha is the specular average";

    Slot &n = lookupslot(1);
    EXPECT_EQ(1, n.textures[2].combined);
    EXPECT_EQ(NULL, n.textures[2].t) << "the height map is not loaded on its own";
    // normal.png serves as both colour and normal map here, but only the latter carries height in
    // its alpha, so they can't share a record.
    EXPECT_NE(n.textures[0].t, n.textures[1].t) << "the normal map has its own combined texture";
    texpixels(n.textures[1].t, GL_RGBA, 4, ours, w, h);
    readcmd(theirs, "cd packages/st && %s normal.png height64.png -alpha off -compose CopyOpacity -composite -depth 8 rgba:-", CONVERT);
    loopk(4) EXPECT_EQ(0, channeldiff(ours, theirs, 4, k)) << "channel " << k;

    EXPECT_EQ(s.textures[0].t, lookupslot(2).textures[0].t) << "the same two images share one texture";
}

TEST_F(SlotsGL, FixedFunctionDecalsBlendLikeImageMagickOver)
{
    REQUIRE_GL();
    char cmds[1024];
    // The decal's alpha runs from opaque at the top to clear at the bottom, so the blend is tested
    // over the whole range of weights.
    snprintf(cmds, sizeof(cmds), "%1$s -size 32x32 plasma:fractal -seed 4 PNG24:base.png && "
                       "%1$s -size 32x32 plasma:fractal -seed 5 \\( -size 32x32 gradient:white-black \\) -alpha off -compose CopyOpacity -composite PNG32:decal.png",
                 CONVERT);
    makeimages(cmds);
    renderpath = RENDERPATH_FIXEDFUNCTION;
    execute("texture c \"st/base.png\"; texture d \"st/decal.png\"; texture n \"st/notused.png\"");
    Slot &s = lookupslot(0);
    EXPECT_EQ(0, s.textures[1].combined);
    vector<uchar> ours, theirs;
    int w, h;
    texpixels(s.textures[0].t, GL_RGB, 3, ours, w, h);
    readcmd(theirs, "cd packages/st && %s base.png decal.png -compose Over -composite -alpha off -depth 8 rgb:-", CONVERT);
    EXPECT_LE(maxdiff(ours, theirs), 1);
}

TEST_F(SlotsGL, ThumbnailIsSmallAndRemembersTheImageSize)
{
    REQUIRE_GL();
    char cmds[1024];
    snprintf(cmds, sizeof(cmds), "%s -size 512x256 gradient:yellow-blue PNG24:wide.png", CONVERT);
    makeimages(cmds);
    execute("texture c \"st/wide.png\"; texcolor 1 0.5 1");
    Slot &s = lookupslot(0, false);
    Texture *t = loadthumbnail(s);
    ASSERT_NE(notexture, t);
    EXPECT_EQ(t, loadthumbnail(s));
    // xs and ys keep the source's 512x256 although the GL texture is 64x64.
    EXPECT_EQ(512, t->xs);
    EXPECT_EQ(256, t->ys);
    EXPECT_STREQ("<thumbnail:1.00/0.50/1.00>packages/st/wide.png", t->name);
    vector<uchar> ours;
    int w, h;
    texpixels(t, GL_RGB, 3, ours, w, h);
    EXPECT_EQ(64, w);
    EXPECT_EQ(64, h);
    // the colour scale halves green; the gradient runs from yellow at the top to blue at the bottom
    EXPECT_GT(ours[0], 240);
    // Blue of the first pixel in the last row: 63 * 64 * 3 + 2 = 12098.
    EXPECT_GT(ours[(63 * 64) * 3 + 2], 240);
    // Full green of 255 halves to about 128. The break reports one bad pixel instead of up to
    // 4096.
    loopi(64 * 64) if(ours[i * 3 + 1] > 128) { ADD_FAILURE() << "green above half at " << i; break; }
    execute("texture c \"st/missing.png\"");
    EXPECT_EQ(notexture, loadthumbnail(*slots[1]));
}

TEST_F(SlotsGL, MapConfigurationOfFiftySlotsLoadsAndResolves)
{
    REQUIRE_GL();
    tmpdir();
    renderpath = RENDERPATH_GLSL;
    // A shell loop returns the status of its last round, so exit 1 is needed to notice an earlier
    // failure. Image 10 is rgb(50,205,30).
    ASSERT_TRUE(runcmd("mkdir -p packages/st/fifty && cd packages/st/fifty && for i in $(seq 0 49); do "
                       "%s -size 16x16 xc:\"rgb($((i * 5)),$((255 - i * 5)),$((i * 3)))\" PNG24:t$i.png || exit 1; done", CONVERT));
    stream *cfg = openfile("packages/st/fifty/map.cfg", "w");
    ASSERT_TRUE(cfg);
    cfg->printf("texturereset\nmaterialreset\ntexture water \"st/fifty/t0.png\"\n");
    loopi(50)
    {
        // Slot 7 gets rotation 1 and scale 1.5. The scales 1, 1.5 and 2 survive one printed
        // decimal and compare exactly as floats.
        cfg->printf("texture 0 \"st/fifty/t%d.png\" %d 0 0 %.1f\n", i, i % 6, 1 + i % 3 * 0.5f);
        if(i % 5 == 0) cfg->printf("texture 1 \"st/fifty/t%d.png\"\ntexalpha 0.25 0.75\n", (i + 1) % 50);
    }
    // Closed before execfile reads it, so that everything written is in the file.
    ASSERT_TRUE(cfg->close());
    delete cfg;
    overrideidents = true;
    EXPECT_TRUE(execfile("packages/st/fifty/map.cfg"));
    overrideidents = false;
    // Neither the water texture nor the ten "texture 1" lines open a slot of their own.
    ASSERT_EQ(50, slots.length());
    EXPECT_EQ(50, vslots.length());
    EXPECT_EQ(1, materialslots[MAT_WATER].textures.length());
    loopi(50)
    {
        VSlot &vs = lookupvslot(i);
        ASSERT_EQ(slots[i], vs.slot) << i;
        EXPECT_EQ(i % 6, vs.rotation);
        EXPECT_EQ(1 + i % 3 * 0.5f, vs.scale);
        // 0.5 is the value without texalpha, so the command must touch only the slot it follows.
        EXPECT_EQ(i % 5 == 0 ? 0.25f : 0.5f, vs.alphafront);
        Texture *t = vs.slot->textures[0].t;
        ASSERT_TRUE(t && t != notexture) << i;
        vector<uchar> px;
        int w, h;
        texpixels(t, GL_RGB, 3, px, w, h);
        ASSERT_EQ(16, w);
        EXPECT_EQ(i * 5, px[0]) << i;
        EXPECT_EQ(255 - i * 5, px[1]) << i;
        EXPECT_EQ(i * 3, px[2]) << i;
        if(i % 5 == 0) { EXPECT_NE(notexture, vs.slot->textures[1].t); }
    }
    // Index 50 is one past the end and must give slot 1, not wrap round to slot 0.
    EXPECT_EQ(slots[1]->variants, &lookupvslot(50)) << "beyond the table: slot 1";
    // a GL clean-up forgets the slot textures; the next lookup makes them again
    Texture *before = slots[7]->textures[0].t;
    cleanupslots();
    EXPECT_FALSE(slots[7]->loaded);
    EXPECT_EQ(NULL, slots[7]->textures[0].t);
    EXPECT_EQ(before, lookupvslot(7).slot->textures[0].t) << "still in the texture table";
}
