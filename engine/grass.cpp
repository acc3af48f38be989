// Grass: camera-facing strips of blades stood up on the grass triangles of
// the visible vertex arrays near the camera, in rows anchored in the world
// so the blades stay put as the camera moves.
#include "engine.h"
#include "grass.h"

// Splits the ground round the camera into eight wedges and, wedge by wedge, cuts rows across the
// grass triangles to make textured quads. generategrass() has to run before rendergrass(): it
// empties and refills grassverts and grassgroups, and rendergrass() only draws from them. A group
// holds the quads of one triangle as one unbroken run of grassverts, so it can be drawn with a
// single call. Groups are sorted far to near because the blades are blended and write no depth.
VARP(grass, 0, 0, 1);
VAR(dbggrass, 0, 0, 1);
VARP(grassdist, 0, 256, 10000);
FVARP(grasstaper, 0, 0.2f, 1);
// Row numbers come from dividing by this distance, so its lower bound has to stay above zero.
FVARP(grassstep, 0.5f, 2, 8);
VARP(grassheight, 1, 4, 64);
VARR(grassanimmillis, 0, 3000, 60000);
FVARR(grassanimscale, 0, 0.03f, 1);
VARR(grassscale, 1, 2, 64);
bvec grasscolor(255, 255, 255);
// Zero is turned into white, so 0 cannot be used to ask for black. 0x80FF40 becomes the bytes 128,
// 255, 64.
HVARFR(grasscolour, 0, 0xFFFFFF, 0xFFFFFF,
{
    if(!grasscolour) grasscolour = 0xFFFFFF;
    grasscolor = bvec((grasscolour >> 16) & 0xFF, (grasscolour >> 8) & 0xFF, grasscolour & 0xFF);
});
FVARR(grassalpha, 0, 1, 1);

// across1 and across2 run along the two sides of the wedge, 22.5 degrees either side of dir. edge1
// and edge2 are turned half a circle from those sides, so their normals point behind the camera.
// Their w stays 0 here and is filled in by generategrass() once the camera position is known.
grasswedge::grasswedge(int i) :
    dir(2 * M_PI * (i + 0.5f) / float(NUMGRASSWEDGES), 0),
    across1(2 * M_PI * i / float(NUMGRASSWEDGES), 0),
    across2(2 * M_PI * (i + 1) / float(NUMGRASSWEDGES), 0),
    edge1(vec(2 * M_PI * (i / float(NUMGRASSWEDGES) - 0.5f), 0), 0),
    edge2(vec(2 * M_PI * ((i + 1) / float(NUMGRASSWEDGES) + 0.5f), 0), 0)
{
    // the edges reach one unit along the middle direction
    across1.div(0.9238795f);
    // 0.9238795 is the cosine of 22.5 degrees. After the division, a side vector times a distance
    // ends on the row at that distance along dir, so both ends of a row share the same depth.
    across2.div(0.9238795f);
}

grasswedge grasswedges[NUMGRASSWEDGES] =
{
    grasswedge(0), grasswedge(1), grasswedge(2), grasswedge(3),
    grasswedge(4), grasswedge(5), grasswedge(6), grasswedge(7)
};

vector<grassvert> grassverts;
vector<grassgroup> grassgroups;

// The -1 in the first slot marks the table as not yet filled. The random values lie from 0 up to
// but not including 1, so generategrass() fills it only once.
float grassoffsets[NUMGRASSOFFSETS] = { -1 }, grassanimoffsets[NUMGRASSOFFSETS];
static int lastgrassanim = -1;

// Each offset also serves as a phase, so rows with different offsets sway out of step. The result
// is a shift in texture space, at most grassanimscale either way before gengrassquads() scales it.
static void animategrass()
{
    // a zero period would divide the phase by zero: the blades stand still then
    loopi(NUMGRASSOFFSETS)
        grassanimoffsets[i] = grassanimmillis ? grassanimscale * sinf(2 * M_PI * (lastmillis / float(grassanimmillis) + grassoffsets[i])) : 0;
    lastgrassanim = lastmillis;
}

static inline float planedist(const vec4 &p, const vec &v) { return p.x * v.x + p.y * v.y + p.z * v.z + p.w; }

