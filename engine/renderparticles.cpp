// Particles: the table of 23 renderers, their storage, simulation and
// drawing, and the calls through which everything creates particles.
#include "engine.h"

// Changing this reruns particleinit, which gives each array-backed renderer fresh slots, so its
// live quads, tapes and trails vanish at once. List renderers ignore the limit: their shared pool
// grows whenever it runs dry.
VARFP(maxparticles, 10, 4000, 40000, particleinit());
// The limit for PT_FEW renderers. particleinit takes the smaller of this and maxparticles, so 100
// against a maxparticles of 50 gives 50 slots.
VARFP(fewparticles, 10, 100, 40000, particleinit());
// Splashes farther from the camera than this are dropped whole, while regularshape thins its
// particles out gradually toward it. Splashes skip the test while an emitter is being measured.
VARP(maxparticledistance, 256, 1024, 4096);
VARP(maxtrail, 1, 500, 10000);
VARP(particletext, 0, 1, 1);
VARP(maxparticletextdistance, 0, 128, 10000);
VARP(particleglare, 0, 2, 100);
VAR(debugparticles, 0, 0, 1);

const char * const partnames[10] = { "part", "tape", "trail", "text", "textup", "meter", "metervs", "fireball", "lightning", "flare" };

// Both stay NULL until particleinit looks them up, so each use tests the pointer first.
static Shader *particleshader = NULL, *particlenotextureshader = NULL;

// emitoffset is added to lastmillis as the birth time of new particles, so a negative value makes
// them start already aged. With -300 and a fade of 200 the sum is below zero: the particle would
// be dead on arrival, and newparticle drops it.
int emitoffset = 0, addedparticles = 0;
// canemit gates the regular emitters through offtick. canstep is set from renderparticles'
// mainpass argument and tells the list renderers whether this pass may land particles and retire
// one-frame ones.
bool canemit = false, canstep = false;
// While this is set, newparticle stores nothing: it passes each would-be particle to its
// renderer's seedemitter, which widens this emitter's bounding box and longest fade.
particleemitter *seedemitter = NULL;

// callers write the trailing field of what they get; when nothing is stored it lands here
static particle dummyparticle;

static bool particlesrendered() { return renderedgame || shadowmapping; }

// Works out where a particle is now from its birth state and age; nothing is integrated from frame
// to frame, so calling it several times in a frame gives the same path. The one thing it writes
// back is val, the height at which the next floor test is due. It returns false once the particle
// has landed.
bool partrenderer::calc(particle *p, vec &o, vec &d, int &blend, int &ts, bool step)
{
    o = p->o;
    d = p->d;
    if((type & PT_TRACK) && p->owner) game::particletrack(p->owner, o, d);
    // A fade of 5 or less means a particle shown for one frame, at full strength. Returning here
    // also keeps a fade of zero out of the division below.
    if(p->fade <= 5)
    {
        ts = 1;
        blend = 255;
        return true;
    }
    ts = lastmillis - p->millis;
    // Falls in a straight line from 255 to 0 over the fade. With fade 1000 and age 250, 64000 /
    // 1000 is 64, giving 191; at age 1000 the result is -1 and is raised to 0, which callers take
    // as dead.
    blend = max(255 - (ts << 8) / p->fade, 0);
    if(p->gravity)
    {
        // Holds a particle that has outlived its fade at its final position instead of letting it
        // fall on.
        if(ts > p->fade) ts = p->fade;
        float t = ts;
        o.add(vec(d).mul(t / 5000.0f));
        // Velocities are in units per 5000 ms, and gravity is a divisor, so a smaller value falls
        // faster. After 1000 ms with gravity 2 the drop is 1000000 / 20000 = 50 units. Zero means
        // no motion at all, as the whole block is skipped, including the drift along d.
        o.z -= t * t / (2.0f * 5000.0f * p->gravity);
    }
    // val is a trigger height, first set by splash to just above the floor below the source. The
    // ray is cast only once the particle sinks under it, which keeps the costly test rare.
    if(collide && o.z < p->val && step)
    {
        vec surface;
        float floorz = rayfloor(vec(o.x, o.y, p->val), surface, RAY_CLIPMAT, 8);
        float collidez = floorz < 0 ? o.z - 8 : p->val - floorz;
        // With val 101 and a floor 5 below, collidez is 96; a particle at 100.5 is still above 97,
        // so val drops to 97 and it falls on. With the floor 1 below, collidez is 100 and it
        // lands. When no floor is found, val becomes o.z - 7, so the next test waits for another 7
        // units of fall.
        if(o.z >= collidez + 1) p->val = collidez + 1;
        else
        {
            // Bits 5 and 6 are the ones genverts uses to choose a quarter of the texture, so the
            // decal gets the same quarter number as the particle that made it.
            adddecal(collide, vec(o.x, o.y, collidez), vec(p->o).sub(o).normalize(), 2 * p->size, p->color,
                     type & PT_RND4 ? (p->flags >> 5) & 3 : 0);
            // A zero blend is what retires the particle: listrenderer::render unlinks it, and
            // genverts marks its slot dead.
            blend = 0;
            return false;
        }
    }
    return true;
}

// ---- list renderers ------------------------------------------------------

struct listrenderer : partrenderer
{
    // One free list for all list renderers together. Particles move between it and each renderer's
    // own list and go back here when they die; the blocks they come from are not returned to the
    // heap.
    static listparticle *parempty;
    listparticle *list;

    listrenderer(const char *texname, int texclamp, int type, int collide = 0)
        : partrenderer(texname, texclamp, type, collide), list(NULL) {}

    virtual ~listrenderer() {}

    // a renderer's own cleanup and a particle's share the name
    using partrenderer::cleanup;
    virtual void cleanup(listparticle *p) { (void)p; }
    virtual void startrender() = 0;
    virtual void endrender() = 0;
    virtual void renderpart(listparticle *p, const vec &o, const vec &d, int blend, int ts, uchar *color) = 0;

    // Cleans up every particle, then splices the whole chain onto the free list in one step. The
    // loop stops on the last particle rather than past it, because its next pointer is needed for
    // the splice.
    void reset()
    {
        if(!list) return;
        listparticle *p = list;
        for(;;)
        {
            cleanup(p);
            if(p->next) p = p->next;
            else break;
        }
        p->next = parempty;
        parempty = list;
        list = NULL;
    }

    // Unlinks the particles that follow the given owner, or all of them when owner is NULL.
    // cleanup is not called here: lightning is the one tracked list renderer in the table, and it
    // owns nothing that needs freeing.
    void resettracked(physent *owner)
    {
        if(!(type & PT_TRACK)) return;
        for(listparticle **prev = &list, *cur = list; cur; cur = *prev)
        {
            if(!owner || cur->owner == owner)
            {
                *prev = cur->next;
                // The link to the following particle has already been saved through prev, so
                // cur->next can be reused for the free list.
                cur->next = parempty;
                parempty = cur;
            }
            else prev = &cur->next;
        }
    }

    // Takes a particle from the free list and puts it at the head, so the list runs from newest to
    // oldest. Extra fields such as val, text and progress are left for the caller to write through
    // the returned pointer.
    particle *addpart(const vec &o, const vec &d, int fade, int color, float size, int gravity)
    {
        if(!parempty)
        {
            // Refills the pool 256 at a time. The block is chained through next, and its last
            // element takes the old head, which is NULL here, as the end of the list.
            listparticle *ps = new listparticle[256];
            loopi(255) ps[i].next = &ps[i + 1];
            ps[255].next = parempty;
            parempty = ps;
        }
        listparticle *p = parempty;
        parempty = p->next;
        p->next = list;
        list = p;
        p->o = o;
        p->d = d;
        p->gravity = gravity;
        p->fade = fade;
        p->millis = lastmillis + emitoffset;
        // Splits 0xRRGGBB: 0xFF8000 becomes 255, 128, 0.
        p->color = bvec(color >> 16, (color >> 8) & 0xFF, color & 0xFF);
        // Recycled particles keep their old contents. Clearing the flags matters for text, where
        // bit 0 says the particle owns its string; a stale bit would make cleanup free a string
        // this particle doesn't own.
        p->flags = 0;
        p->size = size;
        p->owner = NULL;
        return p;
    }

    int count()
    {
        int num = 0;
        for(listparticle *lp = list; lp; lp = lp->next) num++;
        return num;
    }

    bool haswork() { return list != NULL; }

    // Draws and retires in one walk. prev points at the link that leads to the current particle,
    // so a dead one is cut out without a second search, and it is passed to cleanup before it goes
    // back to the pool.
    void render()
    {
        startrender();
        if(texname)
        {
            // Textures load on first use. Meters and text have no texture name and skip this.
            if(!tex) tex = textureload(texname, texclamp);
            glBindTexture(GL_TEXTURE_2D, tex->id);
        }
        for(listparticle **prev = &list, *p = list; p; p = *prev)
        {
            vec o, d;
            int blend, ts;
            bool alive = calc(p, o, d, blend, ts, canstep);
            if(alive && blend > 0)
            {
                renderpart(p, o, d, blend, ts, p->color.v);
                // One-frame particles are dropped after the main pass has drawn them. Other passes
                // keep them, or a reflection or glare pass drawn earlier could use them up before
                // the main view shows them.
                if(p->fade > 5 || !canstep)
                {
                    prev = &p->next;
                    continue;
                }
            }
            *prev = p->next;
            p->next = parempty;
            cleanup(p);
            parempty = p;
        }
        endrender();
    }
};

listparticle *listrenderer::parempty = NULL;

// ---- vertex-array renderers ------------------------------------------------

static vec rotcoeffs[32][4];

static struct rotcoeffsinit
{
    rotcoeffsinit()
    {
        static const float corners[4][2] = { { -1, 1 }, { 1, 1 }, { 1, -1 }, { -1, -1 } };
        loopi(32)
        {
            float a = i * 2 * M_PI / 32, c = cosf(a), s = sinf(a);
            loopk(4) rotcoeffs[i][k] = vec(corners[k][0] * c - corners[k][1] * s, corners[k][0] * s + corners[k][1] * c, 0);
        }
    }
} rotcoeffsinitializer;

// Keeps particles in a fixed array with four ready vertices per slot, so a batch is one draw call.
// K selects the geometry and must equal the low byte of type, because getparticle and
// getparticleverts choose their cast from that byte.
template<int K>
struct varenderer : partrenderer
{
    partvert *verts;
    particle *slots;
    int maxparts, numparts, lastupdate, rndmask;

    // rndmask collects the flag bits that addpart randomises: bit 0 horizontal flip, bit 1
    // vertical flip, bits 2 to 6 the rotation step, bits 5 and 6 the texture quarter. The last two
    // fields overlap, so a type with both takes its quarter from the top bits of its rotation. Bit
    // 7 is kept for the rebuild mark.
    varenderer(const char *texname, int type, int collide = 0)
        : partrenderer(texname, 3, type, collide), verts(NULL), slots(NULL), maxparts(0), numparts(0), lastupdate(-1), rndmask(0)
    {
        if(type & PT_HFLIP) rndmask |= 0x01;
        if(type & PT_VFLIP) rndmask |= 0x02;
        if(type & PT_ROT) rndmask |= 0x1F << 2;
        if(type & PT_RND4) rndmask |= 0x03 << 5;
    }

