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

enum { LM_PLAIN = 0, LM_BUMP_COLOR = 1, LM_BUMP_NORMAL = 2, LM_TYPE_MASK = 0x0F, LM_ALPHA = 0x10 };
enum { LM_PACKW = 512, LM_PACKH = 512 };

// what a map file stores of a lightmap page
struct LightMap
{
    int type, bpp, tex, offsetx, offsety;
    int unlitx, unlity;
    uchar *data;

    LightMap() : type(LM_PLAIN), bpp(3), tex(-1), offsetx(-1), offsety(-1), unlitx(-1), unlity(-1), data(NULL) {}
    ~LightMap() { delete[] data; }
};
extern vector<LightMap> lightmaps;

// a lightmap texture; until lighting lands only the reserved ids exist
struct LightMapTexture
{
    int w, h, type;
    int unlitx, unlity;
    GLuint id;
};
extern vector<LightMapTexture> lightmaptexs;

extern vec shadowdir;
extern void guessshadowdir();
extern void resetblobs();

// lighting threads at work, 0 when no lighting runs
extern int lightmapping;
extern bool check_calclight_progress, calclight_canceled;
extern void check_calclight_canceled();
extern void freesurfaces(cube &c);
extern void brightencube(cube &c);
extern void lightent(extentity &e, float height = 8.0f);
extern void clearlightcache(int id = -1);
extern void newsurfaces(cube &c, const surfaceinfo *surfs, int numsurfs);
extern void resetlightmaps(bool fullclean = true);
extern void clearlights();
extern void fixlightmapnormals();
struct vtxarray;
extern const extentity *brightestlight(const vec &target, const vec &dir);
extern int finddynlights();
extern bool getdynlight(int n, vec &o, float &radius, vec &color);
extern void calcdynlightmask(vtxarray *va);
extern int setdynlights(vtxarray *va);
extern bool isshadowmapreceiver(vtxarray *va);
extern vec shadowreceivermin, shadowreceivermax;
extern void pushshadowmap();
extern void popshadowmap();
extern void updatedynlights();
extern void drawglaretex();
extern void addglare();
extern void rendershadowmap();
extern int shadowmapcasters, fullbright, shadowmap;
extern void lightreaching(const vec &target, vec &color, vec &dir, bool fast = false, extentity *t = NULL, float ambient = 0.4f);
extern void dynlightreaching(const vec &target, vec &color, vec &dir);
enum { BLOB_STATIC = 0, BLOB_DYNAMIC };
extern int showblobs;
extern void renderblob(int type, const vec &o, float radius, float fade = 1);
extern void flushblobs();
extern bool isshadowmapcaster(const vec &o, float rad);
extern bool addshadowmapcaster(const vec &o, float xyrad, float zrad);
extern bvec ambientcolor;
extern bool brightengeom;

// ---- HUD debug views ----
extern int debugsm, debugglare;
extern void viewshadowmap();
extern void viewglaretex();



// ---- dynamic lights: the game's calls are recorded until lights land ----------

enum { DL_SHRINK = 1 << 0, DL_EXPAND = 1 << 1, DL_FLASH = 1 << 2 };
struct dynlightcall
{
    vec o;
    float radius;
    vec color;
    int fade, peak, flags;
    float initradius;
    vec initcolor;
    physent *owner;
};
extern vector<dynlightcall> dynlightcalls;
extern void adddynlight(const vec &o, float radius, const vec &color, int fade = 0, int peak = 0, int flags = 0, float initradius = 0, const vec &initcolor = vec(0, 0, 0), physent *owner = NULL);
extern void removetrackeddynlights(physent *owner = NULL);

#endif
