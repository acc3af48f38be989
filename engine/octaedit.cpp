// The world editor: edit mode, the cube selection and edit cursor, change
// propagation with the collection of remote edits, undo and redo, face
// pushes, extrusion, deletion, flip and rotate, the clipboard, texture and
// material edits.
#include "engine.h"
#include <zlib.h>

// ---- edit mode and the selection -------------------------------------------

bool editmode = false;
bool havesel = false;
bool hmapsel = false;
// lastsel is the selection the newest undo step was taken for. makeundo compares it with sel, so
// repeated edits to one selection share a single step.
selinfo sel, lastsel;
// gridsize is a power of two: gridpower sets it by a shift, and the cursor code masks with
// gridsize - 1 to snap to cells. selchildcount counts the leaves in the selection, or is negative
// when the selected cell is a small part of one larger leaf.
int selchildcount = 0, gridsize = 8, orient = 0, horient = 0;
ivec cur(0, 0, 0), lastcur(0, 0, 0), cor(0, 0, 0), lastcor(0, 0, 0);

// the moving point and the handle keep their values from frame to frame
static vec movepoint(0, 0, 0), movehandle(0, 0, 0);

// Starting a drag pins the anchor: the current cell, its half-cell corner, the grid and the face.
// From then on pickcursor spans the selection between this anchor and the cursor, so the grid and
// face stay those of the drag's start.
VARF(dragging, 0, 0, 1,
    if(!dragging || cor[0] < 0) return;
    lastcur = cur;
    lastcor = cor;
    sel.grid = gridsize;
    sel.orient = orient;
);

// The variable clears itself when the cursor cell lies outside the selection, so a move can start
// only from within it. The added 1 shifts the test point off the cell's corner and into the cell,
// away from the selection's boundary.
VARF(moving, 0, 0, 1,
    if(!moving) return;
    vec v(cur.x, cur.y, cur.z);
    v.add(1);
    moving = pointinsel(sel, v) ? 1 : 0;
    if(moving) havesel = false; // the next frame takes a new handle
);

// The size is 2 to the power given, so 3 makes cells of 8 units, capped at half the world. A
// running drag keeps its grid, since its anchor was taken in those units. Otherwise the old
// selection is dropped, as it was measured in another cell size.
VARF(gridpower, 0, 3, 12,
    if(dragging) return;
    gridsize = 1 << gridpower;
    if(gridsize >= worldsize) gridsize = worldsize / 2;
    cancelsel();
);

VAR(passthroughsel, 0, 0, 1);
VARN(editing, editing, 1, 0, 0);
VAR(selectcorners, 0, 0, 1);
VAR(gridlookup, 0, 0, 1);
VAR(passthroughcube, 0, 1, 1);
VAR(selectionsurf, 0, 0, 1);
// Keeps the face that was selected when the mode was switched, so pickcursor can hold the cursor
// to that side while heights are edited.
VARF(hmapedit, 0, 0, 1, horient = sel.orient);

// Besides the selection this also ends the drag, move and heightmap modes. The call to
// forcenextundo makes the next edit record its own undo step, even if the same cells are selected
// again.
void cubecancel()
{
    havesel = false;
    passthroughsel = hmapedit = dragging = moving = 0;
    forcenextundo();
}

void cancelsel()
{
    cubecancel();
    entcancel();
}

// Leaving edit mode gives the player back the state saved in editstate on entry, and entinmap then
// finds a place for them. The game can refuse the entry but not the exit. With force set the game
// is not told of the toggle.
void toggleedit(bool force)
{
    if(player && player->state != ES_ALIVE && player->state != ES_DEAD && player->state != ES_EDITING) return;
    if(editmode)
    {
        editmode = false;
        if(player)
        {
            player->pos.z -= player->eyeheight;
            player->state = player->editstate;
            entinmap(player, false);
        }
    }
    else
    {
        if(!game::allowedittoggle()) return;
        editmode = true;
        game::resetgamestate();
        if(player)
        {
            player->editstate = player->state;
            player->state = ES_EDITING;
        }
    }
    cancelsel();
    stoppaintblendmap();
    keyrepeat(editmode);
    editing = entediting = editmode ? 1 : 0;
    if(fullbright) initlights();
    if(!force) game::edittoggled(editmode);
}

// Returns true when the edit must not go ahead. With view set, or with entities selected, being in
// edit mode is enough. Otherwise the selection must be in sight, tested as a sphere around its
// centre: 4 by 2 by 1 cells of 8 give half extents 16, 8 and 4, so the radius is 16.
bool noedit(bool view, bool msg)
{
    if(!editmode)
    {
        if(msg) conoutf(CONMSG_ERROR, "operation only allowed in edit mode");
        return true;
    }
    if(view || haveselent()) return false;
    float half = sel.grid * 0.5f;
    vec r = vec(sel.s).mul(half), o = vec(sel.o).add(r);
    float radius = max(r.x, max(r.y, r.z));
    if(isvisiblesphere(radius, o) == VIS_CULLED)
    {
        if(msg) conoutf(CONMSG_ERROR, "selection not in view");
        return true;
    }
    return false;
}

// Selections stay inside the world: every peer refuses one that reaches past its edge, and the
// lookups there would fold the cells outside onto the edge's own. This keeps the cells that fit.
static void fitworld(selinfo &s)
{
    // With a world of 1024, an origin at 1000 and a grid of 8, 24 units are left, so a size of 5
    // becomes 3. An origin at the edge leaves 0 cells, which nocells then reports.
    loopi(3) s.s[i] = clamp((worldsize - s.o[i]) / s.grid, 0, s.s[i]);
}

// No cell selected (an entity under the cursor): such an edit is not sent, so it changes nothing here
// either, or the editor's world and clipboard would part from every peer's.
static inline bool nocells(const selinfo &s) { return s.s.x <= 0 || s.s.y <= 0 || s.s.z <= 0; }

// the furthest a selection's origin may go along axis d
static inline int lastorigin(const selinfo &s, int d) { return worldsize - s.s[d] * s.grid; }

// Makes the face selection cover the whole side that the cursor points at. cx, cy, cxs and cys
// count half cells, hence the factor 2: a side 3 cells wide has a cxs of 6.
void reorient()
{
    int d = dimension(orient);
    sel.cx = sel.cy = 0;
    sel.cxs = sel.s[R[d]] * 2;
    sel.cys = sel.s[C[d]] * 2;
    sel.orient = orient;
}

// Grows the box, one axis at a time, until it takes in the cursor cell. With an origin of 64, a
// grid of 8 and 2 cells, a cursor at 48 moves the origin to 48 and gives 4 cells. A cursor at 88
// keeps the origin and also gives 4.
static void selextend()
{
    if(noedit(true)) return;
    loopi(3)
    {
        if(cur[i] < sel.o[i])
        {
            sel.s[i] += (sel.o[i] - cur[i]) / sel.grid;
            sel.o[i] = cur[i];
        }
        else if(cur[i] >= sel.o[i] + sel.s[i] * sel.grid)
        {
            sel.s[i] = (cur[i] - sel.o[i]) / sel.grid + 1;
        }
    }
}

static void pushsel(int *dir)
{
    if(noedit(moving != 0)) return;
    int d = dimension(orient);
    // A positive dir pushes away from the selected side into the block, which is down the axis for
    // a face on the upper side. The product is formed in 64 bits because dir comes from a script
    // and may be large.
    long long s = dimcoord(orient) ? -(long long)*dir : *dir;
    int o = int(clamp(sel.o[d] + s * sel.grid, 0LL, (long long)lastorigin(sel, d))), moved = o - sel.o[d];
    sel.o[d] = o;
    if(selectionsurf == 1 && player)
    {
        // The player is carried by the distance left after clamping, not by the one asked for, so
        // they stay level with the selection at the world's edge. deltapos and newpos are reset to
        // match, or an offset from the old place would remain.
        player->pos[d] += moved;
        player->deltapos = vec(0, 0, 0);
        player->newpos = player->pos;
    }
}

ICOMMAND(edittoggle, "", (), toggleedit(false));
COMMAND(cancelsel, "");
COMMAND(cubecancel, "");
ICOMMAND(entcancel, "", (), entcancel());
COMMAND(reorient, "");
COMMAND(selextend, "");
ICOMMAND(havesel, "", (), intret(havesel ? selchildcount : 0));
COMMAND(pushsel, "i");

void tryedit()
{
    if(!editmode || hidehud || mainmenu) return;
    if(blendpaintmode) trypaintblendmap();
}

// Maps x and y in the plane of the face, and z counted inwards from it, to a world position. For a
// face on the upper side with 4 cells of 8 from origin 0, z 0 is at 24 and z 1 at 16. The lookup
// overwrites the globals lu and lusize, which callers read right afterwards.
cube &blockcube(int x, int y, int z, const block3 &b, int rgrid)
{
    int d = dimension(b.orient);
    int s[3];
    s[R[d]] = x;
    s[C[d]] = y;
    s[D[d]] = dimcoord(b.orient) ? -z : z;
    int dc = dimcoord(b.orient);
    ivec p(b.o[0] + s[0] * b.grid, b.o[1] + s[1] * b.grid, b.o[2] + s[2] * b.grid);
    p[d] += dc * b.grid * (b.s[d] - 1);
    return lookupcube(p.x, p.y, p.z, rgrid, lu, lusize);
}

// Finds where the view ray meets the plane at off on axis d. From 100 to a plane at 40 with a ray
// component of -0.5, t is 120. The first call stores the distance from o to that point, and later
// ones subtract it, so the object keeps the spot it was grabbed at. A ray parallel to the plane
// leaves handle and dest unchanged.
void editmoveplane(const vec &o, const vec &ray, int d, float off, vec &handle, vec &dest, bool first)
{
    if(!ray[d] || !player) return;
    const vec &pos = player->pos;
    float t = -(pos[d] - off) / ray[d];
    dest = vec(ray).mul(t).add(pos);
    if(first) handle = vec(dest).sub(o);
    dest.sub(handle);
}

// counts the leaves overlapping the box; the walk descends only where it overlaps
static int countblock(cube *c, const ivec &cor, int size, const ivec &bo, const ivec &be)
{
    int n = 0;
    loopi(8)
    {
        ivec o(i, cor, size);
        // Boxes that merely touch do not overlap: an octant ending exactly where the box begins is
        // skipped.
        if(o.x >= be.x || o.y >= be.y || o.z >= be.z || o.x + size <= bo.x || o.y + size <= bo.y || o.z + size <= bo.z) continue;
        if(c[i].children && size > 1) n += countblock(c[i].children, o, size >> 1, bo, be);
        else n++;
    }
    return n;
}

static int countselchild(const selinfo &s)
{
    ivec e = ivec(s.s).mul(s.grid).add(s.o);
    // worldroot is an array of eight cubes, so the walk begins with octants half the world in
    // size.
    return countblock(worldroot, ivec(0, 0, 0), worldsize >> 1, s.o, e);
}

// ---- outlines --------------------------------------------------------------

static inline float outlinepush(int orient) { return outline ? (dimcoord(orient) ? 0.2f : -0.2f) : 0.0f; }

void boxs(int orient, vec o, const vec &s)
{
    int d = dimension(orient), dc = dimcoord(orient);
    // dc picks the near or the far side of the box along the face's axis. While outline is on,
    // outlinepush moves the lines a further 0.2 units outwards.
    o[d] += dc * s[d] + outlinepush(orient);
    glBegin(GL_LINE_LOOP);
    glVertex3fv(o.v); o[R[d]] += s[R[d]];
    glVertex3fv(o.v); o[C[d]] += s[C[d]];
    glVertex3fv(o.v); o[R[d]] -= s[R[d]];
    glVertex3fv(o.v);
    glEnd();
    xtraverts += 4;
}

// Here s counts cells, while boxs takes world units. Both loops step before they draw, so the two
// borders at the origin are left out; the cursor code draws the full box over the grid. A face of
// 3 by 2 cells gives 5 lines and thus 10 vertices.
void boxsgrid(int orient, vec o, vec s, int g)
{
    int d = dimension(orient), dc = dimcoord(orient);
    float ox = o[R[d]], oy = o[C[d]], xs = s[R[d]], ys = s[C[d]], f = outlinepush(orient);
    o[d] += dc * s[d] * g + f;
    glBegin(GL_LINES);
    loop(x, int(xs))
    {
        o[R[d]] += g;
        glVertex3fv(o.v);
        o[C[d]] += ys * g;
        glVertex3fv(o.v);
        o[C[d]] = oy;
    }
    loop(y, int(ys))
    {
        o[C[d]] += g;
        o[R[d]] = ox;
        glVertex3fv(o.v);
        o[R[d]] += xs * g;
        glVertex3fv(o.v);
    }
    glEnd();
    xtraverts += 2 * int(xs + ys);
}

void boxs3D(const vec &o, vec s, int g)
{
    s.mul(g);
    loopi(6) boxs(i, o, s);
}

// ---- the cursor ------------------------------------------------------------

