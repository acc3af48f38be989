// Vertex arrays in real GL buffers: what readva reads back from the driver
// against the client-side copies a build without buffers keeps.
#include <gtest/gtest.h>
#include "glwindow.h"
#include "../vatools.h"

namespace {

// Both vectors stay empty for an array that readva could not read.
struct vadata
{
    vector<ushort> indices;
    vector<uchar> verts;
};

// a room with pillars, open to the sky through the top layer of cells
bool pillarcells(int x, int y, int z, int cells)
{
    // True marks an open cell. Inside the walls one cell in six along x or y stays solid: at x 1,
    // y 1 the sum is 6 + 3z, so z 2 gives 12 and is solid, while z 1 gives 9 and is open.
    bool inside = x >= 1 && y >= 1 && z >= 1 && x < cells - 1 && y < cells - 1;
    return (inside && (x * 5 + y + 3 * z) % 6 != 0) || z == cells - 1;
}

void readall(vector<vadata> &out)
{
    out.setsize(0);
    loopi(valist.length())
    {
        // The entry is added before the read can fail, so out[i] keeps matching valist[i] and two
        // builds can be compared by index.
        vadata &d = out.add();
        ushort *idx;
        uchar *verts;
        if(!readva(valist[i], idx, verts)) continue;
        d.indices.put(idx, valist[i]->numtris * 3);
        d.verts.put(verts, valist[i]->numverts * int(sizeof(vertex)));
        delete[] idx;
        delete[] verts;
    }
}

// builds with or without GPU buffers on a render path, then frees the arrays the same way
void buildwith(bool gpu, int path, vector<vadata> &out)
{
    bool hadvbo = hasVBO;
    int hadpath = renderpath;
    hasVBO = gpu;
    renderpath = path;
    allchanged(false);
    readall(out);
    // The arrays go while the switched hasVBO and renderpath still hold; out has its own copies by
    // then.
    clearvas(worldroot);
    hasVBO = hadvbo;
    renderpath = hadpath;
}

TEST(VertexArraysGL, BuffersReadBackAsTheClientCopies)
{
    REQUIRE_GL();
    ASSERT_TRUE(hasVBO);
    int keepmax = vacubemax;
    vacubemax = 64;
    buildcells(12, 7, pillarcells);
    vector<vadata> client, gpu, shaded;
    buildwith(false, RENDERPATH_FIXEDFUNCTION, client);
    buildwith(true, RENDERPATH_FIXEDFUNCTION, gpu);
    buildwith(true, RENDERPATH_GLSL, shaded);
    // Put back before the assertions, since a failing ASSERT leaves the test at once.
    vacubemax = keepmax;
    ASSERT_GT(client.length(), 4);
    ASSERT_EQ(client.length(), gpu.length());
    ASSERT_EQ(client.length(), shaded.length());
    int arrays = 0;
    loopi(client.length())
    {
        EXPECT_TRUE(client[i].indices.length() == gpu[i].indices.length() &&
                    !memcmp(client[i].indices.getbuf(), gpu[i].indices.getbuf(), client[i].indices.length() * sizeof(ushort))) << "array " << i;
        EXPECT_TRUE(client[i].verts.length() == gpu[i].verts.length() &&
                    !memcmp(client[i].verts.getbuf(), gpu[i].verts.getbuf(), client[i].verts.length())) << "array " << i;
        ASSERT_EQ(client[i].verts.length(), shaded[i].verts.length());
        ASSERT_EQ(client[i].indices.length(), shaded[i].indices.length());
        EXPECT_TRUE(!memcmp(client[i].indices.getbuf(), shaded[i].indices.getbuf(), client[i].indices.length() * sizeof(ushort)));
        // Counts arrays that really hold vertices, because two failed reads would compare equal as
        // empty.
        if(client[i].verts.length()) arrays++;
        // the shader form keeps the lightmap pair as two shorts where the fixed-function form has floats
        for(int v = 0; v < client[i].verts.length(); v += sizeof(vertex))
        {
            const uchar *ff = &client[i].verts[v], *sh = &shaded[i].verts[v];
            // The first 24 bytes of a vertex are the same in both forms; only the pair after them
            // differs. A short of 32767 stands for 1.0, and 0 for 0.0.
            EXPECT_EQ(0, memcmp(ff, sh, 24)) << "array " << i;
            float lm[2];
            short pair[2];
            memcpy(lm, ff + 24, sizeof(lm));
            memcpy(pair, sh + 24, sizeof(pair));
            EXPECT_EQ(pair[0] / 32767.0f, lm[0]);
            EXPECT_EQ(pair[1] / 32767.0f, lm[1]);
            EXPECT_GE(lm[0], 0.0f);
            EXPECT_LE(lm[0], 1.0f);
        }
    }
    EXPECT_GT(arrays, 4);
}

TEST(VertexArraysGL, PrintedBuffersComeInKindOrderPerFlush)
{
    REQUIRE_GL();
    int keepmax = vacubemax, keepsize = maxvbosize;
    vacubemax = 64;
    // A limit this small makes the build flush more than once, which the flush count below relies
    // on.
    maxvbosize = 2000;
    buildcells(13, 7, pillarcells);
    clearconsole();
    printvbo = 1;
    allchanged(false);
    printvbo = 0;
    vacubemax = keepmax;
    maxvbosize = keepsize;
    PFNGLISBUFFERARBPROC isbuffer = (PFNGLISBUFFERARBPROC)getprocaddress("glIsBufferARB");
    ASSERT_TRUE(isbuffer != NULL);
    // the console holds the newest line first
    vector<int> kinds;
    long bytes[3] = { 0, 0, 0 };
    for(int i = conlines.length() - 1; i >= 0; i--)
    {
        int id, kind, size, uses;
        // Only a line that yields all four numbers counts; other console output is skipped.
        if(sscanf(conlines[i].line, "vbo %d: type %d, size %d, %d uses", &id, &kind, &size, &uses) != 4) continue;
        ASSERT_TRUE(kind >= 0 && kind <= 2);
        kinds.add(kind);
        bytes[kind] += size;
        // The buffers must still be alive here, so clearvas waits until the end of the test.
        EXPECT_TRUE(isbuffer(GLuint(id))) << id;
    }
    int flushes = 0;
    loopi(kinds.length())
    {
        // Kind 0 opens a flush and later kinds must rise: 0 1 2 0 1 is two flushes, while 0 2 1
        // fails at the last.
        if(!kinds[i]) flushes++;
        else EXPECT_GT(kinds[i], kinds[i - 1]) << "line " << i;
    }
    EXPECT_GT(flushes, 1);
    long verts = 0, indices = 0, sky = 0;
    loopi(valist.length())
    {
        vtxarray *va = valist[i];
        verts += va->numverts;
        // Three indices a triangle, two bytes each: 10 triangles make 30 indices and 60 bytes. The
        // sky counts are already indices, so they are not tripled.
        indices += 3 * (va->numtris + va->blendtris + va->alphabacktris + va->alphafronttris);
        sky += va->numsky + va->numexplicitsky;
    }
    EXPECT_EQ(verts * long(sizeof(vertex)), bytes[0]);
    EXPECT_EQ(indices * 2, bytes[1]);
    // Without any sky the comparison after this would pass as zero against zero.
    EXPECT_GT(sky, 0);
    EXPECT_EQ(sky * 2, bytes[2]);
    clearvas(worldroot);
}

}
