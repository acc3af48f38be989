// Precomputed lighting: lightmap pages and face records, their textures, the
// lighting run on worker threads, the light cache and entity lighting.
#ifndef BRIM_LIGHTMAP_H
#define BRIM_LIGHTMAP_H


// Declares what the lighting code shares: pages of packed texels, the face records that point into
// them, the page textures, and the tasks and workers that fill them. A face's texels are described
// by a lightmapinfo header in a worker's ring, and insertlightmap() and packlightmap() take such a
// header together with the surfaceinfo to be filled for the face. A lightmaptask ties a cube to
// its worker and to the result. The task lists, locks and conditions are globals, while scratch
// buffers, gathered lights and caches belong to a single worker.
enum { LM_PLAIN = 0, LM_BUMP_COLOR = 1, LM_BUMP_NORMAL = 2, LM_TYPE_MASK = 0x0F, LM_ALPHA = 0x10 };
enum { LM_PACKW = 512, LM_PACKH = 512 };
// one byte addresses the reserved ids and 250 pages
enum { LM_MAXPAGES = 0x100 - 6 };

enum
{
    // LMID_RESERVED is 6, the count of ids before it and the same 6 that LM_MAXPAGES takes off
    // 256. Another reserved id has to change both, or the highest page id would no longer fit the
    // one-byte lmid.
    LMID_AMBIENT = 0, LMID_AMBIENT_NORMAL, LMID_BRIGHT, LMID_BRIGHT_NORMAL, LMID_DARK, LMID_DARK_NORMAL, LMID_RESERVED
};

enum { SURFLAYER_TOP = 0, SURFLAYER_BOTTOM = 1, SURFLAYER_BLEND = 2 };

// Failure is 0, so a result can be tested as a plain truth value.
enum
{
    LMRESULT_FAILED = 0, LMRESULT_AMBIENT_BOTTOM, LMRESULT_AMBIENT_TOP, LMRESULT_LIGHTMAP_BOTTOM, LMRESULT_LIGHTMAP_TOP,
    LMRESULT_LIGHTMAP_BLEND
};

// stored raw in map files: 16 bytes
struct surfaceinfo
{
    // Two bytes for each of the four corners. The field order matters: 8 + 2 bytes put x at offset
    // 10, which is even, so no padding appears and the record stays at 8 + 2 + 4 + 2 = 16 bytes.
    uchar texcoords[8];
    // A byte is enough because MAXLIGHTMAPSIZE is 128; a limit above 255 would need wider fields
    // and so another map format.
    uchar w, h;
    // Positions need two bytes, as a page is 512 texels on a side.
    ushort x, y;
    uchar lmid, layer;
};

// A rectangle of a page in a binary tree. A node owns its two children, so deleting the root frees
// the whole tree through the destructors.
struct PackNode
{
    PackNode *left, *right;
    ushort x, y, w, h;
    // Starts as the smaller side: 512 for a fresh page, 40 for a rectangle of 200 by 40.
    int available;

    // The default node is the root and covers a whole page.
    PackNode() : left(NULL), right(NULL), x(0), y(0), w(LM_PACKW), h(LM_PACKH), available(min(LM_PACKW, LM_PACKH)) {}
    PackNode(ushort x, ushort y, ushort w, ushort h) : left(NULL), right(NULL), x(x), y(y), w(w), h(h), available(min(w, h)) {}

    void clear()
    {
        DELETEP(left);
        DELETEP(right);
    }
    ~PackNode() { clear(); }

    bool insert(ushort &tx, ushort &ty, ushort tw, ushort th);
};

struct LightMap
{
    // The texture index and offsets start at -1 because 0 is a usable value for them.
    int type, bpp, tex, offsetx, offsety;
    PackNode packroot;
    uint lightmapcount, lumels;
    int unlitx, unlity;
    // Owned by the page and released by its destructor; NULL for a fresh page.
    uchar *data;

    LightMap() : type(LM_PLAIN), bpp(3), tex(-1), offsetx(-1), offsety(-1), lightmapcount(0), lumels(0), unlitx(-1), unlity(-1), data(NULL) {}
    ~LightMap() { DELETEA(data); }

    // pages live in a vector that moves them by raw copy: a copy only ever comes from a fresh page
    LightMap(const LightMap &o) : LightMap() { (void)o; }

    bool insert(ushort &tx, ushort &ty, uchar *src, ushort tw, ushort th);
    void copy(ushort tx, ushort ty, uchar *src, ushort tw, ushort th);
};
extern vector<LightMap> lightmaps;

struct LightMapTexture
{
    int w, h, type;
    GLuint id;
    int unlitx, unlity;

    LightMapTexture() : w(0), h(0), type(LM_PLAIN), id(0), unlitx(-1), unlity(-1) {}
};
extern vector<LightMapTexture> lightmaptexs;

struct lightmapworker;

// the header before its texels in a worker's ring
struct lightmapinfo
{
    lightmapinfo *next;
    struct cube *cube;
    uchar *colors, *dirs;
    uchar packed;
    int type, bpp, size, surface, layersurface;
};

struct lightmaptask
{
    int x, y, z, size, usedverts, vistris, progress;
    struct cube *cube;
    // May hold NOLIGHTMAPS in place of a real header. That marker is an all-ones address, so
    // compare against it before following the pointer.
    lightmapinfo *result;
    lightmapworker *worker;
};

// the marker of a task computed without any lightmap
#define NOLIGHTMAPS ((lightmapinfo *)~uintptr_t(0))

// These types appear below only as pointers, references or array-free parameters, so declaring
// them is enough and users of this header need not include SDL's.
struct BlendMapCache;
struct ShadowRayCache;
struct SDL_cond;
struct SDL_mutex;
struct SDL_Thread;
struct VSlot;
struct Slot;