static void movesel()
{
    int d = dimension(orient), dc = dimcoord(orient);
    // A view direction with no component along the axis never meets the plane. movepoint then
    // keeps the value of the last frame, and the selection stays where it is.
    if(camdir[d])
    {
        float off = sel.o[d] + dc * sel.grid * sel.s[d];
        vec o(sel.o);
        // The switch to moving cleared havesel, so the first frame passes true here and takes a
        // new handle. havesel is set again below, and the following frames drag by that handle.
        editmoveplane(o, camdir, d, off, movehandle, movepoint, !havesel);
    }
    if(!havesel)
    {
        // Rounds the handle down to whole cells, so that it shifts the selection by multiples of
        // the grid.
        movehandle = vec(ivec(movehandle).mask(~(sel.grid - 1)));
        havesel = true;
    }
    // the point may lie anywhere along the plane; the selection stops at the world's edge
    const int axes[2] = { R[d], C[d] };
    // The clamp comes first, while the value is still a float, because a ray nearly along the
    // plane can give a point too far away for an int. The mask then rounds down to the grid: 37.6
    // becomes 32 with cells of 8.
    for(int k : axes) sel.o[k] = int(clamp(movepoint[k], 0.0f, float(lastorigin(sel, k)))) & ~(sel.grid - 1);
}

// the ray's way out of the world: the nearest boundary ahead on any axis
static float exitdist(const vec &o, const vec &ray, float dist)
{
    loopi(3) if(ray[i])
    {
        float bound = ray[i] > 0 ? float(worldsize) : 0.0f;
        float t = (bound - o[i]) / ray[i];
        // A negative t is a boundary behind the ray and is passed over. In a world of 1024, a
        // start at 1000 with a component of 0.5 leaves after 48 units.
        if(t >= 0) dist = min(dist, t);
    }
    return dist;
}

static inline bool insideworld(const vec &v)
{
    return v.x >= 0 && v.y >= 0 && v.z >= 0 && v.x < worldsize && v.y < worldsize && v.z < worldsize;
}

// Turns the view ray into a cell. The ray is cut off at the nearest of the world, an entity or the
// selection box, the leaf at that point is fitted to the grid, and sel is then spanned by a drag
// or, with no selection held, set to the one cell. An entity under the cursor ends the work early.
static void pickcursor(bool blocked, bool &hovering)
{
    hovering = false;
    vec pos = player ? player->pos : vec(0, 0, 0);
    int mode = RAY_SKIPFIRST;
    if(!dragging && !noentedit()) mode |= RAY_ENTITIES | RAY_ENTBOXES;
    if(passthroughcube == 1) mode |= RAY_PASS;
    int hitorient = 0, ent = -1;
    float wdist = rayent(pos, camdir, 1e16f, mode, gridsize, hitorient, ent), dist = wdist, sdist = 0;
    // The current selection counts as a surface, so its sides can be picked even where it hangs in
    // empty space. A hit also sets orient to the side that was struck.
    if((havesel || dragging) && !passthroughsel && !hmapedit)
    {
        vec bo(sel.o), bs = vec(sel.s).mul(sel.grid);
        if(rayrectintersect(bo, bs, pos, camdir, sdist, orient))
        {
            // The selection's side lies in front of the entity, so the entity is no longer under
            // the cursor.
            if(sdist < dist) { dist = sdist; ent = -1; }
        }
        else sdist = 0;
    }
    if(hoveringonent(blocked ? -1 : ent, hitorient))
    {
        hovering = true;
        // Zero cells mark that an entity is under the cursor, and the cube edits test for this
        // through nocells.
        if(!havesel) { selchildcount = 0; sel.s = ivec(0, 0, 0); }
        return;
    }
    // Goes 0.05 past the surface, so the point falls into the cube that was hit and not into the
    // empty one in front of it.
    vec w = vec(camdir).mul(dist + 0.05f).add(pos);
    if(!insideworld(w))
    {
        // A ray that leaves the world is stopped 0.05 short of the boundary, which selects the
        // outermost cell. If that point is outside too, the player's own position clamped to the
        // world takes its place.
        dist = exitdist(pos, camdir, dist);
        w = vec(camdir).mul(dist - 0.05f).add(pos);
        if(!insideworld(w))
        {
            loopi(3) w[i] = clamp(pos[i], 0.0f, float(worldsize));
            dist = 0;
        }
    }
    // the clamp above may leave a coordinate on the far boundary itself, past every cell and so past
    // the corners of the last one: the corner sent with an edit would be out of range
    loopi(3) w[i] = min(w[i], worldsize - 0.5f);
    ivec wi(int(w.x), int(w.y), int(w.z));
    cube *c = &lookupcube(wi.x, wi.y, wi.z, 0, lu, lusize);
    (void)c;
    if(gridlookup && !dragging && !moving && !havesel && !hmapedit) gridsize = lusize;
    // How many grid cells fit along one side of the leaf that was hit: 8 for a leaf of 64 and a
    // grid of 8. It is 0 when the leaf is smaller than a cell.
    int mag = gridsize > 0 ? lusize / gridsize : 0;
    // In a larger leaf, picks the grid cell that holds the point: in a leaf at 0 with a grid of 8,
    // a point at 37 gives 32. For a smaller leaf the position is rounded down to the cell around
    // it.
    if(lusize > gridsize) lu.add(ivec(wi).sub(lu).div(gridsize).mul(gridsize));
    else if(lusize < gridsize) lu.mask(~(gridsize - 1));
    lusize = gridsize;
    // When the selection was not hit first, orient must come from the cell itself, so the ray is
    // tested against the cell's own box.
    if(!sdist || wdist < sdist)
    {
        vec bo(lu), bs(lusize, lusize, lusize);
        float cdist;
        rayrectintersect(bo, bs, pos, camdir, cdist, orient);
    }
    cur = lu;
    // The position in half cells. With a grid of 8 a point at 37 gives 9, and its cell at 32
    // begins at 8, so the point is in the upper half on that axis. sel.corner is built from these
    // differences.
    cor = ivec(vec(w).mul(2).div(gridsize));
    // In heightmap mode the cursor is held to the stored side as long as that side faces the
    // viewer, for example an upper side with the view going down.
    if(hmapedit == 1 && dimcoord(horient) == (camdir[horient / 2] < 0))
    {
        orient = horient;
        hmapsel = true;
    }
    if(dragging)
    {
        sel.o = ivec(min(cur.x, lastcur.x), min(cur.y, lastcur.y), min(cur.z, lastcur.z));
        // Both end cells belong to the selection, hence the 1: from 24 to 48 with cells of 8 there
        // are 4 cells.
        loopi(3) sel.s[i] = abs(cur[i] - lastcur[i]) / sel.grid + 1;
        int d = dimension(sel.orient);
        int r = R[d], cc = C[d];
        int xs = min(cor[r], lastcor[r]), xe = max(cor[r], lastcor[r]);
        int ys = min(cor[cc], lastcor[cc]), ye = max(cor[cc], lastcor[cc]);
        if(!selectcorners)
        {
            // Without selectcorners both ends are rounded down to whole cells. Half cells 5 to 9
            // become 4 to 8, and with the 2 added cxs is 6, which is three cells. With
            // selectcorners the same drag gives cxs 5 and cx 1, so it begins in the middle of a
            // cell.
            xs &= ~1; xe &= ~1; ys &= ~1; ye &= ~1;
            sel.cxs = xe - xs + 2;
            sel.cys = ye - ys + 2;
        }
        else
        {
            sel.cxs = xe - xs + 1;
            sel.cys = ye - ys + 1;
        }
        sel.cx = xs & 1;
        sel.cy = ys & 1;
        havesel = true;
    }
    else if(!havesel)
    {
        sel.o = lu;
        sel.s = ivec(1, 1, 1);
        sel.cx = sel.cy = 0;
        sel.cxs = sel.cys = 2;
        sel.grid = gridsize;
        sel.orient = orient;
    }
    int d = dimension(sel.orient);
    int r = R[d], cc = C[d];
    // The quarter of the cell nearest the cursor, from 0 to 3: bit 0 is the half along R and bit 1
    // the half along C.
    sel.corner = (cor[r] - (lu[r] * 2) / gridsize) + 2 * (cor[cc] - (lu[cc] * 2) / gridsize);
    selchildcount = countselchild(sel);
    // One leaf that is larger than the cell is reported as a negative number, whose size tells how
    // many times longer its side is.
    if(mag > 1 && selchildcount == 1) selchildcount = -mag;
}

// One of three things happens per frame: the selection is moved, an entity is dragged, or the
// cursor is picked anew. It must run before the drawing below, which uses the lu, lusize, orient
// and sel it leaves behind.
void rendereditcursor()
{
    bool blocked = g3d_windowhit(true, false) || blendpaintmode;
    hmapsel = false;
    bool hovering = false;
    if(moving) movesel();
    else if(entmoving) entdrag(camdir);
    else pickcursor(blocked, hovering);

    glEnable(GL_BLEND);
    // Additive blending: the dark colours used below brighten what lies behind the lines instead
    // of covering it.
    glBlendFunc(GL_ONE, GL_ONE);
    if(renderpath != RENDERPATH_FIXEDFUNCTION && lineshader) lineshader->set();
    glDisable(GL_TEXTURE_2D);
    enablepolygonoffset(GL_POLYGON_OFFSET_LINE);

    vec pos = player ? player->pos : vec(0, 0, 0);
    renderentselection(pos, camdir, entmoving != 0);

    if(!moving && !hovering && !blocked)
    {
        if(hmapedit == 1) glColor3ub(0, hmapsel ? 255 : 40, 0);
        else glColor3ub(120, 120, 120);
        boxs(orient, vec(lu), vec(lusize, lusize, lusize));
    }
    if(havesel)
    {
        int d = dimension(sel.orient);
        glColor3ub(50, 50, 50);
        boxsgrid(sel.orient, vec(sel.o), vec(sel.s), sel.grid);
        glColor3ub(200, 0, 0);
        // The small red cube marks the selection's origin. Its side is a quarter of the grid but
        // at most 2 units, so a grid of 4 gives 1.
        float m = min(gridsize / 4.0f, 2.0f);
        boxs3D(vec(sel.o).sub(m / 2), vec(m, m, m), 1);
        glColor3ub(200, 200, 200);
        vec co(sel.o), cs;
        // The half-cell values become world units here: a cx of 1 with a grid of 8 moves the
        // outline by 4. The depth along the face's axis is in whole cells and needs no halving.
        co[R[d]] += gridsize * sel.cx * 0.5f;
        co[C[d]] += gridsize * sel.cy * 0.5f;
        cs[R[d]] = gridsize * sel.cxs * 0.5f;
        cs[C[d]] = gridsize * sel.cys * 0.5f;
        cs[D[d]] = float(gridsize * sel.s[D[d]]);
        boxs(sel.orient, co, cs);
        if(hmapedit == 1) glColor3ub(0, 120, 0);
        else glColor3ub(0, 0, 120);
        boxs3D(vec(sel.o), vec(sel.s), sel.grid);
    }

    disablepolygonoffset(GL_POLYGON_OFFSET_LINE);
    if(renderpath != RENDERPATH_FIXEDFUNCTION && notextureshader) notextureshader->set();
    glEnable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
}

// ---- change propagation ----------------------------------------------------

bool haschanged = false;
// Blocks touched by other players' edits while collecting is on. The cubes themselves are already
// altered; what waits is the rebuild of the vertex arrays.
vector<block3> changeEditCollectionCubes;
// tryCollectNextEditChanges counts the remoteedit guards now alive. Above 0, changed() knows that
// the block comes from another player.
int changeEditCollectionCubesCounter = 0, tryCollectNextEditChanges = 0;

// Switching the collection off handles what has been gathered, so no block is left waiting.
VARF(coopedit_collectedits, 0, 0, 1, if(!coopedit_collectedits) coopedit_processeditcollection());

// Drops the vertex arrays, entity lists and merge data of the cubes the box reaches, so that
// octarender builds them again. In m, bit i stands for octant i, whose own bits 0, 1 and 2 are the
// upper half in x, y and z. With mid at 512, a box of z 500 to 520, y 0 to 8 and x 600 to 608
// leaves 0xFF & 0x33 & 0xAA, which is 0x22: octants 1 and 5.
void readychanges(const ivec &bbmin, const ivec &bbmax, cube *c, const ivec &cor, int size)
{
    ivec mid = ivec(cor).add(size);
    uchar m;
    if(bbmax.z > mid.z) m = bbmin.z < mid.z ? 0xFF : 0xF0;
    else m = bbmin.z < mid.z ? 0x0F : 0x00;
    if(bbmin.y >= mid.y) m &= 0xCC;
    if(bbmax.y <= mid.y) m &= 0x33;
    if(bbmin.x >= mid.x) m &= 0xAA;
    if(bbmax.x <= mid.x) m &= 0x55;
    loopi(8) if(m & (1 << i))
    {
        cube &ch = c[i];
        if(ch.ext)
        {
            if(vtxarray *va = ch.ext->va)
            {
                // Read before destroyva, as the array is gone afterwards. The pointer in the cube
                // is cleared first for the same reason.
                bool merged = va->hasmerges != 0;
                ch.ext->va = NULL;
                destroyva(va, true);
                if(merged) invalidatemerges(ch, true);
            }
            freeoctaentities(ch);
            ch.ext->tjoints = -1;
        }
        if(ch.children)
        {
            // A cube of size 1 cannot be divided further, so any children it has are folded into
            // one solid leaf.
            if(size <= 1)
            {
                solidfaces(ch);
                discardchildren(ch, true);
                brightencube(ch);
            }
            else readychanges(bbmin, bbmax, ch.children, ivec(i, cor, size), size >> 1);
        }
        else brightencube(ch);
    }
}