    ~varenderer()
    {
        delete[] verts;
        delete[] slots;
    }

    // Drops all particles along with the old arrays. Pointers from at or vertsat do not survive
    // this. Clearing lastupdate forces the next update to run even within the same millisecond.
    void init(int n)
    {
        delete[] verts;
        delete[] slots;
        verts = new partvert[4 * n];
        slots = new particle[n];
        maxparts = n;
        numparts = 0;
        lastupdate = -1;
    }

    void reset()
    {
        numparts = 0;
        lastupdate = -1;
    }

    // Only marks the slots dead. The next update closes the gaps, and resetting lastupdate makes
    // sure it does so even if it already ran for this time.
    void resettracked(physent *owner)
    {
        if(!(type & PT_TRACK)) return;
        loopi(numparts)
        {
            particle *p = &slots[i];
            if(!owner || p->owner == owner) p->fade = -1;
        }
        lastupdate = -1;
    }

    int count() { return numparts; }
    bool haswork() { return numparts > 0; }
    bool usesvertexarray() { return true; }

    particle *addpart(const vec &o, const vec &d, int fade, int color, float size, int gravity)
    {
        // Until init has run there are no slots, so callers get the dummy to write to.
        if(!maxparts) return &dummyparticle;
        // When the array is full a random live particle is overwritten, so new effects still show
        // and the loss is spread over old ones.
        particle *p = slots + (numparts < maxparts ? numparts++ : rnd(maxparts));
        p->o = o;
        p->d = d;
        p->gravity = gravity;
        p->fade = fade;
        p->millis = lastmillis + emitoffset;
        p->color = bvec(color >> 16, (color >> 8) & 0xFF, color & 0xFF);
        p->size = size;
        p->owner = NULL;
        // 0x80 asks genverts for a full rebuild of the slot's texture coordinates and colours. It
        // has to be set for reused slots too, since their vertices still describe the particle
        // that was there before.
        p->flags = 0x80 | (rndmask ? randomMT() & rndmask : 0);
        lastupdate = -1;
        return p;
    }

    // Widens the emitter's box to hold everything this particle could cover during its life, by
    // the same motion formulas calc and genverts use. The box only grows, so one call per particle
    // adds up to the whole effect.
    void seedemitter(particleemitter &pe, const vec &o, const vec &d, int fade, float size, int gravity)
    {
        pe.maxfade = max(pe.maxfade, fade);
        // size is half the side of a quad, so a rotated corner can reach size times the square
        // root of 2 from the centre.
        size *= 1.4142137f;
        pe.bbmin.min(vec(o).sub(size));
        pe.bbmax.max(vec(o).add(size));
        if(K == PT_TAPE)
        {
            pe.bbmin.min(vec(d).sub(size));
            pe.bbmax.max(vec(d).add(size));
        }
        else if(K == PT_TRAIL)
        {
            // The trail's far end as genverts computes it, taken at the end of the fade, when
            // gravity has bent the velocity the most.
            vec e = d;
            if(gravity) e.z -= float(fade) / gravity;
            e.div(-75.0f).add(o);
            pe.bbmin.min(vec(e).sub(size));
            pe.bbmax.max(vec(e).add(size));
        }
        if(gravity)
        {
            vec end = vec(o).add(vec(d).mul(fade / 5000.0f));
            end.z -= float(fade) * fade / (2.0f * 5000.0f * gravity);
            pe.bbmin.min(vec(end).sub(size));
            pe.bbmax.max(vec(end).add(size));
            // The time at which a rising particle turns over: with gravity 10 and an upward speed
            // of 100 it is 1000 ms. The start and end points alone would miss that arc. The height
            // used, 1.5 * d.z * t0 / 5000, lies above the true peak of half d.z * t0 / 5000, so
            // the box encloses it.
            float t0 = gravity * d.z;
            if(t0 > 0 && t0 < fade)
            {
                float z = o.z + t0 * d.z * 1.5f / 5000.0f;
                pe.bbmin.z = min(pe.bbmin.z, z - size);
                pe.bbmax.z = max(pe.bbmax.z, z + size);
            }
        }
    }

    // Writes the four vertices of one slot for the current time. regen also rewrites texture
    // coordinates and base colour; otherwise only position and fading change, which is the usual
    // case from frame to frame.
    void genverts(particle *p, partvert *vs, bool regen)
    {
        vec o, d;
        int blend, ts;
        calc(p, o, d, blend, ts);
        // Marks the particle dead but still builds its quad, so one-frame particles are drawn
        // once. The next update sees the negative fade and reuses the slot.
        if(blend <= 1 || p->fade <= 5) p->fade = -1;
        // Quads and trails stay opaque until blend falls below 64, then fade out over about the
        // last quarter of their life. Tapes fade along the whole of it.
        if(K != PT_TAPE && blend > 0) blend = min(blend << 2, 255);
        if(regen)
        {
            p->flags &= ~0x80;
            float u1 = 0, u2 = 1, v1 = 0, v2 = 1;
            if(type & PT_RND4)
            {
                // Two random bits pick one of four half-size tiles: bit 5 the column, bit 6 the
                // row. The flips then mirror within that tile.
                u1 = 0.5f * ((p->flags >> 5) & 1);
                v1 = 0.5f * ((p->flags >> 6) & 1);
                u2 = u1 + 0.5f;
                v2 = v1 + 0.5f;
                if(p->flags & 0x01) swap(u1, u2);
                if(p->flags & 0x02) swap(v1, v2);
            }
            else if(type & PT_ICON)
            {
                // Icons sit in a 4 by 4 grid, the column in bits 0 and 1, the row in bits 2 and 3.
                // Column 1, row 2 is stored as 9 and gives u 0.25, v 0.5. Icon types set no random
                // bits, so these are free.
                u1 = 0.25f * (p->flags & 3);
                v1 = 0.25f * ((p->flags >> 2) & 3);
                u2 = u1 + 0.25f;
                v2 = v1 + 0.25f;
            }
            vs[0].u = u1; vs[0].v = v1;
            vs[1].u = u2; vs[1].v = v1;
            vs[2].u = u2; vs[2].v = v2;
            vs[3].u = u1; vs[3].v = v2;
            if(type & PT_MOD)
            {
                // PT_MOD renderers blend by source colour, where alpha has no effect, so the fade
                // is multiplied into the colour: 200 at blend 128 becomes 100.
                bvec c((p->color.x * blend) >> 8, (p->color.y * blend) >> 8, (p->color.z * blend) >> 8);
                loopk(4) { vs[k].color = c; vs[k].alpha = 255; }
            }
            else loopk(4) { vs[k].color = p->color; vs[k].alpha = blend; }
        }
        else if(type & PT_MOD)
        {
            // The faded colour has to be rewritten every time here, while the other types only
            // need a new alpha.
            bvec c((p->color.x * blend) >> 8, (p->color.y * blend) >> 8, (p->color.z * blend) >> 8);
            loopk(4) { vs[k].color = c; vs[k].alpha = 255; }
        }
        else loopk(4) vs[k].alpha = blend;

        if(K == PT_PART)
        {
            if(type & PT_ROT)
            {
                // Bits 2 to 6 choose one of the 32 precomputed rotations, which then only needs
                // scaling along the camera's right and up axes.
                const vec *c = rotcoeffs[(p->flags >> 2) & 0x1F];
                loopk(4) vs[k].pos = vec(o).add(vec(camright).mul(c[k].x * p->size)).add(vec(camup).mul(c[k].y * p->size));
            }
            else
            {
                vs[0].pos = vec(camup).sub(camright).mul(p->size).add(o);
                vs[1].pos = vec(camup).add(camright).mul(p->size).add(o);
                vs[2].pos = vec(camright).sub(camup).mul(p->size).add(o);
                vs[3].pos = vec(camup).add(camright).mul(-p->size).add(o);
            }
        }
        else
        {
            vec e = d;
            if(K == PT_TRAIL)
            {
                // Applies gravity to the vertical speed at the particle's present age, so the
                // streak tilts with the fall.
                if(p->gravity) e.z -= float(p->fade <= 5 ? 1 : min(p->fade, lastmillis - p->millis)) / p->gravity;
                // The tail lies d / 75 behind the particle, which at 5000 ms per unit of d is the
                // way covered in about 67 ms. A speed of 150 gives a streak 2 units long.
                e.div(-75.0f).add(o);
            }
            vec r;
            // The cross product is at right angles to both the view line and the strip, so the
            // strip turns around its own length to show its broad side to the camera.
            r.cross(vec(e).sub(camera1->pos), vec(e).sub(o));
            r.normalize().mul(p->size);
            vs[0].pos = vec(e).sub(r);
            vs[1].pos = vec(o).sub(r);
            vs[2].pos = vec(o).add(r);
            vs[3].pos = vec(e).add(r);
        }
    }

    // Rebuilds all vertices once per value of lastmillis, and later passes at the same time reuse
    // them. It also closes gaps, so slots 0 to numparts - 1 are contiguous for the draw call.
    void update()
    {
        if(lastupdate == lastmillis) return;
        lastupdate = lastmillis;
        loopi(numparts)
        {
            particle *p = &slots[i];
            partvert *vs = &verts[i * 4];
            if(p->fade < 0)
            {
                // Fills a hole with the last live particle. With five slots and 1 and 4 dead, the
                // search steps over 4, moves 3 into 1 and leaves numparts at 3. If nothing live
                // remains beyond i, the array simply ends here.
                do
                {
                    --numparts;
                    if(numparts <= i) return;
                } while(slots[numparts].fade < 0);
                *p = slots[numparts];
                // The moved particle's vertices belong to its old place, so a full rebuild is
                // needed whatever its flag says.
                genverts(p, vs, true);
            }
            else genverts(p, vs, (p->flags & 0x80) != 0);
        }
    }

    // Draws from client memory. The three client arrays must already be enabled, which
    // renderparticles does for renderers that report usesvertexarray, and no array buffer may be
    // bound, or the pointers would be read as offsets.
    void render()
    {
        if(!tex) tex = textureload(texname, texclamp);
        glBindTexture(GL_TEXTURE_2D, tex->id);
        glVertexPointer(3, GL_FLOAT, sizeof(partvert), &verts->pos);
        glTexCoordPointer(2, GL_FLOAT, sizeof(partvert), &verts->u);
        // Four bytes are read from color on, so alpha must follow it directly in partvert, as v
        // must follow u.
        glColorPointer(4, GL_UNSIGNED_BYTE, sizeof(partvert), &verts->color);
        glDrawArrays(GL_QUADS, 0, numparts * 4);
        xtraverts += numparts * 4;
    }

    const particle *at(int i) const { return i >= 0 && i < numparts ? &slots[i] : NULL; }
    const partvert *vertsat(int i) const { return i >= 0 && i < numparts ? &verts[4 * i] : NULL; }
};
typedef varenderer<PT_PART> quadrenderer;
typedef varenderer<PT_TAPE> taperenderer;
typedef varenderer<PT_TRAIL> trailrenderer;

