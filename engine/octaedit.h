// The world editor: edit mode, the cube selection and edit cursor, change
// propagation, undo and redo, face edits, flip and rotate, the clipboard,
// texture and material edits, the heightmap brush, virtual-slot edits, the texture browser.
#ifndef BRIM_OCTAEDIT_H
#define BRIM_OCTAEDIT_H

#include "octa.h"
#include "world.h"
#include "3dgui.h"

// Shares the editor's selection, its heap blocks of copied cubes, its undo lists and the calls
// that work on them. A selinfo describes a box of grid cubes seen from one side, and it converts
// to a block3. A heap block3 with its cubes stored behind it is the form used for both clipboard
// and undo contents. An undoblock puts its own header before such a block, or before entity
// records, and an undolist links those headers in the order they were added. The loop macros walk
// a block's cubes through blockcube, and calls that take a selinfo reference can work on a
// selection other than the global one.
enum { EDIT_FACE = 0, EDIT_TEX, EDIT_MAT, EDIT_FLIP, EDIT_COPY, EDIT_PASTE, EDIT_ROTATE, EDIT_REPLACE, EDIT_DELCUBE, EDIT_REMIP };
enum { EDITFACE_PUSH = 0, EDITFACE_EXTRUDE = 1, EDITFACE_LINKED = 2 };

struct selinfo
{
    int corner;
    int cx, cxs, cy, cys;
    ivec o, s;
    int grid, orient;

    selinfo() : corner(0), cx(0), cxs(0), cy(0), cys(0), o(0, 0, 0), s(0, 0, 0), grid(8), orient(0) {}
    // Counts cubes of side grid, not world units, and is 0 as long as one side is 0, as in a fresh
    // selinfo. With s = (4, 2, 1) and grid 8 it gives 8 cubes.
    int size() const { return s.x * s.y * s.z; }
    // the corner rectangle takes no part in the comparison
    bool operator==(const selinfo &sel) const { return o == sel.o && s == sel.s && grid == sel.grid && orient == sel.orient; }
};

// Serves both as a plain description of a box and as the header of a larger allocation. c() may be
// used just on the second kind, where room for size() cubes was allocated directly behind the
// header; a block3 on the stack has nothing there.
struct block3
{
    ivec o, s;
    int grid, orient;

    block3() {}
    // Not explicit, so a selinfo can be passed wherever a const block3 & is expected. The corner
    // rectangle is lost on the way.
    block3(const selinfo &sel) : o(sel.o), s(sel.s), grid(sel.grid), orient(sel.orient) {}
    int size() const { return s.x * s.y * s.z; }
    // the cubes stored after a heap block3
    cube *c() { return (cube *)(this + 1); }
};

struct undoent { int i; entity e; };
// Header of one allocation whose payload starts right behind it. The same bytes are read as a
// block3 or as undoent records, so a reader has to know which kind it holds before calling
// block(), gridmap() or ents().
struct undoblock
{
    undoblock *prev, *next;
    int size, timestamp, numents;

    // entity records or a block3 with its cubes follow the header
    block3 *block() { return (block3 *)(this + 1); }
    // The grid map lies behind the last cube, so its address depends on the block's size: with s =
    // (2, 2, 1) it starts after the fourth cube. The block's s must be filled in before this is
    // called.
    int *gridmap() { block3 *ub = block(); return (int *)(ub->c() + ub->size()); }
    undoent *ents() { return (undoent *)(this + 1); }
};

// The links lie in the blocks themselves, so a block can be on one list at a time and must be
// popped from it before it is added to another. The list has no destructor and frees nothing.
struct undolist
{
    undoblock *first, *last;

