// Skeletal layouts in real buffer objects on Mesa: the uploaded vertex and
// index bytes equal the client-memory layout, and the array binding points
// every array at its offset with the layout's stride.
#include <gtest/gtest.h>
#include "glwindow.h"
#include "md5.h"

namespace {

// The casts are unchecked, so the model must be a skeletal one whose first part holds a
// skelmeshgroup. A model that fails to load gives NULL, which both tests assert against before
// they touch the skeleton.
skelmodel::skelmeshgroup *humanoidgroup()
{
    animmodel *m = (animmodel *)loadmodel("test/humanoid");
    return m ? (skelmodel::skelmeshgroup *)m->parts[0]->meshes : NULL;
}

// a layout built without buffer objects, its bytes and indices copied out
void clientlayout(skelmodel::skelmeshgroup &g, bool tangents, vector<uchar> &verts, vector<ushort> &idx)
{
    // The flag steers genvbo to client memory. It is put back only after the second cleanup, so
    // the layout is built and dropped under the same setting.
    bool vbo = hasVBO;
    hasVBO = false;
    // Drops whatever layout an earlier build left, so that genvbo starts afresh.
    g.cleanup();
    g.genvbo(true, tangents, g.vbocache[0]);
    verts.put(g.vbocache[0].vertdata, g.vertsize * g.numvbverts);
    // The index runs are appended in mesh order. The later comparison with the whole index buffer
    // from byte 0 therefore also requires the runs to lie there back to back in that order.
    loopv(g.meshes) { skelmodel::skelmesh &m = *(skelmodel::skelmesh *)g.meshes[i]; idx.put(&g.indices[m.firstindex], m.numindices); }
    g.cleanup();
    hasVBO = vbo;
}

// The entry point is looked up once, on the first call, so a GL context must be current by then.
// The result starts at -1, which no caller expects, so a query that writes nothing fails its
// check.
int attrib(GLuint index, GLenum what)
{
    static PFNGLGETVERTEXATTRIBIVARBPROC get = (PFNGLGETVERTEXATTRIBIVARBPROC)SDL_GL_GetProcAddress("glGetVertexAttribivARB");
    GLint v = -1;
    get(index, what, &v);
    return v;
}

// With a buffer bound when the array was set, GL hands back the byte offset in the guise of a
// pointer, hence the conversion to a number.
size_t attribpointer(GLuint index)
{
    static PFNGLGETVERTEXATTRIBPOINTERVARBPROC get = (PFNGLGETVERTEXATTRIBPOINTERVARBPROC)SDL_GL_GetProcAddress("glGetVertexAttribPointervARB");
    void *p = NULL;
    get(index, GL_VERTEX_ATTRIB_ARRAY_POINTER_ARB, &p);
    return size_t(p);
}

size_t pointer(GLenum what) { void *p = NULL; glGetPointerv(what, &p); return size_t(p); }
int integer(GLenum what) { GLint v = -1; glGetIntegerv(what, &v); return v; }

} // namespace