// ---- explosion fireballs ---------------------------------------------------

VARP(explosion2d, 0, 0, 1);

// modulation textures for outside and inside the ball, and the last bound to unit 1
static GLuint expmodtex[2] = { 0, 0 }, lastexpmodtex = 0;

// Unit hemisphere shared by both fireball renderers. With shaders and buffer objects the positions
// live only in the buffer; the fixed-function path keeps this copy, because animateexplosion reads
// it to build each new shape.
static vec *hemiverts = NULL;
static GLushort *hemiindices = NULL;
static int heminumverts = 0, heminumindices = 0;
static GLuint hemivbuf = 0, hemiebuf = 0;

// the fixed-function path's breathing hemisphere: position, fire and falloff coordinates
struct expvert
{
    vec pos;
    float u, v, s, t;
};
static expvert *expverts = NULL;
static GLuint expvbuf = 0;
// The time expverts were last computed, or -1 to force a rebuild.
static int lastexpmillis = -1;

struct spherevert
{
    vec pos;
    float s, t;
};
static spherevert *sphereverts = NULL;
static GLushort *sphereindices = NULL;
static int spherenumverts = 0, spherenumindices = 0;
static GLuint spherevbuf = 0, sphereebuf = 0;

GLuint createexpmodtex(int size, float minval)
{
    uchar *data = new uchar[size * size], *dst = data;
    loop(y, size) loop(x, size)
    {
        // Maps the texels to -1 to 1, edges included. Texels outside the circle would give a
        // negative z and are held at 0 before the root is taken.
        float dx = 2 * float(x) / (size - 1) - 1, dy = 2 * float(y) / (size - 1) - 1;
        float z = max(0.0f, 1.0f - dx * dx - dy * dy);
        if(minval) z = sqrtf(z);
        else loopk(2) z *= z;
        *dst++ = uchar(max(z, minval) * 255);
    }
    GLuint tex = 0;
    glGenTextures(1, &tex);
    createtexture(tex, size, size, data, 3, TEXFILTER_MIPMAP, GL_ALPHA);
    delete[] data;
    return tex;
}

static void subdivide(int depth, int face);

// Appends a triangle and splits it further. The indices must be stored before subdivide is called,
// since subdivide reads them back and overwrites them.
static void genface(int depth, int i1, int i2, int i3)
{
    int face = heminumindices;
    heminumindices += 3;
    hemiindices[face] = i1;
    hemiindices[face + 1] = i2;
    hemiindices[face + 2] = i3;
    subdivide(depth, face);
}

// Splits a triangle in four. The midpoints of the sides, pushed out to the unit sphere, form the
// centre triangle, which takes over the original slot; the three corner triangles are appended.
// Neighbouring triangles each make their own midpoint vertices.
static void subdivide(int depth, int face)
{
    if(depth-- <= 0) return;
    int idx[6];
    loopi(3) idx[i] = hemiindices[face + i];
    loopi(3)
    {
        int vert = heminumverts++;
        hemiverts[vert] = vec(hemiverts[idx[i]]).add(hemiverts[idx[(i + 1) % 3]]).normalize();
        idx[3 + i] = vert;
        hemiindices[face + i] = vert;
    }
    subdivide(depth, face);
    loopi(3) genface(depth, idx[i], idx[3 + i], idx[3 + (i + 2) % 3]);
}

static void inithemisphere()
{
    heminumverts = heminumindices = 0;
    // Exact sizes for a depth of 2: 6 starting vertices plus 5 faces with 3 + 4 * 3 new ones each
    // is 81, and 5 * 16 triangles of 3 indices is 240. A greater depth needs larger arrays.
    hemiverts = new vec[81];
    hemiindices = new GLushort[240];
    hemiverts[heminumverts++] = vec(0, 0, 1);
    loopi(5) hemiverts[heminumverts++] = vec(cosf(i * 2 * M_PI / 5), sinf(i * 2 * M_PI / 5), 0);
    loopi(5) genface(2, 0, i + 1, i < 4 ? i + 2 : 1);
    if(!hasVBO) return;
    // The fixed-function path deforms the shape on the CPU, so there the positions stay in memory
    // and go out through expvbuf instead.
    if(renderpath != RENDERPATH_FIXEDFUNCTION)
    {
        if(!hemivbuf) glGenBuffers_(1, &hemivbuf);
        glBindBuffer_(GL_ARRAY_BUFFER_ARB, hemivbuf);
        glBufferData_(GL_ARRAY_BUFFER_ARB, heminumverts * sizeof(vec), hemiverts, GL_STATIC_DRAW_ARB);
        DELETEA(hemiverts);
    }
    if(!hemiebuf) glGenBuffers_(1, &hemiebuf);
    glBindBuffer_(GL_ELEMENT_ARRAY_BUFFER_ARB, hemiebuf);
    glBufferData_(GL_ELEMENT_ARRAY_BUFFER_ARB, heminumindices * sizeof(GLushort), hemiindices, GL_STATIC_DRAW_ARB);
    DELETEA(hemiindices);
}

static void initsphere()
{
    // Seven rings of 13 vertices. The last column repeats the first one's position but has s = 1
    // instead of 0, so the texture closes around the ball without running backwards across the
    // seam.
    spherenumverts = 7 * 13;
    sphereverts = new spherevert[spherenumverts];
    float t = 1;
    loopi(7)
    {
        float phi = (1 - t) * M_PI, sinphi = sinf(phi), cosphi = cosf(phi);
        loopj(13)
        {
            spherevert &v = sphereverts[i * 13 + j];
            float theta = (j % 12) * 2 * M_PI / 12;
            v.pos = vec(-sinf(theta) * sinphi, cosf(theta) * sinphi, cosphi);
            v.s = j / 12.0f;
            v.t = t;
        }
        t -= 1.0f / 6;
    }
    spherenumindices = 6 * 12 * 6;
    sphereindices = new GLushort[spherenumindices];
    GLushort *curindex = sphereindices;
    loopi(6) loopk(12)
    {
        // Odd rows are walked backwards, so each row starts next to where the previous one ended.
        // a and b lie on the upper ring, c and d straight below them.
        int j = i & 1 ? 11 - k : k, a = 13 * i + j, b = a + 1, c = a + 13, d = c + 1;
        *curindex++ = a; *curindex++ = c; *curindex++ = b;
        *curindex++ = b; *curindex++ = c; *curindex++ = d;
    }
    if(!hasVBO) return;
    if(!spherevbuf) glGenBuffers_(1, &spherevbuf);
    glBindBuffer_(GL_ARRAY_BUFFER_ARB, spherevbuf);
    glBufferData_(GL_ARRAY_BUFFER_ARB, spherenumverts * sizeof(spherevert), sphereverts, GL_STATIC_DRAW_ARB);
    DELETEA(sphereverts);
    if(!sphereebuf) glGenBuffers_(1, &sphereebuf);
    glBindBuffer_(GL_ELEMENT_ARRAY_BUFFER_ARB, sphereebuf);
    glBufferData_(GL_ELEMENT_ARRAY_BUFFER_ARB, spherenumindices * sizeof(GLushort), sphereindices, GL_STATIC_DRAW_ARB);
    DELETEA(sphereindices);
}

// Makes the fixed-function fireball pulse by moving each vertex along its direction. The shape
// depends only on the time, so it is computed once per lastmillis and shared by all fireballs
// drawn then.
static void animateexplosion()
{
    if(!expverts) expverts = new expvert[heminumverts];
    if(lastexpmillis == lastmillis)
    {
        // Even when nothing is recomputed the buffer must be bound, as setupexplosion sets its
        // vertex pointers as offsets into it right afterwards.
        if(hasVBO) glBindBuffer_(GL_ARRAY_BUFFER_ARB, expvbuf);
        return;
    }
    lastexpmillis = lastmillis;
    vec center = vec(13.0f, 2.3f, 7.1f);
    float t = lastmillis * 0.0004f;
    loopi(heminumverts)
    {
        const vec &p = hemiverts[i];
        expvert &e = expverts[i];
        e.u = p.x * 0.5f + t;
        e.v = p.y * 0.5f + t;
        e.s = p.x * 0.5f + 0.5f;
        e.t = p.y * 0.5f + 0.5f;
        // The fraction of w gives a triangle wave that repeats every 500 ms, shifted by the
        // vertex's direction so that the surface ripples.
        float w = p.dot(center) + lastmillis * 0.002f;
        // Keeps the radius between 1, at a fraction of 0.5, and 1.25, at a fraction of 0. That is
        // the 1.25 found in the size tests of fireballrenderer.
        e.pos = vec(p).mul(1 + 0.5f * fabsf(w - floorf(w) - 0.5f));
    }
    if(hasVBO)
    {
        if(!expvbuf) glGenBuffers_(1, &expvbuf);
        glBindBuffer_(GL_ARRAY_BUFFER_ARB, expvbuf);
        glBufferData_(GL_ARRAY_BUFFER_ARB, heminumverts * sizeof(expvert), expverts, GL_STREAM_DRAW_ARB);
    }
}

// the explosion shader a batch binds, by pass, depth effects and drawing style
const char *explosionshadername(bool glare, bool soft, bool soft16, bool rect, bool flat)
{
    static const char * const names[12] = {
        "explosion3d", "explosion2d", "explosion3dglare", "explosion2dglare",
        "explosion3dsoft", "explosion2dsoft", "explosion3dsoft8", "explosion2dsoft8",
        "explosion3dsoftrect", "explosion2dsoftrect", "explosion3dsoft8rect", "explosion2dsoft8rect",
    };
    // Glare takes precedence over soft. Soft 8-bit depth in a rectangle texture, drawn flat, gives
    // 4 + 2 + 4 + 1 = 11, explosion2dsoft8rect. The additions only work with names kept in this
    // order.
    int i = glare ? 2 : (soft ? 4 + (soft16 ? 0 : 2) + (rect ? 4 : 0) : 0);
    return names[i + (flat ? 1 : 0)];
}

static bool sixteenbitdepthfx(GLenum f) { return f == GL_FLOAT_RG16_NV || f == GL_RGB16F_ARB || f == GL_RGB16; }