// Adds the quads of one triangle within one wedge. The group is passed by reference and made at
// the first quad that survives clipping, so a triangle's wedges share one group and a triangle
// without quads gets none.
static void gengrassquads(grassgroup *&group, const grasswedge &w, grasstri &g, Texture *tex)
{
    float t = camera1->pos.dot(w.dir);
    // Rows are numbered from the world origin along dir, not from the camera. With t = 5 and a
    // step of 2, tstep is 3 and tstart 6; i = 1 then means world row 8, at distance 3 from the
    // camera.
    int tstep = int(ceilf(t / grassstep));
    float tstart = tstep * grassstep, t0 = w.dir.dot(g.corners[0]), t1 = w.dir.dot(g.corners[1]), t2 = w.dir.dot(g.corners[2]),
          tmin = min(t0, min(t1, t2)), tmax = max(t0, max(t1, t2));
    if(g.numcorners > 3)
    {
        float t3 = w.dir.dot(g.corners[3]);
        tmin = min(tmin, t3);
        tmax = max(tmax, t3);
    }
    if(tmax < tstart || tmin > t + grassdist) return;

    // Starting at 1 or more keeps rows in front of the camera. The upper end stops at the
    // triangle's far side or at grassdist, whichever comes first.
    int minstep = max(int(ceilf(tmin / grassstep)) - tstep, 1), maxstep = int(floorf(min(tmax, t + grassdist) / grassstep)) - tstep;
    float offset = tstart - t;

    vec texdir = vec().cross(vec(g.plane.x, g.plane.y, g.plane.z), w.dir);
    // Gives the texture repeats per world unit along a row. An image 256 wide and 64 high, with
    // height 4 and grassscale 2, gives 2 * 64 / (4 * 256) = 0.125, one repeat every 8 units.
    float scale = grassscale * float(tex->ys) / (grassheight * float(tex->xs));
    texdir.mul(scale);

    float taper = grassdist * grasstaper;
    // Going from the far row to the near one keeps blending in order within the group.
    for(int i = maxstep; i >= minstep; i--)
    {
        float dist = offset + i * grassstep;
        int k = (tstep + i) % NUMGRASSOFFSETS;
        // The remainder of a negative row number is negative in C++: row -3 gives -3 and becomes
        // 29. As the slot depends on the world row alone, a row keeps its offset while the camera
        // moves.
        if(k < 0) k += NUMGRASSOFFSETS;
        vec p1 = vec(w.across1).mul(dist).add(camera1->pos), p2 = vec(w.across2).mul(dist).add(camera1->pos);
        // Solves the plane equation for z to set the row's ends on the triangle's surface. This
        // needs a plane.z other than zero, so a vertical triangle must not get here.
        p1.z = -(g.plane.x * p1.x + g.plane.y * p1.y + g.plane.w) / g.plane.z;
        p2.z = -(g.plane.x * p2.x + g.plane.y * p2.y + g.plane.w) / g.plane.z;

        bool missed = false;
        loopj(g.numcorners)
        {
            const vec4 &e = g.edgeplanes[j];
            float s1 = planedist(e, p1), s2 = planedist(e, p2);
            // The inner side of an edge plane is positive. A row with both ends outside one plane
            // is dropped; with one end outside, that end slides to the crossing. For s1 = -1 and
            // s2 = 3, p1 moves a quarter of the way to p2. The next plane tests the shortened row.
            if(s1 <= 0 && s2 <= 0) { missed = true; break; }
            if(s1 <= 0) p1.add(vec(p2).sub(p1).mul(s1 / (s1 - s2)));
            else if(s2 <= 0) p2.add(vec(p1).sub(p2).mul(s2 / (s2 - s1)));
        }
        if(missed) continue;

        if(!group)
        {
            group = &grassgroups.add();
            // The group keeps a pointer into the vertex array's own list, so that list must not
            // change before rendergrass() has used it.
            group->tri = &g;
            group->dist = 0;
            group->tex = tex->id;
            group->lmtex = g.lmid < lightmaptexs.length() ? lightmaptexs[g.lmid].id : notexture->id;
            group->offset = grassverts.length();
            group->numquads = 0;
            // The sway table is worked out at most once per value of lastmillis, and only when
            // there is grass to use it.
            if(lastgrassanim != lastmillis) animategrass();
        }

        group->numquads++;

        // Blades shrink and fade together past the taper distance. With grassdist 256 and
        // grasstaper 0.2 the taper ends at 51.2, so a row at 153.6 gets a fade of 0.5 and half the
        // height.
        float fade = dist <= taper ? 1 : (grassdist - dist) / (grassdist - taper), height = grassheight * fade,
              tc1 = texdir.dot(p1) + grassoffsets[k], tc2 = texdir.dot(p2) + grassoffsets[k],
              lm1u = planedist(g.lmgenu, p1), lm1v = planedist(g.lmgenv, p1),
              lm2u = planedist(g.lmgenu, p2), lm2v = planedist(g.lmgenv, p2),
              sway = grassheight * scale * grassanimoffsets[k];
        uchar color[4] = { grasscolor.x, grasscolor.y, grasscolor.z, uchar(fade * grassalpha * 255) };

        #define GRASSVERT(n, tcv, modify) \
        { \
            grassvert &gv = grassverts.add(); \
            gv.pos = p##n; \
            memcpy(gv.color, color, sizeof(color)); \
            gv.u = tc##n; gv.v = tcv; \
            gv.lmu = lm##n##u; gv.lmv = lm##n##v; \
            modify; \
        }
        // The four corners go round the quad, as GL_QUADS needs. Only the two top corners, where v
        // is 0, get the height and the sway, so the roots stay fixed while the texture leans.
        GRASSVERT(2, 0, { gv.pos.z += height; gv.u += sway; });
        GRASSVERT(1, 0, { gv.pos.z += height; gv.u += sway; });
        GRASSVERT(1, 1, );
        GRASSVERT(2, 1, );
        #undef GRASSVERT
    }
}

