// GUI windows: the two-pass list layout, tabs, hit testing, the skinned
// frame, the widgets, and the per-frame queue with the pointer.
#include "engine.h"
#include "3dgui.h"
#include <SDL.h>

// Builds, draws and feeds input to menu windows by running each window's callback twice a frame
// from g3d_render. The first run measures: it records a size for each nested list, settles scale
// and origin, and finds the window under the pointer. The second draws from those sizes, and its
// widgets return the mouse bits for a hit. Key and mouse events reach menukey between frames and
// wait in shared globals until the next frame reads them. Text fields keep their contents in a
// separate list of editors, whose last entry has the focus.
VARNP(gui2d, usegui2d, 0, 1, 1);
VARNP(guifollow, useguifollow, 0, 1, 1);
FVARP(guisens, 0.001f, 1, 1000);
VARP(guipushdist, 1, 4, 64);
VARP(guiautotab, 6, 16, 40);
VARP(guiclicktab, 0, 0, 1);

vector<gui> guis2d, guis3d;
// Points into guis2d or guis3d, so it stays good until g3d_render empties those vectors. Render
// clears it first, the layout pass sets it again, and the key handlers use it between frames.
gui *windowhit = NULL;
// mousebuttons gathers GUIHIT bits from the events between two frames. g3d_render adds the held
// bit, lets the widgets read the result and zeroes it at its end, so a press is seen by one frame.
int mousebuttons = 0, fieldmode = FIELDMODE_IDLE;
bool actionon = false, hascursor = false, layoutpass = false, fieldsactive = false;
float firstx = 0, firsty = 0, cursorx = 0.5f, cursory = 0.5f;

// Filled in the layout pass in the order the lists are opened and walked again in that order by
// the draw pass. A callback must therefore open the same lists in the same order in both passes.
vector<gui::list> gui::lists;
// One set of layout state serves all windows, since start to end of one window runs before the
// next begins. xsize and ysize belong to the open list: growing totals in the layout pass, the
// final size in the draw pass.
int gui::curdepth = -1, gui::curlist = -1, gui::xsize = 0, gui::ysize = 0, gui::curx = 0, gui::cury = 0,
    gui::tpos = 0, gui::tx = 0, gui::ty = 0, gui::tcolor = 0xFFFFFF;
int *gui::tcurrent = NULL;
float gui::hitx = 0, gui::hity = 0, gui::basescale = 1, gui::alpha = 1, gui::maxscale = 1;
vec gui::light(1, 1, 1);
bool gui::passthrough = false, gui::shouldautotab = true, gui::shouldmergehits = false;
Texture *gui::skintex = NULL, *gui::slidertex = NULL, *gui::overlaytex = NULL;

enum { SKINPATCH_TILEX = 0x01, SKINPATCH_TILEY = 0x10 };
enum { SKINUNIT = 4, SKINW = 256, SKINH = 128 };

// Cut positions across and down the skin picture. The patches below name their edges by index into
// these tables, and SKINUNIT turns a position into both window units and texels: index 2 across is
// 23, which gives 92.
static const int skinx[] = { 0, 11, 23, 37, 105, 119, 137, 151, 215, 229, 246, 256 };
static const int skiny[] = { 0, 7, 21, 34, 43, 48, 56, 104, 111, 117, 128 };

struct skinpatch { ushort left, right, top, bottom; uchar flags; };
enum { SKIN_RIMTOP = 28 };
static const skinpatch patches[31] =
{
    { 1, 2, 3, 6, 0 }, { 2, 9, 3, 6, SKINPATCH_TILEX }, { 9, 10, 3, 6, 0 },
    { 1, 2, 6, 7, SKINPATCH_TILEY }, { 2, 9, 6, 7, SKINPATCH_TILEX | SKINPATCH_TILEY }, { 9, 10, 6, 7, SKINPATCH_TILEY },
    { 1, 2, 7, 9, 0 }, { 2, 9, 7, 9, SKINPATCH_TILEX }, { 9, 10, 7, 9, 0 },
    { 5, 6, 3, 5, SKINPATCH_TILEX },
    { 2, 3, 1, 2, 0 }, { 3, 4, 1, 2, SKINPATCH_TILEX }, { 4, 5, 1, 2, 0 },
    { 2, 3, 2, 3, SKINPATCH_TILEY }, { 3, 4, 2, 3, SKINPATCH_TILEX | SKINPATCH_TILEY }, { 4, 5, 2, 3, SKINPATCH_TILEY },
    { 2, 3, 3, 5, 0 }, { 3, 4, 3, 5, SKINPATCH_TILEX }, { 4, 5, 3, 5, 0 },
    { 6, 7, 1, 2, 0 }, { 7, 8, 1, 2, SKINPATCH_TILEX }, { 8, 9, 1, 2, 0 },
    { 6, 7, 2, 3, SKINPATCH_TILEY }, { 7, 8, 2, 3, SKINPATCH_TILEX | SKINPATCH_TILEY }, { 8, 9, 2, 3, SKINPATCH_TILEY },
    { 6, 7, 3, 5, 0 }, { 7, 8, 3, 5, SKINPATCH_TILEX }, { 8, 9, 3, 5, 0 },
    // the top edge from the rim down, for a window without a title
    { 1, 2, 5, 6, 0 }, { 2, 9, 5, 6, SKINPATCH_TILEX }, { 9, 10, 5, 6, 0 },
};

static Shader *rgbonlyshader = NULL;
static bool rgbonlylooked = false;

// Does nothing on the fixed-function path or for a null shader, so callers can pass the result of
// a failed lookup.
static inline void setguishader(Shader *s) { if(renderpath != RENDERPATH_FIXEDFUNCTION && s) s->set(); }
static inline void guicolor(int color, int a = 255) { glColor4ub(uchar(color >> 16), uchar((color >> 8) & 0xFF), uchar(color & 0xFF), uchar(a)); }

// Falls back to the configured size while there is no surface, and to 1 x 1 for an empty one,
// because callers divide by these values.
static void screensize(int &w, int &h)
{
    if(screen) { w = screen->w; h = screen->h; }
    else { w = scr_w; h = scr_h; }
    if(w <= 0 || h <= 0) w = h = 1;
}

// ---- skin ------------------------------------------------------------------

static void skinquad(int x1, int y1, int x2, int y2, float tx1, float ty1, float tx2, float ty2)
{
    glTexCoord2f(tx1, ty1); glVertex2i(x1, y1);
    glTexCoord2f(tx2, ty1); glVertex2i(x2, y1);
    glTexCoord2f(tx2, ty2); glVertex2i(x2, y2);
    glTexCoord2f(tx1, ty2); glVertex2i(x1, y2);
    xtraverts += 4;
}

// Draws n patches from start, stretching the frame around a gap of gapw x gaph. A patch with a
// tile flag is repeated across the gap, and patches beyond it are shifted to meet its far edge.
// With two passes, the parts behind the scene's depth come first, white at half alpha, and the
// visible parts follow in the given colour. The two-pass form relies on the depth test being on.
void gui::drawskin(int x, int y, int gapw, int gaph, int start, int n, int passes, const vec &color, float alpha)
{
    if(!skintex) skintex = textureload("data/guiskin.png", 3);
    glBindTexture(GL_TEXTURE_2D, skintex->id);
    const float tw = 1.0f / (SKINW * SKINUNIT), th = 1.0f / (SKINH * SKINUNIT);
    loopj(passes)
    {
        if(passes > 1)
        {
            glDepthFunc(j ? GL_LEQUAL : GL_GREATER);
            if(j) glColor4f(color.x, color.y, color.z, alpha);
            else glColor4f(1, 1, 1, alpha / 2);
        }
        else glColor4f(1, 1, 1, alpha);
        bool quads = false;
        // INT_MAX means that no tiled patch has been met yet, so nothing is shifted. This is why
        // the patches of a run must list the tiled column or row before those to its right or
        // below.
        int gapx1 = INT_MAX, gapx2 = INT_MAX, gapy1 = INT_MAX, gapy2 = INT_MAX;
        glBegin(GL_QUADS);
        for(int i = start; i < start + n; i++)
        {
            const skinpatch &p = patches[i];
            int left = skinx[p.left] * SKINUNIT, right = skinx[p.right] * SKINUNIT,
                top = skiny[p.top] * SKINUNIT, bottom = skiny[p.bottom] * SKINUNIT;
            float tleft = left * tw, tright = right * tw, ttop = top * th, tbottom = bottom * th;
            // Worked example: a tiled patch from 92 to 916 with gapw 2000 sets the gap. The next
            // patch starts at 916, so d = 92 + 2000 - 916 = 1176 and it lands at 2092, just where
            // the tiling ends.
            if(p.flags & SKINPATCH_TILEX) { gapx1 = left; gapx2 = right; }
            else if(left >= gapx2) { int d = gapx1 + gapw - gapx2; left += d; right += d; }
            if(p.flags & SKINPATCH_TILEY) { gapy1 = top; gapy2 = bottom; }
            else if(top >= gapy2) { int d = gapy1 + gaph - gapy2; top += d; bottom += d; }
            int pw = right - left, ph = bottom - top;
            if(ph <= 0 || pw <= 0) continue;
            int xspan = p.flags & SKINPATCH_TILEX ? gapw : pw, yspan = p.flags & SKINPATCH_TILEY ? gaph : ph;
            for(int dy = 0; dy < yspan; dy += ph)
            {
                // The last tile in a row or column is cut to the space that remains, and its
                // texture range is cut by the same share, so the picture is cropped and not
                // squeezed.
                int qh = min(ph, yspan - dy);
                float qtb = ttop + (tbottom - ttop) * qh / ph;
                for(int dx = 0; dx < xspan; dx += pw)
                {
                    int qw = min(pw, xspan - dx);
                    float qtr = tleft + (tright - tleft) * qw / pw;
                    skinquad(x + left + dx, y + top + dy, x + left + dx + qw, y + top + dy + qh, tleft, ttop, qtr, qtb);
                    quads = true;
                }
            }
        }
        glEnd();
        // Whether quads come out depends on the sizes alone, so a first pass that made none means
        // the second would make none either.
        if(!quads) break;
    }
    // Puts back the depth function g3d_render set for the panels, so that the text and widgets
    // drawn after the frame are not depth tested.
    if(passes > 1) glDepthFunc(GL_ALWAYS);
}

