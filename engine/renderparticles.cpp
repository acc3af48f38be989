// Particles: the table of 23 renderers, their storage, simulation and
// drawing, and the calls through which everything creates particles.
#include "engine.h"

VARFP(maxparticles, 10, 4000, 40000, particleinit());
VARFP(fewparticles, 10, 100, 40000, particleinit());
VARP(maxparticledistance, 256, 1024, 4096);
VARP(maxtrail, 1, 500, 10000);
VARP(particletext, 0, 1, 1);
VARP(maxparticletextdistance, 0, 128, 10000);
VARP(particleglare, 0, 2, 100);
VAR(debugparticles, 0, 0, 1);

const char * const partnames[10] = { "part", "tape", "trail", "text", "textup", "meter", "metervs", "fireball", "lightning", "flare" };

static Shader *particleshader = NULL, *particlenotextureshader = NULL;

int emitoffset = 0, addedparticles = 0;
bool canemit = false, canstep = false;
particleemitter *seedemitter = NULL;

// callers write the trailing field of what they get; when nothing is stored it lands here
static particle dummyparticle;

static bool particlesrendered() { return renderedgame || shadowmapping; }

bool partrenderer::calc(particle *p, vec &o, vec &d, int &blend, int &ts, bool step)
{
    o = p->o;
    d = p->d;
    if((type & PT_TRACK) && p->owner) game::particletrack(p->owner, o, d);
    if(p->fade <= 5)
    {
        ts = 1;
        blend = 255;
        return true;
    }
    ts = lastmillis - p->millis;
    blend = max(255 - (ts << 8) / p->fade, 0);
    if(p->gravity)
    {
        if(ts > p->fade) ts = p->fade;
        float t = ts;
        o.add(vec(d).mul(t / 5000.0f));
        o.z -= t * t / (2.0f * 5000.0f * p->gravity);
    }
    if(collide && o.z < p->val && step)
    {
        vec surface;
        float floorz = rayfloor(vec(o.x, o.y, p->val), surface, RAY_CLIPMAT, 8);
        float collidez = floorz < 0 ? o.z - 8 : p->val - floorz;
        if(o.z >= collidez + 1) p->val = collidez + 1;
        else
        {
            adddecal(collide, vec(o.x, o.y, collidez), vec(p->o).sub(o).normalize(), 2 * p->size, p->color,
                     type & PT_RND4 ? (p->flags >> 5) & 3 : 0);
            blend = 0;
            return false;
        }
    }
    return true;
}

// ---- list renderers ------------------------------------------------------

struct listrenderer : partrenderer
{
    static listparticle *parempty;
    listparticle *list;

    listrenderer(const char *texname, int texclamp, int type, int collide = 0)
        : partrenderer(texname, texclamp, type, collide), list(NULL) {}

    virtual ~listrenderer() {}

    virtual void cleanup(listparticle *p) { (void)p; }
    virtual void startrender() = 0;
    virtual void endrender() = 0;
    virtual void renderpart(listparticle *p, const vec &o, const vec &d, int blend, int ts, uchar *color) = 0;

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

    void resettracked(physent *owner)
    {
        if(!(type & PT_TRACK)) return;
        for(listparticle **prev = &list, *cur = list; cur; cur = *prev)
        {
            if(!owner || cur->owner == owner)
            {
                *prev = cur->next;
                cur->next = parempty;
                parempty = cur;
            }
            else prev = &cur->next;
        }
    }