// Prepares state shared by a whole batch of fireballs: modulation textures, shader, geometry and
// vertex pointers. Shaders use the full sphere unless explosion2d is set; everything else uses the
// hemisphere. endrender must undo exactly the branches taken here.
static void setupexplosion()
{
    bool shaders = renderpath != RENDERPATH_FIXEDFUNCTION;
    if(shaders || maxtmus > 1)
    {
        if(!expmodtex[0]) expmodtex[0] = createexpmodtex(64, 0);
        if(!expmodtex[1]) expmodtex[1] = createexpmodtex(64, 0.25f);
        // Other drawing may have changed texture unit 1 since the last batch, so the remembered
        // binding is dropped and drawexplosion binds again.
        lastexpmodtex = 0;
    }
    if(shaders)
    {
        static hashtable<const char *, Shader *> looked;
        // Soft edges need a depth texture with ranges in it and are left out of reflections and
        // refractions.
        bool soft = !reflecting && !refracting && depthfx && depthfxinfo().texture && numdepthfxranges > 0;
        const char *name = explosionshadername(glaring, soft, sixteenbitdepthfx(depthfxinfo().colourformat),
                                               depthfxrect && hasTR, explosion2d != 0);
        Shader **s = looked.access(name);
        // The lookup result is cached even when it is NULL, so a shader that doesn't exist is
        // searched for once rather than in every batch.
        if(!s) s = &looked[name], *s = lookupshaderbyname(name);
        if(*s) (*s)->set();
        if(!explosion2d)
        {
            if(!sphereverts && !spherevbuf) initsphere();
            if(hasVBO)
            {
                glBindBuffer_(GL_ARRAY_BUFFER_ARB, spherevbuf);
                glBindBuffer_(GL_ELEMENT_ARRAY_BUFFER_ARB, sphereebuf);
            }
            glEnableClientState(GL_VERTEX_ARRAY);
            glEnableClientState(GL_TEXTURE_COORD_ARRAY);
            // With a buffer bound, GL takes these pointers as byte offsets, hence a base of 0;
            // without one they are real addresses.
            uintptr_t base = hasVBO ? 0 : uintptr_t(sphereverts);
            glVertexPointer(3, GL_FLOAT, sizeof(spherevert), (const void *)(base + offsetof(spherevert, pos)));
            glTexCoordPointer(2, GL_FLOAT, sizeof(spherevert), (const void *)(base + offsetof(spherevert, s)));
            return;
        }
    }
    // Either the array or the buffer shows that the geometry exists, because the array is freed
    // after some uploads.
    if(!hemiverts && !hemivbuf) inithemisphere();
    if(!shaders) animateexplosion();
    if(hasVBO)
    {
        if(shaders) glBindBuffer_(GL_ARRAY_BUFFER_ARB, hemivbuf);
        glBindBuffer_(GL_ELEMENT_ARRAY_BUFFER_ARB, hemiebuf);
    }
    glEnableClientState(GL_VERTEX_ARRAY);
    if(shaders)
    {
        glVertexPointer(3, GL_FLOAT, sizeof(vec), hasVBO ? NULL : hemiverts);
        return;
    }
    // offsets into the bound buffer, or the client array itself
    uintptr_t base = hasVBO ? 0 : uintptr_t(expverts);
    glVertexPointer(3, GL_FLOAT, sizeof(expvert), (const void *)(base + offsetof(expvert, pos)));
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glTexCoordPointer(2, GL_FLOAT, sizeof(expvert), (const void *)(base + offsetof(expvert, u)));
    if(maxtmus >= 2)
    {
        setuptmu(0, "C * T", "= Ca");
        // Unit 1 multiplies in the falloff texture by its own s, t coordinates. Unit 0 is made
        // active again below because the rest of the drawing expects it.
        glActiveTexture_(GL_TEXTURE1_ARB);
        glClientActiveTexture_(GL_TEXTURE1_ARB);
        glEnable(GL_TEXTURE_2D);
        setuptmu(1, "P * Ta x 4", "Pa * Ta x 4");
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glTexCoordPointer(2, GL_FLOAT, sizeof(expvert), (const void *)(base + offsetof(expvert, s)));
        glActiveTexture_(GL_TEXTURE0_ARB);
        glClientActiveTexture_(GL_TEXTURE0_ARB);
    }
}

// Draws one ball in the matrix set by renderpart. Seen from outside it takes one pass; from inside
// the main view adds a second at half alpha for the parts that lie behind scene geometry.
static void drawexplosion(bool inside, uchar r, uchar g, uchar b, uchar a)
{
    bool sphere = renderpath != RENDERPATH_FIXEDFUNCTION && !explosion2d;
    // The bound texture changes only when a ball differs from the previous one in being seen from
    // inside or outside, so the last binding is remembered.
    if((renderpath != RENDERPATH_FIXEDFUNCTION || maxtmus >= 2) && lastexpmodtex != expmodtex[inside ? 1 : 0])
    {
        glActiveTexture_(GL_TEXTURE1_ARB);
        lastexpmodtex = expmodtex[inside ? 1 : 0];
        glBindTexture(GL_TEXTURE_2D, lastexpmodtex);
        glActiveTexture_(GL_TEXTURE0_ARB);
    }
    int passes = !reflecting && !refracting && inside ? 2 : 1;
    const GLushort *indices = sphere ? (hasVBO ? NULL : sphereindices) : (hasVBO ? NULL : hemiindices);
    int numverts = sphere ? spherenumverts : heminumverts, numindices = sphere ? spherenumindices : heminumindices;
    // Mirroring reverses the winding, so face culling keeps the inner surface instead of the outer
    // one.
    if(sphere && inside) glScalef(1, 1, -1);
    loopi(passes)
    {
        glColor4ub(r, g, b, i ? a / 2 : a);
        if(i)
        {
            // The first pass left the hemisphere mirrored; this turns it back, so both passes
            // start from the same orientation.
            if(!sphere) glScalef(1, 1, -1);
            // Passes where the ball is at or behind what is in the depth buffer. GL_LESS is
            // restored after the draw, or the next ball would be tested the wrong way round.
            glDepthFunc(GL_GEQUAL);
        }
        if(!sphere && inside)
        {
            if(passes >= 2)
            {
                glCullFace(GL_FRONT);
                if(hasDRE) glDrawRangeElements_(GL_TRIANGLES, 0, numverts - 1, numindices, GL_UNSIGNED_SHORT, indices);
                else glDrawElements(GL_TRIANGLES, numindices, GL_UNSIGNED_SHORT, indices);
                xtraverts += numindices;
                glde++;
                glCullFace(GL_BACK);
            }
            // The hemisphere covers half a ball, so seen from inside its mirror image is drawn as
            // well to close the view around the camera.
            glScalef(1, 1, -1);
        }
        if(hasDRE) glDrawRangeElements_(GL_TRIANGLES, 0, numverts - 1, numindices, GL_UNSIGNED_SHORT, indices);
        else glDrawElements(GL_TRIANGLES, numindices, GL_UNSIGNED_SHORT, indices);
        xtraverts += numindices;
        glde++;
        if(i) glDepthFunc(GL_LESS);
    }
}

struct fireballrenderer : listrenderer
{
    fireballrenderer(const char *texname) : listrenderer(texname, 0, PT_FIREBALL | PT_GLARE) {}

    void startrender() { setupexplosion(); }