void consolebox(int x1, int y1, int x2, int y2)
{
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glPushMatrix();
    glTranslatef(x1, y1, 0);
    float w = x2 - x1, h = y2 - y1, f = 4.0f * FONTH / 512.0f;
    // The borders add a fixed 116 across, (12 + 17) * 4 from the cut tables, and 104 down. Scaling
    // by w / (w * f + 116) therefore makes gap and borders together come out exactly w wide, and
    // the same holds for h.
    glScalef(w / (w * f + 116), h / (h * f + 104), 1);
    gui::drawskin(-44, -172, int(w * f), int(h * f), 0, 9, 1, vec(1, 1, 1), 0.6f);
    gui::drawskin(-428, -172, int(w * f), 0, 9, 1, 1, vec(1, 1, 1), 0.6f);
    glPopMatrix();
}

// ---- lists and hits ----------------------------------------------------------

bool gui::ishit(int w, int h, int x, int y) const
{
    if(windowhit != this) return false;
    if(shouldmergehits) return ishorizontal() ? x <= hitx && hitx < x + w : y <= hity && hity < y + h;
    if(ishorizontal()) h = ysize;
    else w = xsize;
    return x <= hitx && hitx < x + w && y <= hity && hity < y + h;
}

// The one place where a widget takes up room. In the layout pass it grows the open list, adding
// along its direction and taking the maximum across it, and reports no hit. In the draw pass it
// moves the cursor on and returns the mouse bits plus rollover when hit.
int gui::layout(int w, int h)
{
    if(layoutpass)
    {
        if(ishorizontal()) { xsize += w; ysize = max(ysize, h); }
        else { xsize = max(xsize, w); ysize += h; }
        return 0;
    }
    // Tested before the cursor moves, while it still stands at this widget's corner.
    bool hit = ishit(w, h);
    if(ishorizontal()) curx += w;
    else cury += h;
    return hit && visible() ? mousebuttons | GUIHIT_ROLLOVER : 0;
}

// Run by the widgets before they take up room. It opens a numbered tab once the top list has grown
// past guiautotab rows; inside nested lists it does nothing, so a row is not split between tabs.
void gui::autotab()
{
    if(!tcurrent) return;
    // A widget placed before the first tab means the window has no tabs. Dropping tcurrent leaves
    // the caller's tab number alone, and start recognises the case in the draw pass by that number
    // being zero.
    if(layoutpass && !tpos) { tcurrent = NULL; return; }
    if(shouldautotab && !curdepth && guiautotab * FONTH < (layoutpass ? ysize : ysize + cury)) tab(NULL, tcolor);
}

// Tells a callback whether its content has outgrown guiautotab rows. Unlike autotab it also works
// inside nested lists: the layout pass takes the heights of the enclosing lists off the allowance,
// and the draw pass compares the final sizes with the room left.
bool gui::shouldtab()
{
    if(!tcurrent || !shouldautotab || !lists.inrange(curlist)) return false;
    if(layoutpass)
    {
        int space = guiautotab * FONTH - ysize;
        if(space < 0) return true;
        for(int i = lists[curlist].parent; i >= 0; i = lists[i].parent)
        {
            space -= lists[i].h;
            if(space < 0) return true;
        }
        return false;
    }
    int space = guiautotab * FONTH - cury;
    if(space < ysize) return true;
    for(int i = lists[curlist].parent; i >= 0; i = lists[i].parent) if(space < lists[i].h) return true;
    return false;
}

// Shift for a child inside its parent: 0 centres it, 1 puts it at the far end, any other value
// leaves it at the near one. With 200 units to spare these give 100, 200 and 0; negative space
// counts as none.
static int alignoffset(int align, int space) { space = max(space, 0); return align == 0 ? space / 2 : (align == 1 ? space : 0); }

// Opens a list inside the current one. The layout pass saves the parent's running size and starts
// from zero, while the draw pass takes the next recorded list and shifts the cursor for its
// alignment. The direction test must come before curdepth changes, because the shift runs across
// the parent's direction.
void gui::pushlist(int align)
{
    if(layoutpass)
    {
        if(curlist >= 0) { lists[curlist].w = xsize; lists[curlist].h = ysize; }
        list &l = lists.add();
        l.parent = curlist;
        l.w = l.h = 0;
        l.align = align;
        curlist = lists.length() - 1;
        xsize = ysize = 0;
    }
    else if(lists.inrange(firstlist))
    {
        curlist = firstlist++;
        int pw = xsize, ph = ysize;
        const list &l = lists[curlist];
        xsize = l.w;
        ysize = l.h;
        if(l.parent >= 0)
        {
            if(ishorizontal()) cury += alignoffset(l.align, ph - ysize);
            else curx += alignoffset(l.align, pw - xsize);
        }
    }
    curdepth++;
}

// Closes the open list and counts it as one item of its parent. The cursor first goes back by the
// extent the list's own widgets moved it, then on by the list's extent along the parent's
// direction, and the alignment shift made in pushlist is undone. Leaving out any of these would
// displace all later siblings.
void gui::poplist()
{
    if(!lists.inrange(curlist)) return;
    list &l = lists[curlist];
    if(layoutpass) { l.w = xsize; l.h = ysize; }
    bool horizontal = ishorizontal();
    curlist = l.parent;
    curdepth--;
    if(curlist < 0) return;
    xsize = lists[curlist].w;
    ysize = lists[curlist].h;
    if(horizontal) curx -= l.w;
    else cury -= l.h;
    if(layoutpass)
    {
        if(ishorizontal()) { xsize += l.w; ysize = max(ysize, l.h); }
        else { xsize = max(xsize, l.w); ysize += l.h; }
    }
    else if(ishorizontal()) { curx += l.w; cury -= alignoffset(l.align, ysize - l.h); }
    else { cury += l.h; curx -= alignoffset(l.align, xsize - l.w); }
}

// Starts a tab; it works at the top level of a window and is ignored inside nested lists. In the
// layout pass each tab measures its content from zero and ty keeps the tallest. In the draw pass
// the cursor returns to the top of the content, so all tabs share the same area. Colour zero keeps
// the previous colour, and a null name becomes the tab's number.
void gui::tab(const char *name, int color)
{
    if(curdepth != 0) return;
    if(color) tcolor = color;
    tpos++;
    if(!name)
    {
        static fixedstring tabname;
        formatstring(tabname, "%d", tpos);
        name = tabname;
    }
    int w = max(text_width(name) - 24, 0);
    if(layoutpass)
    {
        ty = max(ty, ysize);
        ysize = 0;
    }
    else
    {
        cury = -ysize;
        int x1 = curx + tx, x2 = x1 + w + 112, y1 = -(ysize + FONTH + 120), y2 = -ysize;
        // By default resting the pointer on a tab is enough to switch to it; with guiclicktab set
        // a press is needed.
        if(tcurrent && windowhit == this && hitx >= x1 && hity >= y1 && hitx < x2 && hity < y2 && (!guiclicktab || mousebuttons & GUIHIT_DOWN))
            *tcurrent = tpos;
        bool selected = !tcurrent || *tcurrent == tpos;
        // The offsets are the left and top edges of the first patch in each run, 10 for the
        // selected look and 19 for the other, so the tab's corner lands on x1, y1.
        drawskin(x1 - (selected ? skinx[2] : skinx[6]) * SKINUNIT, y1 - skiny[1] * SKINUNIT, w, FONTH - 24, selected ? 10 : 19, 9, gui2d ? 1 : 2, light, alpha);
        int nx = x1 + 44 + (w ? 0 : 6), ny = y1 + 44;
        if(selected) draw_text(name, nx + 4, ny + 4, 0, 0, 0, 192);
        draw_text(name, nx, ny, tcolor >> 16, (tcolor >> 8) & 0xFF, tcolor & 0xFF);
    }
    tx += w + 112;
}

// ---- window start and end ------------------------------------------------------

