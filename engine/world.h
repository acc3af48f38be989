// Map entities and their place in the octree.
#ifndef BRIM_WORLD_H
#define BRIM_WORLD_H

#include "octa.h"

// Lays out map entities and the octree records that index them, and builds the macros that edit
// them in place. An entity is known by its index in the list from entities::getents(); entgroup,
// enthover and efocus hold such indices, and octaentities lists them per octree node. An edit runs
// from groupedit, which supplies the hovered entity if nothing is selected, through the undo step
// and the loop over entgroup, to enteditv, which takes each entity out of the octree, changes it
// and puts it back. The macros share efocus, entlooplevel and undonext.
enum { ET_EMPTY = 0, ET_LIGHT, ET_MAPMODEL, ET_PLAYERSTART, ET_ENVMAP, ET_PARTICLES, ET_SOUND, ET_SPOTLIGHT, ET_GAMESPECIFIC };
enum { ENTFLAG_NOVIS = 1 << 0, ENTFLAG_NOSHADOW = 1 << 1, ENTFLAG_NOCOLLIDE = 1 << 2, ENTFLAG_ANIM = 1 << 3 };
enum { MAXENTITIES = 10000 };
enum { OCTAENT_ADD = 1 << 0, OCTAENT_UPDATEBB = 1 << 1 };

// stored form: 24 bytes in map files
struct entity
{
    // 12 bytes of position, 10 of attributes and 2 single bytes make up the 24, with no padding.
    // Runtime state belongs in extentity, as a field added here changes the stored size.
    vec o;
    short attr1, attr2, attr3, attr4, attr5;
    uchar type;
    uchar reserved;
};

struct entitylight
{
    vec color, dir;
    int millis;

    entitylight() : color(1, 1, 1), dir(0, 0, 1), millis(-1) {}
};

struct extentity : entity
{
    uchar spawned, inoctanode, visible, flags;
    entitylight light;
    extentity *attached;

    // Sets just the fields added here; position, attributes and type stay unset until the creator
    // fills them in.
    extentity() : spawned(0), inoctanode(0), visible(0), flags(0), attached(NULL) {}
};

struct occludequery;

struct octaentities
{
    vector<int> mapmodels;
    vector<int> other;
    occludequery *query;
    // The constructor leaves the links and distance unset, so write them before reading them.
    octaentities *next, *rnext;
    int distance;
    ivec o;
    int size;
    ivec bbmin, bbmax;

    octaentities(const ivec &o, int size) : query(NULL), o(o), size(size), bbmin(o), bbmax(o)
    {
        // Starts the box inverted, hence empty: with o at 0 and size 64, bbmin is 64 and bbmax 0
        // on each axis. The first entity merged by min and max then sets both corners.
        bbmin.add(size);
    }
};

extern vector<int> outsideents;
extern int octaentsize, entselradius, attachradius;

extern bool getentboundingbox(extentity &e, ivec &o, ivec &r);
extern bool modifyoctaent(int flags, int id);
extern void addentity(int id);
extern void removeentity(int id);
extern void entitiesinoctanodes();
extern void modifyoctaentity(int flags, int id, cube *c, const ivec &co, int size, const ivec &bo, const ivec &br, int leafsize, vtxarray *lastva = NULL);
extern void freeoctaentities(cube &c);
extern void attachentity(extentity &e);
extern void attachentities();
extern void detachentity(extentity &e);
extern void findents(int low, int high, bool includeunspawned, const vec &pos, const vec &radius, vector<int> &found);

// entity selection and editing
struct selinfo;
struct undoblock;
extern vector<int> entgroup;
extern int enthover, entorient, efocus, oldhover, entlooplevel;
extern bool undonext, initentdragging;
extern int entediting, entmoving, entselsnap, entmovingshadow, showentradius, entitysurf, entautoviewdist;
extern bool noentedit();
extern bool haveselent();
extern void entcancel();
extern void entadd(int id);
extern bool enttoggle(int id);
extern bool hoveringonent(int ent, int orient);
extern vec getselpos();
extern bool pointinsel(const selinfo &sel, const vec &o);
extern void entselectionbox(entity &e, vec &eo, vec &es);
extern void entdrag(const vec &ray);
extern undoblock *newundoent();
extern void makeundoent();
extern undoblock *copyundoents(undoblock *u);
extern void pasteundoents(undoblock *u);
extern const char *printent(extentity &e, char *buf, int len);
extern const char *entname(entity &e);

