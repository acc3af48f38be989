// The real program builds a new map's vertex arrays, lists the shared
// buffers it made and exports the map as OBJ, which assimp reads back.
#include "../imagetools.h"

TEST(ProgramVertexArrays, NewMapListsItsBuffersAndExportsItsFloor)
{
    fixedstring dir;
    formatstring(dir, "%s/varray", tmpdir());
    ASSERT_TRUE(runcmd("rm -rf '%s' && mkdir -p '%s/home'", dir, dir));
    ASSERT_TRUE(runcmd("cd '%s' && timeout 60 '%s' '-q%s/home' '-k%s' -t0 -w640 -h480 '-xnewmap 10; printvbo 1; recalc; writeobj test; quit' > out.txt 2>&1",
                       dir, BRIM_BINARY, dir, BRIM_SOURCE_DIR));
    vector<uchar> out;
    readcmd(out, "cat '%s/out.txt'", dir);
    out.add(0);
    const char *text = (const char *)out.getbuf();
    // an empty map of edge 1024: vertices of floor and sky, floor indices, sky indices, in that order
    int kinds[3] = { -1, -1, -1 }, n = 0;
    for(const char *p = strstr(text, "vbo "); p && n < 3; p = strstr(p + 1, "vbo "))
    {
        int id, kind, size, uses;
        if(sscanf(p, "vbo %d: type %d, size %d, %d uses", &id, &kind, &size, &uses) == 4) kinds[n++] = kind;
    }
    EXPECT_EQ(0, kinds[0]) << text;
    EXPECT_EQ(1, kinds[1]) << text;
    EXPECT_EQ(2, kinds[2]) << text;

    readcmd(out, "assimp info '%s/home/test.obj' 2>&1 | grep -v '%%'", dir);
    out.add(0);
    text = (const char *)out.getbuf();
    EXPECT_TRUE(strstr(text, "Minimum point      (-512.000000 0.000000 -512.000000)")) << text;
    EXPECT_TRUE(strstr(text, "Maximum point      (512.000000 0.000000 512.000000)")) << text;
    EXPECT_TRUE(strstr(text, "Faces:              8\n")) << text;
}