    void endrender()
    {
        bool shaders = renderpath != RENDERPATH_FIXEDFUNCTION;
        glDisableClientState(GL_VERTEX_ARRAY);
        if(shaders && !explosion2d) glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        else if(!shaders)
        {
            glDisableClientState(GL_TEXTURE_COORD_ARRAY);
            if(maxtmus >= 2)
            {
                resettmu(0);
                glActiveTexture_(GL_TEXTURE1_ARB);
                glClientActiveTexture_(GL_TEXTURE1_ARB);
                glDisableClientState(GL_TEXTURE_COORD_ARRAY);
                glDisable(GL_TEXTURE_2D);
                resettmu(1);
                glActiveTexture_(GL_TEXTURE0_ARB);
                glClientActiveTexture_(GL_TEXTURE0_ARB);
            }
        }
        if(hasVBO)
        {
            // Leaving a buffer bound would break varenderer::render, which passes plain memory
            // addresses.
            glBindBuffer_(GL_ARRAY_BUFFER_ARB, 0);
            glBindBuffer_(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
        }
        // setupexplosion replaced the particle shader, and the renderers that follow in the table
        // expect to find it set.
        if(shaders && particleshader) particleshader->set();
    }

    using listrenderer::cleanup;
    // Frees GL objects and geometry that both fireball renderers share. The second renderer's call
    // finds only zeros and does nothing, and setupexplosion builds it all again on demand.
    void cleanup()
    {
        if(expmodtex[0]) glDeleteTextures(1, &expmodtex[0]);
        if(expmodtex[1]) glDeleteTextures(1, &expmodtex[1]);
        expmodtex[0] = expmodtex[1] = lastexpmodtex = 0;
        GLuint *bufs[] = { &hemivbuf, &hemiebuf, &expvbuf, &spherevbuf, &sphereebuf };
        for(GLuint *b : bufs) if(*b) { glDeleteBuffers_(1, b); *b = 0; }
        DELETEA(hemiverts);
        DELETEA(hemiindices);
        DELETEA(expverts);
        DELETEA(sphereverts);
        DELETEA(sphereindices);
        lastexpmillis = -1;
    }

    // The growth of a fireball is written to val after newparticle returns, so it isn't known here
    // and is taken from the emitter entity's attr2. The factor 1.25 allows for the pulse.
    void seedemitter(particleemitter &pe, const vec &o, const vec &d, int fade, float size, int gravity)
    {
        (void)d; (void)gravity;
        pe.maxfade = max(pe.maxfade, fade);
        float r = (size + 1 + (pe.ent ? pe.ent->attr2 : 0)) * 1.25f;
        pe.bbmin.min(vec(o).sub(r));
        pe.bbmax.max(vec(o).add(r));
    }

    void renderpart(listparticle *p, const vec &o, const vec &d, int blend, int ts, uchar *color)
    {
        (void)d;
        // val holds the growth, so the radius runs from size to size + val: 4 growing by 16 is 12
        // at half time. A fade of zero, which a fireball without growth can get, counts as
        // finished rather than dividing by zero.
        float pct = p->fade ? float(ts) / p->fade : 1, psize = p->size + p->val * pct;
        if(isfoggedsphere(psize * 1.25f, p->o)) return;
        glPushMatrix();
        glTranslatef(o.x, o.y, o.z);
        vec dir = vec(o).sub(camera1->pos);
        if(reflecting) dir.z = o.z - reflectz;
        // Uses the pulse's greatest radius, so the switch to the inside view comes before the
        // surface can cut through the camera.
        bool inside = o.dist(camera1->pos) <= psize * 1.25f;
        float yaw, pitch;
        if(inside)
        {
            // From inside, the hemisphere is turned along the view direction, since the direction
            // to the centre says nothing useful there. From outside it faces along the line from
            // camera to ball.
            yaw = camera1->yaw;
            pitch = camera1->pitch - 90;
        }
        else
        {
            yaw = atan2f(dir.y, dir.x) / RAD - 90;
            pitch = asinf(dir.z / dir.magnitude()) / RAD - 90;
        }
        bool shaders = renderpath != RENDERPATH_FIXEDFUNCTION;
        vec rotdir;
        if(!shaders || explosion2d)
        {
            glRotatef(yaw, 0, 0, 1);
            glRotatef(pitch, 1, 0, 0);
            rotdir = vec(0, 0, 1);
        }
        else
        {
            // The sphere itself isn't turned to the viewer. Instead two texture axes are, and the
            // shader gets them as texgenS and texgenT, scaled by 0.5 and shifted by 0.5 so that -1
            // to 1 becomes 0 to 1.
            vec s(1, 0, 0), t(0, 1, 0);
            s.rotate(pitch * RAD, vec(-1, 0, 0));
            s.rotate(yaw * RAD, vec(0, 0, -1));
            t.rotate(pitch * RAD, vec(-1, 0, 0));
            t.rotate(yaw * RAD, vec(0, 0, -1));
            rotdir = vec(-1, 1, -1).normalize();
            // The model is spun by the same angle further down. Turning the axes with the opposite
            // sign offsets that spin for the texture.
            s.rotate(-lastmillis / 7.0f * RAD, rotdir);
            t.rotate(-lastmillis / 7.0f * RAD, rotdir);
            setlocalparamf("texgenS", PARAMKIND_VERTEX, 2, 0.5f * s.x, 0.5f * s.y, 0.5f * s.z, 0.5f);
            setlocalparamf("texgenT", PARAMKIND_VERTEX, 3, 0.5f * t.x, 0.5f * t.y, 0.5f * t.z, 0.5f);
        }
        if(shaders)
        {
            setlocalparamf("center", PARAMKIND_VERTEX, 0, o.x, o.y, o.z);
            setlocalparamf("animstate", PARAMKIND_VERTEX, 1, pct, psize, p->val, lastmillis);
            // The third argument compares the ball's final diameter, not its present one, so its
            // value stays the same while the ball grows. From inside, a minimum of half the ball's
            // alpha is passed.
            binddepthfxparams(depthfxblend, inside ? blend / 510.0f : 0, 2 * (p->size + p->val) * 1.25f >= depthfxblend, p);
        }
        // One degree every 7 ms, a full turn in about 2.5 seconds.
        glRotatef(lastmillis / 7.0f, -rotdir.x, rotdir.y, -rotdir.z);
        glScalef(-psize, psize, -psize);
        drawexplosion(inside, color[0], color[1], color[2], blend);
        glPopMatrix();
    }
};

// ---- lightning -------------------------------------------------------------

VAR(lnjittermillis, 0, 100, 1000);
VAR(lnjitterradius, 0, 4, 100);
FVAR(lnjitterscale, 0, 0.5f, 10);
VAR(lnscrollmillis, 1, 300, 5000);
FVAR(lnscrollscale, 0, 0.125f, 10);
FVAR(lnblendpower, 0, 0.25f, 1000);

enum { MAXLIGHTNINGSTEPS = 64 };
// Two jitter patterns are kept, the current and the previous one. lightningstrip fades from one to
// the other, so bolts wriggle instead of jumping.
int lnjitterx[2][MAXLIGHTNINGSTEPS], lnjittery[2][MAXLIGHTNINGSTEPS], lnjitterframe = 0, lastlnjitter = 0;

// Whole offsets from -radius to +radius: a radius of 4 draws rnd(9) - 4. A radius of 0 gives all
// zeros.
static void filljitter(int frame)
{
    loopi(MAXLIGHTNINGSTEPS)
    {
        lnjitterx[frame][i] = rnd(2 * lnjitterradius + 1) - lnjitterradius;
        lnjittery[frame][i] = rnd(2 * lnjitterradius + 1) - lnjitterradius;
    }
}

// Once more than lnjittermillis has passed, the oldest pattern is overwritten and becomes the
// current one. A lastlnjitter of zero means the first run, where both patterns have to be filled.
void setuplightning()
{
    if(!lastlnjitter) filljitter(lnjitterframe);
    else if(lastmillis - lastlnjitter <= lnjittermillis) return;
    lnjitterframe ^= 1;
    // a zero period renews the pattern whenever time moves on
    lastlnjitter = lnjittermillis ? lastmillis - (lastmillis % lnjittermillis) : lastmillis;
    filljitter(lnjitterframe);
}

// Appends a camera-facing triangle strip from o to d, two vertices per point, and returns the
// number of segments. The path is a straight line with each inner point pushed sideways by the
// blended jitter patterns.
int lightningstrip(const vec &o, const vec &d, float size, float texratio, vector<lightningvert> &out)
{
    vec step = vec(d).sub(o);
    float len = step.magnitude();
    // One segment per 8 units, at least 2 and at most 64: a bolt of 100 units gets 13.
    int numsteps = clamp(int(ceilf(len / 8)), 2, int(MAXLIGHTNINGSTEPS));
    step.div(numsteps + 1);
    // Hashes the end point into a starting index in the jitter table. Bolts to different places
    // look different, while a bolt that stays put keeps its shape between frames.
    int s = int(d.x + d.y + d.z), jitteroffset = ((uint(s) * 1103515245u + 12345u) >> 16) & (MAXLIGHTNINGSTEPS - 1);
    // k becomes the axis along which the bolt is longest. Building up from that component makes it
    // nonzero and at right angles to step: for step (0, 0, 10) up is (-1, 0, 0).
    int k = 0;
    if(fabsf(step.y) >= fabsf(step.x)) k = 1;
    if(fabsf(step.z) >= fabsf(step[k])) k = 2;
    vec up(0, 0, 0);
    up[k] = step[(k + 1) % 3];
    up[(k + 1) % 3] = -step[k];
    up.normalize();
    vec right = vec().cross(up, step).normalize();
    float scroll = -float(lastmillis % lnscrollmillis) / lnscrollmillis, scrollinc = lnscrollscale * 8 * texratio / size;
    float blend = lnjittermillis ? clamp(float(lastmillis - lastlnjitter) / lnjittermillis, 0.0f, 1.0f) : 1.0f;
    // A power below 1 makes the new pattern take over quickly at first: at 0.25, one sixteenth of
    // the period already gives a blend of one half.
    blend = powf(blend, lnblendpower);
    // a zero radius leaves every jitter 0: straight bolts
    float jitterscale = lnjitterradius ? lnjitterscale * size / lnjitterradius : 0,
          jitter0 = blend * jitterscale, jitter1 = (1 - blend) * jitterscale;
    int cur = lnjitterframe, prev = cur ^ 1;
    vec c = o, next = o, side(0, 0, 0);
    int j = jitteroffset;
    for(int i = 1; i <= numsteps; i++)
    {
        next = vec(c).add(step);
        // The last point is set to d exactly and gets no jitter, so the bolt meets its target.
        if(i == numsteps) next = d;
        else
        {
            // The starting index may be anywhere in the table, so it wraps around at 64.
            int jj = j & (MAXLIGHTNINGSTEPS - 1);
            next.add(vec(right).mul(lnjitterx[cur][jj] * jitter0 + lnjitterx[prev][jj] * jitter1));
            next.add(vec(up).mul(lnjittery[cur][jj] * jitter0 + lnjittery[prev][jj] * jitter1));
        }
        side = vec().cross(vec(next).sub(camera1->pos), vec(next).sub(c)).normalize().mul(size);
        lightningvert &a = out.add(), &b = out.add();
        a.pos = vec(c).sub(side); a.u = scroll; a.v = 1;
        b.pos = vec(c).add(side); b.u = scroll; b.v = 0;
        scroll += scrollinc;
        if(i < numsteps)
        {
            j++;
            c = next;
        }
    }
    lightningvert &a = out.add(), &b = out.add();
    a.pos = vec(next).sub(side); a.u = scroll; a.v = 1;
    b.pos = vec(next).add(side); b.u = scroll; b.v = 0;
    return numsteps;
}

struct lightningrenderer : listrenderer
{
    lightningrenderer() : listrenderer("packages/particles/lightning.jpg", 2, PT_LIGHTNING | PT_TRACK | PT_GLARE) {}

    // The strip's winding depends on how the bolt lies to the camera, so culling could remove it.
    // endrender turns it back on for the others.
    void startrender() { glDisable(GL_CULL_FACE); }
    void endrender() { glEnable(GL_CULL_FACE); }
    void update() { setuplightning(); }

    void seedemitter(particleemitter &pe, const vec &o, const vec &d, int fade, float size, int gravity)
    {
        (void)gravity;
        pe.maxfade = max(pe.maxfade, fade);
        pe.bbmin.min(vec(o).sub(size));
        pe.bbmax.max(vec(o).add(size));
        pe.bbmin.min(vec(d).sub(size));
        pe.bbmax.max(vec(d).add(size));
    }

    void renderpart(listparticle *p, const vec &o, const vec &d, int blend, int ts, uchar *color)
    {
        (void)ts;
        blend = min(blend << 2, 255);
        if(type & PT_MOD) glColor3ub((color[0] * blend) >> 8, (color[1] * blend) >> 8, (color[2] * blend) >> 8);
        else glColor4ub(color[0], color[1], color[2], blend);
        // Shared by all bolts and only emptied between them, so its memory is reused. This relies
        // on one bolt being drawn at a time.
        static vector<lightningvert> strip;
        strip.setsize(0);
        // The texture's height to width ratio keeps the pattern's proportions along the bolt; 1 is
        // used while no width is known.
        lightningstrip(o, d, p->size, tex && tex->xs ? float(tex->ys) / tex->xs : 1, strip);
        glBegin(GL_TRIANGLE_STRIP);
        loopi(strip.length())
        {
            glTexCoord2f(strip[i].u, strip[i].v);
            glVertex3fv(strip[i].pos.v);
        }
        glEnd();
        xtraverts += strip.length();
    }
};

// ---- meters and text -------------------------------------------------------

VARP(outlinemeters, 0, 0, 1);

// Pushes a matrix that faces the camera and in which one text unit is size / 80 world units. The
// caller has to pop it.
static void billboard(const vec &o, float size)
{
    glPushMatrix();
    glTranslatef(o.x, o.y, o.z);
    glRotatef(camera1->yaw, 0, 0, 1);
    glRotatef(camera1->pitch - 90, 1, 0, 0);
    float scale = size / 80.0f;
    glScalef(-scale, scale, -scale);
}

// a capsule's rounded ends as pairs of points, its left end at x1 and its right at x2
static void meterstrip(float x1, float x2, float r, float fh)
{
    glBegin(GL_TRIANGLE_STRIP);
    for(int k = 0; k <= 9; k++)
    {
        // Steps through a half circle in 20 degree steps: at 0 the pair lies on one edge, at 90 it
        // reaches r beyond both x1 and x2, at 180 it is on the other edge.
        float a = k * 20 * RAD, c = r * sinf(a), s = fh / 2 - r * cosf(a);
        glVertex2f(x1 - c, s);
        glVertex2f(x2 + c, s);
    }
    glEnd();
}

struct meterrenderer : listrenderer
{
    meterrenderer(int type) : listrenderer(NULL, 0, type) {}

    void startrender()
    {
        // Meters are drawn solid, so blend is ignored in renderpart. The state has to be given
        // back in endrender, as textured and blended renderers may follow.
        glDisable(GL_BLEND);
        glDisable(GL_TEXTURE_2D);
        if(particlenotextureshader) particlenotextureshader->set();
    }

    void endrender()
    {
        glEnable(GL_BLEND);
        glEnable(GL_TEXTURE_2D);
        if(particleshader) particleshader->set();
    }