void gui::start(int starttime, float initscale, int *tab, bool allowinput)
{
    if(gui2d)
    {
        initscale *= 0.025f;
        if(allowinput) hascursor = true;
    }
    basescale = initscale;
    // A new window grows over its first 300 ms: 150 ms after starttime it has half its full scale.
    // Until it reaches full size passthrough is set, and the pointer does not hit it.
    if(layoutpass) scale.x = scale.y = scale.z = min(basescale, (totalmillis - starttime) * basescale / 300.0f);
    alpha = allowinput ? 0.8f : 0.6f;
    passthrough = scale.x < basescale || !allowinput;
    curdepth = curlist = -1;
    tcurrent = tab;
    tpos = tx = ty = 0;
    tcolor = 0xFFFFFF;
    pushlist(-1);
    if(layoutpass) { firstlist = curlist; return; }
    // With tabs in use, the layout pass has already raised the number to at least 1, so a zero
    // here marks a window whose tabs autotab dropped.
    if(tcurrent && !*tcurrent) tcurrent = NULL;
    cury = -ysize;
    curx = -(xsize / 2);
    glPushMatrix();
    if(gui2d)
    {
        glTranslatef(origin.x, origin.y, origin.z);
        glScalef(scale.x, scale.y, scale.z);
        light = vec(1, 1, 1);
    }
    else
    {
        float yaw = atan2f(origin.y - camera1->pos.y, origin.x - camera1->pos.x);
        glTranslatef(origin.x, origin.y, origin.z);
        glRotatef(yaw / RAD - 90, 0, 0, 1);
        glRotatef(-90, 1, 0, 0);
        glScalef(-scale.x, scale.y, scale.z);
        vec dir;
        lightreaching(origin, light, dir, false, NULL, 0.5f);
        light.mul(1 + max(0.0f, dir.dot(vec(-sinf(yaw), cosf(yaw), 0))));
    }
    int passes = gui2d ? 1 : 2;
    // 92 and 224 are the left and top of the middle patch in the skin, 23 * 4 and 56 * 4. Taking
    // them off puts the tiled middle exactly over the content, with the borders outside it.
    if(tcurrent) drawskin(curx - 92, cury - 224, xsize, ysize, 0, 9, passes, light, alpha);
    else
    {
        // the bar above the content carries the tabs: a window without them
        // would show it empty, so its frame starts at the rim
        drawskin(curx - 92, cury - 224, xsize, ysize, SKIN_RIMTOP, 3, passes, light, alpha);
        drawskin(curx - 92, cury - 224, xsize, ysize, 3, 6, passes, light, alpha);
    }
}

// Closes a window. In the layout pass it makes the size final, with room for all tab headers and
// the tallest tab, fits a 2D window to the screen and tests the pointer. In the draw pass it fills
// the bar beside the last tab and pops the matrix. The size must be settled before poplist, which
// stores it for the draw pass.
void gui::end()
{
    if(layoutpass)
    {
        xsize = max(tx, xsize);
        ysize = max(max(ty, ysize), 192);
        if(tcurrent) *tcurrent = max(1, min(*tcurrent, tpos));
        if(gui2d)
        {
            int sw, sh;
            screensize(sw, sh);
            // the main menu's background has the logo in the upper half of the screen
            float top = mainmenu ? 0.5f : 0.0f, room = min(maxscale, 1 - top);
            float aspect = float(sh) / sw, fullh = ysize + 140 + (tcurrent ? FONTH : 0),
                  fullw = (xsize + 116) * aspect * basescale, fit = fullw > 1 ? 1 / fullw : 1;
            // Example: if the full width comes to 1.25 screens, fit becomes 0.8. If the height is
            // then 1.2 screens with room for 1, fit drops to 0.667. Using basescale and not the
            // growing scale keeps fit steady while the window opens.
            if(basescale * fullh * fit > room) fit *= room / (basescale * fullh * fit);
            // Content lies above the origin in window units, so the origin goes below the middle
            // of the free area by half the window's height.
            origin = vec(0.5f - 10 * aspect * scale.x * fit, (1 + top) / 2 + (0.5f * fullh - 52) * scale.y * fit, 0);
            scale = vec(fit * aspect * scale.x, fit * scale.y, 1);
        }
        // The first window that takes the hit keeps it. Layout runs the 2D windows before the
        // panels in the world, each nearest first, so that is the one drawn on top.
        if(!windowhit && !passthrough)
        {
            float dist = 0;
            if(gui2d)
            {
                hitx = (cursorx - origin.x) / scale.x;
                hity = (cursory - origin.y) / scale.y;
            }
            else
            {
                // A panel stands upright and turns about the vertical axis towards the camera, so
                // its plane's normal is the level direction from camera to panel. The view ray is
                // cut with that plane, and a negative dist, for a parallel ray or a panel behind
                // the camera, counts as no hit.
                vec planenormal = vec(origin).sub(camera1->pos);
                planenormal.z = 0;
                planenormal.normalize();
                float cdist = camdir.dot(planenormal);
                if(cdist == 0 || planenormal.iszero()) dist = -1;
                else
                {
                    dist = -(planenormal.dot(camera1->pos) - planenormal.dot(origin)) / cdist;
                    if(dist >= 0)
                    {
                        vec p = vec(camdir).mul(dist).add(camera1->pos).sub(origin);
                        hitx = vec(-planenormal.y, planenormal.x, 0).dot(p) / scale.x;
                        hity = -p.z / scale.y;
                    }
                }
            }
            if(dist >= 0)
            {
                // The pointer must leave the press point by more than 2 units in either direction
                // before a press becomes a drag, so a slightly unsteady click stays a click.
                if(actionon && (fabs(hitx - firstx) > 2 || fabs(hity - firsty) > 2)) mousebuttons |= GUIHIT_DRAGGED;
                // The area is the content box plus, with tabs, the strip of headers above it,
                // which reaches as far right as the tabs do.
                if(hitx >= -xsize / 2.0f && hitx <= xsize / 2.0f && hity <= 0 &&
                   (hity >= -ysize || (tcurrent && hity >= -(ysize + FONTH + 120) && hitx <= -xsize / 2.0f + tx)))
                    windowhit = this;
            }
        }
    }
    else
    {
        // 476 is the left edge of patch 9 in the skin, 119 * 4, so the filler starts right where
        // the last tab ends.
        if(tcurrent && tx < xsize) drawskin(curx + tx - 476, -224 - ysize, xsize - tx, FONTH, 9, 1, gui2d ? 1 : 2, light, alpha);
        glPopMatrix();
    }
    poplist();
}

// ---- widgets -------------------------------------------------------------------

void gui::rect_(float x, float y, float w, float h, int tex, bool lines)
{
    static const float tc[4][2] = { { 0, 0 }, { 1, 0 }, { 1, 1 }, { 0, 1 } };
    const float corners[4][2] = { { x, y }, { x + w, y }, { x + w, y + h }, { x, y + h } };
    static const int loop[4] = { 0, 1, 2, 3 }, strip[4] = { 0, 1, 3, 2 };
    const int *order = lines ? loop : strip;
    glBegin(lines ? GL_LINE_LOOP : GL_TRIANGLE_STRIP);
    loopi(4)
    {
        int c = order[i];
        if(tex >= 0) glTexCoord2fv(tc[(tex + c) & 3]);
        glVertex2f(corners[c][0], corners[c][1]);
    }
    glEnd();
    xtraverts += 4;
}

int gui::text(const char *text, int color, const char *icon) { autotab(); return button_(text, color, icon, false, false); }
int gui::button(const char *text, int color, const char *icon) { autotab(); return button_(text, color, icon, true, false); }
int gui::title(const char *text, int color, const char *icon) { autotab(); return button_(text, color, icon, false, true); }

// Shared by text, button and title. The width counts the icon, the text and a gap of 10 when both
// are there, and it must be the same in both passes, so it is worked out before anything is drawn.
// Drawing comes before layout, which moves the cursor on.
int gui::button_(const char *text, int color, const char *icon, bool clickable, bool center)
{
    int w = (icon ? FONTH - 4 : 0) + (text ? text_width(text) : 0) + (icon && text ? 10 : 0);
    if(visible() && !layoutpass)
    {
        bool hit = ishit(w, FONTH);
        if(hit && clickable) color = 0xFF0000;
        int x = curx;
        if(center && !ishorizontal()) x += (xsize - w) / 2;
        if(icon)
        {
            // a blank name keeps the icon's room without drawing one
            if(!isspace(uchar(icon[0])))
            {
                fixedstring tname;
                formatstring(tname, "packages/icons/%s%s", icon, strchr(icon, '.') ? "" : ".jpg");
                icon_(guiimageload(tname, 3, true), false, x, cury, FONTH - 4, clickable && hit);
            }
            x += FONTH - 4;
        }
        if(icon && text) x += 10;
        if(text)
        {
            if(center || (hit && clickable && actionon)) draw_text(text, x + 4, cury + 4, 0, 0, 0, 192);
            draw_text(text, x, cury, color >> 16, (color >> 8) & 0xFF, color & 0xFF, 255);
        }
    }
    return layout(w, FONTH);
}

// Scales the picture so its longer side fills size and centres it in the square: 256 x 128 in a
// size of 100 is drawn 100 x 50, moved down by 25.
void gui::icon_(Texture *t, bool overlaid, int x, int y, int size, bool hit)
{
    float f = float(size) / max(max(t->xs, t->ys), 1), w = t->xs * f, h = t->ys * f;
    x += int((size - w) * 0.5f);
    y += int((size - h) * 0.5f);
    vec tint = overlaid ? vec(1, 1, 1) : light;
    if(hit)
    {
        if(actionon)
        {
            glDisable(GL_TEXTURE_2D);
            setguishader(notextureshader);
            glColor4f(0, 0, 0, 0.75f);
            rect_(x + 4, y + 4, w, h);
            glEnable(GL_TEXTURE_2D);
            setguishader(defaultshader);
        }
        tint = vec(1, 0.5f, 0.5f);
    }
    glColor3f(tint.x, tint.y, tint.z);
    glBindTexture(GL_TEXTURE_2D, t->id);
    glBegin(GL_TRIANGLE_STRIP);
    glTexCoord2f(0, 0); glVertex2f(x, y);
    glTexCoord2f(1, 0); glVertex2f(x + w, y);
    glTexCoord2f(0, 1); glVertex2f(x, y + h);
    glTexCoord2f(1, 1); glVertex2f(x + w, y + h);
    glEnd();
    xtraverts += 4;
    if(overlaid)
    {
        if(!overlaytex) overlaytex = textureload("data/guioverlay.png", 3);
        glColor3f(light.x, light.y, light.z);
        glBindTexture(GL_TEXTURE_2D, overlaytex->id);
        rect_(x, y, w, h, 0);
    }
}

