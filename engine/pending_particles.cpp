// Stand-in for particles until they are built: what the game asks for is
// recorded, nothing is drawn.
#include "engine.h"

void clearparticleemitters() {}
void clearparticles() {}
void cleardecals() {}

void particleinit() {}
void initdecals() {}
void updateparticles() {}
void cleanupparticles() {}
void seedparticles() {}

vector<particlecall> particlecalls;
vector<decalcall> decalcalls;

// the record is for tests; a long game starts it afresh rather than grow without end
static const int MAXRECORDED = 4096;

static particlecall &record(int kind, int type, const vec &from, const vec &to, int fade, int color, float size)
{
    if(particlecalls.length() >= MAXRECORDED) particlecalls.setsize(0);
    particlecall &p = particlecalls.add();
    p.kind = kind;
    p.type = type;
    p.count = 1;
    p.fade = fade;
    p.color = color;
    p.size = size;
    p.radius = p.gravity = 0;
    p.from = from;
    p.to = to;
    p.owner = NULL;
    p.text[0] = '\0';
    return p;
}

void particle_splash(int type, int num, int fade, const vec &p, int color, float size, int radius, int gravity)
{
    particlecall &c = record(PC_SPLASH, type, p, p, fade, color, size);
    c.count = num;
    c.radius = radius;
    c.gravity = gravity;
}

void regular_particle_splash(int type, int num, int fade, const vec &p, int color, float size, int radius, int gravity, int delay)
{
    (void)delay;
    particle_splash(type, num, fade, p, color, size, radius, gravity);
}

void particle_flare(const vec &p, const vec &dest, int fade, int type, int color, float size, physent *owner)
{
    record(PC_FLARE, type, p, dest, fade, color, size).owner = owner;
}

void particle_trail(int type, int fade, const vec &from, const vec &to, int color, float size, int gravity)
{
    record(PC_TRAIL, type, from, to, fade, color, size).gravity = gravity;
}

void particle_text(const vec &s, const char *t, int type, int fade, int color, float size, int gravity)
{
    particlecall &c = record(PC_TEXT, type, s, s, fade, color, size);
    copystring(c.text, t);
    c.gravity = gravity;
}

void particle_textcopy(const vec &s, const char *t, int type, int fade, int color, float size, int gravity)
{
    particle_text(s, t, type, fade, color, size, gravity);
}

void particle_icon(const vec &s, int ix, int iy, int type, int fade, int color, float size, int gravity)
{
    particlecall &c = record(PC_ICON, type, s, s, fade, color, size);
    c.count = ix + 4 * iy;
    c.gravity = gravity;
}

void particle_meter(const vec &s, float val, int type, int fade, int color, int color2, float size)
{
    (void)color2;
    record(PC_METER, type, s, s, fade, color, size).to.x = val;
}

void particle_fireball(const vec &dest, float max, int type, int fade, int color, float size)
{
    record(PC_FIREBALL, type, dest, dest, fade, color, size).to.x = max;
}

void regular_particle_flame(int type, const vec &p, float radius, float height, int color, int density, float scale, float speed, float fade, int gravity)
{
    (void)radius; (void)height; (void)density; (void)speed;
    record(PC_FLAME, type, p, p, int(fade), color, scale).gravity = gravity;
}

void removetrackedparticles(physent *owner)
{
    loopirev(particlecalls.length()) if(particlecalls[i].owner && (!owner || particlecalls[i].owner == owner)) particlecalls.remove(i);
}

bool canaddparticles() { return true; }

void adddecal(int type, const vec &center, const vec &surface, float radius, const bvec &color, int info)
{
    if(decalcalls.length() >= MAXRECORDED) decalcalls.setsize(0);
    decalcall &d = decalcalls.add();
    d.type = type;
    d.center = center;
    d.surface = surface;
    d.radius = radius;
    d.color = color;
    d.info = info;
}