// entity edit commands
extern vector<entity> entcopybuf;
extern int entcopygrid, entdrop;
extern int findtype(char *name);
// Attributes arrive as int but entity keeps them as short, so values must stay within -32768 to
// 32767.
extern extentity *newentity(bool local, const vec &o, int type, int a1, int a2, int a3, int a4, int a5);
extern void newentity(int type, int a1, int a2, int a3, int a4, int a5);
extern void dropentity(entity &e, int drop = -1);
extern void mpeditent(int i, const vec &o, int type, int a1, int a2, int a3, int a4, int a5, bool local);

// the edit of one entity: out of the octree, changed, back in, reported to the game
#define entfocusv(i, f, v) { int n = efocus = (i); if((v).inrange(n)) { extentity &e = *(v)[n]; f; } }
#define entfocus(i, f) entfocusv(i, f, entities::getents())
// Removal comes first because f may move or resize the entity, and its old place in the octree
// must still be findable. An entity turned into ET_EMPTY stays out of the octree but is still
// reported. f must hold no comma outside parentheses, or the preprocessor splits it into extra
// arguments.
#define enteditv(i, f, v) \
    entfocusv(i, \
    { \
        int oldtype = e.type; \
        removeentity(n); \
        f; \
        if(oldtype != e.type) detachentity(e); \
        if(e.type != ET_EMPTY) { addentity(n); if(oldtype != e.type) attachentity(e); } \
        entities::editent(n, true); \
    }, v)
#define entedit(i, f) enteditv(i, f, entities::getents())
// an empty selection stands for the hovered entity while f runs
#define addimplicit(...) \
    { \
        if(entgroup.empty() && enthover >= 0) \
        { \
            entadd(enthover); \
            undonext = (enthover != oldhover); \
            __VA_ARGS__; \
            entgroup.drop(); \
        } \
        else { __VA_ARGS__; } \
    }
#define groupeditloop(f) \
    { \
        vector<extentity *> &gents = entities::getents(); \
        entlooplevel++; \
        int oldfocus = efocus; \
        for(int gi = 0; gi < entgroup.length(); gi++) enteditv(entgroup[gi], f, gents); \
        efocus = oldfocus; \
        entlooplevel--; \
    }
// Inside a running loop this edits just the focused entity. With 3 selected, a nested edit thus
// runs 3 times, not 9.
#define groupeditpure(f) { if(entlooplevel > 0) { entedit(efocus, f); } else groupeditloop(f); }
// The undo step precedes the edit so that it sees the entities unchanged.
#define groupeditundo(f) { makeundoent(); groupeditpure(f); }
#define groupedit(f) { addimplicit(groupeditundo(f)); }

// edit-mode entity display
extern void renderentselection(const vec &o, const vec &ray, bool entmoving);
extern void renderentradius(extentity &e, bool color);
extern void renderentring(const extentity &e, float radius, int axis);
extern void renderentsphere(const extentity &e, float radius);
extern void renderentarrow(const extentity &e, const vec &dir, float radius);
extern void renderentcone(const extentity &e, const vec &dir, float radius, float angle);
extern void renderentattachment(const extentity &e);

// new, enlarged and shrunk maps; spawn points
enum { MAPVERSION = 31 };
struct dynent;
extern int mapversion;
extern char *maptitle;
extern int getworldsize();
extern int getmapversion();
extern void resetmap();
extern void startmap(const char *name);
extern void splitocta(cube *c, int size);
extern bool emptymap(int scale, bool force, const char *mname = NULL, bool usecfg = true);
extern bool enlargemap(bool force);
extern void shrinkmap();
extern int findentity(int type, int index = 0, int attr1 = -1, int attr2 = -1);
extern void findplayerspawn(dynent *d, int forceent = -1, int tag = -1);

#endif