static void readyblock(const block3 &b)
{
    ivec bbmin = b.o, bbmax = ivec(b.s).mul(b.grid).add(b.o);
    // The box grows by one unit on one axis at a time. This reaches the neighbours that share a
    // side with it, whose visible faces may change, and leaves out those that touch it only along
    // an edge or at a corner.
    loopi(3)
    {
        ivec lo = bbmin, hi = bbmax;
        lo[i]--;
        hi[i]++;
        readychanges(lo, hi, worldroot, ivec(0, 0, 0), worldsize >> 1);
    }
}

static void rebuild()
{
    // Arrays made by octarender are added behind this position, so setupmaterials handles just the
    // new ones.
    int start = valist.length();
    haschanged = false;
    entitiesinoctanodes();
    // no progress screens while the arrays are rebuilt
    bool wasbetween = inbetweenframes;
    inbetweenframes = false;
    octarender();
    inbetweenframes = wasbetween;
    setupmaterials(start);
    invalidatepostfx();
    updatevabbs(false);
    resetblobs();
}

void commitchanges(bool force)
{
    if(!force && !haschanged) return;
    rebuild();
}

// To be called after the cubes have been altered. With commit false the block is only made ready,
// so a caller with several blocks can rebuild once at the end. While edits are being collected, a
// remote block is stored and haschanged stays as it was, so it sets off no rebuild of its own.
void changed(const block3 &b, bool commit)
{
    bool empty = !b.s.x && !b.s.y && !b.s.z;
    if(coopedit_collectedits && tryCollectNextEditChanges > 0)
    {
        if(empty) return;
        changeEditCollectionCubes.add(b);
        changeEditCollectionCubesCounter++;
        return;
    }
    if(empty) return;
    readyblock(b);
    haschanged = true;
    if(commit) commitchanges();
}

void coopedit_collecteditsclear()
{
    changeEditCollectionCubes.setsize(0);
    changeEditCollectionCubesCounter = 0;
}

void coopedit_processeditcollection()
{
    if(changeEditCollectionCubes.empty())
    {
        conoutf("No edits collected. Nothing to do.");
        return;
    }
    conoutf("Processed %i collected edits...", changeEditCollectionCubesCounter);
    // All blocks are made ready first and one rebuild then serves them together, which is the gain
    // of collecting.
    loopi(changeEditCollectionCubes.length()) readyblock(changeEditCollectionCubes[i]);
    rebuild();
    coopedit_collecteditsclear();
}
COMMAND(coopedit_processeditcollection, "");

// raised for the run of a worker that applies another player's edit
struct remoteedit
{
    bool on;
    // A count and not a flag, so guards may nest. The destructor lowers it on whichever return the
    // worker takes.
    explicit remoteedit(bool local) : on(!local) { if(on) tryCollectNextEditChanges++; }
    ~remoteedit() { if(on) tryCollectNextEditChanges--; }
};

// ---- undo and redo ---------------------------------------------------------

undolist undos, redos;
// The bytes charged for the blocks of both lists together. swapundo moves a block's charge along
// with it, so the sum changes only when blocks are added or freed.
int totalundos = 0;
VARP(undomegs, 0, 5, 100);
// While set, a network game records no cube undo and refuses undo, redo and heightmap edits.
VARP(nompedit, 0, 1, 1);

// The cube itself plus its descendants: a cube with eight undivided children counts 9.
static int familycount(const cube &c)
{
    int n = 1;
    if(c.children) loopi(8) n += familycount(c.children[i]);
    return n;
}

// What a block costs against undomegs. Blocks with entities count those alone; cube blocks count
// the grid map and every cube, with the children nested in them.
static int undosize(undoblock *u)
{
    if(u->numents) return u->numents * int(sizeof(undoent));
    block3 *b = u->block();
    cube *q = b->c();
    int size = b->size(), total = size * int(sizeof(int));
    loopi(size) total += familycount(q[i]) * int(sizeof(cube));
    return total;
}

// A deep copy: the children are new cubes that belong to the copy and must be released with
// discardchildren. Of ext only the material of an undivided cube is taken, because vertex arrays
// and entity lists belong to the place in the world and not to the shape.
cube copycube(const cube &src)
{
    cube c;
    c.children = NULL;
    c.ext = NULL;
    memcpy(c.edges, src.edges, sizeof(c.edges));
    memcpy(c.texture, src.texture, sizeof(c.texture));
    if(src.children)
    {
        c.children = newcubes(FACE_EMPTY);
        loopi(8) c.children[i] = copycube(src.children[i]);
    }
    else if(cubematerial(src) != MAT_AIR) newcubeext(c)->material = src.ext->material;
    return c;
}

// The target's old children go first, or they would be lost. src is copied and not moved, so the
// clipboard or undo block it belongs to stays whole and can be used again.
void pastecube(const cube &src, cube &dest)
{
    discardchildren(dest, false);
    dest = copycube(src);
}

static undoblock *newundocubeblock(const block3 &s)
{
    int n = s.size();
    // The header, the block, its cubes and the grid map share one allocation, so freeundo releases
    // them with a single delete of a byte array.
    undoblock *u = (undoblock *)new uchar[sizeof(undoblock) + sizeof(block3) + n * (sizeof(cube) + sizeof(int))];
    u->numents = 0;
    u->size = 0;
    u->timestamp = 0;
    u->prev = u->next = NULL;
    block3 *b = u->block();
    *b = s;
    cube *q = b->c();
    int i = 0;
    // The negative size lets the lookup stop at a leaf larger than the grid instead of splitting
    // it. Such a leaf is copied once for each cell it covers.
    loopxyz(s, -s.grid, q[i++] = copycube(c));
    int *g = u->gridmap();
    i = 0;
    // Notes the size of the cube each copy came from. A leaf of 32 selected whole with a grid of 8
    // fills 64 entries with 32, and pasteundo uses them to write back one cube of 32 rather than
    // 64 small ones.
    loopxyz(s, -s.grid, g[i++] = lusize);
    return u;
}

undoblock *newundocube(selinfo &s) { return newundocubeblock(block3(s)); }

// Blocks with entities hold no cubes, so there are no children to release.
void freeundo(undoblock *u)
{
    if(!u->numents)
    {
        block3 *b = u->block();
        cube *q = b->c();
        loopi(b->size()) discardchildren(q[i], false);
    }
    delete[] (uchar *)u;
}

static void dropredos()
{
    while(!redos.empty())
    {
        undoblock *u = redos.popfirst();
        totalundos -= u->size;
        freeundo(u);
    }
}

// Takes ownership of u. When the total exceeds the limit the oldest steps go first, and a block
// larger than the limit ends up freed itself, so callers must not use u afterwards. The redo steps
// are dropped because they describe a world without this new edit.
void addundo(undoblock *u)
{
    u->size = undosize(u);
    u->timestamp = totalmillis;
    undos.add(u);
    totalundos += u->size;
    while(totalundos > undomegs << 20 && !undos.empty())
    {
        undoblock *o = undos.popfirst();
        totalundos -= o->size;
        freeundo(o);
    }
    dropredos();
}

// Frees the oldest steps until at most maxremain bytes are charged, and drops the redo steps in
// any case. Passing 0 empties both lists.
void pruneundos(int maxremain)
{
    while(totalundos > maxremain && !undos.empty())
    {
        undoblock *u = undos.popfirst();
        totalundos -= u->size;
        freeundo(u);
    }
    dropredos();
}

void makeundoex(selinfo &s)
{
    if(nompedit && multiplayer(false)) return;
    undoblock *u = newundocube(s);
    if(u) addundo(u);
}

// Records the state before the edit, so it must run before a cube is touched. An unchanged
// selection adds nothing: pushing the same face five times is undone in one step.
void makeundo()
{
    if(lastsel == sel || !sel.s.x || !sel.s.y || !sel.s.z) return;
    lastsel = sel;
    makeundoex(sel);
}

// No side of a cube has the number -1, so lastsel no longer equals a selection of a real side.
void forcenextundo() { lastsel.orient = -1; }

// a received edit records its own selection: the local one could not revert it
static void recordundo(selinfo &s, bool local)
{
    if(local) makeundo();
    else makeundoex(s);
}

void pasteundo(undoblock *u)
{
    if(u->numents) { pasteundoents(u); return; }
    block3 *b = u->block();
    cube *q = b->c();
    int *g = u->gridmap();
    int i = 0;
    // Each lookup asks for the size stored in the grid map, which restores the cubes at the size
    // they had when copied.
    loopxyz(*b, g[i], pastecube(q[i], c); i++);
}

void swapundo(undolist &from, undolist &to, const char *name)
{
    if(noedit(false, true)) return;
    if(nompedit && multiplayer(true))
    {
        conoutf(CONMSG_ERROR, "operation not available in multiplayer");
        return;
    }
    if(from.empty())
    {
        conoutf(CONMSG_WARN, "nothing more to %s", name);
        return;
    }
    // Blocks with the same timestamp form one step and are taken back together, newest first. A
    // brush stroke, for instance, records one block per column within a single frame.
    int ts = from.last->timestamp;
    selinfo s = sel;
    while(!from.empty() && ts == from.last->timestamp)
    {
        undoblock *u = from.poplast(), *r;
        if(u->numents) r = copyundoents(u);
        else
        {
            // The region is copied before pasteundo overwrites it, and this copy becomes the step
            // for the opposite direction. Blocks enter the other list in reverse order, so going
            // back applies them the right way round.
            r = newundocubeblock(*u->block());
            block3 *b = u->block();
            s.o = b->o;
            s.s = b->s;
            s.grid = b->grid;
        }
        if(r)
        {
            // The copy takes over the old block's charge instead of being measured, which keeps
            // totalundos in step without touching it here.
            r->size = u->size;
            r->timestamp = totalmillis;
            to.add(r);
        }
        pasteundo(u);
        if(!u->numents) changed(*u->block(), false);
        freeundo(u);
    }
    commitchanges();
    // The selection jumps to the last cube block restored, except during heightmap editing, where
    // the cursor keeps its own.
    if(!hmapsel)
    {
        int d = dimension(orient);
        sel.o = s.o;
        sel.s = s.s;
        sel.grid = s.grid;
        sel.orient = orient;
        sel.cx = sel.cy = 0;
        sel.cxs = sel.s[R[d]] * 2;
        sel.cys = sel.s[C[d]] * 2;
    }
    forcenextundo();
}

ICOMMAND(undo, "", (), swapundo(undos, redos, "undo"));
ICOMMAND(redo, "", (), swapundo(redos, undos, "redo"));
ICOMMAND(clearundos, "", (), pruneundos(0));

// ---- face edits and deletion -----------------------------------------------

VAR(invalidcubeguard, 0, 1, 1);

// A divided cube has a material only if all eight children agree on it; any difference gives 0.
// Child 7 is the one the other seven are compared with.
uchar getmaterial(cube &c)
{
    if(c.children)
    {
        uchar mat = getmaterial(c.children[7]);
        loopi(7) if(mat != getmaterial(c.children[i])) return 0;
        return mat;
    }
    return cubematerial(c);
}

// An edge byte holds two ends from 0 to 8, the lower one under index 0 and the upper one under 1.
// An end pushed past the other takes it along, so the two cannot cross: with ends 2 and 3, moving
// the upper by -2 gives 1 and pulls the lower to 1 as well.
void pushedge(uchar &edge, int dir, int dc)
{
    int ne = clamp(int(edgeget(edge, dc)) + dir, 0, 8);
    edgeset(edge, dc, ne);
    int oe = edgeget(edge, 1 - dc);
    if((dir < 0 && dc && oe > ne) || (dir > 0 && !dc && oe < ne)) edgeset(edge, 1 - dc, ne);
}

// Moves all corners that lie on the same point as the given one. Corners that earlier edits joined
// therefore stay joined instead of tearing apart.
void linkedpush(cube &c, int d, int x, int y, int dc, int dir)
{
    ivec v, p;
    getcubevector(c, d, x, y, dc, v);
    loopi(2) loopj(2)
    {
        getcubevector(c, d, i, j, dc, p);
        if(v == p) pushedge(cubeedge(c, d, i, j), dir, dc);
    }
}

// gives a cube with children the shape and material of one solid leaf
static void flattencube(cube &c)
{
    // Read before discardchildren, because the children it is worked out from are gone afterwards.
    uchar mat = getmaterial(c);
    if(c.children) solidfaces(c);
    discardchildren(c, true);
    if(mat != MAT_AIR) newcubeext(c)->material = mat;
    else if(c.ext) c.ext->material = MAT_AIR;
}