    void renderpart(listparticle *p, const vec &o, const vec &d, int blend, int ts, uchar *color)
    {
        (void)d; (void)blend; (void)ts;
        billboard(o, p->size);
        // The bar is 8 font heights long, so a progress of 25 fills two of them.
        float fh = FONTH, len = 8 * fh, fill = len * p->progress / 100.0f;
        glTranslatef(-len / 2, 0, 0);
        if(outlinemeters)
        {
            glColor3f(0, 0.8f, 0);
            meterstrip(0, len, 0.6f * fh, fh);
        }
        // A versus meter paints the rest of the bar in its second colour, a plain meter in black.
        if((type & 0xFF) == PT_METERVS) glColor3ubv(p->color2);
        else glColor3f(0, 0, 0);
        // the empty part's left edge follows the fill's rounded end
        glBegin(GL_TRIANGLE_STRIP);
        for(int k = 0; k <= 9; k++)
        {
            float a = k * 20 * RAD, c = 0.5f * fh * sinf(a), s = fh / 2 - 0.5f * fh * cosf(a);
            glVertex2f(fill + c, s);
            glVertex2f(len + c, s);
        }
        glEnd();
        if(outlinemeters)
        {
            glColor3f(0, 0.8f, 0);
            glBegin(GL_TRIANGLE_FAN);
            for(int k = 0; k <= 9; k++)
            {
                float a = k * 20 * RAD;
                glVertex2f(fill + 0.6f * fh * sinf(a), fh / 2 - 0.6f * fh * cosf(a));
            }
            glEnd();
        }
        // The filled part comes last. Depth writes are off while particles are drawn, so the order
        // of drawing alone decides what lies on top.
        glColor3ubv(color);
        meterstrip(0, fill, 0.5f * fh, fh);
        glPopMatrix();
    }
};

struct textrenderer : listrenderer
{
    textrenderer(int type) : listrenderer(NULL, 0, type) {}

    void startrender() {}
    void endrender() {}

    void cleanup(listparticle *p)
    {
        // Bit 0 marks a string made by particle_textcopy, which belongs to the particle. Clearing
        // it afterwards prevents a second free when the particle is recycled.
        if(p->text && p->flags & 1) delete[] (char *)p->text;
        p->flags &= ~1;
    }

    void renderpart(listparticle *p, const vec &o, const vec &d, int blend, int ts, uchar *color)
    {
        (void)d; (void)ts;
        if(!p->text) return;
        billboard(o, p->size);
        float x = -(text_width(p->text) / 2), y = 0;
        if((type & 0xFF) == PT_TEXTUP)
        {
            // The offset is hashed from the particle's address, so it differs between particles
            // yet stays put from frame to frame. It moves the text by -50 to 49 across and 0 to
            // 100 in y.
            uint h = (uint(size_t(p)) * 1103515245u + 12345u) >> 16;
            x += int(h % 100) - 50;
            y -= int(h % 101);
        }
        glTranslatef(x, y, 50);
        draw_text(p->text, 0, 0, color[0], color[1], color[2], blend);
        glPopMatrix();
    }
};

// ---- lens flares -----------------------------------------------------------

VAR(flarelights, 0, 0, 1);
VARP(flarecutoff, 0, 1000, 10000);
VARP(flaresize, 20, 100, 500);

// One element of a flare. loc places it on the line through the light and the view axis: 1 is at
// the light, 0 at the axis, negative values on the far side. A type of 0 or more is a fixed cell
// in the texture; negative types are animated and keep one colour channel each.
struct flaretype
{
    int type;
    float loc, scale;
    uchar alpha;
};

// The first nine entries are drawn for every flare and the last three only for sparkling ones, so
// the order matters to render.
static const flaretype flaretypes[12] =
{
    { 2, 1.3f, 0.04f, 153 }, { 3, 1.0f, 0.1f, 102 }, { 1, 0.5f, 0.2f, 77 }, { 3, 0.2f, 0.05f, 77 },
    { 0, 0.0f, 0.04f, 77 }, { 5, -0.25f, 0.07f, 127 }, { 5, -0.4f, 0.02f, 153 }, { 5, -0.6f, 0.04f, 102 },
    { 5, -1.0f, 0.03f, 51 }, { -1, 1.0f, 0.3f, 255 }, { -2, 1.0f, 0.2f, 255 }, { -3, 1.0f, 0.25f, 255 },
};

struct flarerenderer : partrenderer
{
    int maxflares, numflares;
    uint shinetime;
    flare *flares;

    flarerenderer(const char *texname, int maxflares)
        : partrenderer(texname, 3, PT_FLARE), maxflares(maxflares), numflares(0), shinetime(0)
    {
        flares = new flare[maxflares];
    }
    ~flarerenderer() { delete[] flares; }

    void reset() { numflares = 0; }

    particle *addpart(const vec &o, const vec &d, int fade, int color, float size, int gravity)
    {
        (void)o; (void)d; (void)fade; (void)color; (void)size; (void)gravity;
        // Flares come in through addflare instead. newparticle replaces this NULL with the dummy,
        // so its callers may still write to the result.
        return NULL;
    }

    bool haswork() { return numflares != 0 && !glaring && !reflecting && !refracting; }
    int count() { return numflares; }

    // fade below 0: a map lens flare, which fades by its distance from the view axis
    void addflare(const vec &o, uchar r, uchar g, uchar b, bool sun, bool sparkle, float fade = -1)
    {
        // A sun is kept even when it lies in fog; other lights have to be fully visible.
        if(isvisiblesphere(0.0f, o) > (sun ? VIS_FOGGED : VIS_FULL)) return;
        vec dir;
        vecfromyawpitch(camera1->yaw, camera1->pitch, 1, 0, dir);
        // The point on the view axis level with the light. render lays the elements out along the
        // line from here to the light.
        vec center = vec(dir).mul(dir.dot(vec(o).sub(camera1->pos))).add(camera1->pos);
        float size;
        if(sun)
        {
            // Growing with distance gives a sun the same size on screen however far away it is.
            size = flaresize * o.dist(camera1->pos) / 100.0f;
            fade = 1;
        }
        else
        {
            size = flaresize / 5.0f;
            if(fade < 0)
            {
                // no cutoff distance, no map lens flares
                if(!flarecutoff) return;
                // With a cutoff of 1000, a light 10 units off the axis gets 900 / 1000 = 0.9, and
                // one beyond about 31.6 units goes negative and is dropped.
                fade = (flarecutoff - o.squaredist(center)) / flarecutoff;
            }
            if(fade < 0) return;
        }
        if(numflares >= maxflares) return;
        vec hit;
        // The line of sight is traced after all cheaper tests have passed. It stands in for the
        // depth test, which render turns off.
        if(!raycubelos(o, camera1->pos, hit)) return;
        flare &f = flares[numflares++];
        f.o = o;
        f.center = center;
        f.size = size;
        f.color = bvec(uchar(r * fade), uchar(g * fade), uchar(b * fade));
        f.sparkle = sparkle;
    }

    void setupflares()
    {
        // Flares are not aged like particles; the collection is emptied here and filled anew by
        // addflare.
        numflares = 0;
        shinetime = lastmillis / 10;
    }

    void makelightflares()
    {
        const vector<extentity *> &ents = entities::getents();
        const vector<int> &lights = checklightcache(int(camera1->pos.x), int(camera1->pos.y));
        loopi(lights.length())
        {
            if(lights[i] < 0 || lights[i] >= ents.length()) continue;
            const extentity &e = *ents[lights[i]];
            if(e.type != ET_LIGHT) continue;
            // A light with a radius of 0 is treated as a sun, without distance limit and with
            // sparkles.
            bool sun = e.attr1 == 0;
            float radius = e.attr1, fade = 1;
            if(!sun)
            {
                float dist = e.o.dist(camera1->pos);
                if(dist > radius) continue;
                // Falls linearly to 0 at the light's radius: 50 units from a light of radius 200
                // gives 0.75. Passing this on keeps addflare from using its fade by view axis.
                fade = (radius - dist) / radius;
            }
            addflare(e.o, uchar(e.attr2), uchar(e.attr3), uchar(e.attr4), sun, sun, fade);
        }
    }