// The ring size bounds how much finished work a worker can hold. A face of 128 by 128 texels at 3
// bytes takes 49152 bytes, so 2 MiB has room for about 42 of them, less the headers.
enum { LIGHTMAPBUFSIZE = 2 * 1024 * 1024, MAXLIGHTMAPSIZE = 128 };

struct lightmapworker
{
    uchar *ringbuf;
    // A start and a length describe the used part, which tells a full ring from an empty one; two
    // end positions alone could not.
    int ringstart, ringused;
    lightmapinfo *oldestinfo, *newestinfo, *taskinfos;
    cube *taskcube;
    uchar *colorout, *dirout;
    uchar previewmin[4], previewmax[4];
    uchar *skybuf, *blurbuf;
    vec *samples;
    vec *raydirs;
    int type, bpp, w, h, orient, rotate;
    VSlot *vslot;
    Slot *slot;
    vector<const extentity *> lights1, lights2;
    ShadowRayCache *shadowcache;
    BlendMapCache *blendcache;
    bool waitingforspace, stop;
    SDL_cond *spacecond;
    SDL_Thread *thread;

    lightmapworker();
    ~lightmapworker();

    void reset();
    bool setupthread();
    void cleanupthread();

    // SDL starts a thread from a plain function taking a void pointer, hence the static method;
    // the worker itself has to come in through data.
    static int work(void *data);
};

extern vector<lightmapworker *> lightmapworkers;
extern vector<lightmaptask> lightmaptasks[2];
extern int allocidx, packidx, progresslightmap;
extern SDL_mutex *lightlock, *tasklock;
extern SDL_cond *fullcond, *emptycond;

// lighting threads at work, 0 when no lighting runs
extern int lightmapping;
extern bool check_calclight_progress, calclight_canceled;
extern int lmshadows, lmaa;
extern int lightthreads, lightcompress, lightprecision, lighterror, bumperror, lightlod, blurlms, blurskylight, adaptivesample, edgetolerance;
extern int fullbright, fullbrightlevel, batchlightmaps, roundlightmaptex, convertlms, lightcachesize, skytexturelight, patchnormals;
extern GLuint progresstex;
extern bvec ambientcolor, skylightcolor;
extern bool brightengeom;

// pages and face records
extern surfaceinfo brightsurfaces[6];
extern surfaceinfo *newsurfaces(cube &c, const surfaceinfo *surfs, int numsurfs);
extern void freesurfaces(cube &c);
extern void brightencube(cube &c);
extern void clearsurfaces(cube *c);
extern void insertlightmap(lightmapinfo &l, surfaceinfo &s);
extern bool packlightmap(lightmapinfo &l, surfaceinfo &s);
extern void fixlightmapnormals();
extern void checklightmaprecords();
extern bool pagesoverflowed();

// textures
extern void genreservedlightmaptexs();
extern void genlightmaptexs(int flagmask, int flagval);
extern void updatelightmap(const surfaceinfo &s);
extern void cleanuplightmaps();
extern void resetlightmaps(bool fullclean = true);
extern void clearlightmaps();
extern void setfullbrightlevel(int level);
extern void dumplms();

// the lighting run
extern bool setlightmapquality(int quality);
extern void calclight(int *quality);
extern void patchlight(int *quality);
extern void setupthreads();
extern void cleanupthreads();
extern void generatelightmaps(cube *c, const ivec &co, int size);
extern bool processtasks(bool finish = false);
extern void freelightmap(lightmapworker *w);
extern uint calclighttimer(uint interval, void *param);
extern void show_calclight_progress();
extern void check_calclight_canceled();

// light cache and entity lighting
extern const vector<int> &checklightcache(int x, int y);
extern void clearlightcache(int id = -1);
extern void lightreaching(const vec &target, vec &color, vec &dir, bool fast = false, extentity *t = NULL, float ambient = 0.4f);
extern void lightent(extentity &e, float height = 8.0f);
extern void updateentlighting();
extern void initlights();
extern void clearlights();

// surface set-up, gathering, finishing
extern lightmapinfo *setupsurfaces(lightmapworker *w, lightmaptask &task);
// There are two planes for the four corners because the two triangles of a quad need not lie in
// one plane.
extern int setupsurface(lightmapworker *w, plane planes[2], const vec v[4], const vec n[4], const vec *nb, uchar texcoords[8], bool preview);
extern bool findlights(lightmapworker *w, int cx, int cy, int cz, int size, const vec *v, const vec *n, const vec *nb, const Slot &slot, const VSlot &vslot);
extern uint generatelumel(lightmapworker *w, float tolerance, uint lightmask, const vector<const extentity *> &lights, const vec &target, const vec &normal, vec &sample, int x, int y);
extern void calcskylight(lightmapworker *w, const vec &o, const vec &normal, float tolerance, uchar *skylight, int flags, extentity *t = NULL);
extern void fastskylight(const vec &o, float tolerance, uchar *skylight, int flags, extentity *t = NULL, bool fast = false);
extern extentity *brightestlight(const vec &target, const vec &normal);
extern bool generatelightmap(lightmapworker *w, float lpu, int y1, int y2, const vec &origin, const lerpvert *lv, int numv, const vec &ustep, const vec &vstep);
extern int finishlightmap(lightmapworker *w);
extern void blurlightmap(int n, int bpp, int w, int h, uchar *dst, const uchar *src);
extern uchar generatealpha(lightmapworker *w, float tolerance, const vec &pos, uchar &alpha);
extern void previewblends(const ivec &bo, const ivec &bs);
extern int previewlightmapalpha(lightmapworker *w, float lpu, int y1, int y2, const vec &origin, const vec &ustep, const vec &vstep);

#endif
