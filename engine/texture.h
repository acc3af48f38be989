// Images in memory, pixel operations, texture upload and the texture table,
// fixed-function texture combiners and image files.
#ifndef BRIM_TEXTURE_H
#define BRIM_TEXTURE_H

#include "glexts.h"

struct SDL_Surface;

// ---- images ------------------------------------------------------------

enum { MAXIMAGESIZE = 4096 };

struct ImageData
{
    int w, h, bpp, levels, align, pitch;
    GLenum compressed;
    uchar *data;
    void *owner;
    void (*freefunc)(void *);

    ImageData() : w(0), h(0), bpp(0), levels(0), align(0), pitch(0), compressed(0), data(NULL), owner(NULL), freefunc(NULL) {}
    ImageData(int nw, int nh, int nbpp, int nlevels = 1, int nalign = 0, GLenum ncompressed = 0)
        : data(NULL), owner(NULL), freefunc(NULL)
    {
        setdata(NULL, nw, nh, nbpp, nlevels, nalign, ncompressed);
    }
    ImageData(SDL_Surface *s) : data(NULL), owner(NULL), freefunc(NULL) { wrap(s); }
    ~ImageData() { cleanup(); }

    void setdata(uchar *ndata, int nw, int nh, int nbpp, int nlevels = 1, int nalign = 0, GLenum ncompressed = 0);
    int calcsize() const;
    void cleanup();
    void disown() { data = NULL; owner = NULL; freefunc = NULL; }
    void replace(ImageData &d);
    void wrap(SDL_Surface *s);

private:
    ImageData(const ImageData &);
    ImageData &operator=(const ImageData &);
};

// Texture types of a slot's images.
enum { TEXTYPE_DIFFUSE = 0, TEXTYPE_EXTRA, TEXTYPE_DECAL, TEXTYPE_NORMAL, TEXTYPE_GLOW, TEXTYPE_SPEC, TEXTYPE_DEPTH, TEXTYPE_ENVMAP };

struct Texture;
struct Shader;
struct ShaderParam;
struct VSlot;

// A texture slot: the images, shader and parameters a map configuration
// declares; cube faces reach it through its virtual slots.
struct Slot
{
    struct Tex
    {
        int type;
        Texture *t;
        fixedstring name;
        int combined;

        Tex() : type(TEXTYPE_DIFFUSE), t(NULL), combined(-1) { name[0] = '\0'; }
    };

    int index;
    vector<Tex> textures;
    Shader *shader;
    vector<ShaderParam> params;
    VSlot *variants;
    bool loaded;
    uint texmask;
    char *autograss;
    Texture *grasstex, *thumbnail;
    char *layermaskname;
    int layermaskmode;
    float layermaskscale;
    ImageData *layermask;
    bool ffenv;

    Slot(int index = -1);
    ~Slot();

    void reset();
    void cleanup();

private:
    Slot(const Slot &);
    Slot &operator=(const Slot &);
};

// An image too large for any texture is refused from its header, undecoded.
extern SDL_Surface *decodesurface(stream *f, const char *name, bool *toolarge = NULL);
extern SDL_Surface *loadsurface(const char *name, bool *toolarge = NULL);
extern bool loadimage(const char *name, ImageData &image);
extern bool canloadsurface(const char *name);
extern bool texturedata(ImageData &d, const char *tname, Slot::Tex *tex = NULL, bool msg = true, int *compress = NULL);

extern void texmad(ImageData &s, const float *mul, const float *add);
extern void texcolorify(ImageData &s, const float *color, const float *weights);
extern void texffmask(ImageData &s, float glowscale, float envscale);
extern void texnormal(ImageData &s, int emphasis);
extern void texdup(ImageData &s, int srcchan, int dstchan);
extern void texdecal(ImageData &s);
extern void texoffset(ImageData &s, int xoffset, int yoffset);
extern void texrotate(ImageData &s, int numrots, int type = TEXTYPE_DIFFUSE);
extern void texreorient(ImageData &s, bool flipx, bool flipy, bool swapxy, int type = TEXTYPE_DIFFUSE);
extern void texflip(ImageData &s);
extern void texmix(ImageData &s, int c1, int c2, int c3, int c4);
extern void texgrey(ImageData &s);
extern void forcergbimage(ImageData &s);
extern void scaleimage(ImageData &s, int w, int h);
extern void mergespec(ImageData &c, ImageData &s, bool mul = false);
extern void scaletexture(const uchar *src, uint sw, uint sh, uint bpp, uint pitch, uchar *dst, uint dw, uint dh);

// ---- textures ----------------------------------------------------------

