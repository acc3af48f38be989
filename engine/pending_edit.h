// Stand-ins for the editor's blend map, texture panel and recent textures,
// and the record of the game's edit reports, until their issues land.
#ifndef BRIM_PENDING_EDIT_H
#define BRIM_PENDING_EDIT_H

#include "octaedit.h"

extern vector<ushort> texmru;
extern void compacteditvslots();
extern void compactmruvslots();
extern void renderblendbrush();
extern void rendertexturepanel(int w, int h);

// blend map
extern int blendpaintmode;
extern void trypaintblendmap();
extern void stoppaintblendmap();
extern void resetblendmap();
extern void enlargeblendmap();
extern void shrinkblendmap(int octant);
extern bool shouldsaveblendmap();
extern void saveblendmap(stream *f);
extern void loadblendmap(stream *f, int info);
// until blend painting lands the map is unpainted: every lookup answers 255
struct BlendMapCache;
extern BlendMapCache *newblendmapcache();
extern void freeblendmapcache(BlendMapCache *&cache);
extern bool setblendmaporigin(BlendMapCache *cache, const ivec &o, int size);
extern bool hasblendmap(BlendMapCache *cache);
extern uchar lookupblendmap(BlendMapCache *cache, const vec &pos);
extern void optimizeblendmap();

// what the editor reported to the game, for tests until edits are sent
struct edittriggercall { selinfo sel; int op, arg1, arg2, arg3; };
extern vector<edittriggercall> edittriggers;

namespace game
{
    extern void edittoggled(bool on);
}

#endif