    undolist() : first(NULL), last(NULL) {}
    bool empty() const { return !first; }
    void add(undoblock *u)
    {
        u->next = NULL;
        u->prev = last;
        if(!first) first = last = u;
        else { last->next = u; last = u; }
    }
    // The list must not be empty, since first is read without a test; ask empty() beforehand. The
    // returned block keeps its old next link, which add() overwrites when the block joins a list
    // again.
    undoblock *popfirst()
    {
        undoblock *u = first;
        first = first->next;
        if(first) first->prev = NULL; else last = NULL;
        return u;
    }
    // Takes the block added last, with the same demand that the list is not empty. Removing the
    // single remaining block clears both ends, so empty() holds afterwards.
    undoblock *poplast()
    {
        undoblock *u = last;
        last = last->prev;
        if(last) last->next = NULL; else first = NULL;
        return u;
    }
};

// the cubes of a block in block order: z (depth) outermost, then y, then x
#define loopxy(b) loop(y, (b).s[C[dimension((b).orient)]]) loop(x, (b).s[R[dimension((b).orient)]])
// The body sees x, y, z, the cube c and the face axis as dim and dc. It is variadic so that commas
// in the body do not split it. A continue goes on to the next cube, but a break leaves just the
// innermost x loop. Since b is expanded many times, pass a plain variable.
#define loopxyz(b, r, ...) \
    { \
        int dim = dimension((b).orient), dc = dimcoord((b).orient); \
        loop(z, (b).s[D[dim]]) loopxy(b) \
        { \
            cube &c = blockcube(x, y, z, b, r); \
            (void)c; (void)dc; \
            __VA_ARGS__; \
        } \
    }
// Uses whatever sel is in scope: inside a function with a selinfo parameter of that name it reads
// the parameter, elsewhere the global selection.
#define selcube(x, y, z) blockcube(x, y, z, sel, sel.grid)

// edit mode, selection and cursor
extern bool editmode, havesel, hmapsel;
extern selinfo sel, lastsel;
extern int selchildcount, gridsize, orient, horient;
extern ivec cur, lastcur, cor, lastcor;
extern int dragging, moving, gridpower, passthroughsel, editing, selectcorners, gridlookup, passthroughcube, selectionsurf, hmapedit;
extern void toggleedit(bool force = true);
extern bool noedit(bool view = false, bool msg = true);
extern void tryedit();
extern void cancelsel();
extern void cubecancel();
extern void reorient();
extern cube &blockcube(int x, int y, int z, const block3 &b, int rgrid);
extern void editmoveplane(const vec &o, const vec &ray, int d, float off, vec &handle, vec &dest, bool first);
extern void boxs(int orient, vec o, const vec &s);
extern void boxsgrid(int orient, vec o, vec s, int g);
extern void boxs3D(const vec &o, vec s, int g);
extern void rendereditcursor();

// change propagation and the collection of remote edits
extern bool haschanged;
extern vector<block3> changeEditCollectionCubes;
extern int changeEditCollectionCubesCounter, tryCollectNextEditChanges, coopedit_collectedits;
extern void readychanges(const ivec &bbmin, const ivec &bbmax, cube *c, const ivec &cor, int size);
extern void changed(const block3 &sel, bool commit = true);
extern void commitchanges(bool force = false);
extern void coopedit_processeditcollection();
extern void coopedit_collecteditsclear();

// undo and redo
extern undolist undos, redos;
extern int totalundos, undomegs, nompedit;
extern undoblock *newundocube(selinfo &s);
extern void makeundo();
extern void makeundoex(selinfo &s);
extern void forcenextundo();
extern void addundo(undoblock *u);
extern void pasteundo(undoblock *u);
extern void freeundo(undoblock *u);
extern cube copycube(const cube &src);
extern void pastecube(const cube &src, cube &dest);
extern void pruneundos(int maxremain = 0);
extern void swapundo(undolist &from, undolist &to, const char *name);

// face edits, flip and rotate
extern int invalidcubeguard;
extern uchar getmaterial(cube &c);
extern void pushedge(uchar &edge, int dir, int dc);
extern void linkedpush(cube &c, int d, int x, int y, int dc, int dir);
extern void mpeditface(int dir, int mode, selinfo &sel, bool local);
extern void mpdelcube(selinfo &sel, bool local);
extern uint dflip(uint face);
extern uint cflip(uint face);
extern uint rflip(uint face);
extern uint mflip(uint face);
extern void flipcube(cube &c, int d);
extern void rotatecube(cube &c, int d);
extern void rotatequad(cube &a, cube &b, cube &c, cube &d);
extern void mpflip(selinfo &sel, bool local);
extern void mprotate(int cw, selinfo &sel, bool local);