// Draws a texture slot as a square sample with its rotation, offset, tint, glow and layer. A slot
// that is not loaded shows its thumbnail without colour scale, glow or layer; one with neither is
// skipped, and its place in the window stays blank because texture still lays it out.
void gui::previewslot(VSlot &vslot, bool overlaid, int x, int y, int size, bool hit)
{
    Slot &slot = *vslot.slot;
    if(slot.textures.empty()) return;
    VSlot *layer = NULL;
    Texture *t = NULL, *glowtex = NULL, *layertex = NULL;
    if(slot.loaded)
    {
        t = slot.textures[0].t;
        if(t == notexture) return;
        Slot &s = *vslot.slot;
        loopi(s.textures.length()) if(s.textures[i].type == TEXTYPE_GLOW) { glowtex = s.textures[i].t; break; }
        if(vslot.layer)
        {
            layer = &lookupvslot(vslot.layer);
            if(!layer->slot->textures.empty()) layertex = layer->slot->textures[0].t;
        }
    }
    else if(!slot.thumbnail || slot.thumbnail == notexture) return;
    else t = slot.thumbnail;
    if(!t) return;
    // Keeps the sample undistorted by repeating the short side: for 512 x 256, yt is 0.5 and the
    // vertical coordinate runs to 2.
    float xt = min(1.0f, t->xs / float(max(t->ys, 1))), yt = min(1.0f, t->ys / float(max(t->xs, 1)));
    if(hit && actionon)
    {
        glDisable(GL_TEXTURE_2D);
        setguishader(notextureshader);
        glColor4f(0, 0, 0, 0.75f);
        rect_(x + 4, y + 4, size, size);
        glEnable(GL_TEXTURE_2D);
    }
    // The result of the lookup is remembered even when it finds nothing, so the search by name is
    // done once.
    if(!rgbonlylooked) { rgbonlyshader = lookupshaderbyname("rgbonly"); rgbonlylooked = true; }
    setguishader(rgbonlyshader);
    vec tint = hit ? vec(1, 0.5f, 0.5f) : (overlaid ? vec(1, 1, 1) : light);
    float tc[4][2] = { { 0, 0 }, { 1, 0 }, { 1, 1 }, { 0, 1 } };
    int xoff = vslot.xoffset, yoff = vslot.yoffset;
    if(vslot.rotation)
    {
        // The swap applies to rotations 1 and 3, the horizontal flip to 2, 3 and 4, the vertical
        // flip to 1, 2 and 5. The offsets go through the same changes as the corners, so that the
        // shift follows the turned picture.
        if((vslot.rotation & 5) == 1) { swap(xoff, yoff); loopk(4) swap(tc[k][0], tc[k][1]); }
        if(vslot.rotation >= 2 && vslot.rotation <= 4) { xoff *= -1; loopk(4) tc[k][0] *= -1; }
        if(vslot.rotation <= 2 || vslot.rotation == 5) { yoff *= -1; loopk(4) tc[k][1] *= -1; }
    }
    loopk(4) { tc[k][0] = tc[k][0] / xt - float(xoff) / max(t->xs, 1); tc[k][1] = tc[k][1] / yt - float(yoff) / max(t->ys, 1); }
    if(slot.loaded) tint.mul(vslot.colorscale);
    const float verts[4][2] = { { float(x), float(y) }, { float(x + size), float(y) }, { float(x), float(y + size) }, { float(x + size), float(y + size) } };
    static const int corner[4] = { 0, 1, 3, 2 };
    glColor3f(tint.x, tint.y, tint.z);
    glBindTexture(GL_TEXTURE_2D, t->id);
    glBegin(GL_TRIANGLE_STRIP);
    loopk(4) { glTexCoord2fv(tc[corner[k]]); glVertex2fv(verts[k]); }
    glEnd();
    xtraverts += 4;
    if(glowtex)
    {
        glBlendFunc(GL_SRC_ALPHA, GL_ONE);
        vec glow = vslot.glowcolor;
        if(hit || overlaid) glow.mul(tint);
        glColor3f(glow.x, glow.y, glow.z);
        glBindTexture(GL_TEXTURE_2D, glowtex->id);
        glBegin(GL_TRIANGLE_STRIP);
        loopk(4) { glTexCoord2fv(tc[corner[k]]); glVertex2fv(verts[k]); }
        glEnd();
        xtraverts += 4;
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }
    if(layertex)
    {
        // The layer is shown in the lower right quarter of the square, over the main texture and
        // its glow.
        vec ltint = vec(hit ? vec(1, 0.5f, 0.5f) : (overlaid ? vec(1, 1, 1) : light)).mul(layer->colorscale);
        glColor3f(ltint.x, ltint.y, ltint.z);
        glBindTexture(GL_TEXTURE_2D, layertex->id);
        const float lverts[4][2] = { { x + size / 2.0f, y + size / 2.0f }, { float(x + size), y + size / 2.0f }, { x + size / 2.0f, float(y + size) }, { float(x + size), float(y + size) } };
        glBegin(GL_TRIANGLE_STRIP);
        loopk(4) { glTexCoord2fv(tc[corner[k]]); glVertex2fv(lverts[k]); }
        glEnd();
        xtraverts += 4;
    }
    setguishader(defaultshader);
    if(overlaid)
    {
        if(!overlaytex) overlaytex = textureload("data/guioverlay.png", 3);
        glColor3f(light.x, light.y, light.z);
        glBindTexture(GL_TEXTURE_2D, overlaytex->id);
        rect_(x, y, size, size, 0);
    }
}

// Windows are built every frame, and the texture table keeps only what loaded:
// a picture that failed is not tried (and reported) again.
static hashtable<const char *, bool> failedimages;

Texture *guiimageload(const char *name, int clamp, bool msg)
{
    if(failedimages.access(name)) return notexture;
    Texture *t = textureload(name, clamp, true, msg);
    // The key has to be copied because the table holds on to the pointer, and button_ passes a
    // name from a local buffer.
    if(t == notexture) failedimages[newstring(name)] = true;
    return t;
}

// A scale of zero stands for 1, giving a square two text rows high.
static inline int imagesize(float scale) { return int((scale ? 2 * scale : 2) * FONTH); }

int gui::image(Texture *t, float scale, bool overlaid)
{
    autotab();
    int size = imagesize(scale);
    if(visible() && !layoutpass) icon_(t, overlaid, curx, cury, size - 4, ishit(size, size));
    return layout(size, size);
}

int gui::texture(VSlot &vslot, float scale, bool overlaid)
{
    autotab();
    int size = imagesize(scale);
    if(visible() && !layoutpass) previewslot(vslot, overlaid, curx, cury, size - 4, ishit(size, size));
    return layout(size, size);
}

// Draws a bar along the list's cross direction, with a faint full-length track behind it when
// percent is below 0.99. In a horizontal list the bar is upright and fills from the bottom. Room
// is taken along the list's direction alone, so a bar does not widen its list.
void gui::line_(int size, float percent)
{
    if(visible() && !layoutpass)
    {
        if(!slidertex) slidertex = textureload("data/guislider.png", 3);
        glBindTexture(GL_TEXTURE_2D, slidertex->id);
        if(percent < 0.99f)
        {
            glColor4f(light.x, light.y, light.z, 0.375f);
            if(ishorizontal()) rect_(curx + FONTH / 2 - size, cury, size * 2, ysize, 0);
            else rect_(curx, cury + FONTH / 2 - size, xsize, size * 2, 1);
        }
        glColor4f(light.x, light.y, light.z, 1);
        if(ishorizontal()) rect_(curx + FONTH / 2 - size, cury + ysize * (1 - percent), size * 2, ysize * percent, 0);
        else rect_(curx, cury + FONTH / 2 - size, xsize * percent, size * 2, 1);
    }
    if(ishorizontal()) layout(FONTH, 0);
    else layout(0, FONTH);
}

void gui::separator() { autotab(); line_(5, 1.0f); }

void gui::progress(float percent) { autotab(); line_((FONTH * 2) / 5, percent); }

void gui::slider(int &val, int vmin, int vmax, int color, char *label)
{
    autotab();
    // Kept because line_ moves the cursor past the track, and the label and the hit test need the
    // track's own corner.
    int x = curx, y = cury;
    line_(10, 1.0f);
    if(layoutpass || !visible()) return;
    static fixedstring valuelabel;
    if(!label) { formatstring(valuelabel, "%d", val); label = valuelabel; }
    // A range of zero is replaced by 1 to avoid dividing by zero when both ends are equal.
    int lw = text_width(label), range = vmax != vmin ? vmax - vmin : 1;
    bool vertical = ishorizontal();
    bool hit = vertical ? ishit(FONTH, ysize, x, y) : ishit(xsize, FONTH, x, y);
    int lx, ly;
    if(vertical)
    {
        lx = x + (FONTH - lw) / 2;
        ly = y + (ysize - FONTH) + (vmin - val) * (ysize - FONTH) / range;
    }
    else
    {
        lx = x + FONTH / 2 + (xsize - lw) * (val - vmin) / range - lw / 2;
        ly = y;
    }
    if(hit)
    {
        if(actionon) draw_text(label, lx + 4, ly + 4, 0, 0, 0, 192);
        draw_text(label, lx, ly, 255, 0, 0);
    }
    else draw_text(label, lx, ly, color >> 16, (color >> 8) & 0xFF, color & 0xFF);
    if(hit && actionon)
    {
        // a track with no room to travel in gives no value: keep the old one
        int travel = vertical ? ysize - FONTH : xsize - lw;
        if(!travel) return;
        // One more than the difference gives each value an equal stretch of track. For 0 to 10
        // with travel 900, pos 450 gives 11 * 450 / 900 = 5.5 and so 5; at the far end it gives
        // 11, which the clamp brings back to 10.
        int span = vmax - vmin + (vmin < vmax ? 1 : -1);
        float pos = vertical ? ysize + y - FONTH / 2 - hity : hitx - x - FONTH / 2;
        int v = int(span * pos / travel) + vmin;
        v = clamp(v, min(vmin, vmax), max(vmin, vmax));
        if(v != val) val = v;
    }
}