// A negative dir raises the surface and a positive one digs into it. sel is changed in place: it
// shrinks to the one layer that is edited, and for the local player it is the selection seen on
// screen.
void mpeditface(int dir, int mode, selinfo &sel, bool local)
{
    if(nocells(sel)) return;
    remoteedit guard(local);
    // Extrusion works on whole cells. A selection that begins or ends in mid-cell is treated as a
    // push of corners instead.
    if(mode == EDITFACE_EXTRUDE && (sel.cx || sel.cy || sel.cxs & 1 || sel.cys & 1)) mode = EDITFACE_PUSH;
    int d = dimension(sel.orient), dc = dimcoord(sel.orient), seldir = dc ? -dir : dir;
    // Sent before sel is altered below, so that peers start from the same selection and go through
    // the same steps.
    if(local) game::edittrigger(sel, EDIT_FACE, dir, mode);
    if(mode == EDITFACE_EXTRUDE)
    {
        // The coordinate of the selected side. The tests that follow stop an extrusion that would
        // add cells beyond the world, or remove them from beyond it.
        int face = sel.o[d] + dc * sel.s[d] * sel.grid;
        if(dir <= 0 && face <= 0 && !dc) return;
        if(dir >= 0 && face >= worldsize && !dc) return;
        if(dir > 0 && face <= 0 && dc) return;
        if(dir < 0 && face >= worldsize && dc) return;
        if(dir < 0) sel.o[d] += dc ? sel.grid : -sel.grid;
    }
    // Keeps just the layer at the selected side. For an upper side with origin 0, 4 cells of 8 and
    // a negative dir, the origin first becomes 8 and here 32: the empty layer on top of the block.
    if(dc) sel.o[d] += sel.grid * (sel.s[d] - 1);
    sel.s[d] = 1;
    recordundo(sel, local);
    loopxyz(sel, sel.grid,
    {
        flattencube(c);
        if(mode == EDITFACE_EXTRUDE)
        {
            if(dir < 0)
            {
                solidfaces(c);
                ivec o = lu, ro;
                o[d] += dc ? -sel.grid : sel.grid;
                int rs;
                // The cube next to the new one, back towards the old surface, lends its textures.
                // Its position goes into ro and rs so that the loop's own lu and lusize stay
                // intact.
                cube &b = lookupcube(o.x, o.y, o.z, -sel.grid, ro, rs);
                loopi(6) c.texture[i] = b.children ? 1 : b.texture[i];
            }
            else emptyfaces(c);
        }
        else
        {
            // The shape before the push. It serves to recognise corners that have already moved
            // and to undo a push that gives an invalid cube.
            uint bak = c.faces[d];
            uchar *p = (uchar *)&c.faces[d];
            if(mode == EDITFACE_LINKED) linkedpush(c, d, sel.corner & 1, sel.corner >> 1, dc, seldir);
            else
            {
                loop(mx, 2) loop(my, 2)
                {
                    // These four tests leave out corners beyond the half-cell selection, in the
                    // outermost cells. A cx of 1 spares the first corner of the first cell; with a
                    // cxs of 4 the sum 5 is odd, so the last corner of the last cell is spared as
                    // well.
                    if(x == 0 && mx == 0 && sel.cx) continue;
                    if(y == 0 && my == 0 && sel.cy) continue;
                    if(x == sel.s[R[d]] - 1 && mx == 1 && (sel.cx + sel.cxs) & 1) continue;
                    if(y == sel.s[C[d]] - 1 && my == 1 && (sel.cy + sel.cys) & 1) continue;
                    // linkedpush may have moved this corner along with an earlier one. Without the
                    // test it would be pushed twice.
                    if(p[mx + my * 2] != ((uchar *)&bak)[mx + my * 2]) continue;
                    linkedpush(c, d, mx, my, dc, seldir);
                }
            }
            optiface(p, c);
            if(invalidcubeguard == 1 && !isvalidcube(c))
            {
                uint newbak = c.faces[d];
                uchar *m = (uchar *)&bak, *n = (uchar *)&newbak;
                // The whole push is taken back, then the four edges are tried one by one, and a
                // change is kept only if the cube stays valid. A push that is impossible as a
                // whole may thus still succeed in part.
                c.faces[d] = bak;
                loopk(4) if(n[k] != m[k])
                {
                    p[k] = n[k];
                    if(!isvalidcube(c)) p[k] = m[k];
                }
            }
        }
    });
    changed(sel);
    // onto the layer behind the removed one, unless that lies past the world's edge
    if(mode == EDITFACE_EXTRUDE && dir > 0)
    {
        int behind = sel.o[d] + sel.grid * seldir;
        if(behind >= 0 && behind <= lastorigin(sel, d)) sel.o[d] = behind;
    }
}

static void editface(int *dir, int *mode)
{
    if(noedit(moving != 0)) return;
    if(hmapedit)
    {
        if(nompedit && multiplayer()) return;
        // hmapsel is set by the cursor while the chosen side faces the viewer. Heights are counted
        // in eighths of a cell, so the brush needs cells of at least 8 units.
        if(hmapsel && gridsize >= 8) hmap::run(*dir, *mode);
        return;
    }
    mpeditface(*dir, *mode, sel, true);
}
COMMAND(editface, "ii");

// The order matters: the trigger goes out while sel is as the player chose it, the undo copy is
// taken before the cubes are altered, and changed() comes last, when the new shape is in place.
void mpdelcube(selinfo &sel, bool local)
{
    if(nocells(sel)) return;
    remoteedit guard(local);
    if(local) game::edittrigger(sel, EDIT_DELCUBE);
    recordundo(sel, local);
    loopxyz(sel, sel.grid, { discardchildren(c, true); emptyfaces(c); });
    changed(sel);
}
ICOMMAND(delcube, "", (), { if(!noedit(false, true)) mpdelcube(sel, true); });

// ---- flip and rotate -------------------------------------------------------

uint dflip(uint face) { return face == 0 ? face : 0x88888888 - (((face & 0xF0F0F0F0) >> 4) | ((face & 0x0F0F0F0F) << 4)); }
// Swaps the bytes within each pair, so 0x11223344 becomes 0x22114433.
uint cflip(uint face) { return ((face & 0xFF00FF00) >> 8) | ((face & 0x00FF00FF) << 8); }
// Swaps the two halves: 0x11223344 becomes 0x33441122.
uint rflip(uint face) { return ((face & 0xFFFF0000) >> 16) | ((face & 0x0000FFFF) << 16); }
// Swaps the two middle bytes: 0x11223344 becomes 0x11332244. Together with cflip or rflip this
// makes the quarter turn in rotatecube.
uint mflip(uint face) { return (face & 0xFF0000FF) | ((face & 0x00FF0000) >> 8) | ((face & 0x0000FF00) << 8); }

// Mirrors one cube along d. dflip turns edges around, so ends 2 and 4 become 4 and 6, and leaves a
// face of 0 as it is. The other two faces have their edges reordered.
void flipcube(cube &c, int d)
{
    swap(c.texture[d * 2], c.texture[d * 2 + 1]);
    c.faces[D[d]] = dflip(c.faces[D[d]]);
    c.faces[C[d]] = cflip(c.faces[C[d]]);
    c.faces[R[d]] = rflip(c.faces[R[d]]);
    if(c.children)
    {
        // Children trade places across the axis: for d 2 these are 4 to 7 with 0 to 3. Then each
        // is mirrored in itself, as a swap alone would leave their shapes the old way round.
        loopi(8) if(i & octadim(d)) swap(c.children[i], c.children[i - octadim(d)]);
        loopi(8) flipcube(c.children[i], d);
    }
}

// Each cube takes the place of the one before it. They are copied flat, so children and ext move
// along with their cube and nothing is allocated or freed.
void rotatequad(cube &a, cube &b, cube &c, cube &d)
{
    cube t = a;
    a = b;
    b = c;
    c = d;
    d = t;
}

void rotatecube(cube &c, int d)
{
    c.faces[D[d]] = cflip(mflip(c.faces[D[d]]));
    // Both are saved first, since each face is computed from the other one's old value.
    uint oldr = c.faces[R[d]], oldc = c.faces[C[d]];
    c.faces[R[d]] = dflip(mflip(oldc));
    c.faces[C[d]] = rflip(mflip(oldr));
    ushort t[6];
    memcpy(t, c.texture, sizeof(t));
    // The four textures around the axis move on by one side. The two on the axis itself keep their
    // place.
    c.texture[2 * R[d]] = t[2 * C[d] + 1];
    c.texture[2 * R[d] + 1] = t[2 * C[d]];
    c.texture[2 * C[d]] = t[2 * R[d]];
    c.texture[2 * C[d] + 1] = t[2 * R[d] + 1];
    if(c.children)
    {
        int row = octadim(R[d]), col = octadim(C[d]);
        // Runs twice, for the lower and the upper layer of four children along d.
        for(int i = 0; i <= octadim(d); i += octadim(d))
            rotatequad(c.children[i + row], c.children[i], c.children[i + col], c.children[i + col + row]);
        loopi(8) rotatecube(c.children[i], d);
    }
}

void mpflip(selinfo &sel, bool local)
{
    if(nocells(sel)) return;
    remoteedit guard(local);
    if(local) game::edittrigger(sel, EDIT_FLIP);
    recordundo(sel, local);
    int zs = sel.s[dimension(sel.orient)];
    loopxy(sel)
    {
        loop(z, zs) flipcube(selcube(x, y, z), dimension(sel.orient));
        // After each cube has been mirrored in itself, the layers trade places from the outside
        // in. Of 5 layers, 0 swaps with 4 and 1 with 3, and the middle one stays.
        loop(z, zs / 2)
        {
            cube &a = selcube(x, y, z);
            cube &b = selcube(x, y, zs - z - 1);
            swap(a, b);
        }
    }
    changed(sel);
}
ICOMMAND(flip, "", (), { if(!noedit(false, true)) mpflip(sel, true); });

void mprotate(int cw, selinfo &sel, bool local)
{
    if(nocells(sel)) return;
    int d = dimension(sel.orient);
    // A turn needs a square, so the shorter side is extended to the longer. This happens after the
    // trigger, and peers derive the same square from the original selection.
    int m = max(sel.s[C[d]], sel.s[R[d]]);
    // a square reaching past the world's edge cannot turn: nothing is sent or changed
    if(sel.o[R[d]] + m * sel.grid > worldsize || sel.o[C[d]] + m * sel.grid > worldsize) return;
    remoteedit guard(local);
    if(local) game::edittrigger(sel, EDIT_ROTATE, cw);
    // Seen from the opposite side of an axis the same turn runs the other way, so the sign flips
    // for sides at the lower end.
    if(!dimcoord(sel.orient)) cw = -cw;
    sel.s[C[d]] = sel.s[R[d]] = m;
    int ss = m - 1;
    recordundo(sel, local);
    // rotatecube knows a single direction. The other one is made of three quarter turns.
    loop(z, sel.s[D[d]]) loopi(cw > 0 ? 1 : 3)
    {
        loopxy(sel) rotatecube(selcube(x, y, z), d);
        // Goes over the rings of the square from the outside in. For 4 by 4 cells it takes 3 steps
        // in the outer ring and 1 in the inner, four cells each, 16 in all. With an odd side the
        // centre stays put.
        loop(y, m / 2) loop(x, m - 1 - y * 2)
        {
            // the ring of four cells that a quarter turn carries into each other
            rotatequad(selcube(ss - y, y + x, z), selcube(y + x, y, z), selcube(y, ss - y - x, z), selcube(ss - y - x, ss - y, z));
        }
    }
    changed(sel);
}
ICOMMAND(rotate, "i", (int *cw), { if(!noedit(false, true)) mprotate(*cw, sel, true); });

// ---- copy, paste and the clipboard -----------------------------------------

vector<editinfo *> editinfos;
editinfo *localedit = NULL;

// the cells a clipboard may hold, and what its packed form may take; a leaf's
// 25 bytes are the least any cell packs to
enum { MAXCLIPCELLS = 1 << 24, MAXCLIPBOUND = 1 << 20, MAXCLIPPACKED = 1 << 16, CLIPHEADER = 32, MINPACKEDCELL = 25 };

// the cells of a block's size, or -1 past the limit; no product can overflow
static long long clipcells(const ivec &s)
{
    long long n = 1;
    loopi(3)
    {
        // Before each product n is at most 2 to the 24 and a size is below 2 to the 31, so the
        // result fits easily into 64 bits. Negative sizes must be ruled out by the caller.
        n *= s[i];
        if(n > MAXCLIPCELLS) return -1;
    }
    return n;
}

block3 *blockcopy(const block3 &b, int lookupsize, block3 *dest)
{
    *dest = b;
    cube *q = dest->c();
    loopxyz(b, lookupsize, *q++ = copycube(c));
    return dest;
}

block3 *blockcopy(const block3 &b, int lookupsize)
{
    block3 *dest = (block3 *)new uchar[sizeof(block3) + sizeof(cube) * b.size()];
    return blockcopy(b, lookupsize, dest);
}

// Releases the children of the block's cubes. With alloced false the memory of the block itself is
// left to the caller.
void freeblock(block3 *b, bool alloced)
{
    cube *q = b->c();
    loopi(b->size()) discardchildren(q[i], false);
    if(alloced) delete[] (uchar *)b;
}

static editinfo *neweditinfo(editinfo *&e)
{
    if(!e)
    {
        e = new editinfo;
        editinfos.add(e);
    }
    return e;
}

static void emptyeditinfo(editinfo *e)
{
    if(e && e->copy)
    {
        freeblock(e->copy);
        e->copy = NULL;
    }
}

void freeeditinfo(editinfo *&e)
{
    if(!e) return;
    editinfos.removeobj(e);
    emptyeditinfo(e);
    delete e;
    e = NULL;
}

