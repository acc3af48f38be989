// Stand-in for the lighting subsystem's surface records until it lands.
#ifndef BRIM_PENDING_LIGHT_H
#define BRIM_PENDING_LIGHT_H

enum { LMID_AMBIENT = 0, LMID_AMBIENT1, LMID_BRIGHT, LMID_BRIGHT1, LMID_DARK, LMID_DARK1, LMID_RESERVED };

struct surfaceinfo
{
    uchar texcoords[8];
    uchar w, h;
    ushort x, y;
    uchar lmid, layer;
};

struct extentity;

extern bool check_calclight_progress, calclight_canceled;
extern void check_calclight_canceled();
extern void freesurfaces(cube &c);
extern void brightencube(cube &c);
extern void lightent(extentity &e, float height = 8.0f);
extern void clearlightcache(int id = -1);

#endif