// Sets a least size across the list's direction without using room along it, whereas space does
// the opposite.
void gui::strut(float size)
{
    if(ishorizontal()) layout(0, int(size * FONTH));
    else layout(int(size * FONTW), 0);
}

void gui::space(float size)
{
    if(ishorizontal()) layout(int(size * FONTW), 0);
    else layout(0, int(size * FONTH));
}

// Tints the area of the open list from the cursor on. parentw and parenth say how many lists to
// climb to take the width or height from an enclosing one, stopping at the outermost. It draws in
// the draw pass alone, because the sizes are not known before.
void gui::background(int color, int parentw, int parenth)
{
    if(layoutpass || !lists.inrange(curlist)) return;
    glDisable(GL_TEXTURE_2D);
    setguishader(notextureshader);
    guicolor(color, 0x80);
    int w = xsize, h = ysize;
    if(parentw > 0)
    {
        int p = curlist;
        loopi(parentw) if(lists[p].parent >= 0) p = lists[p].parent;
        w = lists[p].w;
    }
    if(parenth > 0)
    {
        int p = curlist;
        loopi(parenth) if(lists[p].parent >= 0) p = lists[p].parent;
        h = lists[p].h;
    }
    rect_(curx, cury, w, h);
    glEnable(GL_TEXTURE_2D);
    setguishader(defaultshader);
}

void gui::textbox(const char *text, int width, int height, int color)
{
    width *= FONTW;
    height *= FONTH;
    int tw, th;
    text_bounds(text, tw, th, width);
    height = max(height, th);
    if(visible() && !layoutpass) draw_text(text, curx, cury, color >> 16, (color >> 8) & 0xFF, color & 0xFF, 255, -1, width);
    layout(width, height);
}

// ---- text editors --------------------------------------------------------------

bool editline::grow(int n)
{
    if(n < maxlen) return false;
    maxlen = n + CHUNKSIZE - n % CHUNKSIZE;
    char *newtext = new char[maxlen];
    // the old text may hold any bytes a user typed: copy them, never format them
    if(text) memcpy(newtext, text, len + 1);
    else newtext[0] = '\0';
    delete[] text;
    text = newtext;
    return true;
}

// A negative n means up to the NUL. Any other n copies that many characters, so s may be a piece
// of a longer line, as in copyselectionto.
void editline::set(const char *s, int n)
{
    if(n < 0) n = int(strlen(s));
    if(n >= maxlen)
    {
        // s may point into the old buffer
        char *old = text;
        text = NULL;
        len = maxlen = 0;
        grow(n);
        memcpy(text, s, size_t(uint(n)));
        delete[] old;
    }
    else memmove(text, s, size_t(uint(n)));
    len = n;
    text[len] = '\0';
}

// s must not lie in this line's own text, because grow can free that buffer before the copy.
void editline::append(const char *s)
{
    int n = int(strlen(s));
    grow(len + n);
    memcpy(text + len, s, n);
    len += n;
    text[len] = '\0';
}

void editline::insert(const char *s, int at, int n)
{
    if(n <= 0) n = int(strlen(s));
    at = clamp(at, 0, len);
    grow(len + n);
    // The count len - at + 1 takes the closing NUL along with the tail, so the line stays
    // terminated without writing one.
    memmove(text + at + n, text + at, len - at + 1);
    memcpy(text + at, s, n);
    len += n;
}

void editline::del(int start, int count)
{
    if(!text) return;
    // A start before the line uses up part of the count: start -2 with count 5 removes the first 3
    // characters.
    if(start < 0) { count += start; start = 0; }
    if(count <= 0 || start >= len) return;
    count = min(count, len - start);
    // the tail moves down, its NUL included
    for(int i = start + count; i <= len; i++) text[i - count] = text[i];
    len -= count;
}

// Reads one line without its newline and tells whether there was one. chop is the most characters
// to keep, negative for no limit; with 10 the first 10 stay and the rest up to the newline is read
// and dropped, so the next call begins at the next line.
bool editline::read(stream *f, int chop)
{
    chop = chop < 0 ? INT_MAX : chop + 1;
    set("");
    bool any = false;
    while(len + 1 < chop && f->getline(&text[len], min(maxlen, chop) - len))
    {
        any = true;
        len += int(strlen(&text[len]));
        if(len > 0 && text[len - 1] == '\n')
        {
            text[--len] = '\0';
            return true;
        }
        // Reached when the buffer filled up before the newline came; the loop then goes on reading
        // the same line after the text it has.
        if(len + 1 >= maxlen && len + 1 < chop) grow(len + CHUNKSIZE);
    }
    if(len + 1 >= chop)
    {
        char buf[CHUNKSIZE];
        while(f->getline(buf, sizeof(buf)))
        {
            any = true;
            int n = int(strlen(buf));
            if(n > 0 && buf[n - 1] == '\n') return true;
        }
    }
    // a last line without a newline is a line too
    return any;
}

editor::editor(const char *name, int mode, const char *initval)
    : mode(mode), active(true), rendered(false), name(newstring(name)), filename(NULL),
      cx(0), cy(0), mx(-1), my(-1), maxx(-1), maxy(-1), scrolly(0), linewrap(false), pixelwidth(-1), pixelheight(-1)
{
    lines.add().set(initval ? initval : "");
}

editor::~editor()
{
    delete[] name;
    delete[] filename;
    loopi(lines.length()) lines[i].clear();
}

// With a null init the editor is left without lines, and the caller has to add some. Methods that
// may meet that state, such as region and currentline, add an empty line first.
void editor::clear(const char *init)
{
    cx = cy = 0;
    mark(false);
    loopi(lines.length()) lines[i].clear();
    lines.shrink(0);
    if(init) lines.add().set(init);
}

void editor::setfile(const char *fname)
{
    delete[] filename;
    filename = fname ? newstring(fname) : NULL;
}

void editor::load()
{
    if(!filename) return;
    stream *f = openfile(filename, "r");
    load(f);
    if(f)
    {
        f->close();
        delete f;
    }
}

// Replaces the text with the stream's lines, cut to maxx characters and maxy lines where those
// limits are set. A null stream, as after a failed open, or an empty one leaves a single empty
// line.
void editor::load(stream *f)
{
    clear(NULL);
    if(f) for(;;)
    {
        editline &l = lines.add();
        if(!l.read(f, maxx)) { l.clear(); lines.pop(); break; }
        if(maxy >= 0 && lines.length() > maxy) { lines.last().clear(); lines.pop(); break; }
    }
    if(lines.empty()) lines.add().set("");
}

void editor::save()
{
    if(!filename) return;
    stream *f = openfile(filename, "w");
    if(!f) return;
    loopi(lines.length()) f->putline(lines[i].text);
    f->close();
    delete f;
}

// Sets the other end of the selection at the cursor. A negative mx means there is no mark, and
// then my has no meaning.
void editor::mark(bool on)
{
    mx = on ? cx : -1;
    my = cy;
}

void editor::selectall()
{
    // INT_MAX stands for the end of the text; region clamps it to the last line and its length.
    mx = my = INT_MAX;
    cx = cy = 0;
}

// Pulls cursor and mark back into the text and returns the two ends in reading order. The result
// is false for an empty selection, but the ends are still set, both at the cursor. Other methods
// may leave cx and cy out of range because this and currentline repair them before use.
bool editor::region(int &sx, int &sy, int &ex, int &ey)
{
    if(lines.empty()) lines.add().set("");
    int n = lines.length();
    cy = clamp(cy, 0, n - 1);
    cx = clamp(cx, 0, lines[cy].len);
    if(mx < 0)
    {
        sx = ex = cx;
        sy = ey = cy;
        return false;
    }
    my = clamp(my, 0, n - 1);
    mx = clamp(mx, 0, lines[my].len);
    sx = mx; sy = my;
    ex = cx; ey = cy;
    if(sy > ey || (sy == ey && sx > ex)) { swap(sx, ex); swap(sy, ey); }
    return sx != ex || sy != ey;
}

bool editor::region() { int sx, sy, ex, ey; return region(sx, sy, ex, ey); }

editline &editor::currentline()
{
    if(lines.empty()) lines.add().set("");
    cy = clamp(cy, 0, lines.length() - 1);
    cx = clamp(cx, 0, lines[cy].len);
    return lines[cy];
}

// Replaces the contents of b with the selected text, stopping at b's line limit. With nothing
// selected, b ends up holding one empty line.
void editor::copyselectionto(editor *b)
{
    if(b == this) return;
    b->clear(NULL);
    int sx, sy, ex, ey;
    region(sx, sy, ex, ey);
    for(int i = sy; i <= ey; i++)
    {
        if(b->maxy != -1 && b->lines.length() >= b->maxy) break;
        const editline &l = lines[i];
        int start = i == sy ? sx : 0, end = i == ey ? ex : l.len;
        b->lines.add().set(l.text + start, end - start);
    }
    if(b->lines.empty()) b->lines.add().set("");
}

// Returns a new string with a newline after each line, the last included. The caller owns it and
// frees it with delete[].
char *editor::tostring()
{
    vector<char> buf;
    loopi(lines.length()) { buf.put(lines[i].text, lines[i].len); buf.add('\n'); }
    buf.add('\0');
    return newstring(buf.getbuf());
}

char *editor::selectiontostring()
{
    vector<char> buf;
    int sx, sy, ex, ey;
    region(sx, sy, ex, ey);
    for(int i = sy; i <= ey; i++)
    {
        const editline &l = lines[i];
        int start = i == sy ? sx : 0, end = i == ey ? ex : l.len;
        buf.put(l.text + start, end - start);
        buf.add('\n');
    }
    buf.add('\0');
    return newstring(buf.getbuf());
}