// the clipboard: a heap block3 with its cubes, or null while empty
struct editinfo
{
    block3 *copy;
    editinfo() : copy(NULL) {}
};
extern vector<editinfo *> editinfos;
extern editinfo *localedit;
extern block3 *blockcopy(const block3 &b, int lookupsize, block3 *dest);
extern block3 *blockcopy(const block3 &b, int lookupsize);
extern void freeblock(block3 *b, bool alloced = true);
// The pointer is taken by reference, as in mpcopy, mppaste and unpackeditinfo, so the call can
// change the caller's own pointer.
extern void freeeditinfo(editinfo *&e);
extern void mpcopy(editinfo *&e, selinfo &sel, bool local);
extern void mppaste(editinfo *&e, selinfo &sel, bool local);
extern bool packeditinfo(editinfo *e, int &inlen, uchar *&outbuf, int &outlen);
extern bool unpackeditinfo(editinfo *&e, const uchar *inbuf, int inlen, int outlen);

// texture assignment and the recent-texture list
extern vector<ushort> texmru;
extern int curtexindex, lasttex, lasttexmillis, reptex, allfaces;
extern selinfo repsel;
extern void filltexlist();
extern void tofronttex();
extern void compactmruvslots();
extern void edittexcube(cube &c, int tex, int orient, bool &findrep);
extern void mpedittex(int tex, int allfaces, selinfo &sel, bool local);
extern void edittex(int tex, bool save = true);
extern void replacetexcube(cube &c, int oldtex, int newtex);
extern void mpreplacetex(int oldtex, int newtex, bool insel, selinfo &sel, bool local);

// material edits
extern void setmat(cube &c, uchar mat, uchar matmask, uchar filtermat, uchar filtermask);
extern void mpeditmat(int matid, int filter, selinfo &sel, bool local);

// the heightmap brush
extern int brush[64][64];
extern int brushx, brushy, brushminx, brushminy, brushmaxx, brushmaxy, bypassheightmapcheck;
extern bool paintbrush;
extern vector<int> htextures;
extern void clearbrush();
extern void brushvert(int *x, int *y, int *v);
namespace hmap
{
    extern cube *getcube(ivec t, int f);
    extern void select(int x, int y, int z);
    extern void ripple(int x, int y, int z, bool force);
    extern void run(int dir, int mode);
}

// virtual-slot property edits
struct vslotmap
{
    int index;
    VSlot *vslot;

    // Leaves both fields unset; fill them before reading.
    vslotmap() {}
    vslotmap(int index, VSlot *vslot) : index(index), vslot(vslot) {}
};
extern vector<vslotmap> remappedvslots;
extern VSlot *editingvslot;
extern int usevdelta;
extern VSlot *remapvslot(int index, const VSlot &ds);
extern void remapvslots(cube &c, const VSlot &ds, int orient, bool &findrep, VSlot *&found);
extern void mpeditvslot(VSlot &ds, int allfaces, selinfo &sel, bool local);
extern void compacteditvslots();

// the texture browser
struct texturegui : g3d_callback
{
    bool menuon;
    vec menupos;
    int menustart, menutab;

    texturegui() : menuon(false), menupos(0, 0, 0), menustart(-1), menutab(1) {}
    void gui(g3d_gui &g, bool firstpass) override;
};
extern texturegui texgui;
extern int lastthumbnail, texguiwidth, texguiheight, texguitime, texgui2d;
extern void showtexgui(int *n);

// the texture panel
extern int texpaneltimer;
extern void texpanelcoords(const VSlot &vs, int xs, int ys, float tc[4][2]);
extern void rendertexturepanel(int w, int h);

#endif