enum { TEXKIND_IMAGE = 0, TEXKIND_CUBEMAP = 1, TEXFLAG_STUB = 0x100, TEXFLAG_TRANSIENT = 0x200, TEXFLAG_COMPRESSED = 0x400 };
enum { TEXCLAMP_S = 1, TEXCLAMP_T = 2 };
enum { TEXFILTER_NEAREST = 0, TEXFILTER_LINEAR = 1, TEXFILTER_MIPMAP = 2 };

struct Texture
{
    char *name;
    int type, w, h, xs, ys, bpp, clamp;
    bool mipmap;
    GLuint id;
    uchar *alphamask;

    Texture() : name(NULL), type(TEXKIND_IMAGE), w(0), h(0), xs(0), ys(0), bpp(0), clamp(0), mipmap(false), id(0), alphamask(NULL) {}
};

extern hashtable<const char *, Texture> textures;
extern Texture *notexture;
extern int hwtexsize, hwcubetexsize, hwmaxaniso, maxtexsize, reducefilter, texreduce, texcompress, texcompressquality,
           trilinear, bilinear, aniso, hwmipmap, usenp2, usedds, dbgdds;

extern Texture *textureload(const char *name, int clamp = 0, bool mipit = true, bool msg = true);
extern bool settexture(const char *name, int clamp = 0);
extern Texture *newtexture(Texture *t, const char *rname, ImageData &s, int clamp = 0, bool mipit = true, bool canreduce = false, bool transient = false, int compress = 0);
extern void createtexture(int tnum, int w, int h, void *pixels, int clamp, int filter, GLenum component = GL_RGB, GLenum target = GL_TEXTURE_2D,
                          int pw = 0, int ph = 0, int pitch = 0, bool resize = true);
extern void uploadtexture(GLenum target, GLenum internal, int tw, int th, GLenum format, GLenum type, void *pixels, int pw, int ph, int pitch, bool mipmap);
extern void uploadcompressedtexture(GLenum target, GLenum format, int w, int h, uchar *data, int align, int blocksize, int levels, bool mipmap);
extern void resizetexture(int w, int h, bool mipmap, bool canreduce, GLenum target, int compress, int &tw, int &th);
extern void setuptexparameters(int tnum, void *pixels, int clamp, int filter, GLenum format = GL_RGB, GLenum target = GL_TEXTURE_2D);
extern GLenum compressedformat(GLenum format, int w, int h, int force = 0);
extern GLenum uncompressedformat(GLenum format);
extern int formatsize(GLenum format);
extern GLenum textarget(GLenum target);
extern int texalign(const void *data, int w, int bpp);
extern void setuptexcompress();
extern void loadalphamask(Texture *t);
extern void cleanuptexture(Texture *t);
extern void cleanuptextures();
extern bool reloadtexture(Texture &t);
extern bool reloadtexture(const char *name);
extern void reloadtextures();
extern void reloadtex(char *name);

// ---- environment maps and cube maps ------------------------------------

// One cube face: its GL target, the suffix of its side image, and how a side
// image stored as an ordinary picture turns into the face GL expects.
struct cubemapside
{
    GLenum target;
    const char *name;
    bool flipx, flipy, swapxy;
};
extern const cubemapside cubemapsides[6];

// Ids the world renderer stores per face: none, the slot's own (the sky's
// here), the sky's, then the placed maps in entity order.
enum { ENVMAPID_NONE = 0, ENVMAPID_SLOT, ENVMAPID_SKY, ENVMAPID_FIRSTPLACED };

extern int envmapsize, envmapradius, aaenvmap;
extern Texture *skyenvmap;
extern int cubemaploads;

extern Texture *cubemapload(const char *name, bool mipit = true, bool msg = true, bool transient = false);
extern Texture *cubemaploadwildcard(Texture *t, const char *name, bool mipit, bool msg, bool transient = false);
extern void forcecubemapload(GLuint tex);
extern void clearenvmaps();
extern void initenvmaps();
extern void genenvmaps();
extern GLuint genenvmap(const vec &o, int envmapsize);
extern int closestenvmap(const vec &o);
extern int closestenvmap(int orient, int x, int y, int z, int size);
extern GLuint lookupenvmap(Slot &slot);
extern GLuint lookupenvmap(int id);

// ---- fixed-function combiners -----------------------------------------

extern int maxtmus, nolights, nowater, nomasks;
extern void setuptmu(int n, const char *rgbfunc = NULL, const char *alphafunc = NULL);
extern void scaletmu(int n, int rgbscale, int alphascale = 0);
extern void colortmu(int n, float r = 0, float g = 0, float b = 0, float a = 0);
extern void resettmu(int n);
extern void inittmus();
extern void cleanuptmus();