// Cuts the range to the lines that exist. The removed lines release their text first, and then the
// later ones are moved down over them.
void editor::removelines(int start, int count)
{
    start = max(start, 0);
    count = min(count, lines.length() - start);
    if(count <= 0) return;
    loopi(count) lines[start + i].clear();
    for(int i = start + count; i < lines.length(); i++) lines[i - count] = lines[i];
    lines.setsize(lines.length() - count);
}

// Removes the selection, clears the mark and puts the cursor where the selection began; false
// means nothing was selected. A line that is selected in full goes away entirely.
bool editor::del()
{
    int sx, sy, ex, ey;
    if(!region(sx, sy, ex, ey)) { mark(false); return false; }
    if(sy == ey)
    {
        if(sx == 0 && ex == lines[ey].len) removelines(sy, 1);
        else lines[sy].del(sx, ex - sx);
    }
    else
    {
        if(ey > sy + 1) { removelines(sy + 1, ey - (sy + 1)); ey = sy + 1; }
        if(ex == lines[ey].len) removelines(ey, 1);
        else lines[ey].del(0, ex);
        if(sx == 0) removelines(sy, 1);
        else lines[sy].del(sx, lines[sy].len - sx);
    }
    if(lines.empty()) lines.add().set("");
    mark(false);
    cx = sx;
    cy = sy;
    return true;
}

void editor::insert(char ch)
{
    del();
    editline &current = currentline();
    if(ch == '\n')
    {
        if(maxy == -1 || cy < maxy - 1)
        {
            // The new line must take its copy of the tail before the old line is cut at the
            // cursor. current is not used after lines.insert, which may move the lines in memory.
            editline newline(&current.text[cx]);
            current.len = cx;
            current.text[cx] = '\0';
            cy = min(lines.length(), cy + 1);
            lines.insert(cy, newline);
        }
        else current.del(cx, current.len - cx);
        cx = 0;
    }
    else
    {
        int limit = current.len;
        if(maxx >= 0 && current.len >= maxx) limit = maxx - 1;
        if(cx <= limit) current.insert(&ch, cx, 1);
        cx++;
    }
}

void editor::insert(const char *s) { while(*s) insert(*s++); }

void editor::insertallfrom(editor *b)
{
    if(b == this) return;
    del();
    if(b->lines.length() == 1 || maxy == 1)
    {
        editline &current = currentline();
        const char *str = b->lines[0].text;
        int slen = b->lines[0].len;
        // The pasted piece is cut to the columns left after the cursor: with maxx 20 and the
        // cursor at 15, at most 5 characters go in.
        if(maxx >= 0 && slen + cx > maxx) slen = maxx - cx;
        if(slen > 0)
        {
            current.insert(str, cx, slen);
            cx += slen;
        }
    }
    else
    {
        currentline();
        loopi(b->lines.length())
        {
            if(!i)
            {
                lines[cy++].append(b->lines[i].text);
            }
            else if(maxy == -1 || lines.length() < maxy)
            {
                editline copy(b->lines[i].text);
                lines.insert(cy++, copy);
            }
        }
    }
}

void editor::scrollup() { cy--; }
void editor::scrolldown() { cy++; }

// Moves and edits by key code; -4 and -5 are the wheel. Moves simply change cx and cy, even to
// INT_MAX or below zero, and rely on the clamping in currentline and region. Typed characters do
// not pass through here but through insert.
void editor::key(int code, int unicode)
{
    (void)unicode;
    switch(code)
    {
        case SDLK_UP:
            // With wrapping on, Up and Down first try to move by one drawn row inside the same
            // line, and change lines only from its first or last row.
            if(linewrap)
            {
                int x, y;
                const char *str = currentline().text;
                text_pos(str, cx + 1, x, y, pixelwidth);
                if(y > 0) { cx = text_visible(str, x, y - FONTH, pixelwidth); break; }
            }
            cy--;
            break;
        case SDLK_DOWN:
            if(linewrap)
            {
                int x, y, width, height;
                const char *str = currentline().text;
                text_pos(str, cx, x, y, pixelwidth);
                text_bounds(str, width, height, pixelwidth);
                y += FONTH;
                if(y < height) { cx = text_visible(str, x, y, pixelwidth); break; }
            }
            cy++;
            break;
        case -4: cy--; break;
        case -5: cy++; break;
        case SDLK_PAGEUP: cy -= pixelheight / FONTH; break;
        case SDLK_PAGEDOWN: cy += pixelheight / FONTH; break;
        case SDLK_HOME: cx = cy = 0; break;
        case SDLK_END: cx = cy = INT_MAX; break;
        case SDLK_LEFT: cx--; break;
        case SDLK_RIGHT: cx++; break;
        case SDLK_DELETE:
        {
            del();
            editline &current = currentline();
            if(cx < current.len) current.del(cx, 1);
            else if(cy < lines.length() - 1)
            {
                current.append(lines[cy + 1].text);
                removelines(cy + 1, 1);
            }
            break;
        }
        case SDLK_BACKSPACE:
        {
            del();
            editline &current = currentline();
            if(cx > 0) { current.del(cx - 1, 1); cx--; }
            else if(cy > 0)
            {
                // The old end of the previous line is noted before the text is joined on, so the
                // cursor lands at the seam.
                cx = lines[cy - 1].len;
                lines[cy - 1].append(current.text);
                removelines(cy, 1);
                cy--;
            }
            break;
        }
        default: break;
    }
}

// Turns a point inside the field into a text position by walking the visible lines from scrolly
// and adding their heights. A press moves the cursor; a drag moves the mark, so the cursor stays
// where the selection was begun.
void editor::hit(int hitx, int hity, bool dragged)
{
    int maxwidth = linewrap ? pixelwidth : -1, h = 0;
    for(int i = scrolly; i < lines.length(); i++)
    {
        int width, height;
        text_bounds(lines[i].text, width, height, maxwidth);
        if(h + height > pixelheight) break;
        if(hity >= h && hity <= h + height)
        {
            int x = text_visible(lines[i].text, hitx, hity - h, maxwidth);
            if(dragged) { mx = x; my = i; }
            else { cx = x; cy = i; }
            break;
        }
        h += height;
    }
}

void editor::draw(int x, int y, int color, bool hit)
{
    int maxwidth = linewrap ? pixelwidth : -1, sx, sy, ex, ey;
    bool selection = region(sx, sy, ex, ey);
    // keep the cursor line in view
    if(cy < scrolly) scrolly = cy;
    else if(scrolly >= 0)
    {
        int h = 0;
        for(int i = cy; i >= scrolly; i--)
        {
            int width, height;
            text_bounds(lines[i].text, width, height, maxwidth);
            if(h + height > pixelheight) { scrolly = i + 1; break; }
            h += height;
        }
    }
    if(selection)
    {
        int psx, psy, pex, pey;
        text_pos(lines[sy].text, sx, psx, psy, maxwidth);
        text_pos(lines[ey].text, ex, pex, pey, maxwidth);
        int maxy = lines.length(), h = 0;
        for(int i = scrolly; i < maxy; i++)
        {
            int width, height;
            text_bounds(lines[i].text, width, height, maxwidth);
            if(h + height > pixelheight) { maxy = i; break; }
            if(i == sy) psy += h;
            if(i == ey) { pey += h; break; }
            h += height;
        }
        // From here maxy is the last line that fits in the field. An end of the selection outside
        // the visible lines is replaced by the field's top left or bottom right corner.
        maxy--;
        if(ey >= scrolly && sy <= maxy)
        {
            if(sy < scrolly) { psx = 0; psy = 0; }
            if(ey > maxy) { pex = pixelwidth; pey = pixelheight - FONTH; }
            glDisable(GL_TEXTURE_2D);
            setguishader(notextureshader);
            glColor3ub(0xA0, 0x80, 0x80);
            glBegin(GL_QUADS);
            if(psy == pey)
            {
                glVertex2f(x + psx, y + psy); glVertex2f(x + pex, y + psy);
                glVertex2f(x + pex, y + pey + FONTH); glVertex2f(x + psx, y + pey + FONTH);
            }
            else
            {
                // A selection over several rows takes up to three boxes: from its start to the
                // right edge, the full rows between, and from the left edge to its end.
                glVertex2f(x + psx, y + psy); glVertex2f(x + pixelwidth, y + psy);
                glVertex2f(x + pixelwidth, y + psy + FONTH); glVertex2f(x + psx, y + psy + FONTH);
                if(pey - psy > FONTH)
                {
                    glVertex2f(x, y + psy + FONTH); glVertex2f(x + pixelwidth, y + psy + FONTH);
                    glVertex2f(x + pixelwidth, y + pey); glVertex2f(x, y + pey);
                }
                glVertex2f(x, y + pey); glVertex2f(x + pex, y + pey);
                glVertex2f(x + pex, y + pey + FONTH); glVertex2f(x, y + pey + FONTH);
            }
            glEnd();
            xtraverts += 12;
            glEnable(GL_TEXTURE_2D);
            setguishader(defaultshader);
        }
    }
    int h = 0;
    for(int i = scrolly; i < lines.length(); i++)
    {
        int width, height;
        text_bounds(lines[i].text, width, height, maxwidth);
        if(h + height > pixelheight) break;
        draw_text(lines[i].text, x, y + h, color >> 16, (color >> 8) & 0xFF, color & 0xFF, 255, hit && cy == i ? cx : -1, maxwidth);
        // Marks the continuation rows of a wrapped line with a strip in the left margin, to tell
        // them from lines of their own.
        if(linewrap && height > FONTH)
        {
            glDisable(GL_TEXTURE_2D);
            setguishader(notextureshader);
            glColor3ub(0x80, 0xA0, 0x80);
            glBegin(GL_QUADS);
            glVertex2f(x - FONTW / 2, y + h + FONTH); glVertex2f(x, y + h + FONTH);
            glVertex2f(x, y + h + height); glVertex2f(x - FONTW / 2, y + h + height);
            glEnd();
            xtraverts += 4;
            glEnable(GL_TEXTURE_2D);
            setguishader(defaultshader);
        }
        h += height;
    }
}