    particle *addpart(const vec &o, const vec &d, int fade, int color, float size, int gravity)
    {
        if(!parempty)
        {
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
        p->color = bvec(color >> 16, (color >> 8) & 0xFF, color & 0xFF);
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

    void render()
    {
        startrender();
        if(texname)
        {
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

template<int K>
struct varenderer : partrenderer
{
    partvert *verts;
    particle *slots;
    int maxparts, numparts, lastupdate, rndmask;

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
        if(!maxparts) return &dummyparticle;
        particle *p = slots + (numparts < maxparts ? numparts++ : rnd(maxparts));
        p->o = o;
        p->d = d;
        p->gravity = gravity;
        p->fade = fade;
        p->millis = lastmillis + emitoffset;
        p->color = bvec(color >> 16, (color >> 8) & 0xFF, color & 0xFF);
        p->size = size;
        p->owner = NULL;
        p->flags = 0x80 | (rndmask ? randomMT() & rndmask : 0);
        lastupdate = -1;
        return p;
    }

    void seedemitter(particleemitter &pe, const vec &o, const vec &d, int fade, float size, int gravity)
    {
        pe.maxfade = max(pe.maxfade, fade);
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
            float t0 = gravity * d.z;
            if(t0 > 0 && t0 < fade)
            {
                float z = o.z + t0 * d.z * 1.5f / 5000.0f;
                pe.bbmin.z = min(pe.bbmin.z, z - size);
                pe.bbmax.z = max(pe.bbmax.z, z + size);
            }
        }
    }

    void genverts(particle *p, partvert *vs, bool regen)
    {
        vec o, d;
        int blend, ts;
        calc(p, o, d, blend, ts);
        if(blend <= 1 || p->fade <= 5) p->fade = -1;
        if(K != PT_TAPE && blend > 0) blend = min(blend << 2, 255);
        if(regen)
        {
            p->flags &= ~0x80;
            float u1 = 0, u2 = 1, v1 = 0, v2 = 1;
            if(type & PT_RND4)
            {
                u1 = 0.5f * ((p->flags >> 5) & 1);
                v1 = 0.5f * ((p->flags >> 6) & 1);
                u2 = u1 + 0.5f;
                v2 = v1 + 0.5f;
                if(p->flags & 0x01) swap(u1, u2);
                if(p->flags & 0x02) swap(v1, v2);
            }
            else if(type & PT_ICON)
            {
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
                bvec c((p->color.x * blend) >> 8, (p->color.y * blend) >> 8, (p->color.z * blend) >> 8);
                loopk(4) { vs[k].color = c; vs[k].alpha = 255; }
            }
            else loopk(4) { vs[k].color = p->color; vs[k].alpha = blend; }
        }
        else if(type & PT_MOD)
        {
            bvec c((p->color.x * blend) >> 8, (p->color.y * blend) >> 8, (p->color.z * blend) >> 8);
            loopk(4) { vs[k].color = c; vs[k].alpha = 255; }
        }
        else loopk(4) vs[k].alpha = blend;

        if(K == PT_PART)
        {
            if(type & PT_ROT)
            {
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
                if(p->gravity) e.z -= float(p->fade <= 5 ? 1 : min(p->fade, lastmillis - p->millis)) / p->gravity;
                e.div(-75.0f).add(o);
            }
            vec r;
            r.cross(vec(e).sub(camera1->pos), vec(e).sub(o));
            r.normalize().mul(p->size);
            vs[0].pos = vec(e).sub(r);
            vs[1].pos = vec(o).sub(r);
            vs[2].pos = vec(o).add(r);
            vs[3].pos = vec(e).add(r);
        }
    }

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
                do
                {
                    --numparts;
                    if(numparts <= i) return;
                } while(slots[numparts].fade < 0);
                *p = slots[numparts];
                genverts(p, vs, true);
            }
            else genverts(p, vs, (p->flags & 0x80) != 0);
        }
    }

