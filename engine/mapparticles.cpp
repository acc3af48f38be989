// The map's particle entities as emitters: run once a frame in emission
// ticks, culled when far, fogged or hidden, caught up when they come back
// into view, and measured once after a map load so they start populated.
#include "engine.h"
#include "mapparticles.h"

// Turns each particle entity into an emitter record and calls makeparticles on it, whether for a
// live frame, a catch-up pass or a measuring pass. addparticleemitters builds the list,
// seedparticles fills in the bounds, and updateparticles culls against those bounds before
// emitting. Callers steer makeparticles through the shared canemit, emitoffset and seedemitter
// instead of arguments, so each must be restored after use. Emitters hold plain pointers to
// entities, so the list has to be rebuilt when entities change; clearparticleemitters requests
// that for the next update.
VARP(emitmillis, 1, 17, 1000);
VARP(showparticles, 0, 1, 1);
VAR(cullparticles, 0, 1, 1);
VAR(replayparticles, 0, 1, 1);
// The variable is named apart from the setting because seedparticles is also a function here.
VARN(seedparticles, seedmillis, 0, 3000, 10000);
VAR(dbgpcull, 0, 0, 1);
VAR(dbgpseed, 0, 0, 1);
VARP(particlesize, 20, 100, 500);

vector<particleemitter> emitters;
bool regenemitters = false;
int lastemitframe = 0;
int emitreplays = 0;

void clearparticleemitters()
{
    emitters.setsize(0);
    regenemitters = true;
}

void addparticleemitters()
{
    emitters.setsize(0);
    const vector<extentity *> &ents = entities::getents();
    loopi(ents.length())
    {
        extentity &e = *ents[i];
        if(e.type != ET_PARTICLES) continue;
        particleemitter &pe = emitters.add();
        pe.ent = &e;
        pe.bbmin = pe.bbmax = e.o;
        pe.center = e.o;
        pe.radius = 0;
        pe.cullmin = pe.cullsize = ivec(0, 0, 0);
        // A negative maxfade marks an unmeasured emitter: updateparticles neither culls nor
        // replays it, since its bounds are still a single point.
        pe.maxfade = -1;
        pe.lastemit = pe.lastcull = 0;
    }
    regenemitters = false;
}

// 0xRGB to 0xRRGGBB, each nibble high in its byte with 0xF below it
int attrcolour(int c)
{
    // For example 0xF80 gives 0xFF8F0F; bits above the low twelve are ignored.
    return (((c >> 8) & 0xF) << 20) | (((c >> 4) & 0xF) << 12) | ((c & 0xF) << 4) | 0x0F0F0F;
}

// the point dist along a direction value's axis: 0 to 5 are +z, +x, +y, -z, -x, -y
static vec offsetvec(const vec &o, int dir, float dist)
{
    vec v = o;
    // Direction 4 gives (4 + 2) % 3 = 0, the x axis, and being above 2 it subtracts. Callers must
    // rule out negative directions first.
    v[(dir + 2) % 3] += dir > 2 ? -dist : dist;
    return v;
}

struct shapetype { int type; float size; int gravity; };

static bool shapeparticles(const extentity &e, const shapetype &s)
{
    // attr2 does two jobs: 0 to 255 is an axis direction for one particle, and from 256 up it
    // selects a regular shape, so 260 passes shape 4. The shape's size from attr3 is held to at
    // least 1, the single particle's length to at least 0.
    if(e.attr2 >= 256)
    {
        regularshape(s.type, max(1 + e.attr3, 1), attrcolour(e.attr4), e.attr2 - 256, 5, 200, e.o, s.size, s.gravity);
        return true;
    }
    // maps come from the network: a negative direction names no axis
    if(e.attr2 < 0) return false;
    newparticle(e.o, offsetvec(e.o, e.attr2, float(max(1 + e.attr3, 0))), 1, s.type, attrcolour(e.attr4), s.size, s.gravity);
    return true;
}

static inline int bvectocolour(const bvec &c) { return (c.x << 16) | (c.y << 8) | c.z; }