// The new copy belongs to e, which is created on first use, and the one it held before is freed.
void mpcopy(editinfo *&e, selinfo &sel, bool local)
{
    // the clipboard stays as every peer holds it
    if(nocells(sel)) return;
    if(local) game::edittrigger(sel, EDIT_COPY);
    emptyeditinfo(neweditinfo(e));
    // the copy subdivides big cubes into grid cells; the world gets them back whole
    undoblock *u = newundocube(sel);
    // The positive grid makes every cell of the copy a cube of exactly grid size, which mppaste
    // relies on when it goes through them.
    e->copy = blockcopy(block3(sel), sel.grid);
    pasteundo(u);
    freeundo(u);
    remoteedit guard(local);
    // The shape is as it was, but the cubes were split and written anew, so whatever was built
    // from them has to be built again.
    changed(sel);
}

void mppaste(editinfo *&e, selinfo &sel, bool local)
{
    if(!e || nocells(sel)) return;
    remoteedit guard(local);
    if(local) game::edittrigger(sel, EDIT_PASTE);
    if(!e->copy) return;
    int o = sel.orient;
    sel.orient = e->copy->orient;
    sel.s = e->copy->s;
    // all keeps the full size of the clipboard to walk its cells in order, while sel is cut to the
    // world for the undo copy and changed(). A clipboard 4 cells wide, pasted 2 cells from the
    // edge, is walked over 4 and written over 2.
    block3 all(sel);
    fitworld(sel);
    recordundo(sel, local);
    const cube *s = e->copy->c();
    int d = dimension(all.orient), dc = dimcoord(all.orient);
    // The same order in which blockcopy stored the cells. s must therefore move on for skipped
    // cells too, or the rest would land in the wrong places.
    loop(z, all.s[D[d]]) loopxy(all)
    {
        const cube &src = *s++;
        // the cell's place in the block along each world axis; the cells past the edge are skipped
        ivec cell;
        cell[R[d]] = x;
        cell[C[d]] = y;
        // For a side at the upper end, z counts down from the far layer: with 3 layers, z 0 is
        // cell 2.
        cell[d] = dc ? all.s[d] - 1 - z : z;
        if(cell.x >= sel.s.x || cell.y >= sel.s.y || cell.z >= sel.s.z) continue;
        ivec p = cell.mul(all.grid).add(all.o);
        cube &c = lookupcube(p.x, p.y, p.z, all.grid, lu, lusize);
        // empty cells of the clipboard leave the world as it is
        if(!isempty(src) || src.children) pastecube(src, c);
    }
    changed(sel);
    sel.orient = o;
}

ICOMMAND(copy, "", (), { if(!noedit(true, true)) mpcopy(localedit, sel, true); });
ICOMMAND(paste, "", (), { if(!noedit(false, true)) mppaste(localedit, sel, true); });

// Shows where a paste would go by giving the selection the clipboard's size. The world is not
// altered.
static void pastehilite()
{
    if(!localedit || !localedit->copy) return;
    sel.s = localedit->copy->s;
    fitworld(sel);
    reorient();
    havesel = true;
}
COMMAND(pastehilite, "");

// A divided cube is the byte 0xFF followed by its eight children. An undivided one is its
// material, 12 edge bytes and 6 textures of two bytes with the low one first, 25 bytes in all.
static void packcube(const cube &c, vector<uchar> &buf)
{
    if(c.children)
    {
        buf.add(0xFF);
        loopi(8) packcube(c.children[i], buf);
        return;
    }
    buf.add(c.ext ? c.ext->material : 0);
    buf.put(c.edges, sizeof(c.edges));
    loopi(6)
    {
        buf.add(c.texture[i] & 0xFF);
        buf.add(c.texture[i] >> 8);
    }
}

// On success outbuf is a new array that the caller must delete, and inlen is the unpacked length,
// which the receiver needs for unpacking. On failure there is nothing to free.
bool packeditinfo(editinfo *e, int &inlen, uchar *&outbuf, int &outlen)
{
    if(!e || !e->copy) return false;
    const block3 &b = *e->copy;
    if(clipcells(b.s) < 0) return false;
    vector<uchar> buf;
    const int header[8] = { b.o.x, b.o.y, b.o.z, b.s.x, b.s.y, b.s.z, b.grid, b.orient };
    // Eight numbers, each written as four bytes with the lowest first, make up the 32 bytes of
    // CLIPHEADER. unpackeditinfo reads them the same way, whatever the byte order of the machine.
    loopi(8) loopj(4) buf.add(uchar(uint(header[i]) >> (8 * j)));
    cube *q = e->copy->c();
    loopi(b.size()) packcube(q[i], buf);
    inlen = buf.length();
    uLongf bound = compressBound(inlen);
    if(bound > MAXCLIPBOUND) return false;
    outbuf = new uchar[bound];
    if(compress2(outbuf, &bound, buf.getbuf(), inlen, 9) != Z_OK || bound > MAXCLIPPACKED)
    {
        DELETEA(outbuf);
        return false;
    }
    outlen = int(bound);
    return true;
}

// reads a payload; past its end every byte is 0
struct clipreader
{
    const uchar *buf;
    int len, pos;

    uchar get() { return pos < len ? buf[pos++] : (pos++, 0); }
};

// nesting is bounded by the halvings from the grid down to a unit cube
static bool unpackcube(cube &c, clipreader &r, int depth)
{
    uchar mat = r.get();
    if(mat == 0xFF)
    {
        if(depth <= 0) return false;
        // The children are attached before they are read. If one of them fails, the part already
        // built still hangs on c and is released by freeblock.
        c.children = newcubes(FACE_EMPTY);
        loopi(8) if(!unpackcube(c.children[i], r, depth - 1)) return false;
        return true;
    }
    if(mat) newcubeext(c)->material = mat;
    loopi(12) c.edges[i] = r.get();
    loopi(6)
    {
        int lo = r.get();
        c.texture[i] = ushort(lo | (r.get() << 8));
    }
    return true;
}

// The previous copy is dropped at once, so e->copy is NULL after any failure. A new copy is
// attached only when all of its cells have been read.
bool unpackeditinfo(editinfo *&e, const uchar *inbuf, int inlen, int outlen)
{
    emptyeditinfo(e);
    if(outlen < 0 || inlen < 0 || compressBound(outlen) > MAXCLIPBOUND) return false;
    uchar *raw = new uchar[max(outlen, 1)];
    uLongf rawlen = outlen;
    if(uncompress(raw, &rawlen, inbuf, inlen) != Z_OK)
    {
        delete[] raw;
        return false;
    }
    neweditinfo(e);
    int header[8];
    bool ok = rawlen >= CLIPHEADER;
    block3 b;
    if(ok)
    {
        loopi(8) header[i] = int(raw[4 * i] | (raw[4 * i + 1] << 8) | (raw[4 * i + 2] << 16) | (uint(raw[4 * i + 3]) << 24));
        b.o = ivec(header[0], header[1], header[2]);
        b.s = ivec(header[3], header[4], header[5]);
        b.grid = header[6];
        b.orient = header[7];
        loopi(3) if(b.s[i] < 0) ok = false;
        // the block is allocated before a cell is read: cells its data cannot hold would cost
        // the memory of a full clipboard for a few bytes sent
        long long cells = ok ? clipcells(b.s) : -1;
        // A cell takes at least 25 bytes, so 282 bytes of data, less the 32 of the header, hold at
        // most 10 cells. A larger claim is refused.
        if(cells < 0 || cells > (long long)(rawlen - CLIPHEADER) / MINPACKEDCELL) ok = false;
    }
    if(!ok)
    {
        delete[] raw;
        return false;
    }
    int n = b.size(), depth = 0;
    // Counts the halvings from the grid to 1: a grid of 8 allows 3 levels of children.
    for(int g = b.grid; g > 1; g >>= 1) depth++;
    block3 *copy = (block3 *)new uchar[sizeof(block3) + sizeof(cube) * n];
    *copy = b;
    cube *q = copy->c();
    // All pointers must be NULL before reading starts, because freeblock goes through every cube
    // even when the reading stopped part of the way.
    memset((void *)q, 0, sizeof(cube) * n);
    clipreader r = { raw + CLIPHEADER, int(rawlen) - CLIPHEADER, 0 };
    loopi(n) if(!unpackcube(q[i], r, depth)) ok = false;
    delete[] raw;
    if(!ok)
    {
        freeblock(copy);
        return false;
    }
    e->copy = copy;
    return true;
}

// ---- texture assignment and the recent-texture list ------------------------

vector<ushort> texmru;
// curtexindex is the place in texmru that cycling has reached, or -1 for none. reptex is the
// texture that the last texture edit covered, which replace looks for, or -1 while unknown.
int curtexindex = -1, lasttex = 0, lasttexmillis = -1, reptex = -1;
selinfo repsel;
VAR(allfaces, 0, 0, 1);

static bool sameblock(const selinfo &a, const selinfo &b)
{
    return a.o == b.o && a.s == b.s && a.grid == b.grid && a.orient == b.orient;
}

// drops entry i, keeping the cycling position on the entry it pointed at
static void dropmru(int i)
{
    // Entries behind i move down by one, so a position after it moves too.
    texmru.remove(i);
    if(curtexindex > i) curtexindex--;
    else if(curtexindex == i) curtexindex = -1;
}

void filltexlist()
{
    // Equal lengths are taken to mean that the list is up to date. Otherwise entries beyond the
    // last slot are dropped and missing ones added at the end, which keeps the order of use of the
    // rest.
    if(texmru.length() == vslots.length()) return;
    for(int i = texmru.length() - 1; i >= 0; i--) if(texmru[i] >= vslots.length()) dropmru(i);
    loopi(vslots.length()) if(texmru.find(i) < 0) texmru.add(i);
}

// Done when the selection changes or a texture is picked, and not during cycling, since reordering
// the list at each step would make the cycling jump.
void tofronttex()
{
    if(curtexindex < 0) return;
    int t = texmru[curtexindex];
    texmru.remove(curtexindex);
    texmru.insert(0, t);
    curtexindex = -1;
}

void compactmruvslots()
{
    // Runs backwards because dropmru removes entries on the way. A negative index marks a slot
    // that no longer exists.
    for(int i = texmru.length() - 1; i >= 0; i--)
    {
        int t = texmru[i];
        if(vslots.inrange(t) && vslots[t]->index >= 0) texmru[i] = vslots[t]->index;
        else dropmru(i);
    }
    lasttex = vslots.inrange(lasttex) && vslots[lasttex]->index >= 0 ? vslots[lasttex]->index : 0;
    reptex = vslots.inrange(reptex) ? vslots[reptex]->index : -1;
    // compaction renumbered the slots the remaps point at
    remappedvslots.setsize(0);
}

// While findrep is set, the first texture covered becomes reptex, and the search ends at the first
// one that differs. Divided cubes are set along with all their children.
void edittexcube(cube &c, int tex, int orient, bool &findrep)
{
    if(orient < 0) loopi(6) c.texture[i] = tex;
    else
    {
        int i = visibleorient(c, orient);
        if(findrep)
        {
            if(reptex < 0) reptex = c.texture[i];
            else if(reptex != c.texture[i]) findrep = false;
        }
        c.texture[i] = tex;
    }
    if(c.children) loopi(8) edittexcube(c.children[i], tex, orient, findrep);
}

void mpedittex(int tex, int allfaces, selinfo &sel, bool local)
{
    if(nocells(sel)) return;
    remoteedit guard(local);
    bool findrep = false;
    if(local)
    {
        game::edittrigger(sel, EDIT_TEX, tex, allfaces);
        if(allfaces) reptex = -1;
        else if(sameblock(sel, repsel)) findrep = reptex < 0;
        else
        {
            reptex = -1;
            findrep = true;
        }
        repsel = sel;
    }
    bool all = allfaces || sel.orient < 0;
    recordundo(sel, local);
    loopxyz(sel, sel.grid,
    {
        if(all) edittexcube(c, tex, -1, findrep);
        else edittexcube(c, tex, sel.orient, findrep);
    });
    changed(sel);
}

void edittex(int tex, bool save)
{
    lasttexmillis = totalmillis;
    lasttex = tex;
    if(save)
    {
        int i = texmru.find(tex);
        if(i >= 0) curtexindex = i;
    }
    mpedittex(tex, allfaces, sel, true);
}

// Steps through the recently used textures. The first step on a new selection puts the last choice
// in front and starts at entry 0; later ones move by dir and stop at either end of the list.
static void edittexstep(int *dir)
{
    if(noedit(false, true)) return;
    filltexlist();
    if(texmru.empty()) return;
    texpaneltimer = 5000;
    if(!sameblock(sel, lastsel)) tofronttex();
    int i = curtexindex < 0 ? 0 : clamp(curtexindex + *dir, 0, texmru.length() - 1);
    curtexindex = i;
    edittex(texmru[i], false);
}
ICOMMAND(edittex, "i", (int *dir), edittexstep(dir));

// Looks at all selected cells and keeps the texture of the last one. It then becomes the first
// entry of the recent list.
ICOMMAND(gettex, "", (),
{
    if(noedit(true, true)) return;
    filltexlist();
    int tex = -1;
    loopxyz(sel, sel.grid, tex = c.texture[sel.orient]);
    int i = texmru.find(tex);
    if(i >= 0)
    {
        curtexindex = i;
        tofronttex();
    }
});