static void gengrassquads(vtxarray *va)
{
    loopi(va->grasstris.length())
    {
        grasstri &g = va->grasstris[i];
        if(isfoggedsphere(g.radius, g.center)) continue;
        float dist = g.center.dist(camera1->pos);
        if(dist - g.radius > grassdist) continue;

        Slot &s = *lookupvslot(g.texture, false).slot;
        // The grass texture is loaded when a triangle first needs it and kept in the slot. Slots
        // without an autograss name grow nothing.
        if(!s.grasstex)
        {
            if(!s.autograss) continue;
            s.grasstex = textureload(s.autograss, 2, true, true);
        }

        grassgroup *group = NULL;
        loopi(NUMGRASSWEDGES)
        {
            grasswedge &w = grasswedges[i];
            // Drops a wedge only if the bounding sphere lies wholly behind the camera as seen
            // along one of the wedge's sides. The test is coarse; clipping against the edge planes
            // does the exact work.
            if(planedist(w.edge1, g.center) > g.radius || planedist(w.edge2, g.center) > g.radius) continue;
            gengrassquads(group, w, g, s.grasstex);
        }
        if(group) group->dist = dist;
    }
}

// Puts the larger distance first, the reverse of the usual order, so that far triangles are drawn
// before near ones.
int comparegrassgroups(const grassgroup *x, const grassgroup *y)
{
    if(x->dist > y->dist) return -1;
    if(x->dist < y->dist) return 1;
    return 0;
}

static int grassgroupcmp(const void *a, const void *b) { return comparegrassgroups((const grassgroup *)a, (const grassgroup *)b); }

void generategrass()
{
    // Leaves old groups in place when grass is off; rendergrass() makes the same test and does not
    // draw them.
    if(!grass || !grassdist) return;

    grassgroups.setsize(0);
    grassverts.setsize(0);

    if(grassoffsets[0] < 0) loopi(NUMGRASSOFFSETS) grassoffsets[i] = (randomMT() & 0xFFFFFF) / 16777216.0f;

    loopi(NUMGRASSWEDGES)
    {
        grasswedge &w = grasswedges[i];
        w.edge1.w = -vec(w.edge1.x, w.edge1.y, w.edge1.z).dot(camera1->pos);
        w.edge2.w = -vec(w.edge2.x, w.edge2.y, w.edge2.z).dot(camera1->pos);
    }

    for(vtxarray *va = visibleva; va; va = va->visnext)
    {
        if(va->grasstris.empty() || va->occlusion != 0 || va->distance > grassdist) continue;
        // With reflecting set or refracting above zero, arrays wholly below reflectz are skipped.
        // Otherwise those starting at or above it are, so an ordinary pass needs a reflectz above
        // the world.
        if(reflecting || refracting > 0 ? va->origin.z + va->size < reflectz : va->origin.z >= reflectz) continue;
        gengrassquads(va);
    }

    // the pointers into the groups stay valid: nothing is added once sorting starts
    qsort(grassgroups.getbuf(), grassgroups.length(), sizeof(grassgroup), grassgroupcmp);
}

