// Stand-ins for the editor's blend map, texture panel and recent textures,
// and for the game's edit hooks, until their issues land.
#include "engine.h"

vector<ushort> texmru;

// the editor keeps no virtual-slot references yet
void compacteditvslots() {}
void compactmruvslots() {}

void renderblendbrush() {}
void rendertexturepanel(int w, int h) { (void)w; (void)h; }

// no blend painting: the default blend map is all solid, which is never stored
int blendpaintmode = 0;
void trypaintblendmap() {}
void stoppaintblendmap() {}
void resetblendmap() {}
void enlargeblendmap() {}
void shrinkblendmap(int octant) { (void)octant; }
bool shouldsaveblendmap() { return false; }
void saveblendmap(stream *f) { (void)f; }
void loadblendmap(stream *f, int info) { (void)f; (void)info; }
void cleanupblendmap() {}
// one token serves every reader of the unpainted map
struct BlendMapCache { int unused; };
static BlendMapCache unpaintedcache;
BlendMapCache *newblendmapcache() { return &unpaintedcache; }
void freeblendmapcache(BlendMapCache *&cache) { cache = NULL; }
bool setblendmaporigin(BlendMapCache *cache, const ivec &o, int size) { (void)cache; (void)o; (void)size; return false; }
bool hasblendmap(BlendMapCache *cache) { (void)cache; return false; }
uchar lookupblendmap(BlendMapCache *cache, const vec &pos) { (void)cache; (void)pos; return 255; }
void optimizeblendmap() {}

vector<edittriggercall> edittriggers;

namespace game
{
    // nothing is sent yet
    void edittoggled(bool on) { (void)on; }
}

// particle entities describe themselves once the particle system lands