    void render()
    {
        if(!tex) tex = textureload(texname, texclamp);
        glBindTexture(GL_TEXTURE_2D, tex->id);
        glVertexPointer(3, GL_FLOAT, sizeof(partvert), &verts->pos);
        glTexCoordPointer(2, GL_FLOAT, sizeof(partvert), &verts->u);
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

// ---- list renderers whose drawing is still plain -------------------------

struct plainlistrenderer : listrenderer
{
    plainlistrenderer(const char *texname, int texclamp, int type) : listrenderer(texname, texclamp, type) {}
    void startrender() {}
    void endrender() {}
    void renderpart(listparticle *p, const vec &o, const vec &d, int blend, int ts, uchar *color)
    {
        (void)p; (void)o; (void)d; (void)blend; (void)ts; (void)color;
    }
};

struct textrenderer : plainlistrenderer
{
    textrenderer(int type) : plainlistrenderer(NULL, 0, type) {}
    void cleanup(listparticle *p)
    {
        if(p->flags & 1) delete[] (char *)p->text;
        p->flags &= ~1;
    }
};

// lens flares keep their own records and hand none back
struct flarerenderer : partrenderer
{
    enum { MAXFLARES = 64 };
    struct flare { vec o, center; float size; bvec color; bool sparkle; };
    flare flares[MAXFLARES];
    int numflares;

    flarerenderer(const char *texname, int type) : partrenderer(texname, 3, type), numflares(0) {}
    void reset() { numflares = 0; }
    particle *addpart(const vec &o, const vec &d, int fade, int color, float size, int gravity)
    {
        (void)o; (void)d; (void)fade; (void)color; (void)size; (void)gravity;
        return NULL;
    }
    void update() { numflares = 0; }
    void render() {}
    bool haswork() { return numflares != 0; }
    int count() { return numflares; }
};

static plainlistrenderer lightnings("packages/particles/lightning.jpg", 2, PT_LIGHTNING | PT_TRACK | PT_GLARE),
                         fireballs("packages/particles/explosion.png", 0, PT_FIREBALL | PT_GLARE),
                         bluefireballs("<mix:2,1,0>packages/particles/explosion.png", 0, PT_FIREBALL | PT_GLARE),
                         meters(NULL, 0, PT_METER | PT_LERP), metervs(NULL, 0, PT_METERVS | PT_LERP);
static textrenderer texts(PT_TEXT | PT_LERP);
static flarerenderer flares("<grey>packages/particles/lensflares.png", PT_FLARE);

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

const particle *getparticle(int type, int i)
{
    if(type < 0 || type >= NUMPARTS || i < 0) return NULL;
    partrenderer *pr = parts[type];
    switch(pr->type & 0xFF)
    {
        case PT_PART: return ((quadrenderer *)pr)->at(i);
        case PT_TAPE: return ((taperenderer *)pr)->at(i);
        case PT_TRAIL: return ((trailrenderer *)pr)->at(i);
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

void removetrackedparticles(physent *owner)
{
    loopi(NUMPARTS) parts[i]->resettracked(owner);
}

bool canaddparticles() { return !particlesrendered(); }

// ---- per-frame drawing -----------------------------------------------------

static void debuglisting()
{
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
        if(len) info[len - 1] = '\0';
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

void renderparticles(bool mainpass)
{
    canstep = mainpass;
    if(debugparticles && !glaring && !reflecting && !refracting) debuglisting();
    if(glaring && !particleglare) return;

    loopi(NUMPARTS)
    {
        if(glaring && !(parts[i]->type & PT_GLARE)) continue;
        parts[i]->update();
    }

    static const float zerofog[4] = { 0, 0, 0, 1 };
    float oldfogc[4];
    bool rendered = false;
    uint lastflags = PT_LERP, flagmask = PT_LERP | PT_MOD;
    loopi(NUMPARTS)
    {
        partrenderer *p = parts[i];
        if((glaring && !(p->type & PT_GLARE)) || !p->haswork()) continue;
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
            if(changed & PT_LERP) glFogfv(GL_FOG_COLOR, flags & PT_LERP ? oldfogc : zerofog);
            if(changed & (PT_LERP | PT_MOD))
            {
                if(flags & PT_LERP) glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
                else if(flags & PT_MOD) glBlendFunc(GL_ZERO, GL_ONE_MINUS_SRC_COLOR);
                else glBlendFunc(GL_SRC_ALPHA, GL_ONE);
            }
            lastflags = flags;
        }
        p->render();
    }
    if(rendered)
    {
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

static bool offtick() { return reflecting || refracting || (!canemit && !emitoffset); }

static void splash(int type, int color, int radius, int num, int fade, const vec &p, float size, int gravity)
{
    if(camera1->pos.dist(p) > maxparticledistance && !seedemitter) return;
    // a zero radius or fade leaves nothing to draw from
    if(radius <= 0 || fade <= 0) return;
    float collidez = parts[type]->collide ? p.z - raycube(p, vec(0, 0, -1), 8, RAY_CLIPMAT) + 1 : -1;
    int fmin = 1, fmax = fade * 3;
    loopi(num)
    {
        int x, y, z;
        do
        {
            x = rnd(radius * 2) - radius;
            y = rnd(radius * 2) - radius;
            z = rnd(radius * 2) - radius;
        } while(x * x + y * y + z * z > radius * radius);
        vec tmp = vec(float(x), float(y), float(z));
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
    int steps = clamp(int(d * 2), 1, maxtrail);
    v.div(steps);
    vec p = s;
    loopi(steps)
    {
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
    bool inverted = (dir & 0x20) != 0, culled = (dir & 0x40) && !seedemitter;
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
            float phi = (rnd(1000) - 500) * M_PI / 1000, theta = rnd(1000) * 2 * M_PI / 1000;
            to = vec(-cosf(phi) * sinf(theta), cosf(phi) * cosf(theta), sinf(phi)).mul(radius).add(p);
            from = p;
        }
        if(culled)
        {
            vec e = inverted ? to : from;
            float k = sqrtf((e.x - camera1->pos.x) * (e.x - camera1->pos.x) + (e.y - camera1->pos.y) * (e.y - camera1->pos.y)) / maxparticledistance;
            uint r = randomMT() & 0xFFFF;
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
            vec d = vec(to).sub(from).normalize().mul(inverted ? -200.0f : 200.0f);
            newparticle(inverted ? to : from, d, f, type, color, size, gravity);
        }
    }
}

void particle_fireball(const vec &dest, float maxsize, int type, int fade, int color, float size)
{
    if(particlesrendered()) return;
    float growth = maxsize - size;
    if(fade < 0) fade = int(growth * 25);
    newparticle(dest, vec(0, 0, 1), fade, type, color, size)->val = growth;
}

void particle_flare(const vec &p, const vec &dest, int fade, int type, int color, float size, physent *owner)
{
    if(particlesrendered()) return;
    newparticle(p, dest, fade, type, color, size)->owner = owner;
}

void particle_meter(const vec &s, float val, int type, int fade, int color, int color2, float size)
{
    if(particlesrendered()) return;
    particle *p = newparticle(s, vec(0, 0, 1), fade, type, color, size);
    p->color2[0] = color2 >> 16;
    p->color2[1] = (color2 >> 8) & 0xFF;
    p->color2[2] = color2 & 0xFF;
    p->progress = clamp(int(val * 100), 0, 100);
}

void particle_icon(const vec &s, int ix, int iy, int type, int fade, int color, float size, int gravity)
{
    if(particlesrendered()) return;
    newparticle(s, vec(0, 0, 1), fade, type, color, size, gravity)->flags |= ix | (iy << 2);
}

static bool cantext(const vec &s)
{
    return !particlesrendered() && particletext && camera1->pos.dist(s) <= maxparticletextdistance;
}

void particle_text(const vec &s, const char *t, int type, int fade, int color, float size, int gravity)
{
    if(!cantext(s)) return;
    newparticle(s, vec(0, 0, 1), fade, type, color, size, gravity)->text = t;
}

void particle_textcopy(const vec &s, const char *t, int type, int fade, int color, float size, int gravity)
{
    if(!cantext(s)) return;
    particle *p = newparticle(s, vec(0, 0, 1), fade, type, color, size, gravity);
    // nothing stored keeps nothing to free
    if(p == &dummyparticle) return;
    p->text = newstring(t);
    p->flags = 1;
}