vector<editor *> editors;

editor *focusededitor() { return editors.empty() ? NULL : editors.last(); }

// Finds an editor by name or makes one, and marks it active, which keeps it through this frame.
// Focus means being last in the list, so a new editor without focus goes to the front. For an
// editor that exists, mode and initval are ignored.
editor *useeditor(const char *name, int mode, bool focus, const char *initval)
{
    loopi(editors.length()) if(!strcmp(editors[i]->name, name))
    {
        editor *e = editors[i];
        if(focus) { editors.add(e); editors.remove(i); }
        e->active = true;
        return e;
    }
    editor *e = new editor(name, mode, initval);
    if(focus) editors.add(e);
    else editors.insert(0, e);
    return e;
}

// Editors that do not live forever start each frame inactive. Those whose field is not built in
// the frame stay so, and editorsframeend deletes them.
void editorsframestart() { loopi(editors.length()) editors[i]->active = editors[i]->mode == EDITORLIFE_FOREVER; }

void editorsframeend()
{
    // Runs backwards because remove shifts the later entries down.
    loopirev(editors.length()) if(!editors[i]->active) delete editors.remove(i);
}

// ---- the editors' script commands ---------------------------------------------

#define PASTEBUFFER "#pastebuffer"
#define TEXTCOMMAND(f, s, d, body) ICOMMAND(f, s, d, \
    { \
        editor *top = focusededitor(); \
        if(!top) return; \
        body; \
    })

ICOMMAND(textlist, "", (),
{
    fixedstring s = "";
    loopi(editors.length())
    {
        if(i > 0) concatstring(s, ", ");
        concatstring(s, editors[i]->name);
    }
    result(s);
});
TEXTCOMMAND(textshow, "", (),
{
    vector<char> buf;
    loopi(top->lines.length())
    {
        if(i) buf.add('\n');
        buf.put(top->lines[i].text, top->lines[i].len);
    }
    buf.add('\0');
    result(buf.getbuf());
});
ICOMMAND(textfocus, "si", (char *name, int *mode),
{
    if(*name) useeditor(name, *mode <= 0 ? EDITORLIFE_FOREVER : *mode, true);
    else if(!editors.empty()) result(editors.last()->name);
});
// Moves the focused editor to the front of the list, which gives the focus to the one before it.
TEXTCOMMAND(textprev, "", (), { editors.insert(0, top); editors.pop(); });
TEXTCOMMAND(textmode, "i", (int *m),
{
    if(*m) top->mode = *m;
    else result(intstr(top->mode));
});
TEXTCOMMAND(textsave, "s", (char *file),
{
    if(*file) top->setfile(path(file, true));
    top->save();
});
TEXTCOMMAND(textload, "s", (char *file),
{
    if(*file)
    {
        top->setfile(path(file, true));
        top->load();
    }
    else if(top->filename) result(top->filename);
});
// Loads the file once the field has been drawn, has no file yet and still shows its initial value,
// so that text the user has typed is not replaced.
ICOMMAND(textinit, "sss", (char *name, char *file, char *initval),
{
    editor *e = NULL;
    loopi(editors.length()) if(!strcmp(editors[i]->name, name)) { e = editors[i]; break; }
    if(e && e->rendered && !e->filename && *file && (e->lines.empty() || (e->lines.length() == 1 && !strcmp(e->lines[0].text, initval))))
    {
        e->setfile(path(file, true));
        e->load();
    }
});
// The paste buffer is opened without focus, or the copy would take the keys away from the editor
// in use.
TEXTCOMMAND(textcopy, "", (), { top->copyselectionto(useeditor(PASTEBUFFER, EDITORLIFE_FOREVER, false)); });
TEXTCOMMAND(textpaste, "", (), { top->insertallfrom(useeditor(PASTEBUFFER, EDITORLIFE_FOREVER, false)); });
TEXTCOMMAND(textmark, "i", (int *m),
{
    if(*m == 0) result(top->region() ? "1" : "2");
    else if(*m == 1) top->mark(true);
    else top->mark(false);
});
TEXTCOMMAND(textselectall, "", (), top->selectall());
TEXTCOMMAND(textclear, "", (), top->clear());
TEXTCOMMAND(textcurrentline, "", (), result(top->currentline().text));
TEXTCOMMAND(textexec, "i", (int *selected),
{
    char *script = *selected ? top->selectiontostring() : top->tostring();
    execute(script);
    delete[] script;
});

// ---- text and key fields -------------------------------------------------------

char *gui::field_(const char *name, int color, int length, int height, const char *initval, int initmode, int fieldtype)
{
    editor *e = useeditor(name, initmode, false, initval);
    if(layoutpass)
    {
        // shows the current value until the user edits it
        if(initval && e->mode == EDITORLIFE_FIELD && (focusededitor() != e || fieldmode == FIELDMODE_IDLE) &&
           (e->lines.empty() || strcmp(e->lines[0].text, initval)))
            e->clear(initval);
        e->linewrap = length < 0;
        e->maxx = e->linewrap ? -1 : length;
        e->maxy = height <= 0 ? 1 : -1;
        e->pixelwidth = abs(length) * FONTW;
        if(e->linewrap && e->maxy == 1)
        {
            // A wrapped single-line field grows to the height its text needs.
            int tw, th;
            text_bounds(e->lines[0].text, tw, th, e->pixelwidth);
            e->pixelheight = th;
        }
        else e->pixelheight = FONTH * max(height, 1);
    }
    int h = e->pixelheight, w = e->pixelwidth + FONTW;
    bool sidebar = e->maxy != 1 && !ishorizontal();
    if(sidebar) pushlist(-1);
    char *result = NULL;
    if(visible() && !layoutpass)
    {
        e->rendered = true;
        bool hit = ishit(w, h);
        if(hit && mousebuttons & GUIHIT_DOWN)
        {
            // A press on a key field starts a new capture, so the old names are dropped. A text
            // field keeps its text for editing.
            if(fieldtype == FIELDMODE_KEY) e->clear("");
            useeditor(e->name, initmode, true);
            e->mark(false);
            fieldmode = fieldtype;
        }
        bool editing = fieldmode != FIELDMODE_IDLE && e == focusededitor();
        if(hit && editing && mousebuttons & GUIHIT_HELD && fieldtype == FIELDMODE_EDIT)
            e->hit(int(floorf(hitx - (curx + FONTW / 2))), int(floorf(hity - cury)), (mousebuttons & GUIHIT_DRAGGED) != 0);
        if(editing && (fieldmode == FIELDMODE_COMMIT || fieldmode == FIELDMODE_ABORT || !hit))
        {
            // moving the pointer off a field commits it
            if(fieldmode == FIELDMODE_COMMIT || (fieldmode != FIELDMODE_ABORT && !hit)) result = e->currentline().text;
            // Ending the edit gives up a field-lived editor; the next frame makes a new one from
            // initval, which the caller may have updated from the result.
            e->active = e->mode != EDITORLIFE_FIELD;
            fieldmode = FIELDMODE_IDLE;
        }
        else fieldsactive = true;
        e->draw(curx + FONTW / 2, cury, color, hit && editing);
        glDisable(GL_TEXTURE_2D);
        setguishader(notextureshader);
        if(editing) glColor3f(1, 0, 0);
        else guicolor(color);
        rect_(curx, cury, w, h, -1, true);
        glEnable(GL_TEXTURE_2D);
        setguishader(defaultshader);
    }
    layout(w, h);
    if(e->maxy != 1)
    {
        int excess = e->lines.length() - e->pixelheight / max(FONTH, 1);
        if(excess > 0)
        {
            int pos = e->scrolly;
            slider(e->scrolly, excess, 0, color, NULL);
            // The cursor has to follow the scroll bar, or the next draw would scroll back to keep
            // the old cursor line in view.
            if(pos != e->scrolly) e->cy = e->scrolly;
        }
        if(sidebar) poplist();
    }
    return result;
}

char *gui::keyfield(const char *name, int color, int length, int height, const char *initval, int initmode)
{
    return field_(name, color, length, height, initval, initmode, FIELDMODE_KEY);
}

char *gui::field(const char *name, int color, int length, int height, const char *initval, int initmode)
{
    return field_(name, color, length, height, initval, initmode, FIELDMODE_EDIT);
}

// ---- queue, frame driver, pointer ----------------------------------------------

int g3d_sort(gui *a, gui *b) { return a->dist > b->dist ? 1 : -1; }

static inline bool guinearer(const gui &a, const gui &b) { return g3d_sort(const_cast<gui *>(&b), const_cast<gui *>(&a)) > 0; }

// Queues a window for this frame. origin must outlive the callbacks and the key events that
// follow, because its address is kept and moving the window writes through it. Bottom windows get
// a huge distance, which sorts them behind the others. While the main menu shows, all windows are
// 2D.
void g3d_addgui(g3d_callback *cb, vec &origin, int flags)
{
    bool twod = flags & GUIADD_FORCE2D || (flags & GUIADD_PREFER2D && usegui2d) || mainmenu;
    if(!twod && flags & GUIADD_FOLLOW && useguifollow && player) origin.z = player->pos.z - (player->eyeheight - 1);
    gui &g = (twod ? guis2d : guis3d).add();
    g.cb = cb;
    g.origin = origin;
    g.savedorigin = &origin;
    g.gui2d = twod;
    g.dist = twod && flags & GUIADD_BOTTOM ? 1e16f : (camera1 ? camera1->pos.dist(origin) : 0);
}

