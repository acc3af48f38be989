// Stand-in for the particle system until effects land: the game's particle
// and decal calls are recorded.
#ifndef BRIM_PENDING_PARTICLES_H
#define BRIM_PENDING_PARTICLES_H

extern void clearparticleemitters();
extern void clearparticles();
extern void cleardecals();
extern void seedparticles();

enum
{
    PART_BLOOD = 0, PART_WATER, PART_SMOKE, PART_STEAM, PART_FLAME, PART_BALL1, PART_BALL2, PART_BALL3,
    PART_STREAK, PART_LIGHTNING, PART_EXPLOSION, PART_EXPLOSION_BLUE, PART_SPARK, PART_EDIT,
    PART_MUZZLE_FLASH1, PART_MUZZLE_FLASH2, PART_MUZZLE_FLASH3, PART_HUD_ICON, PART_HUD_ICON_GREY,
    PART_TEXT, PART_METER, PART_METER_VS, PART_LENS_FLARE
};
enum { DECAL_SCORCH = 0, DECAL_BLOOD, DECAL_BULLET };

enum { PC_SPLASH = 0, PC_FLARE, PC_TRAIL, PC_TEXT, PC_FIREBALL, PC_ICON, PC_METER, PC_FLAME };
struct particlecall
{
    int kind, type, count, fade, color;
    float size;
    int radius, gravity;
    vec from, to;
    physent *owner;
    fixedstring text;
};
extern vector<particlecall> particlecalls;

struct decalcall
{
    int type;
    vec center, surface;
    float radius;
    bvec color;
    int info;
};
extern vector<decalcall> decalcalls;

extern void particle_splash(int type, int num, int fade, const vec &p, int color = 0xFFFFFF, float size = 1.0f, int radius = 150, int gravity = 2);
extern void regular_particle_splash(int type, int num, int fade, const vec &p, int color = 0xFFFFFF, float size = 1.0f, int radius = 150, int gravity = 2, int delay = 0);
extern void particle_flare(const vec &p, const vec &dest, int fade, int type, int color = 0xFFFFFF, float size = 0.28f, physent *owner = NULL);
extern void particle_trail(int type, int fade, const vec &from, const vec &to, int color = 0xFFFFFF, float size = 1.0f, int gravity = 20);
extern void particle_text(const vec &s, const char *t, int type, int fade = 2000, int color = 0xFFFFFF, float size = 2.0f, int gravity = 0);
extern void particle_textcopy(const vec &s, const char *t, int type, int fade = 2000, int color = 0xFFFFFF, float size = 2.0f, int gravity = 0);
extern void particle_icon(const vec &s, int ix, int iy, int type, int fade = 2000, int color = 0xFFFFFF, float size = 2.0f, int gravity = 0);
extern void particle_meter(const vec &s, float val, int type, int fade = 1, int color = 0xFFFFFF, int color2 = 0xFFFFF, float size = 2.0f);
extern void particle_fireball(const vec &dest, float max, int type, int fade = -1, int color = 0xFFFFFF, float size = 4.0f);
extern void regular_particle_flame(int type, const vec &p, float radius, float height, int color, int density = 3, float scale = 2.0f, float speed = 200.0f, float fade = 600.0f, int gravity = -15);
extern void removetrackedparticles(physent *owner = NULL);
extern bool canaddparticles();
extern void adddecal(int type, const vec &center, const vec &surface, float radius, const bvec &color = bvec(0xFF, 0xFF, 0xFF), int info = 0);

#endif