void rendergrass()
{
    if(!grass || !grassdist || grassgroups.empty() || dbggrass) return;

    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // Blades are tested against depth but do not write it, so the clear parts of a near quad
    // cannot hide grass behind it.
    glDepthMask(GL_FALSE);

    static Shader *grassshader = NULL;
    if(!grassshader) grassshader = lookupshaderbyname("grass");
    bool shaders = renderpath != RENDERPATH_FIXEDFUNCTION;
    if(grassshader && grassshader->detail && shaders)
    {
        if(Shader::lastshader != grassshader) grassshader->set();
        if(Shader::lastshader) Shader::lastshader->flushenvparams();
    }

    glEnableClientState(GL_VERTEX_ARRAY);
    // The pointers lead straight into grassverts, which must not grow until the last draw call.
    // Element 0 exists because a group is only made together with its first quad.
    glVertexPointer(3, GL_FLOAT, sizeof(grassvert), grassverts[0].pos.v);
    glEnableClientState(GL_COLOR_ARRAY);
    glColorPointer(4, GL_UNSIGNED_BYTE, sizeof(grassvert), grassverts[0].color);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glTexCoordPointer(2, GL_FLOAT, sizeof(grassvert), &grassverts[0].u);

    // Light maps need a second texture unit. Fixed-function rendering with a single unit draws the
    // grass without them.
    bool lightmaps = shaders || maxtmus > 1;
    if(lightmaps)
    {
        glActiveTexture_(GL_TEXTURE1_ARB);
        glClientActiveTexture_(GL_TEXTURE1_ARB);
        glEnable(GL_TEXTURE_2D);
        if(!shaders) setuptmu(1, "P * T x 2");
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glTexCoordPointer(2, GL_FLOAT, sizeof(grassvert), &grassverts[0].lmu);
        glActiveTexture_(GL_TEXTURE0_ARB);
        glClientActiveTexture_(GL_TEXTURE0_ARB);
    }

    GLuint lasttex = 0, lastlm = 0;
    loopi(grassgroups.length())
    {
        grassgroup &g = grassgroups[i];
        const grasstri &t = *g.tri;
        if(reflecting || refracting)
        {
            float lo = t.corners[0].z, hi = t.corners[0].z;
            for(int j = 1; j < t.numcorners; j++) { lo = min(lo, t.corners[j].z); hi = max(hi, t.corners[j].z); }
            // A triangle wholly on the wrong side of reflectz is left out. The height is added to
            // its top corner because blades may reach the plane even when the ground under them
            // does not.
            if(refracting < 0 ? lo > reflectz : hi + grassheight < reflectz) continue;
        }
        if(isfoggedsphere(t.radius, t.center)) continue;

        if(g.tex != lasttex)
        {
            glBindTexture(GL_TEXTURE_2D, g.tex);
            lasttex = g.tex;
        }
        if(lightmaps && g.lmtex != lastlm)
        {
            glActiveTexture_(GL_TEXTURE1_ARB);
            glBindTexture(GL_TEXTURE_2D, g.lmtex);
            glActiveTexture_(GL_TEXTURE0_ARB);
            lastlm = g.lmtex;
        }

        // The offset counts vertices, not quads, so it can be passed on as it is.
        glDrawArrays(GL_QUADS, g.offset, 4 * g.numquads);
        xtravertsva += 4 * g.numquads;
    }

    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);

    if(lightmaps)
    {
        glActiveTexture_(GL_TEXTURE1_ARB);
        glClientActiveTexture_(GL_TEXTURE1_ARB);
        if(!shaders) resettmu(1);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        glDisable(GL_TEXTURE_2D);
        // Unit 0 is made active again for both server and client state, as it was when the
        // function switched to unit 1.
        glActiveTexture_(GL_TEXTURE0_ARB);
        glClientActiveTexture_(GL_TEXTURE0_ARB);
    }

    glDisable(GL_BLEND);
    glDepthMask(GL_TRUE);
    glEnable(GL_CULL_FACE);
}