ICOMMAND(getcurtex, "", (),
{
    if(noedit(false, true)) return;
    filltexlist();
    int i = max(curtexindex, 0);
    if(texmru.inrange(i)) intret(texmru[i]);
});

ICOMMAND(getseltex, "", (),
{
    if(noedit(true, true)) return;
    ivec ro;
    int rs;
    cube &c = lookupcube(sel.o.x, sel.o.y, sel.o.z, -sel.grid, ro, rs);
    if(!c.children && !isempty(c)) intret(c.texture[sel.orient]);
});

ICOMMAND(getreptex, "", (),
{
    if(noedit(false, true)) return;
    intret(vslots.inrange(reptex) ? reptex : -1);
});

ICOMMAND(gettexname, "ii", (int *tex, int *sub),
{
    if(noedit(false, true) || *tex < 0) return;
    VSlot &vslot = lookupvslot(*tex, true);
    if(vslot.slot && vslot.slot->textures.inrange(*sub)) result(vslot.slot->textures[*sub].name);
});

void replacetexcube(cube &c, int oldtex, int newtex)
{
    loopi(6) if(c.texture[i] == oldtex) c.texture[i] = newtex;
    if(c.children) loopi(8) replacetexcube(c.children[i], oldtex, newtex);
}

void mpreplacetex(int oldtex, int newtex, bool insel, selinfo &sel, bool local)
{
    // a replace everywhere does not use the selection
    if(insel && nocells(sel)) return;
    remoteedit guard(local);
    if(local) game::edittrigger(sel, EDIT_REPLACE, oldtex, newtex, insel ? 1 : 0);
    if(insel)
    {
        recordundo(sel, local);
        loopxyz(sel, sel.grid, replacetexcube(c, oldtex, newtex));
        changed(sel);
    }
    else loopi(8) replacetexcube(worldroot[i], oldtex, newtex);
    // A replace everywhere has no block to report, and it records no undo either, so everything is
    // refreshed instead.
    allchanged(false);
}

static void replace(bool insel)
{
    if(noedit(false, true)) return;
    if(reptex < 0)
    {
        conoutf(CONMSG_ERROR, "can only replace after a texture edit");
        return;
    }
    mpreplacetex(reptex, lasttex, insel, sel, true);
}
ICOMMAND(replace, "", (), replace(false));
ICOMMAND(replacesel, "", (), replace(true));

// ---- material edits --------------------------------------------------------

void setmat(cube &c, uchar mat, uchar matmask, uchar filtermat, uchar filtermask)
{
    if(c.children)
    {
        loopi(8) setmat(c.children[i], mat, matmask, filtermat, filtermask);
        return;
    }
    uchar cur = c.ext ? c.ext->material : 0;
    if((cur & filtermask) != filtermat) return;
    if(mat) newcubeext(c)->material = (cur & matmask) | mat;
    else if(c.ext) c.ext->material = MAT_AIR;
}

void mpeditmat(int matid, int filter, selinfo &sel, bool local)
{
    if(nocells(sel)) return;
    remoteedit guard(local);
    if(local) game::edittrigger(sel, EDIT_MAT, matid, filter);
    // Decides what stays of the old material. A volume replaces everything, a clip kind replaces
    // the clip bits alone, and other flags are added beside what is there. A matid of -1 has all
    // bits set and so counts as a volume.
    uchar matmask = matid & MATF_VOLUME ? 0 : (matid & MATF_CLIP ? uchar(~MATF_CLIP) : uchar(~matid));
    uchar filtermat = 0, filtermask = 0;
    if(filter >= 0)
    {
        filtermat = uchar(filter);
        // The filter compares just the group its material belongs to: with water as the filter, a
        // cube of water that also has a clip flag still matches.
        filtermask = filter & MATF_VOLUME ? uchar(MATF_VOLUME) : (filter & MATF_CLIP ? uchar(MATF_CLIP) : uchar(filter));
    }
    int mat = matid;
    if(matid < 0)
    {
        if(filter < 0) return;
        mat = 0;
    }
    else if((matid & MATF_VOLUME) == MAT_GLASS) mat |= MAT_CLIP;
    else if((matid & MATF_VOLUME) == MAT_LAVA) mat |= MAT_DEATH;
    recordundo(sel, local);
    loopxyz(sel, sel.grid, setmat(c, uchar(mat), matmask, filtermat, filtermask));
    changed(sel);
}

static void editmat(const char *name, const char *filtername)
{
    if(noedit(false, true)) return;
    int filter = -1;
    if(filtername[0])
    {
        filter = findmaterial(filtername);
        if(filter < 0)
        {
            conoutf(CONMSG_ERROR, "unknown material \"%s\"", filtername);
            return;
        }
    }
    // An empty name together with a filter removes the material that the filter names.
    if(!name[0] && filter >= 0)
    {
        mpeditmat(-1, filter, sel, true);
        return;
    }
    int id = findmaterial(name);
    if(id < 0)
    {
        conoutf(CONMSG_ERROR, "unknown material \"%s\"", name);
        return;
    }
    mpeditmat(id, filter, sel, true);
}
COMMAND(editmat, "ss");

// ---- the heightmap brush -----------------------------------------------------

int brush[64][64];
VAR(brushx, 0, 32, 64);
VAR(brushy, 0, 32, 64);
// Minimum 64 and maximum 0 stand for an empty brush. run then finds its range reversed and
// returns.
int brushminx = 64, brushminy = 64, brushmaxx = 0, brushmaxy = 0;
bool paintbrush = false;
vector<int> htextures;
VARP(bypassheightmapcheck, 0, 0, 1);

void clearbrush()
{
    memset(brush, 0, sizeof(brush));
    brushmaxx = brushmaxy = 0;
    brushminx = brushminy = 64;
    paintbrush = false;
}
COMMAND(clearbrush, "");

// Sets one vertex of the brush, shifted so that the point at brushx, brushy falls on 33, the
// vertex that run places nearest the cursor. The bounds reach one vertex further on each side: bx
// 10 gives 9 to 11. Points outside the array are ignored.
void brushvert(int *x, int *y, int *v)
{
    int bx = *x + 33 - brushx, by = *y + 33 - brushy;
    if(bx < 0 || bx > 63 || by < 0 || by > 63) return;
    brush[bx][by] = clamp(*v, 0, 8);
    paintbrush = paintbrush || brush[bx][by] > 0;
    brushmaxx = min(63, max(brushmaxx, bx + 1));
    brushmaxy = min(63, max(brushmaxy, by + 1));
    brushminx = max(0, min(brushminx, bx - 1));
    brushminy = max(0, min(brushminy, by - 1));
}
COMMAND(brushvert, "iii");

ICOMMAND(hmapcancel, "", (), htextures.setsize(0));
// Adds the texture under the cursor to the list, or takes it off if it is there. Without a
// selection, the brush treats cubes with a listed texture as absent.
ICOMMAND(hmapselect, "", (),
{
    ivec ro;
    int rs;
    int t = lookupcube(cur.x, cur.y, cur.z, 0, ro, rs).texture[orient], i = htextures.find(t);
    if(i < 0) htextures.add(t);
    else htextures.remove(i);
});

namespace hmap
{
    // The first two apply to columns and HASHEIGHT to vertices, but they share one array, so code
    // that clears a flag must leave the others alone.
    enum { SELECTED = 0x01, REJECTED = 0x02, HASHEIGHT = 0x10 };

    // The state of one brush stroke, set anew by run and read by the other functions. Heights and
    // layers count up from the solid side, whichever way the face points; dcr and fg turn that
    // into a direction in the world.
    static int d, dc, dcr, dr, fs, fg, hws, gx, gy, gz, mx, my, nx, ny, bmx, bmy, bnx, bny, mz, nz;
    static bool biasup, selecting;
    static uchar flags[64][64];
    // Heights of the vertices in eighths of a cell. There are 64 vertices for 63 columns along
    // each side, because a column needs the vertex after it as well.
    static int map[64][64];
    static int mapz[63][63];
    // The cubes of each column around its surface: 0 is above it, 1 is the surface cube, 2 and 3
    // are below. A NULL entry is a cube that must not be touched.
    static cube *cmap[63][63][4];
    static ivec changesmin, changesmax;
    static selinfo hundo;

    // Returns the cube f cells above t, or NULL outside the world. A divided cube is first merged
    // into a single leaf, since the brush works with one shape per cell. The box given to
    // changed() at the end grows with each cube handed out.
    cube *getcube(ivec t, int f)
    {
        t[d] += dcr * f * gridsize;
        if(t[d] > nz || t[d] < mz) return NULL;
        ivec ro;
        int rs;
        cube *c = &lookupcube(t.x, t.y, t.z, gridsize, ro, rs);
        if(c->children)
        {
            forcemip(*c, false);
            discardchildren(*c, true);
        }
        if(!havesel && !isempty(*c) && htextures.find(c->texture[sel.orient]) >= 0) return NULL;
        loopi(3)
        {
            changesmin[i] = min(changesmin[i], t[i]);
            changesmax[i] = max(changesmax[i], t[i]);
        }
        return c;
    }

    // the four edge heights of face d, in edge-byte order, counted up from the solid side
    static inline uint faceheights(const cube &c)
    {
        // For the lower side the heights are taken from the opposite end. A solid edge, 0x80,
        // gives 8 either way: its upper half directly, or the lower half of 0x88 - 0x80.
        uint w = dc ? c.faces[d] : 0x88888888u - c.faces[d];
        return (w >> fs) & 0x0F0F0F0Fu;
    }

    // Finds the surface of one column near layer z, stores its cubes and corner heights, and
    // rejects columns where there is nothing to shape. While selecting is set it spreads to the
    // neighbours, each starting from the layer found here, so it can follow a slope of one cell
    // per column.
    void select(int x, int y, int z)
    {
        if(flags[x][y] & (SELECTED | REJECTED)) return;
        ivec t;
        t[R[d]] = (x + gx) * gridsize;
        t[C[d]] = (y + gy) * gridsize;
        t[d] = (dc ? z : hws - z) * gridsize;

        if(!(nompedit && multiplayer(false)))
        {
            hundo.o = t;
            hundo.o[d] -= 2 * gridsize;
            makeundoex(hundo);
        }

        cube **cm = cmap[x][y];
        loopi(4) cm[i] = NULL;
        cube *c = getcube(t, 0);
        // With a solid cube at z the surface is here or one layer up; with an empty one it can
        // only be one layer down. If no solid cube turns up there, the column is rejected.
        if(!c || !isempty(*c))
        {
            cube *a = getcube(t, 1);
            if(!a || isempty(*a))
            {
                cm[1] = c;
                cm[0] = a;
            }
            else
            {
                z++;
                t[d] += fg;
                cm[1] = a;
                cm[2] = c;
            }
        }
        else
        {
            z--;
            t[d] -= fg;
            cm[0] = c;
            cm[1] = getcube(t, 0);
        }
        if(!cm[1] || isempty(*cm[1]))
        {
            flags[x][y] |= REJECTED;
            return;
        }
        flags[x][y] |= SELECTED;
        mapz[x][y] = z;

        if(!cm[0]) cm[0] = getcube(t, 1);
        if(!cm[2]) cm[2] = getcube(t, -1);
        cm[3] = getcube(t, -2);
        if(cm[2] && isempty(*cm[2])) cm[2] = NULL;
        if(cm[3] && isempty(*cm[3])) cm[3] = NULL;

        uint h = faceheights(*cm[1]);
        // A full cube with no empty one above it has no surface to work on.
        if(h == 0x08080808u && (!cm[0] || !isempty(*cm[0])))
        {
            flags[x][y] &= ~SELECTED;
            flags[x][y] |= REJECTED;
            return;
        }
        // The sum of two layers and a fixed 8. With the cube below full, a corner at 3 in layer 5
        // is stored as 3 + 8 + 8 + 40 = 59.
        if(cm[1]->faces[R[d]] == FACE_SOLID) h += 0x08080808u;
        else h += cm[2] ? faceheights(*cm[2]) : 0x08080808u;
        h += 0x08080808u;
        loopi(4)
        {
            int vx = x + (i & 1), vy = y + (i >> 1);
            // A vertex belongs to up to four columns. The first to reach it sets the height and
            // the others take it over, which keeps their shared edges together.
            if(flags[vx][vy] & HASHEIGHT) continue;
            flags[vx][vy] |= HASHEIGHT;
            map[vx][vy] = int((h >> (8 * i)) & 0xFF) + 8 * z;
        }

        if(selecting)
        {
            if(x > bmx) select(x - 1, y, z);
            if(x < bnx) select(x + 1, y, z);
            if(y > bmy) select(x, y - 1, z);
            if(y < bny) select(x, y + 1, z);
        }
    }

    static void writecube(cube &c, int v[2][2], ushort tex)
    {
        solidfaces(c);
        c.texture[sel.orient] = tex;
        loopi(2) loopj(2)
        {
            int h = v[i][j];
            // This corner has no height left. Its edge is folded over onto the neighbour along R,
            // so the cube becomes a wedge and not a sheet of zero thickness at that corner.
            if(h < 0 || (h == 0 && v[1 - i][j] == 0 && v[i][1 - j] == 0))
            {
                loopk(2)
                {
                    ivec p;
                    getcubevector(c, d, i, j, k, p);
                    p[R[d]] = 8 - p[R[d]];
                    setcubevector(c, d, i, j, k, p);
                }
                h = 0;
            }
            uchar &e = c.edges[d * 4 + i + 2 * j];
            if(dc) edgeset(e, 1, h);
            else edgeset(e, 0, 8 - h);
        }
    }

