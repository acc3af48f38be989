// Visibility sets: which parts of the world cannot be seen from each view cell.
#ifndef BRIM_PVS_H
#define BRIM_PVS_H

#include <atomic>

struct materialsurface;
struct SDL_Thread;

// one unique set, a run of bytes in pvsbuf: water bytes, then 9-byte nodes
struct pvsdata
{
    int offset, len;

    pvsdata() {}
    pvsdata(int offset, int len) : offset(offset), len(len) {}
};
extern vector<uchar> pvsbuf;
extern vector<pvsdata> pvs;

struct viewcellnode
{
    uchar leafmask;
    // a leaf slot holds an entry index (-1 for no view cell), any other slot its child
    union { int pvs; viewcellnode *node; } children[8];

    viewcellnode() : leafmask(0xFF) { loopi(8) children[i].pvs = -1; }
    ~viewcellnode() { loopi(8) if(!(leafmask & (1 << i))) delete children[i].node; }
};
extern viewcellnode *viewcells;

enum { MAXWATERPVS = 32 };
struct pvswaterplane
{
    int height;
    vector<materialsurface *> matsurfs;
};
extern pvswaterplane waterplanes[MAXWATERPVS];
extern int numwaterplanes;
extern vector<materialsurface *> waterfalls;

extern void savepvs(stream *f);
extern void loadpvs(stream *f, int numpvs);
extern void saveviewcells(stream *f, viewcellnode &n);
extern viewcellnode *loadviewcells(stream *f);
extern void clearpvs();
extern int getnumviewcells();
extern void pvsstats();
extern void findwaterplanes();

// ---- queries ----
extern int usepvs, usewaterpvs, lockpvs;
extern uchar *curpvs, *lockedpvs;
extern uint curwaterpvs, lockedwaterpvs;
extern int lockedwaterplanes[MAXWATERPVS];
extern void setviewcell(const vec &p);
extern bool pvsoccluded(const ivec &origin, const ivec &size);
extern bool pvsoccluded(uchar *node, const ivec &o, int size, const ivec &origin, const ivec &boxsize);
extern bool waterpvsoccluded(int height);
extern void lockpvs_(bool on);

// ---- generation ----
enum { PVSF_GEOMHIDDEN = 1 << 0, PVSF_HIDDEN = 1 << 1 };
enum { PVSEDGES_EMPTY = 0xFF };

// edges: per axis a range in eighths of the node's edge, start in the low nibble, end in the high
struct pvsnode
{
    bvec edges;
    uchar flags;
    uint children;
};
extern vector<pvsnode> origpvsnodes;
extern void genpvsnodes(cube *c, int parent, const ivec &o, int size);

// min x, y, z then max x, y, z; at(i) addresses the six in that order
struct shaftbb
{
    ushort min[3], max[3];

    shaftbb() {}
    shaftbb(const ivec &o, int size)
    {
        loopk(3) { min[k] = ushort(o[k]); max[k] = ushort(o[k] + size); }
    }
    shaftbb(const ivec &o, int size, const bvec &edges)
    {
        loopk(3)
        {
            min[k] = ushort(o[k] + (size * (edges[k] & 0xF)) / 8);
            max[k] = ushort(o[k] + (size * (edges[k] >> 4)) / 8);
        }
    }
    ushort at(int i) const { return i < 3 ? min[i] : max[i - 3]; }
    bool contains(const shaftbb &o) const
    {
        loopk(3) if(o.min[k] < min[k] || o.max[k] > max[k]) return false;
        return true;
    }
};

struct shaftplane
{
    double ca, cb, offset;
    uchar nearx, neary, farx, fary;

    double at(const shaftbb &b, int i, int j) const { return b.at(i) * ca + b.at(j) * cb + offset; }
};

struct shaft
{
    shaftbb bounds;
    shaftplane planes[8];
    int numplanes;

    shaft(const shaftbb &from, const shaftbb &to);
    bool overlaps(const shaftbb &b) const;
    bool inside(const shaftbb &b) const;
};

extern int maxpvsblocker, pvsleafsize, pvsthreads;
extern std::atomic<bool> genpvs_canceled;

struct pvsworker
{
    SDL_Thread *thread;
    pvsnode *pvsnodes;
    shaftbb viewcellbb;
    pvsnode *levels[32];
    int curlevel;
    ivec origin;
    int prevblockeri, numprevblockers;
    shaftbb prevblockers[32];
    vector<uchar> outbuf;
    uint wateroccluded;
    int waterbytes;

    pvsworker();
    ~pvsworker();

    void calcpvs(const ivec &o, int size);
    void shaftcullpvs(shaft &s, pvsnode &p, const ivec &o, int size);
    void hidepvs(pvsnode &p);
    void cullpvs(pvsnode &p, const ivec &o, int size);
    bool materialoccluded(pvsnode &p, const ivec &o, int size, const ivec &bo, const ivec &bs);
    bool compresspvs(pvsnode &p, int size, int threshold);
    bool serializepvs(pvsnode &p, int slot);
    static int run(void *data);

    // the blocker search's helpers
    void resetlevels();
    bool lookup(const ivec &q, ivec &rmin, ivec &rmax);
    bool walkline(ivec p, int along, int to, int stepaxis, int dir, int &step);
    shaftbb findblocker(const shaftbb &g, int d, int layer, int c0);
    void thicken(shaftbb &b, int d, int layer);
    void applyblocker(const shaftbb &b);
};

extern void genpvs(int *viewcellsize);
extern void testpvs(int *viewcellsize);
extern int countviewcells(cube *c, const ivec &o, int size, int threshold);
extern void genviewcells(viewcellnode &n, cube *c, const ivec &o, int size, int threshold);
extern bool isallclip(cube *c);
extern void show_genpvs_progress(int unique, int done);

#endif