void makeparticles(extentity &e)
{
    switch(e.attr1)
    {
        case PARTICLES_FIRE:
        {
            // Sizes are in hundredths, with 0 choosing a default: attr2 300 and attr3 0 give
            // radius 3 and height 1. The smoke then starts 4 * min(3, 1) = 4 units above the
            // flame.
            float radius = e.attr2 ? float(e.attr2) / 100.0f : 1.5f, height = e.attr3 ? float(e.attr3) / 100.0f : radius / 3;
            regular_particle_flame(PART_FLAME, e.o, radius, height, e.attr4 ? attrcolour(e.attr4) : 0x903020, 3, 2.0f);
            regular_particle_flame(PART_SMOKE, vec(e.o.x, e.o.y, e.o.z + 4.0f * min(radius, height)), radius, height, 0x303020, 1, 4.0f, 100.0f, 2000.0f, -20);
            break;
        }
        case PARTICLES_STEAM_VENT:
            if(e.attr2 >= 0) regular_particle_splash(PART_STEAM, 1, 200, offsetvec(e.o, e.attr2, float(rnd(10))), 0x897661, 2.4f, 50, -20);
            break;
        case PARTICLES_FOUNTAIN:
            if(e.attr2 >= 0)
            {
                int colour = bvectocolour(waterfallcolor);
                // Zero, meaning black, counts as an unset waterfall colour and falls back to the
                // water's.
                if(!colour) colour = bvectocolour(watercolor);
                regular_particle_splash(PART_WATER, 4, 200, offsetvec(e.o, e.attr2, float(rnd(10))), colour, 0.6f, 150, 2);
            }
            break;
        case PARTICLES_FIREBALL:
            newparticle(e.o, vec(0, 0, 1), 1, PART_EXPLOSION, attrcolour(e.attr3), 4.0f)->val = 1 + e.attr2;
            break;
        case PARTICLES_TAPE: shapeparticles(e, { PART_STREAK, 0.28f, 0 }); break;
        case PARTICLES_METER:
        case PARTICLES_METER_VS:
            // The attribute is a percentage, clamped before scaling: 45 gives 0.45 and 150 gives
            // 1.
            particle_meter(e.o, min(max(int(e.attr2), 0), 100) / 100.0f, e.attr1 == PARTICLES_METER ? PART_METER : PART_METER_VS, 1,
                           attrcolour(e.attr3), attrcolour(e.attr4), 2.0f);
            break;
        case PARTICLES_LIGHTNING: shapeparticles(e, { PART_LIGHTNING, 1.0f, 0 }); break;
        case PARTICLES_STEAM: shapeparticles(e, { PART_STEAM, 2.4f, -20 }); break;
        case PARTICLES_WATER: shapeparticles(e, { PART_WATER, 0.6f, 2 }); break;
        case PARTICLES_FLAME:
            regular_particle_flame(PART_FLAME, e.o, e.attr2 / 100.0f, e.attr3 / 100.0f, attrcolour(e.attr4), 3, 2.0f);
            break;
        case PARTICLES_SMOKE:
            regular_particle_flame(PART_SMOKE, e.o, e.attr2 / 100.0f, e.attr3 / 100.0f, attrcolour(e.attr4), 1, 4.0f, 100.0f, 2000.0f, -20);
            break;
        case PARTICLES_LENS_FLARE:
        case PARTICLES_LENS_FLARE_SPARKLE:
        case PARTICLES_SUN_FLARE:
        case PARTICLES_SUN_FLARE_SPARKLE:
            // The casts keep only the low byte of each attribute, so 300 becomes 44.
            makeflare(e.o, uchar(e.attr2), uchar(e.attr3), uchar(e.attr4), (e.attr1 & 2) != 0, (e.attr1 & 1) != 0);
            break;
        default:
            // In edit mode editlabels already names the entity, so this label would overlap it.
            if(!editmode)
            {
                // the text is a temporary: the particle keeps its own copy
                fixedstring ds;
                formatstring(ds, "particles %d?", e.attr1);
                particle_textcopy(e.o, ds, PART_TEXT, 1, 0x6496FF, 2.0f);
            }
            break;
    }
}

static void editlabels()
{
    const vector<extentity *> &ents = entities::getents();
    loopi(entgroup.length())
    {
        // The group stores indices, which may no longer match the entity list, so stale ones are
        // skipped.
        if(!ents.inrange(entgroup[i])) continue;
        extentity &e = *ents[entgroup[i]];
        particle_textcopy(e.o, entname(e), PART_TEXT, 1, 0xFF4B19, 2.0f);
    }
    loopi(ents.length())
    {
        extentity &e = *ents[i];
        if(e.type == ET_EMPTY) continue;
        particle_textcopy(e.o, entname(e), PART_TEXT, 1, 0x1EC850, 2.0f);
        regular_particle_splash(PART_EDIT, 2, 40, e.o, 0x3232FF, 0.32f * particlesize / 100.0f, 150, 2);
    }
}