TEST(SkelBuffers, GpuLayoutUploadsWhatClientMemoryHolds)
{
    REQUIRE_GL();
    ASSERT_TRUE(hasVBO);
    skelmodel::skelmeshgroup *g = humanoidgroup();
    ASSERT_TRUE(g);
    skelmodel::skeleton &s = *g->skel;
    for(int tangents = 0; tangents < 2; tangents++)
    {
        // Set before either build, because the vertex layout depends on these modes and both
        // builds must share one.
        s.gpuskinning = s.matrixskinning = true;
        vector<uchar> verts;
        vector<ushort> idx;
        clientlayout(*g, tangents != 0, verts, idx);
        g->genvbo(true, tangents != 0, g->vbocache[0]);
        ASSERT_TRUE(g->vbocache[0].vertbuf);
        ASSERT_TRUE(g->indexbuf);
        EXPECT_FALSE(g->vbocache[0].vertdata);
        // Without tangents the fields start at 0, 12, 20, 32 and 36, and the last four bytes end
        // at 40. Tangents add 16 more, giving 56.
        EXPECT_EQ(tangents ? 56 : 40, g->vertsize);
        vector<uchar> got;
        got.pad(verts.length());
        glBindBuffer_(GL_ARRAY_BUFFER_ARB, g->vbocache[0].vertbuf);
        glGetBufferSubData_(GL_ARRAY_BUFFER_ARB, 0, verts.length(), got.getbuf());
        glBindBuffer_(GL_ARRAY_BUFFER_ARB, 0);
        EXPECT_EQ(0, memcmp(got.getbuf(), verts.getbuf(), verts.length()));
        vector<ushort> gotidx;
        gotidx.pad(idx.length());
        glBindBuffer_(GL_ELEMENT_ARRAY_BUFFER_ARB, g->indexbuf);
        glGetBufferSubData_(GL_ELEMENT_ARRAY_BUFFER_ARB, 0, idx.length() * sizeof(ushort), gotidx.getbuf());
        glBindBuffer_(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
        EXPECT_EQ(0, memcmp(gotidx.getbuf(), idx.getbuf(), idx.length() * sizeof(ushort)));
        // This also catches a buffer shorter than the client copy, since reading past its end
        // raises a GL error.
        EXPECT_EQ(GL_NO_ERROR, glGetError());
    }
    g->cleanup();
}

TEST(SkelBuffers, BindingPointsEveryArrayAtItsOffset)
{
    REQUIRE_GL();
    skelmodel::skelmeshgroup *g = humanoidgroup();
    ASSERT_TRUE(g);
    skelmodel::skeleton &s = *g->skel;
    g->cleanup();
    s.gpuskinning = s.matrixskinning = true;
    g->genvbo(true, false, g->vbocache[0]);
    skelmodel::skelcacheentry pose;
    animmodel::animstate as;
    animmodel::disablevbo();
    // A default-constructed pose is enough here: its presence turns the skinning attributes on,
    // and nothing is drawn from it.
    g->bindvbo(&as, g->vbocache[0], &pose);
    EXPECT_EQ(int(g->indexbuf), integer(GL_ELEMENT_ARRAY_BUFFER_BINDING_ARB));
    EXPECT_EQ(int(g->vbocache[0].vertbuf), integer(GL_ARRAY_BUFFER_BINDING_ARB));
    EXPECT_TRUE(glIsEnabled(GL_VERTEX_ARRAY));
    EXPECT_EQ(40, integer(GL_VERTEX_ARRAY_STRIDE));
    EXPECT_EQ(size_t(0), pointer(GL_VERTEX_ARRAY_POINTER));
    EXPECT_TRUE(glIsEnabled(GL_NORMAL_ARRAY));
    EXPECT_EQ(size_t(20), pointer(GL_NORMAL_ARRAY_POINTER));
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_COORD_ARRAY));
    EXPECT_EQ(size_t(12), pointer(GL_TEXTURE_COORD_ARRAY_POINTER));
    // weights normalised bytes at 32, bone bytes as they are at 36
    EXPECT_EQ(1, attrib(6, GL_VERTEX_ATTRIB_ARRAY_ENABLED_ARB));
    EXPECT_EQ(1, attrib(6, GL_VERTEX_ATTRIB_ARRAY_NORMALIZED_ARB));
    EXPECT_EQ(GL_UNSIGNED_BYTE, attrib(6, GL_VERTEX_ATTRIB_ARRAY_TYPE_ARB));
    EXPECT_EQ(40, attrib(6, GL_VERTEX_ATTRIB_ARRAY_STRIDE_ARB));
    EXPECT_EQ(size_t(32), attribpointer(6));
    EXPECT_EQ(1, attrib(7, GL_VERTEX_ATTRIB_ARRAY_ENABLED_ARB));
    // Unnormalised, a bone byte of 3 reaches the shader as 3.0; normalised it would arrive as
    // 3/255 and no longer name a bone.
    EXPECT_EQ(0, attrib(7, GL_VERTEX_ATTRIB_ARRAY_NORMALIZED_ARB));
    EXPECT_EQ(size_t(36), attribpointer(7));
    // no pose switches the skinning attributes off; no skin switches texture coordinates and normals off
    g->bindvbo(&as, g->vbocache[0]);
    EXPECT_EQ(0, attrib(6, GL_VERTEX_ATTRIB_ARRAY_ENABLED_ARB));
    EXPECT_EQ(0, attrib(7, GL_VERTEX_ATTRIB_ARRAY_ENABLED_ARB));
    // The pose is still left out here, so only the texture coordinate and normal arrays change
    // from the call before.
    as.anim = ANIMF_NOSKIN;
    g->bindvbo(&as, g->vbocache[0]);
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_COORD_ARRAY));
    EXPECT_FALSE(glIsEnabled(GL_NORMAL_ARRAY));
    EXPECT_EQ(GL_NO_ERROR, glGetError());
    // cleanup gives the buffers back
    GLuint vbuf = g->vbocache[0].vertbuf, ebuf = g->indexbuf;
    // The vertex array and both bindings are let go before the buffers are deleted, so no GL state
    // still refers to them. The names were saved beforehand because cleanup zeroes indexbuf.
    glDisableClientState(GL_VERTEX_ARRAY);
    glBindBuffer_(GL_ARRAY_BUFFER_ARB, 0);
    glBindBuffer_(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
    animmodel::disablevbo();
    g->cleanup();
    static PFNGLISBUFFERARBPROC isbuffer = (PFNGLISBUFFERARBPROC)SDL_GL_GetProcAddress("glIsBufferARB");
    EXPECT_FALSE(isbuffer(vbuf));
    EXPECT_FALSE(isbuffer(ebuf));
    EXPECT_EQ(0, g->indexbuf);
}