    // Limits the slope within a column, writes its cubes and passes any change on to the
    // neighbours. With force set, a column not seen before is selected first, so a change can run
    // past the brush's own area.
    void ripple(int x, int y, int z, bool force)
    {
        if(force) select(x, y, z);
        if((flags[x][y] & (SELECTED | REJECTED)) != SELECTED) return;

        int *c[4] = { &map[x][y], &map[x + 1][y], &map[x][y + 1], &map[x + 1][y + 1] };
        bool changed = false;
        if(!biasup)
        {
            // When lowering, the lowest corner rules. With a lowest of 59 the base is 56 and the
            // others may reach 64, so a 70 is cut to 64. The opposite corner may stand one cell
            // higher, provided the two between them are at 64.
            int o = 0, lo = min(*c[0], worldsize);
            for(int i = 1; i < 4; i++) if(*c[i] < lo) { lo = *c[i]; o = i; }
            int base = lo & ~7, top = base + 8;
            int &opp = *c[o ^ 3], &n1 = *c[o ^ 1], &n2 = *c[o ^ 2];
            if(opp > top && n1 >= top && n2 >= top)
            {
                if(!(n1 == top && n2 == top && opp <= base + 16))
                {
                    n1 = n2 = top;
                    opp = min(opp, base + 16);
                    changed = true;
                }
            }
            else loopi(4) if(*c[i] > top) { *c[i] = top; changed = true; }
        }
        else
        {
            // When raising it is the other way round: with a highest corner of 59 the base is 56,
            // and a corner at 40 is lifted to 56. The opposite corner may lie 8 lower if the two
            // between are at the base.
            int o = 0, hi = max(*c[0], 1);
            for(int i = 1; i < 4; i++) if(*c[i] >= hi) { hi = *c[i]; o = i; }
            int base = (hi - 1) & ~7;
            int &opp = *c[o ^ 3], &n1 = *c[o ^ 1], &n2 = *c[o ^ 2];
            if(opp < base && n1 <= base && n2 <= base)
            {
                if(!(n1 == base && n2 == base && opp >= base - 8))
                {
                    n1 = n2 = base;
                    opp = max(opp, base - 8);
                    changed = true;
                }
            }
            else loopi(4) if(*c[i] < base) { *c[i] = base; changed = true; }
        }

        cube **cm = cmap[x][y];
        // Read before the cubes are written, as cubes filled above or below take the surface's
        // texture.
        ushort tex = cm[1]->texture[sel.orient];
        loopk(4) if(cm[k])
        {
            int v[2][2];
            bool any = false;
            loopi(2) loopj(2)
            {
                // Reverses the sum made in select. The 59 from layer 5 gives 59 + 8 - 40 - 24 = 3
                // for cube 1, 11 capped to 8 for cube 2, and -5 for cube 0, which is emptied if
                // its other corners are not above 0 either.
                v[i][j] = min(map[x + i][y + j] + 8 * k - 8 * mapz[x][y] - 24, 8);
                if(v[i][j] > 0) any = true;
            }
            if(!any) emptyfaces(*cm[k]);
            else writecube(*cm[k], v, tex);
        }

        // A stroke moves heights in one direction only, down or up, and not beyond the corner that
        // rules. The recursion therefore comes to rest.
        if(!changed) return;
        int lz = mapz[x][y];
        if(x > mx) ripple(x - 1, y, lz, true);
        if(x < nx) ripple(x + 1, y, lz, true);
        if(y > my) ripple(x, y - 1, lz, true);
        if(y < ny) ripple(x, y + 1, lz, true);
        // a diagonal takes the level of a selected column it shares an edge with
        static const int diag[4][2] = { { -1, -1 }, { -1, 1 }, { 1, 1 }, { 1, -1 } };
        loopi(4)
        {
            int ax = x + diag[i][0], ay = y + diag[i][1];
            if(ax < mx || ax > nx || ay < my || ay > ny) continue;
            if(flags[ax][y] & SELECTED) ripple(ax, ay, mapz[ax][y], true);
            else if(flags[x][ay] & SELECTED) ripple(ax, ay, mapz[x][ay], true);
        }
    }

    void run(int dir, int mode)
    {
        d = dimension(sel.orient);
        dc = dimcoord(sel.orient);
        dcr = dc ? 1 : -1;
        dr = dir >= 1 ? 1 : -1;
        biasup = dir < 0;
        fs = dc ? 4 : 0;
        fg = dc ? gridsize : -gridsize;
        hws = worldsize >> gridpower;

        // Lays the 64 by 64 window so that the vertex nearest the cursor is number 33. With the
        // cursor in cell 50, gx is 17 for the near half and 18 for the far one, and vertex 33 is
        // then 50 or 51 in the world.
        gx = (cur[R[d]] >> gridpower) - 32 - ((sel.corner & 1) ? 0 : 1);
        gy = (cur[C[d]] >> gridpower) - 32 - ((sel.corner & 2) ? 0 : 1);
        gz = cur[d] >> gridpower;
        mx = max(0, -gx);
        my = max(0, -gy);
        // The last column is at most 62, because its far vertex 63 is the last one in the array.
        nx = min(hws - gx, 63) - 1;
        ny = min(hws - gy, 63) - 1;
        bool smooth = !paintbrush;
        if(havesel)
        {
            mx = max(mx, (sel.o[R[d]] >> gridpower) - gx);
            my = max(my, (sel.o[C[d]] >> gridpower) - gy);
            nx = min(nx, (sel.o[R[d]] >> gridpower) + sel.s[R[d]] - 1 - gx);
            ny = min(ny, (sel.o[C[d]] >> gridpower) + sel.s[C[d]] - 1 - gy);
        }
        // A negative mode with a selection smooths all of it, whatever the brush looks like. An
        // empty brush otherwise smooths too, but its bounds leave no columns to work on.
        if(havesel && mode < 0)
        {
            smooth = true;
            bmx = mx; bmy = my; bnx = nx; bny = ny;
        }
        else
        {
            bmx = max(mx, brushminx);
            bmy = max(my, brushminy);
            bnx = min(nx, brushmaxx - 1);
            bny = min(ny, brushmaxy - 1);
        }
        if(bmx > bnx || bmy > bny) return;

        mz = 0;
        nz = worldsize - gridsize;
        // The columns record their own undo blocks. This keeps the next ordinary edit from taking
        // the selection as already recorded.
        forcenextundo();
        hundo = selinfo();
        hundo.s[R[d]] = 1;
        hundo.s[C[d]] = 1;
        hundo.s[d] = 5;
        hundo.orient = sel.orient;
        hundo.grid = gridsize;
        changesmin = changesmax = cur;
        memset(map, 0, sizeof(map));
        memset(flags, 0, sizeof(flags));

        selecting = true;
        select(clamp((sel.corner & 1) ? 32 : 33, bmx, bnx), clamp((sel.corner & 2) ? 32 : 33, bmy, bny), dc ? gz : hws - gz);
        selecting = false;

        if(!smooth)
        {
            // The loop runs one vertex past the last column. dr gives the sign, and a brush value
            // of 8 moves a vertex by a whole cell.
            for(int x = bmx; x <= bnx + 1; x++) for(int y = bmy; y <= bny + 1; y++) map[x][y] -= dr * brush[x][y];
        }
        else
        {
            // Each inner vertex takes the mean of itself and its neighbours with known heights.
            // The border is left as it is, so the smoothed part still meets its surroundings.
            // Vertices are replaced on the way, so later ones average values already smoothed.
            for(int x = bmx + 1; x <= bnx - 1; x++) for(int y = bmy + 1; y <= bny - 1; y++)
            {
                int sum = 0, n = 0;
                for(int i = x - 1; i <= x + 1; i++) for(int j = y - 1; j <= y + 1; j++)
                    if(flags[i][j] & HASHEIGHT) { sum += map[i][j]; n++; }
                if(n) map[x][y] = sum / n;
            }
        }

        // Every column in range is written, even if its own slope needs no correction, as the
        // heights have just been changed. Rejected ones return at once.
        for(int x = bmx; x <= bnx; x++) for(int y = bmy; y <= bny; y++) ripple(x, y, gz, false);

        block3 b;
        b.o = changesmin;
        // Both corners are cells that were touched, hence the 1: from 64 to 80 with cells of 8
        // there are 3.
        loopi(3) b.s[i] = ((changesmax[i] - changesmin[i]) >> gridpower) + 1;
        b.grid = gridsize;
        b.orient = sel.orient;
        changed(b);
    }
}

// ---- virtual-slot property edits -------------------------------------------
// Local only: these edits are not sent, so a network game with nompedit refuses them.

vector<vslotmap> remappedvslots;
// Set while a property edit is running, so that compacteditvslots can renumber the layer of the
// values being applied.
VSlot *editingvslot = NULL;
// A depth count: vdelta raises it for the run of its body. While it is above 0, the given values
// are merged with those a texture already has instead of replacing them.
VAR(usevdelta, 1, 0, 0);

// Gives the variant that replaces index, or NULL for slot 0 and below. Answers are remembered in
// remappedvslots for the length of one edit, so a texture used on a thousand sides is worked out
// once. Values that change nothing lead back to the slot's first variant.
VSlot *remapvslot(int index, const VSlot &ds)
{
    loopi(remappedvslots.length()) if(remappedvslots[i].index == index) return remappedvslots[i].vslot;
    VSlot &vs = lookupvslot(index, false);
    if(vs.index <= 0) return NULL;
    VSlot *edit = NULL;
    if(usevdelta)
    {
        VSlot ms;
        mergevslot(ms, vs, ds);
        edit = ms.changed ? editvslot(vs, ms) : vs.slot->variants;
        ms.params.setsize(0);
    }
    else edit = ds.changed ? editvslot(vs, ds) : vs.slot->variants;
    if(!edit) edit = &vs;
    remappedvslots.add(vslotmap(vs.index, edit));
    return edit;
}

// Works on undivided cubes alone. The first variant made is handed back in found and becomes the
// current texture after the edit.
void remapvslots(cube &c, const VSlot &ds, int orient, bool &findrep, VSlot *&found)
{
    if(c.children)
    {
        loopi(8) remapvslots(c.children[i], ds, orient, findrep, found);
        return;
    }
    if(orient < 0) loopi(6)
    {
        VSlot *edit = remapvslot(c.texture[i], ds);
        if(edit)
        {
            c.texture[i] = edit->index;
            if(!found) found = edit;
        }
    }
    else
    {
        int i = visibleorient(c, orient);
        VSlot *edit = remapvslot(c.texture[i], ds);
        if(edit)
        {
            if(findrep)
            {
                // Must come before the assignment below, which overwrites the texture to be
                // remembered.
                if(reptex < 0) reptex = c.texture[i];
                else if(reptex != c.texture[i]) findrep = false;
            }
            c.texture[i] = edit->index;
            if(!found) found = edit;
        }
    }
}

void mpeditvslot(VSlot &ds, int allfaces, selinfo &sel, bool local)
{
    remoteedit guard(local);
    bool findrep = false;
    if(local)
    {
        if(!(sel == lastsel)) tofronttex();
        if(allfaces) reptex = -1;
        else
        {
            if(!sameblock(sel, repsel)) reptex = -1;
            findrep = reptex < 0;
        }
        repsel = sel;
    }
    VSlot *found = NULL;
    editingvslot = &ds;
    makeundo();
    loopxyz(sel, sel.grid, remapvslots(c, ds, allfaces ? -1 : sel.orient, findrep, found));
    changed(sel);
    editingvslot = NULL;
    // The remembered variants hold for this one set of values. Left in place, they would be handed
    // to the next edit.
    remappedvslots.setsize(0);
    // The new variant becomes the current texture and joins the recent list, so it can be applied
    // elsewhere at once.
    if(local && found)
    {
        lasttex = found->index;
        lasttexmillis = totalmillis;
        curtexindex = texmru.find(lasttex);
        if(curtexindex < 0)
        {
            curtexindex = texmru.length();
            texmru.add(lasttex);
        }
    }
}

// True means go ahead, the opposite of noedit.
static bool vslotguard()
{
    if(noedit(false, true)) return false;
    if(nompedit && multiplayer(true)) return false;
    return true;
}

static void editvslotwith(VSlot &ds)
{
    mpeditvslot(ds, allfaces, sel, true);
    ds.params.setsize(0);
}

ICOMMAND(vdelta, "s", (char *body),
{
    if(!vslotguard()) return;
    usevdelta++;
    execute(body);
    usevdelta--;
});

ICOMMAND(vshaderparam, "sffff", (char *name, float *x, float *y, float *z, float *w),
{
    if(!vslotguard()) return;
    VSlot ds;
    ds.changed = VCHANGE_SHADERPARAM;
    if(name[0])
    {
        ShaderParam &p = ds.params.add();
        p.name = getshaderparamname(name);
        p.kind = PARAMKIND_ANY;
        p.index = -1;
        p.location = -1;
        p.value[0] = *x;
        p.value[1] = *y;
        p.value[2] = *z;
        p.value[3] = *w;
    }
    editvslotwith(ds);
});