// Runs one whole frame of the windows: collect, sort, lay out, draw, then clean up. Layout of all
// windows comes before any drawing, since the draw pass needs the recorded sizes and the final
// windowhit. Drawing goes from far to near so that the nearest window ends up on top.
void g3d_render()
{
    windowhit = NULL;
    if(actionon) mousebuttons |= GUIHIT_HELD;
    gui::lists.setsize(0);
    guis2d.shrink(0);
    guis3d.shrink(0);

    if(!mainmenu) g3d_texturemenu();
    g3d_mainmenu();
    if(!mainmenu) game::g3d_gamemenus();

    guis2d.sort(guinearer);
    guis3d.sort(guinearer);

    editorsframestart();

    bool wasfocused = fieldmode != FIELDMODE_IDLE;
    fieldsactive = false;
    hascursor = false;

    layoutpass = true;
    loopi(guis2d.length()) guis2d[i].cb->gui(guis2d[i], true);
    loopi(guis3d.length()) guis3d[i].cb->gui(guis3d[i], true);
    layoutpass = false;

    bool any = guis2d.length() || guis3d.length();
    if(any)
    {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }
    if(guis3d.length())
    {
        glEnable(GL_DEPTH_TEST);
        // The panels test against the scene's depth but do not write their own, so overlapping
        // panels are ordered by drawing order alone.
        glDepthFunc(GL_ALWAYS);
        glDepthMask(GL_FALSE);
        loopirev(guis3d.length()) guis3d[i].cb->gui(guis3d[i], false);
        glDepthFunc(GL_LESS);
        glDepthMask(GL_TRUE);
        glDisable(GL_DEPTH_TEST);
    }
    if(guis2d.length())
    {
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glLoadIdentity();
        // 2D windows use screen shares from 0 to 1 with y pointing down, the same units as the
        // cursor position.
        glOrtho(0, 1, 1, 0, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        glLoadIdentity();
        loopirev(guis2d.length()) guis2d[i].cb->gui(guis2d[i], false);
        glMatrixMode(GL_PROJECTION);
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
        glPopMatrix();
    }
    if(any) glDisable(GL_BLEND);

    editorsframeend();

    // If no field was drawn, the one being edited has gone with its window, and staying in a field
    // mode would keep swallowing keys.
    if(!fieldsactive) fieldmode = FIELDMODE_IDLE;
    bool focused = fieldmode != FIELDMODE_IDLE;
    if(focused != wasfocused)
    {
        SDL_EnableUNICODE(focused ? 1 : 0);
        keyrepeat(focused || editmode);
    }
    mousebuttons = 0;
}

void g3d_cursorpos(float &x, float &y)
{
    if(guis2d.length()) { x = cursorx; y = cursory; }
    else x = y = 0.5f;
}

void g3d_resetcursor() { cursorx = cursory = 0.5f; }

bool g3d_movecursor(int dx, int dy)
{
    if(!guis2d.length() || !hascursor) return false;
    int sw, sh;
    screensize(sw, sh);
    // A move of 500 at sensitivity 1 crosses the screen's height. The factor sh / sw makes
    // sideways moves cover as many pixels: at 1600 x 800 a move of 100 is 0.1 of the width or 0.2
    // of the height, 160 pixels both ways.
    cursorx = clamp(cursorx + guisens * dx * sh / (sw * 500.0f), 0.0f, 1.0f);
    cursory = clamp(cursory + guisens * dy / 500.0f, 0.0f, 1.0f);
    return true;
}

void g3d_limitscale(float scale) { gui::maxscale = scale; }

// Takes a mouse button: with act the main one, otherwise the one that closes a menu on release. A
// press counts when a window is under the pointer; its release is taken even if the pointer has
// left, or actionon would stay set. Returns whether the windows have a claim on the mouse.
bool g3d_windowhit(bool on, bool act)
{
    if(act)
    {
        if(actionon || windowhit)
        {
            if(on)
            {
                firstx = gui::hitx;
                firsty = gui::hity;
                mousebuttons |= GUIHIT_DOWN;
                actionon = true;
            }
            else
            {
                mousebuttons |= GUIHIT_UP;
                actionon = false;
            }
        }
    }
    else if(!on && windowhit) cleargui(1);
    return (guis2d.length() && hascursor) || (windowhit && !windowhit->gui2d);
}

// Restacks the 2D windows by passing their origins round, since distance to the camera decides
// their order. Up sends the window under the pointer to the farthest place and moves those behind
// it one place nearer; down brings the farthest window to the front. windowhit must be one of
// guis2d.
static void pushwindows(bool up)
{
    int n = guis2d.length(), hit = int(windowhit - guis2d.getbuf());
    if(up)
    {
        vec farthest = *guis2d[n - 1].savedorigin;
        for(int i = n - 1; i > hit; i--) *guis2d[i].savedorigin = *guis2d[i - 1].savedorigin;
        *windowhit->savedorigin = farthest;
        // Windows may share an origin, and passing equal places round changes nothing. A step
        // along the view direction breaks the tie.
        if(n > 1 && camera1->pos.dist(*guis2d[n - 1].savedorigin) >= camera1->pos.dist(*windowhit->savedorigin))
            windowhit->savedorigin->add(camdir);
    }
    else
    {
        vec nearest = *guis2d[0].savedorigin;
        loopi(n - 1) *guis2d[i].savedorigin = *guis2d[i + 1].savedorigin;
        *guis2d[n - 1].savedorigin = nearest;
        if(n > 1 && camera1->pos.dist(*guis2d[n - 1].savedorigin) >= camera1->pos.dist(*guis2d[0].savedorigin))
            guis2d[n - 1].savedorigin->sub(camdir);
    }
}

// Editing keys of the focused field: whether the key is consumed. A consumed
// key is consumed on release too; it acts on press only.
static bool fieldkey(editor *e, int code, bool isdown, int unicode)
{
    switch(code)
    {
        case SDLK_RETURN:
        case SDLK_TAB:
            if(isdown)
            {
                // Enter and Tab are typed into a field of several lines; in a single-line field
                // they commit the edit.
                if(unicode && e->maxy != 1) e->insert(code == SDLK_RETURN ? '\n' : char(unicode));
                else fieldmode = FIELDMODE_COMMIT;
            }
            return true;
        case SDLK_KP_ENTER:
            if(isdown) fieldmode = FIELDMODE_COMMIT;
            return true;
        case SDLK_ESCAPE:
            if(isdown) fieldmode = FIELDMODE_ABORT;
            return true;
        case SDLK_BACKSPACE: case SDLK_DELETE: case SDLK_UP: case SDLK_DOWN: case SDLK_RIGHT: case SDLK_LEFT:
        case SDLK_HOME: case SDLK_END: case SDLK_PAGEUP: case SDLK_PAGEDOWN: case SDLK_RSHIFT: case SDLK_LSHIFT:
        case -4: case -5:
            if(isdown) e->key(code, unicode);
            return true;
        default:
            if(!unicode || code < 32) return false;
            if(isdown) e->insert(char(unicode & 0xFF));
            return true;
    }
}

// A key field collects the names of the keys pressed until Escape.
static void capturekey(editor *e, int code, bool isdown)
{
    if(!isdown) return;
    if(code == SDLK_ESCAPE) { fieldmode = FIELDMODE_COMMIT; return; }
    const char *name = getkeyname(code);
    if(!e || !name) return;
    if(e->lines.length() != 1 || !e->lines[0].empty()) e->insert(' ');
    e->insert(name);
}

// Closes the window drawn on top in the last frame, of those a player can
// close: the texture browser or the top menu. The 2D windows lie over the
// panels in the world, and each list runs nearest first.
static bool closetopwindow()
{
    loopk(2)
    {
        vector<gui> &list = k ? guis3d : guis2d;
        loopi(list.length())
        {
            g3d_callback *cb = list[i].cb;
            if(cb == &texgui) { texgui.menuon = false; return true; }
            // while no game runs this keeps "main" open, and Escape only leaves it
            if(!guistack.empty() && cb == guistack.last()) { cleargui(1); return true; }
        }
    }
    return false;
}

// Offers a key or mouse event to the windows and returns whether it was used up. A key field comes
// first and takes everything, mouse buttons included. Then come the mouse buttons, the focused
// field, Escape for closing, and last the wheel.
bool menukey(int code, bool isdown, int unicode)
{
    editor *e = focusededitor();
    if(fieldmode == FIELDMODE_KEY) { capturekey(e, code, isdown); return true; }
    switch(code)
    {
        case -1:
            g3d_windowhit(isdown, true);
            if((guis2d.length() && hascursor) || (windowhit && !windowhit->gui2d)) return true;
            break;
        case -3:
            if(g3d_windowhit(isdown, false)) return true;
            break;
    }
    if(fieldmode != FIELDMODE_IDLE && e) return fieldkey(e, code, isdown, unicode);
    // Escape closes a window before its binding could open another over it;
    // with the command line open it is the command line's
    if(code == SDLK_ESCAPE && isdown && commandmillis < 0 && closetopwindow()) return true;
    if(!windowhit) return false;
    if(code != -4 && code != -5) return false;
    if(isdown)
    {
        // The wheel restacks 2D windows, while a panel in the world is pushed away from the camera
        // or pulled nearer by guipushdist.
        if(windowhit->gui2d) pushwindows(code == -4);
        else windowhit->savedorigin->add(vec(camdir).mul(code == -4 ? guipushdist : -guipushdist));
    }
    return true;
}