void updateparticles()
{
    if(regenemitters) addparticleemitters();

    // Snapping to a multiple of emitmillis stops frame times from stretching the interval: with
    // 17, a tick at 1000 is recorded as 986, so the next is due at 1003 and not 1017.
    if(lastmillis - lastemitframe < emitmillis) canemit = false;
    else
    {
        canemit = true;
        lastemitframe = lastmillis - (lastmillis % emitmillis);
    }

    // this frame's lens flares start anew; the lights add theirs
    setupflares();
    makelightflares();

    emitreplays = 0;
    // showparticles has effect only in edit mode; in play the emitters run regardless.
    if(!editmode || showparticles)
    {
        int emitted = 0;
        addedparticles = 0;
        loopi(emitters.length())
        {
            particleemitter &pe = emitters[i];
            extentity &e = *pe.ent;
            // Distance counts as having emitted, so coming back into range replays nothing. The
            // culls below leave lastemit alone, and that gap is what triggers a replay.
            if(e.o.dist(camera1->pos) > maxparticledistance) { pe.lastemit = lastmillis; continue; }
            if(cullparticles && pe.maxfade >= 0)
            {
                if(isfoggedsphere(pe.radius, pe.center)) { pe.lastcull = lastmillis; continue; }
                if(pvsoccluded(pe.cullmin, pe.cullsize)) { pe.lastcull = lastmillis; continue; }
            }
            makeparticles(e);
            emitted++;
            if(replayparticles && pe.maxfade > 5 && pe.lastcull > pe.lastemit)
            {
                // Replays the missed ticks at negative offsets, going back no further than maxfade
                // because older particles would have expired. With lastemit 1000, now 1100, an
                // interval of 17 and maxfade 50, the offsets are -50, -33 and -16.
                for(emitoffset = max(pe.lastemit + emitmillis - lastmillis, -pe.maxfade); emitoffset < 0; emitoffset += emitmillis)
                {
                    makeparticles(e);
                    emitreplays++;
                }
                // The offset is shared, so leaving it set would shift the emitters that follow.
                emitoffset = 0;
            }
            pe.lastemit = lastmillis;
        }
        if(dbgpcull && addedparticles > 0 && (canemit || emitreplays)) conoutf(CONMSG_DEBUG, "%d emitters, %d particles", emitted, addedparticles);
    }
    if(editmode) editlabels();
}

// A map may place an emitter anywhere: its bounds are kept within a range
// whose extent still fits an int.
static inline int cullcoord(float f)
{
    // NaN fails f == f and becomes 0, as converting it to int is undefined. The widest extent,
    // 2000000000, stays below the int limit.
    return f == f ? int(clamp(f, -1e9f, 1e9f)) : 0;
}

void seedparticles()
{
    renderprogress(0, "seeding particles");
    addparticleemitters();
    canemit = true;
    // at least a millisecond a step, or a short seeding time never ends
    int step = max(min(seedmillis / 10, emitmillis), 1);
    loopi(emitters.length())
    {
        particleemitter &pe = emitters[i];
        extentity &e = *pe.ent;
        // Set only while this emitter is measured, so that its particles are credited to it; the
        // bounds read below depend on these passes.
        seedemitter = &pe;
        // millis merely counts passes, which sample the random spread. The defaults give a step of
        // 17 and 177 passes.
        if(seedmillis > 0) for(int millis = 0; millis < seedmillis; millis += step) makeparticles(e);
        seedemitter = NULL;
        // Backdating makes lastcull, still 0, later than lastemit, so the first visible update
        // replays up to maxfade of particles.
        pe.lastemit = -seedmillis;
        pe.center = vec(pe.bbmin).add(pe.bbmax).mul(0.5f);
        pe.radius = pe.bbmin.dist(pe.bbmax) / 2;
        // Rounding the minimum down and the maximum up keeps the integer box around the real one:
        // 1.2 to 3.5 becomes origin 1, size 3.
        pe.cullmin = ivec(cullcoord(floorf(pe.bbmin.x)), cullcoord(floorf(pe.bbmin.y)), cullcoord(floorf(pe.bbmin.z)));
        pe.cullsize = ivec(cullcoord(ceilf(pe.bbmax.x)), cullcoord(ceilf(pe.bbmax.y)), cullcoord(ceilf(pe.bbmax.z))).sub(pe.cullmin);
        if(dbgpseed) conoutf(CONMSG_DEBUG, "radius: %f, maxfade: %d", pe.radius, pe.maxfade);
    }
}

// Writes colour attributes as three-digit hex and the rest as decimal, grouped by which attributes
// hold colours. Returns buf, or NULL with buf untouched for effects without a format, so callers
// must check.
const char *printparticles(extentity &e, char *buf, int len)
{
    const char *name = entities::entname(e.type);
    switch(e.attr1)
    {
        case 0: case 4: case 7: case 8: case 9: case 10: case 11: case 12:
            // The ushort cast keeps a negative attribute within 16 bits.
            snprintf(buf, len, "%s %d %d %d 0x%.3hX %d", name, e.attr1, e.attr2, e.attr3, ushort(e.attr4), e.attr5);
            return buf;
        case 5: case 6:
            snprintf(buf, len, "%s %d %d 0x%.3hX 0x%.3hX %d", name, e.attr1, e.attr2, ushort(e.attr3), ushort(e.attr4), e.attr5);
            return buf;
        case 3:
            snprintf(buf, len, "%s %d %d 0x%.3hX %d %d", name, e.attr1, e.attr2, ushort(e.attr3), e.attr4, e.attr5);
            return buf;
    }
    return NULL;
}