    void render()
    {
        glDisable(GL_FOG);
        // This shader stays bound afterwards. Flares are the last entry in parts, so no renderer
        // after them in the table needs the particle shader back.
        defaultshader->set();
        glDisable(GL_DEPTH_TEST);
        if(!tex) tex = textureload(texname);
        glBindTexture(GL_TEXTURE_2D, tex->id);
        glBegin(GL_QUADS);
        loopi(numflares)
        {
            const flare &f = flares[i];
            vec target = vec(f.o).sub(f.center);
            uchar color[4] = { f.color.x, f.color.y, f.color.z, 255 };
            loopj(f.sparkle ? 12 : 9)
            {
                const flaretype &ft = flaretypes[j];
                vec o = vec(target).mul(ft.loc).add(f.center);
                float sz = ft.scale * f.size;
                int cell = ft.type;
                if(ft.type < 0)
                {
                    // Steps on for each animated element, so the sparkles of one flare show
                    // different cells. From 42 it goes to 3, which is cell 9 of the 4 by 4 grid: u
                    // 0.25, v 0.5.
                    shinetime = (shinetime + 1) % 10;
                    cell = 6 + shinetime;
                    color[0] = ft.type == -1 ? f.color.x : 0;
                    color[1] = ft.type == -2 ? f.color.y : 0;
                    color[2] = ft.type == -3 ? f.color.z : 0;
                }
                color[3] = ft.alpha;
                glColor4ubv(color);
                float cu = (cell & 3) * 0.25f, cv = ((cell >> 2) & 3) * 0.25f;
                glTexCoord2f(cu, cv + 0.25f); glVertex3fv(vec(camup).sub(camright).mul(sz).add(o).v);
                glTexCoord2f(cu + 0.25f, cv + 0.25f); glVertex3fv(vec(camright).add(camup).mul(sz).add(o).v);
                glTexCoord2f(cu + 0.25f, cv); glVertex3fv(vec(camright).sub(camup).mul(sz).add(o).v);
                glTexCoord2f(cu, cv); glVertex3fv(vec(camright).add(camup).mul(-sz).add(o).v);
            }
        }
        glEnd();
        xtraverts += numflares * 4 * 9;
        glEnable(GL_DEPTH_TEST);
        glEnable(GL_FOG);
    }
};

// These are named objects because code here calls them directly or several entries share their
// kind. parts holds their addresses beside the renderers made with new.
static lightningrenderer lightnings;
static fireballrenderer fireballs("packages/particles/explosion.png"), bluefireballs("<mix:2,1,0>packages/particles/explosion.png");
static meterrenderer meters(PT_METER | PT_LERP), metervs(PT_METERVS | PT_LERP);
static textrenderer texts(PT_TEXT | PT_LERP);
static flarerenderer flares("<grey>packages/particles/lensflares.png", MAXFLARES);

void setupflares() { flares.setupflares(); }
void makelightflares() { if(flarelights && !editmode) flares.makelightflares(); }
void makeflare(const vec &o, uchar r, uchar g, uchar b, bool sun, bool sparkle) { flares.addflare(o, r, g, b, sun, sparkle); }
const flare *getflare(int i) { return i >= 0 && i < flares.numflares ? &flares.flares[i] : NULL; }

// The index is the type number callers pass to newparticle, and also the drawing order. Moving an
// entry changes both, and each renderer's template kind has to agree with the PT_ value in its
// type.
partrenderer *parts[NUMPARTS] =
{
    new quadrenderer("<grey>packages/particles/blood.png", PT_PART | PT_FLIP | PT_MOD | PT_RND4, DECAL_BLOOD),
    new trailrenderer("packages/particles/base.png", PT_TRAIL | PT_LERP),
    new quadrenderer("<grey>packages/particles/smoke.png", PT_PART | PT_FLIP | PT_LERP),
    new quadrenderer("<grey>packages/particles/steam.png", PT_PART | PT_FLIP),
    new quadrenderer("<grey>packages/particles/flames.png", PT_PART | PT_HFLIP | PT_RND4 | PT_GLARE),
    new quadrenderer("packages/particles/ball1.png", PT_PART | PT_FEW | PT_GLARE),
    new quadrenderer("packages/particles/ball2.png", PT_PART | PT_FEW | PT_GLARE),
    new quadrenderer("packages/particles/ball3.png", PT_PART | PT_FEW | PT_GLARE),
    new taperenderer("packages/particles/flare.jpg", PT_TAPE | PT_GLARE),
    &lightnings,
    &fireballs,
    &bluefireballs,
    new quadrenderer("packages/particles/spark.png", PT_PART | PT_FLIP | PT_GLARE),
    new quadrenderer("packages/particles/base.png", PT_PART | PT_FLIP | PT_GLARE),
    new quadrenderer("packages/particles/muzzleflash1.jpg", PT_PART | PT_FEW | PT_FLIP | PT_GLARE | PT_TRACK),
    new quadrenderer("packages/particles/muzzleflash2.jpg", PT_PART | PT_FEW | PT_FLIP | PT_GLARE | PT_TRACK),
    new quadrenderer("packages/particles/muzzleflash3.jpg", PT_PART | PT_FEW | PT_FLIP | PT_GLARE | PT_TRACK),
    new quadrenderer("packages/hud/items.png", PT_PART | PT_FEW | PT_ICON),
    new quadrenderer("<colorify:1/1/1>packages/hud/items.png", PT_PART | PT_FEW | PT_ICON),
    &texts,
    &meters,
    &metervs,
    &flares,
};

// For array renderers i is a slot, which can change hands when update closes a gap. For list
// renderers it counts from the newest particle, at the cost of a walk.
const particle *getparticle(int type, int i)
{
    if(type < 0 || type >= NUMPARTS || i < 0) return NULL;
    partrenderer *pr = parts[type];
    switch(pr->type & 0xFF)
    {
        case PT_PART: return ((quadrenderer *)pr)->at(i);
        case PT_TAPE: return ((taperenderer *)pr)->at(i);
        case PT_TRAIL: return ((trailrenderer *)pr)->at(i);
        // The flare renderer is not a listrenderer, so it has to be caught before the cast below.
        case PT_FLARE: return NULL;
    }
    for(listparticle *p = ((listrenderer *)pr)->list; p; p = p->next) if(!i--) return p;
    return NULL;
}

const partvert *getparticleverts(int type, int i)
{
    if(type < 0 || type >= NUMPARTS) return NULL;
    partrenderer *pr = parts[type];
    switch(pr->type & 0xFF)
    {
        case PT_PART: return ((quadrenderer *)pr)->vertsat(i);
        case PT_TAPE: return ((taperenderer *)pr)->vertsat(i);
        case PT_TRAIL: return ((trailrenderer *)pr)->vertsat(i);
    }
    return NULL;
}

void particleinit()
{
    if(!particleshader) particleshader = lookupshaderbyname("particle");
    if(!particlenotextureshader) particlenotextureshader = lookupshaderbyname("particlenotexture");
    // Reallocates each array renderer, so calling this again for a changed limit also clears its
    // particles. The shaders above are looked up only while missing.
    loopi(NUMPARTS) parts[i]->init(parts[i]->type & PT_FEW ? min(fewparticles, maxparticles) : maxparticles);
}

void clearparticles()
{
    loopi(NUMPARTS) parts[i]->reset();
    clearparticleemitters();
}

void cleanupparticles()
{
    loopi(NUMPARTS) parts[i]->cleanup();
}

// Call this before an owner goes away: particles keep the bare pointer, and calc hands it to the
// game whenever it places them. NULL removes the tracked particles of every owner.
void removetrackedparticles(physent *owner)
{
    loopi(NUMPARTS) parts[i]->resettracked(owner);
}

bool canaddparticles() { return !particlesrendered(); }

// ---- per-frame drawing -----------------------------------------------------

static void debuglisting()
{
    // Sets up a text screen 46 lines high, with its width following the window's aspect ratio.
    int n = 46 * FONTH, w = (n * scr_w) / scr_h;
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0, w, n, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    defaultshader->set();
    loopi(NUMPARTS)
    {
        partrenderer *p = parts[i];
        fixedstring info = "";
        if(p->type & PT_GLARE) concatstring(info, "g,");
        if(p->type & PT_LERP) concatstring(info, "l,");
        if(p->type & PT_MOD) concatstring(info, "m,");
        if(p->type & PT_RND4) concatstring(info, "r,");
        if(p->type & PT_TRACK) concatstring(info, "t,");
        if(p->type & PT_FLIP) concatstring(info, "f,");
        if(p->collide) concatstring(info, "c,");
        int len = strlen(info);
        // Cuts off the comma left by the last flag.
        if(len) info[len - 1] = '\0';
        // Needs a slash in every texture name; all names in the table have one.
        const char *title = p->texname ? strrchr(p->texname, '/') + 1 : "";
        fixedstring ds;
        formatstring(ds, "%d\t%s(%s) %s", p->count(), partnames[p->type & 0xFF], info, title);
        draw_text(ds, FONTH, (i + 11) * FONTH);
    }
    glDisable(GL_BLEND);
    glEnable(GL_DEPTH_TEST);
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}

const char *softparticleshadername(GLenum target, GLenum format)
{
    bool sixteen = format == GL_RGB16 || format == GL_RGB16F_ARB || format == 0x8886;
    if(target == GL_TEXTURE_RECTANGLE_ARB) return sixteen ? "particlesoftrect" : "particlesoft8rect";
    return sixteen ? "particlesoft" : "particlesoft8";
}

static Shader *softparticleshader()
{
    static hashtable<const char *, Shader *> looked;
    const char *name = softparticleshadername(depthfxrect && hasTR ? GLenum(GL_TEXTURE_RECTANGLE_ARB) : GLenum(GL_TEXTURE_2D), depthfxinfo().colourformat);
    Shader **s = looked.access(name);
    if(!s) s = &looked[name], *s = lookupshaderbyname(name);
    return *s;
}

// Updates the renderers, then draws those with work in table order, changing GL state only where
// two neighbours differ. Glare passes are limited to PT_GLARE types.
void renderparticles(bool mainpass)
{
    canstep = mainpass;
    if(debugparticles && !glaring && !reflecting && !refracting) debuglisting();
    if(glaring && !particleglare) return;

    // Updating comes first because varenderer drops dead particles there and haswork then reads
    // the remaining count.
    loopi(NUMPARTS)
    {
        if(glaring && !(parts[i]->type & PT_GLARE)) continue;
        parts[i]->update();
    }

    static const float zerofog[4] = { 0, 0, 0, 1 };
    float oldfogc[4];
    bool rendered = false;
    // Describes the state set up before the first renderer: alpha blending, scene fog and no
    // client arrays. Both must agree, or the first change would be missed.
    uint lastflags = PT_LERP, flagmask = PT_LERP | PT_MOD;
    // Without a depth texture the soft bit is masked out, and soft types are drawn as ordinary
    // ones.
    if(binddepthfxtex()) flagmask |= PT_SOFT;
    loopi(NUMPARTS)
    {
        partrenderer *p = parts[i];
        if((glaring && !(p->type & PT_GLARE)) || !p->haswork()) continue;
        // State is touched only once something is going to be drawn, so an empty frame costs
        // nothing here and needs no restoring.
        if(!rendered)
        {
            rendered = true;
            glDepthMask(GL_FALSE);
            glEnable(GL_BLEND);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            float scale = glaring ? particleglare : 1;
            setenvparamf("colorscale", PARAMKIND_VERTEX, 4, scale, scale, scale, 1);
            if(particleshader) particleshader->set();
            glGetFloatv(GL_FOG_COLOR, oldfogc);
        }
        // Bit 0 stands for the use of vertex arrays beside the masked type bits. The XOR leaves
        // the bits in which this renderer differs from the last one drawn.
        uint flags = (p->type & flagmask) | (p->usesvertexarray() ? 1 : 0), changed = lastflags ^ flags;
        if(changed)
        {
            if(changed & 1)
            {
                if(flags & 1)
                {
                    glEnableClientState(GL_VERTEX_ARRAY);
                    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
                    glEnableClientState(GL_COLOR_ARRAY);
                }
                else
                {
                    glDisableClientState(GL_VERTEX_ARRAY);
                    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
                    glDisableClientState(GL_COLOR_ARRAY);
                }
            }
            // Additive and modulating particles get black fog, so distance fades them to no
            // effect. The scene's fog colour would be added to, or taken from, the picture as a
            // visible square.
            if(changed & PT_LERP) glFogfv(GL_FOG_COLOR, flags & PT_LERP ? oldfogc : zerofog);
            if(changed & (PT_LERP | PT_MOD))
            {
                if(flags & PT_LERP) glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
                else if(flags & PT_MOD) glBlendFunc(GL_ZERO, GL_ONE_MINUS_SRC_COLOR);
                else glBlendFunc(GL_SRC_ALPHA, GL_ONE);
            }
            if(changed & PT_SOFT)
            {
                if(flags & PT_SOFT)
                {
                    Shader *soft = softparticleshader();
                    if(soft) soft->set();
                    binddepthfxparams(depthfxpartblend, 0, true, NULL);
                }
                else if(particleshader) particleshader->set();
            }
            lastflags = flags;
        }
        p->render();
    }
    if(rendered)
    {
        // Whatever was drawn last, the blend function ends up additive and the fog colour is the
        // scene's again.
        if(lastflags & (PT_LERP | PT_MOD)) glBlendFunc(GL_SRC_ALPHA, GL_ONE);
        if(!(lastflags & PT_LERP)) glFogfv(GL_FOG_COLOR, oldfogc);
        if(lastflags & 1)
        {
            glDisableClientState(GL_VERTEX_ARRAY);
            glDisableClientState(GL_TEXTURE_COORD_ARRAY);
            glDisableClientState(GL_COLOR_ARRAY);
        }
        glDisable(GL_BLEND);
        glDepthMask(GL_TRUE);
    }
}

// ---- creation calls --------------------------------------------------------

particle *newparticle(const vec &o, const vec &d, int fade, int type, int color, float size, int gravity)
{
    // The dummy is returned so that callers can write their extra fields as usual while only
    // bounds are gathered.
    if(seedemitter)
    {
        parts[type]->seedemitter(*seedemitter, o, d, fade, size, gravity);
        return &dummyparticle;
    }
    if(fade + emitoffset < 0) return &dummyparticle;
    addedparticles++;
    particle *p = parts[type]->addpart(o, d, fade, color, size, gravity);
    return p ? p : &dummyparticle;
}

// Regular emitters stay quiet in reflections and refractions, and otherwise need either canemit or
// a nonzero emitoffset.
static bool offtick() { return reflecting || refracting || (!canemit && !emitoffset); }

static void splash(int type, int color, int radius, int num, int fade, const vec &p, float size, int gravity)
{
    if(camera1->pos.dist(p) > maxparticledistance && !seedemitter) return;
    // a zero radius or fade leaves nothing to draw from
    if(radius <= 0 || fade <= 0) return;
    // One unit above the floor found under the source: from height 100 with the floor 5 below, 96.
    // calc starts its own floor tests when a particle sinks below this.
    float collidez = parts[type]->collide ? p.z - raycube(p, vec(0, 0, -1), 8, RAY_CLIPMAT) + 1 : -1;
    int fmin = 1, fmax = fade * 3;
    loopi(num)
    {
        int x, y, z;
        // Draws points in a cube until one lies inside the sphere, which keeps directions from
        // bunching toward the cube's corners. The point serves as the velocity.
        do
        {
            x = rnd(radius * 2) - radius;
            y = rnd(radius * 2) - radius;
            z = rnd(radius * 2) - radius;
        } while(x * x + y * y + z * z > radius * radius);
        vec tmp = vec(float(x), float(y), float(z));
        // Fewer than 10 particles get random lifetimes up to three times fade. Larger numbers are
        // spread evenly: 11 particles with fade 100 run from 300 down to 1. num - 1 is at least 9
        // there, so the division is sound.
        int f = num < 10 ? fmin + rnd(fmax) : fmax - (i * (fmax - fmin)) / (num - 1);
        newparticle(p, tmp, f, type, color, size, gravity)->val = collidez;
    }
}

void particle_splash(int type, int num, int fade, const vec &p, int color, float size, int radius, int gravity)
{
    if(particlesrendered()) return;
    splash(type, color, radius, num, fade, p, size, gravity);
}

void regular_particle_splash(int type, int num, int fade, const vec &p, int color, float size, int radius, int gravity, int delay)
{
    if(particlesrendered() || offtick()) return;
    // Emits on average once in delay calls.
    if(delay > 0 && rnd(delay) != 0) return;
    splash(type, color, radius, num, fade, p, size, gravity);
}

void particle_trail(int type, int fade, const vec &s, const vec &e, int color, float size, int gravity)
{
    if(particlesrendered()) return;
    // a zero fade leaves nothing to draw from
    if(fade <= 0) return;
    vec v;
    float d = e.dist(s, v);
    // Two particles per unit of length, up to maxtrail. At a cap of 500 a trail of 1000 units has
    // them 2 apart instead. The minimum of 1 keeps the division below from meeting zero.
    int steps = clamp(int(d * 2), 1, maxtrail);
    v.div(steps);
    vec p = s;
    loopi(steps)
    {
        // Stepping first puts the last particle at e and leaves s itself empty.
        p.add(v);
        vec tmp = vec(float(rnd(11) - 5), float(rnd(11) - 5), float(rnd(11) - 5));
        newparticle(p, tmp, rnd(fade) + fade, type, color, size, gravity);
    }
}

void regular_particle_flame(int type, const vec &p, float radius, float height, int color, int density, float scale, float speed, float fade, int gravity)
{
    if(particlesrendered() || offtick()) return;
    float size = scale * min(radius, height);
    vec v(0, 0, min(1.0f, height) * speed);
    // Taller flames live longer: a fade of 600 at height 2 allows up to 1200 ms. The minimum of 1
    // keeps rnd from getting zero.
    int limit = max(int(fade * height), 1);
    loopi(density)
    {
        vec s = p;
        s.x += rndscale(radius * 2.0f) - radius;
        s.y += rndscale(radius * 2.0f) - radius;
        newparticle(s, v, rnd(limit) + 1, type, color, size, gravity);
    }
}

void regularshape(int type, int radius, int color, int dir, int num, int fade, const vec &p, float size, int gravity)
{
    if(offtick()) return;
    // a zero fade, or a zero radius where the offsets are drawn, leaves nothing to draw from
    int shape = dir & 0x1F;
    if(fade <= 0 || (radius <= 0 && shape >= 12 && shape <= 20)) return;
    // Bit 5 of dir swaps start and end, and bit 6 thins particles out with distance, except while
    // an emitter is measured.
    bool inverted = (dir & 0x20) != 0, culled = (dir & 0x40) && !seedemitter;
    // The shape number modulo 3 chooses the axis a3 that it is built around. dir 35 is shape 3
    // inverted: a ring in x and y, stretched along z.
    int a1 = shape % 3, a2 = (shape + 1) % 3, a3 = (shape + 2) % 3;
    loopi(num)
    {
        vec to, from;
        if(shape < 12)
        {
            float a = rnd(1000) * 2 * M_PI / 1000, s = sinf(a) * radius, c = cosf(a) * radius;
            to[a1] = s;
            to[a2] = c;
            to[a3] = 0;
            to.add(p);
            // Shapes 0 to 2 spread from the centre to a ring, 3 to 5 run along a cylinder's side,
            // and 6 to 11 go from the centre to a ring moved up or down the axis, forming a cone.
            if(shape < 3) from = p;
            else if(shape < 6)
            {
                from = to;
                from[a3] -= radius;
                to[a3] += radius;
            }
            else
            {
                from = p;
                to[a3] += shape < 9 ? radius : -radius;
            }
        }
        else if(shape < 21)
        {
            vec q = p;
            if(shape < 15)
            {
                // Offsets come in eighths of a unit; a radius of 4 gives -4 to 3.875. Shapes 12 to
                // 14 scatter over a square, 15 to 20 along a line.
                q[a1] += (rnd(16 * radius) - 8 * radius) / 8.0f;
                q[a2] += (rnd(16 * radius) - 8 * radius) / 8.0f;
            }
            else q[shape < 18 ? a1 : a2] += (rnd(16 * radius) - 8 * radius) / 8.0f;
            to = from = q;
            if(shape < 15) from[a3] -= radius;
            to[a3] += radius;
        }
        else
        {
            // The remaining shapes shoot from the centre to a point on a sphere, phi being the
            // elevation and theta the heading.
            float phi = (rnd(1000) - 500) * M_PI / 1000, theta = rnd(1000) * 2 * M_PI / 1000;
            to = vec(-cosf(phi) * sinf(theta), cosf(phi) * cosf(theta), sinf(phi)).mul(radius).add(p);
            from = p;
        }
        if(culled)
        {
            vec e = inverted ? to : from;
            float k = sqrtf((e.x - camera1->pos.x) * (e.x - camera1->pos.x) + (e.y - camera1->pos.y) * (e.y - camera1->pos.y)) / maxparticledistance;
            uint r = randomMT() & 0xFFFF;
            // Within a fifth of maxparticledistance everything is kept; beyond that the chance
            // falls with the square. At 0.6 the factor is 0.5, so a quarter remain. From the full
            // distance on, about one in 65536 gets through.
            if(k >= 1 ? r != 0 : k > 0.2f && r > 65535 * ((k - 0.2f) / -0.8f + 1) * ((k - 0.2f) / -0.8f + 1)) continue;
        }
        int f = rnd(fade * 3) + 1, kind = parts[type]->type & 0xFF;
        if(kind == PT_TAPE || kind == PT_LIGHTNING)
        {
            if(inverted) newparticle(to, from, f, type, color, size, gravity);
            else newparticle(from, to, f, type, color, size, gravity);
        }
        else
        {
            // Tapes and lightning take a second end point, the other kinds a velocity. 200 per
            // 5000 ms is 40 units a second, and it is negated when inverted, because the particle
            // then starts at to.
            vec d = vec(to).sub(from).normalize().mul(inverted ? -200.0f : 200.0f);
            newparticle(inverted ? to : from, d, f, type, color, size, gravity);
        }
    }
}

void particle_fireball(const vec &dest, float maxsize, int type, int fade, int color, float size)
{
    if(particlesrendered()) return;
    float growth = maxsize - size;
    // A negative fade asks for a duration that suits the growth, 25 ms per unit: from 4 to 20
    // takes 400 ms.
    if(fade < 0) fade = int(growth * 25);
    newparticle(dest, vec(0, 0, 1), fade, type, color, size)->val = growth;
}

void particle_flare(const vec &p, const vec &dest, int fade, int type, int color, float size, physent *owner)
{
    if(particlesrendered()) return;
    // For tapes and lightning dest is the far end. The owner matters to PT_TRACK types, where the
    // game can move both ends along with it; the pointer has to stay valid until the particle is
    // gone or removetrackedparticles is called.
    newparticle(p, dest, fade, type, color, size)->owner = owner;
}

void particle_meter(const vec &s, float val, int type, int fade, int color, int color2, float size)
{
    if(particlesrendered()) return;
    particle *p = newparticle(s, vec(0, 0, 1), fade, type, color, size);
    p->color2[0] = color2 >> 16;
    p->color2[1] = (color2 >> 8) & 0xFF;
    p->color2[2] = color2 & 0xFF;
    // val is a fraction: 0.25 is stored as 25 percent, and values outside 0 to 1 are held at the
    // ends.
    p->progress = clamp(int(val * 100), 0, 100);
}

void particle_icon(const vec &s, int ix, int iy, int type, int fade, int color, float size, int gravity)
{
    if(particlesrendered()) return;
    // Adds to the flags rather than replacing them, as the rebuild mark set by addpart must
    // survive for the icon's texture coordinates to be written. ix and iy have to lie in 0 to 3;
    // larger values would run into other bits.
    newparticle(s, vec(0, 0, 1), fade, type, color, size, gravity)->flags |= ix | (iy << 2);
}

static bool cantext(const vec &s)
{
    return !particlesrendered() && particletext && camera1->pos.dist(s) <= maxparticletextdistance;
}

void particle_text(const vec &s, const char *t, int type, int fade, int color, float size, int gravity)
{
    if(!cantext(s)) return;
    // Stores the caller's pointer without copying, so the string must outlive the particle. Use
    // particle_textcopy for temporary text.
    newparticle(s, vec(0, 0, 1), fade, type, color, size, gravity)->text = t;
}

void particle_textcopy(const vec &s, const char *t, int type, int fade, int color, float size, int gravity)
{
    if(!cantext(s)) return;
    particle *p = newparticle(s, vec(0, 0, 1), fade, type, color, size, gravity);
    // nothing stored keeps nothing to free
    if(p == &dummyparticle) return;
    p->text = newstring(t);
    // Marks the string as owned, so textrenderer::cleanup frees it when the particle expires or
    // the list is reset.
    p->flags = 1;
}