// ---- image files -------------------------------------------------------

enum { IMAGEFMT_BMP = 0, IMAGEFMT_TGA, IMAGEFMT_PNG, NUMIMAGEFMTS };
extern const char * const imageexts[NUMIMAGEFMTS];
extern int compresspng, compresstga, screenshotformat;
extern char *screenshotdir;

struct stream;
extern int guessimageformat(const char *filename, int format = IMAGEFMT_BMP);
extern void saveimage(const char *filename, int format, ImageData &image, bool flip = false);
extern void savepng(const char *filename, ImageData &image, bool flip = false);
extern void savetga(const char *filename, ImageData &image, bool flip = false);
extern void writepngchunk(stream *f, const char *type, uchar *data = NULL, uint len = 0);
extern bool loaddds(const char *filename, ImageData &image);
extern bool parsedds(const uchar *buf, int len, ImageData &image);
extern void screenshot(char *filename);
extern void gendds(char *infile, char *outfile);
extern void mergenormalmaps(char *heightfile, char *normalfile);
extern void flipnormalmapy(char *destfile, char *normalfile);

// ---- texture slots and virtual slots ----------------------------------

enum
{
    VCHANGE_SHADERPARAM = 1 << 0, VCHANGE_SCALE = 1 << 1, VCHANGE_ROTATE = 1 << 2, VCHANGE_OFFSET = 1 << 3,
    VCHANGE_SCROLL = 1 << 4, VCHANGE_LAYER = 1 << 5, VCHANGE_ALPHA = 1 << 6, VCHANGE_COLOR = 1 << 7,
    VCHANGE_ALL = 0xFF
};
// Faces hold virtual-slot indices in 16 bits.
enum { MAXSLOTS = 0x10000, MAXVSLOTS = 0x10000, NUMMATSLOTS = 8 };

// One variant of a slot; index is its position in vslots and the value faces store.
struct VSlot
{
    Slot *slot;
    VSlot *next;
    int index, changed;
    vector<ShaderParam> params;
    bool linked;
    float scale;
    int rotation, xoffset, yoffset;
    float scrollS, scrollT;
    int layer;
    float alphafront, alphaback;
    vec colorscale;
    vec glowcolor, pulseglowcolor;
    float pulseglowspeed;
    vec envscale;
    int skipped;

    VSlot(Slot *slot = NULL, int index = -1);
    ~VSlot();

    void addvariant(Slot *owner);
    void reset();
    void cleanup() { linked = false; }

private:
    VSlot(const VSlot &);
    VSlot &operator=(const VSlot &);
};

// A material's slot carries its own single virtual slot.
struct MSlot : Slot, VSlot
{
    MSlot();

    void reset();
    void cleanup();
};

extern vector<Slot *> slots;
extern vector<VSlot *> vslots;
extern MSlot materialslots[NUMMATSLOTS];
extern Slot dummyslot;
extern VSlot dummyvslot;
extern int autocompactvslots;

extern Slot &lookupslot(int index, bool load = true);
extern VSlot &lookupvslot(int index, bool load = true);
extern MSlot &lookupmaterialslot(int index, bool load = true);
extern void loadslot(Slot &s, bool forceload);
extern void linkslotshaders();
extern void loadlayermasks();
extern Texture *loadthumbnail(Slot &slot);
extern void cleanupslots();
extern void clearslots();
// After a map's configuration: drops the virtual slots at the end of the table
// that a slot reset left and no later declaration took over, so that a map
// declaring fewer slots than the default set offers no empty ones to the editor.
extern void dropunclaimedvslots();
extern void propagatevslot(VSlot &dst, const VSlot &src, int diff, bool edit = false);

extern VSlot *findvslot(Slot &slot, const VSlot &src, const VSlot &delta);
extern VSlot *editvslot(const VSlot &src, const VSlot &delta);
extern void mergevslot(VSlot &dst, const VSlot &src, const VSlot &delta);
extern int compactvslot(int &index);
extern int compactvslot(ushort &index);
extern void compactvslots(cube *c, int n = 8);
extern int compactvslots();

// The virtual-slot block of a map file. loadvslots returns false for a
// malformed block, which the map reader then refuses; what it repairs (a
// variant cycle, a rotation out of range, extra parameters) it names in
// one console line. loadvslot returns the repairs it made.
extern void savevslot(stream *f, VSlot &vs, int prev);
extern void savevslots(stream *f, int numvslots);
extern int loadvslot(stream *f, VSlot &vs, int changed);
extern bool loadvslots(stream *f, int numvslots, const char *mapname = "");

#endif
