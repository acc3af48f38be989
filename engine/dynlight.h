// Timed dynamic lights: the game adds them, the world and model renderers read them.
#ifndef BRIM_DYNLIGHT_H
#define BRIM_DYNLIGHT_H

struct physent;
struct vtxarray;

// per vertex array up to five 6-bit fields, each a close light's index + 1
enum { MAXDYNLIGHTS = 5, DYNLIGHTBITS = 6, DYNLIGHTMASK = (1 << DYNLIGHTBITS) - 1 };
enum { DL_SHRINK = 1 << 0, DL_EXPAND = 1 << 1, DL_FLASH = 1 << 2 };

struct dynlight
{
    vec o;
    float radius, initradius, curradius, dist;
    vec color, initcolor, curcolor;
    int fade, peak, expire, flags;
    physent *owner;

    void calcradius();
    void calccolor();
};

extern vector<dynlight> dynlights;
extern vector<dynlight *> closedynlights;
extern int maxdynlights, ffdynlights, dynlightdist;

extern void adddynlight(const vec &o, float radius, const vec &color, int fade = 0, int peak = 0, int flags = 0, float initradius = 0, const vec &initcolor = vec(0, 0, 0), physent *owner = NULL);
extern void removetrackeddynlights(physent *owner = NULL);
extern void cleardynlights();
extern void updatedynlights();
extern int finddynlights();
extern int calcdynlightmask(vtxarray *va);
extern int setdynlights(vtxarray *va);
extern bool getdynlight(int n, vec &o, float &radius, vec &color);
extern void dynlightreaching(const vec &target, vec &color, vec &dir);

#endif