// Passes values with no change set, for which remapvslot returns the slot's first variant.
ICOMMAND(vreset, "", (),
{
    if(!vslotguard()) return;
    VSlot ds;
    editvslotwith(ds);
});

ICOMMAND(vcolor, "fff", (float *r, float *g, float *b),
{
    if(!vslotguard()) return;
    VSlot ds;
    ds.changed = VCHANGE_COLOR;
    ds.colorscale = vec(clamp(*r, 0.0f, 1.0f), clamp(*g, 0.0f, 1.0f), clamp(*b, 0.0f, 1.0f));
    editvslotwith(ds);
});

ICOMMAND(valpha, "ff", (float *front, float *back),
{
    if(!vslotguard()) return;
    VSlot ds;
    ds.changed = VCHANGE_ALPHA;
    ds.alphafront = clamp(*front, 0.0f, 1.0f);
    ds.alphaback = clamp(*back, 0.0f, 1.0f);
    editvslotwith(ds);
});

ICOMMAND(vlayer, "i", (int *n),
{
    if(!vslotguard()) return;
    VSlot ds;
    ds.changed = VCHANGE_LAYER;
    ds.layer = vslots.inrange(*n) ? *n : 0;
    editvslotwith(ds);
});

// A value of 0 or below means 1. Outside vdelta the scale is held between 1/8 and 8; inside it the
// value is not limited, since it is merged with the present scale.
ICOMMAND(vscale, "f", (float *s),
{
    if(!vslotguard()) return;
    VSlot ds;
    ds.changed = VCHANGE_SCALE;
    ds.scale = *s <= 0 ? 1 : (usevdelta ? *s : clamp(*s, 1 / 8.0f, 8.0f));
    editvslotwith(ds);
});

// Speeds are given in thousandths: 500 is stored as 0.5.
ICOMMAND(vscroll, "ff", (float *s, float *t),
{
    if(!vslotguard()) return;
    VSlot ds;
    ds.changed = VCHANGE_SCROLL;
    ds.scrollS = *s / 1000.0f;
    ds.scrollT = *t / 1000.0f;
    editvslotwith(ds);
});

ICOMMAND(voffset, "ii", (int *x, int *y),
{
    if(!vslotguard()) return;
    VSlot ds;
    ds.changed = VCHANGE_OFFSET;
    ds.xoffset = usevdelta ? *x : max(*x, 0);
    ds.yoffset = usevdelta ? *y : max(*y, 0);
    editvslotwith(ds);
});

ICOMMAND(vrotate, "i", (int *n),
{
    if(!vslotguard()) return;
    VSlot ds;
    ds.changed = VCHANGE_ROTATE;
    ds.rotation = usevdelta ? *n : clamp(*n, 0, 5);
    editvslotwith(ds);
});

// Clipboards and undo blocks hold texture numbers too. They must follow when the slots are
// renumbered, or a later paste or undo would bring back the wrong textures. Undo blocks with
// entities have no cubes and are passed over.
void compacteditvslots()
{
    if(editingvslot && editingvslot->layer) compactvslot(editingvslot->layer);
    loopi(editinfos.length())
    {
        editinfo *e = editinfos[i];
        if(e->copy) compactvslots(e->copy->c(), e->copy->size());
    }
    for(undoblock *u = undos.first; u; u = u->next) if(!u->numents) compactvslots(u->block()->c(), u->block()->size());
    for(undoblock *u = redos.first; u; u = u->next) if(!u->numents) compactvslots(u->block()->c(), u->block()->size());
}

// ---- the texture browser -----------------------------------------------------

int lastthumbnail = 0;
VARP(texguiwidth, 1, 12, 1000);
VARP(texguiheight, 1, 8, 1000);
VARP(texguitime, 0, 25, 1000);
VARP(texgui2d, 0, 1, 1);

void texturegui::gui(g3d_gui &g, bool firstpass)
{
    (void)firstpass;
    int perpage = texguiwidth * texguiheight;
    // Rounds up, with at least one page: at 12 by 8 a page holds 96, so 100 slots need two.
    int pages = max(1, (slots.length() + perpage - 1) / perpage);
    g.start(menustart, 0.04f, &menutab, true);
    for(int page = 1; page <= pages; page++)
    {
        g.tab(page == 1 ? "Textures" : NULL, 0xAAFFAA);
        if(page != menutab) continue;
        loop(r, texguiheight)
        {
            g.pushlist(-1);
            loop(c, texguiwidth)
            {
                // Page 2, row 1, column 3 is (8 + 1) * 12 + 3 = 111 at the default size.
                int ti = ((page - 1) * texguiheight + r) * texguiwidth + c;
                if(ti >= slots.length())
                {
                    g.texture(dummyvslot, 1.0f);
                    continue;
                }
                Slot &slot = lookupslot(ti, false);
                if(slot.textures.empty() || !slot.variants) continue;
                if(!slot.loaded && !slot.thumbnail)
                {
                    // At most one thumbnail is loaded per texguitime milliseconds, as loading
                    // takes time out of a frame. Until its turn comes a slot shows the dummy.
                    if(totalmillis - lastthumbnail < texguitime)
                    {
                        g.texture(dummyvslot, 1.0f);
                        continue;
                    }
                    loadthumbnail(slot);
                    lastthumbnail = totalmillis;
                }
                VSlot &vslot = *slot.variants;
                // A slot whose thumbnail ended up as notexture cannot be chosen.
                if(g.texture(vslot, 1.0f, true) & GUIHIT_UP && (slot.loaded || slot.thumbnail != notexture))
                {
                    lasttex = vslot.index;
                    lasttexmillis = totalmillis;
                    int i = texmru.find(lasttex);
                    if(i >= 0) curtexindex = i;
                    mpedittex(lasttex, allfaces, sel, true);
                }
            }
            g.poplist();
        }
    }
    g.end();
}

texturegui texgui;

// 0 toggles the browser, 1 opens it and other values close it. If a texture was used since the
// last opening, the page that holds it is shown: slot 100 is on page 100 / 96 + 1 = 2.
void showtexgui(int *n)
{
    if(!editmode)
    {
        conoutf(CONMSG_ERROR, "operation only allowed in edit mode");
        return;
    }
    bool open = *n == 0 ? !texgui.menuon : *n == 1;
    if(open == texgui.menuon) return;
    texgui.menuon = open;
    if(!open) return;
    if(lasttexmillis >= texgui.menustart)
    {
        int perpage = texguiwidth * texguiheight;
        int si = clamp(lookupvslot(lasttex, false).slot->index, 0, slots.length() - 1);
        texgui.menutab = max(si, 0) / perpage + 1;
    }
    texgui.menupos = menuinfrontofplayer();
    texgui.menustart = totalmillis;
}
COMMAND(showtexgui, "i");

void g3d_texturemenu()
{
    if(!texgui.menuon) return;
    filltexlist();
    if(!editmode) { texgui.menuon = false; return; }
    // When shown in the world, the browser closes once the camera has moved too far away. As a
    // flat menu it has no such distance.
    if(!(texgui2d && usegui2d) && camera1 && camera1->pos.dist(texgui.menupos) > menuautoclose) { texgui.menuon = false; return; }
    g3d_addgui(&texgui, texgui.menupos, texgui2d ? GUIADD_PREFER2D : 0);
}

// ---- the texture panel -------------------------------------------------------

int texpaneltimer = 0;

// Works out how a slot's rotation, offset and proportions show on a square. Rotations 1 to 3 turn
// the picture, 4 and 5 mirror it along one axis.
void texpanelcoords(const VSlot &vs, int xs, int ys, float tc[4][2])
{
    static const float corners[4][2] = { { 0, 0 }, { 1, 0 }, { 1, 1 }, { 0, 1 } };
    memcpy(tc, corners, sizeof(corners));
    float xoff = vs.xoffset, yoff = vs.yoffset;
    bool swap = vs.rotation == 1 || vs.rotation == 3;
    bool negx = vs.rotation == 2 || vs.rotation == 3 || vs.rotation == 4;
    bool negy = vs.rotation == 1 || vs.rotation == 2 || vs.rotation == 5;
    if(swap)
    {
        // The local bool named swap hides the function, hence the leading colons.
        loopk(4) ::swap(tc[k][0], tc[k][1]);
        ::swap(xoff, yoff);
    }
    // The offset is negated with the coordinates, since it has to follow the picture when that is
    // mirrored.
    if(negx) { loopk(4) tc[k][0] = -tc[k][0]; xoff = -xoff; }
    if(negy) { loopk(4) tc[k][1] = -tc[k][1]; yoff = -yoff; }
    xs = max(xs, 1);
    ys = max(ys, 1);
    // Keeps the proportions by repeating along the shorter side: a picture of 128 by 64 gets ay
    // 0.5, so its y coordinates run from 0 to 2. Offsets are in pixels and are divided by the
    // size.
    float ax = min(float(xs) / ys, 1.0f), ay = min(float(ys) / xs, 1.0f);
    loopk(4)
    {
        tc[k][0] = tc[k][0] / ax - xoff / xs;
        tc[k][1] = tc[k][1] / ay - yoff / ys;
    }
}

static void texpanelquad(Texture *t, const VSlot &vs, float x, float y, float x2, float y2)
{
    float tc[4][2];
    texpanelcoords(vs, t->xs, t->ys, tc);
    glBindTexture(GL_TEXTURE_2D, t->id);
    glBegin(GL_TRIANGLE_STRIP);
    // A strip needs the corners in zigzag order, while tc goes around the square, so 3 comes
    // before 2.
    glTexCoord2fv(tc[0]); glVertex2f(x, y);
    glTexCoord2fv(tc[1]); glVertex2f(x2, y);
    glTexCoord2fv(tc[3]); glVertex2f(x, y2);
    glTexCoord2fv(tc[2]); glVertex2f(x2, y2);
    glEnd();
}

void rendertexturepanel(int w, int h)
{
    // The timer runs down in milliseconds, also outside edit mode. edittexstep sets it to 5000.
    if((texpaneltimer -= curtime) <= 0 || !editmode) return;
    glPushMatrix();
    // From here on the screen is 1800 units high at any resolution, and its width follows from w /
    // h.
    glScalef(h / 1800.0f, h / 1800.0f, 1);
    int y = 50, gap = 10;
    Shader *rgbonly = lookupshaderbyname("rgbonly");
    if(rgbonly) rgbonly->set();
    // Opaque until the last second, then fading: 400 milliseconds left give 0.4.
    float alpha = min(texpaneltimer / 1000.0f, 1.0f);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    loopi(7)
    {
        // Shows seven entries of the recent list, with the current one in the middle and larger
        // than the rest.
        int s = i == 3 ? 285 : 220, ti = curtexindex + i - 3;
        if(texmru.inrange(ti))
        {
            VSlot &vs = lookupvslot(texmru[ti]);
            Slot &slot = *vs.slot;
            Texture *tex = slot.textures.empty() || !slot.textures[0].t ? notexture : slot.textures[0].t, *glow = NULL;
            loopj(slot.textures.length()) if(slot.textures[j].type == TEXTYPE_GLOW) { glow = slot.textures[j].t; break; }
            VSlot *layer = vs.layer ? &lookupvslot(vs.layer) : NULL;
            Texture *layertex = layer && !layer->slot->textures.empty() ? layer->slot->textures[0].t : NULL;
            float sx = w * 1800.0f / h - 50 - s, sy = y, r = s;
            if(tex)
            {
                glDisable(GL_TEXTURE_2D);
                glColor4f(0, 0, 0, alpha);
                glBegin(GL_TRIANGLE_STRIP);
                glVertex2f(sx, sy); glVertex2f(sx + r, sy); glVertex2f(sx, sy + r); glVertex2f(sx + r, sy + r);
                glEnd();
                glEnable(GL_TEXTURE_2D);
                // The picture is drawn 5 units inside the black square, which leaves a black
                // frame.
                sx += 5; sy += 5; r -= 10;
                glColor4f(vs.colorscale.x, vs.colorscale.y, vs.colorscale.z, alpha);
                texpanelquad(tex, vs, sx, sy, sx + r, sy + r);
                // The layer's texture covers the lower right quarter.
                if(layertex)
                {
                    glColor4f(layer->colorscale.x, layer->colorscale.y, layer->colorscale.z, alpha);
                    texpanelquad(layertex, *layer, sx + r / 2, sy + r / 2, sx + r, sy + r);
                }
                if(glow)
                {
                    // The glow is added onto the picture. The blend mode is set back right away
                    // because the next entries need the fading one.
                    glBlendFunc(GL_ONE, GL_ONE);
                    glColor4f(vs.glowcolor.x, vs.glowcolor.y, vs.glowcolor.z, alpha);
                    texpanelquad(glow, vs, sx, sy, sx + r, sy + r);
                    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
                }
            }
        }
        // Advances for missing entries as well, so the current texture stays at the same height
        // near the ends of the list.
        y += s + gap;
    }
    glColor4f(1, 1, 1, 1);
    glPopMatrix();
    if(defaultshader && renderpath != RENDERPATH_FIXEDFUNCTION) defaultshader->set();
}
