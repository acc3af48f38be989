// Bitmap fonts: the registry, text layout, measuring and drawing.
#include "engine.h"

// Keeps the fonts defined by console commands and lays out, measures, hit-tests and draws strings
// with the current one. A font command creates or resets an entry, and the fontoffset and fontchar
// commands that follow fill in that same entry through fontdef. layouttext is the single walk over
// a string: text_bounds, text_pos, text_visible and draw_text pass it a visitor that collects
// sizes, finds a position or emits quads. These calls read curfont, which setfont and popfont
// change, and without a current font they report zero and draw nothing.
static hashtable<const char *, font> fonts(1 << 10);
static font *fontdef = NULL;
font *curfont = NULL;
static vector<font *> fontstack;

font *newfont(const char *name, Texture *tex, int defaultw, int defaulth, int offsetx, int offsety, int offsetw, int offseth)
{
    font *f = fonts.access(name);
    // Redefining a known name reuses its entry, so pointers held in curfont or on the font stack
    // stay good and see the new metrics.
    if(!f)
    {
        // The key is a pointer, so a new entry gets its own copy of the name, which f->name also
        // points at.
        char *key = newstring(name);
        f = &fonts[key];
        f->name = key;
    }
    f->tex = tex;
    f->chars.shrink(0);
    f->charoffset = '!';
    f->defaultw = defaultw;
    f->defaulth = defaulth;
    f->offsetx = offsetx;
    f->offsety = offsety;
    f->offsetw = offsetw;
    f->offseth = offseth;
    fontdef = f;
    return f;
}

static void fontcmd(char *name, char *tex, int *defaultw, int *defaulth, int *offsetx, int *offsety, int *offsetw, int *offseth)
{
    // every text layout divides by the line height
    if(*defaultw <= 0 || *defaulth <= 0) { conoutf(CONMSG_ERROR, "font %s needs a positive character width and height", name); return; }
    newfont(name, textureload(tex), *defaultw, *defaulth, *offsetx, *offsety, *offsetw, *offseth);
}
COMMANDN(font, fontcmd, "ssiiiiii");

static void fontoffset(char *c)
{
    if(!fontdef) return;
    fontdef->charoffset = uchar(c[0]);
}
COMMAND(fontoffset, "s");

static void fontchar(int *x, int *y, int *w, int *h)
{
    if(!fontdef) return;
    // The nth fontchar after a font command, counted from 0, describes character charoffset + n:
    // with the default offset '!' (33) the third one is '#' (35). A width or height of zero takes
    // the font's default.
    font::charinfo &c = fontdef->chars.add();
    c.x = short(*x);
    c.y = short(*y);
    c.w = short(*w ? *w : fontdef->defaultw);
    c.h = short(*h ? *h : fontdef->defaulth);
}
COMMAND(fontchar, "iiii");

bool setfont(const char *name)
{
    font *f = fonts.access(name);
    if(!f) return false;
    curfont = f;
    return true;
}

void pushfont() { fontstack.add(curfont); }

bool popfont()
{
    if(fontstack.empty()) return false;
    curfont = fontstack.pop();
    return true;
}

void gettextres(int &w, int &h)
{
    if(w < 640 || h < 480)
    {
        // Scales up with the aspect ratio kept. For 400 by 400, 400 * 480 / 400 is 480, below 640,
        // so h becomes 640 first, while w still has its old value. For 320 by 200 the result is
        // 768, so the size becomes 768 by 480.
        if(w * 480 / h < 640) { h = h * 640 / w; w = 640; }
        else { w = w * 480 / h; h = 480; }
    }
}

void reloadfonts()
{
    enumerate(fonts, font, f,
        if(f.tex && !reloadtexture(*f.tex)) fatal("failed to reload font texture");
    );
}

// ---- layout ------------------------------------------------------------------

static inline const font::charinfo *charof(const font &f, int c)
{
    int i = uchar(c) - f.charoffset;
    return f.chars.inrange(i) ? &f.chars[i] : NULL;
}

// a space is never a glyph of a word: it ends words and is never drawn
static inline const font::charinfo *glyphof(const font &f, int c) { return c == ' ' ? NULL : charof(f, c); }

// A font whose characters start at the space gives the space its own width;
// the declared character width sizes tab stops and the GUI's columns, and is
// far wider than a space in a proportional font.
static inline int spacewidth(const font &f)
{
    const font::charinfo *s = charof(f, ' ');
    return s ? s->w : f.defaultw;
}

enum { MAXWORDCHARS = 17 };

// Walks the layout of str and reports each step to the visitor; a visitor
// call returning false stops the walk. Shared by drawing, measuring and hit
// testing so they can never disagree.
template<class V> static void layouttext(const font &f, const char *str, int maxwidth, V &v)
{
    int x = 0, y = 0, tabw = 4 * f.defaultw, spacew = spacewidth(f);
    for(int i = 0; str[i]; i++)
    {
        int c = uchar(str[i]);
        // reach is reported before a character is placed and advanced after it has moved x, which
        // lets a visitor tell the left edge of a character from its right edge.
        if(!v.reach(i, x, y)) return;
        if(c == '\t')
        {
            // Moves to the next multiple of tabw strictly to the right: with tabw 40, x 10 gives
            // 40 and x 40 gives 80.
            if(tabw > 0) x = ((x + tabw) / tabw) * tabw;
            if(!v.advanced(i, x, y)) return;
        }
        else if(c == ' ')
        {
            x += spacew;
            if(!v.advanced(i, x, y)) return;
        }
        else if(c == '\n')
        {
            if(!v.linebreak(i, x, y + f.defaulth, false)) return;
            x = 0;
            y += f.defaulth;
        }
        else if(c == '\f')
        {
            if(str[i + 1]) { v.colour(str[i + 1]); i++; }
        }
        else if(const font::charinfo *g = glyphof(f, c))
        {
            if(maxwidth < 0)
            {
                v.glyph(c, x, y);
                x += g->w + 1;
                if(!v.advanced(i, x, y)) return;
                continue;
            }
            // measure the word that starts here
            int w = g->w, j = i + 1, added = 0;
            // Looks ahead over at most 17 further glyphs, so a longer run is laid out in pieces
            // that may break between lines. Colour codes inside the word take no width, and a word
            // is also cut where it alone would fill maxwidth.
            for(; str[j] && added < MAXWORDCHARS; j++)
            {
                if(str[j] == '\f' && str[j + 1]) { j++; continue; }
                const font::charinfo *n = glyphof(f, str[j]);
                if(!n || w + n->w + 1 >= maxwidth) break;
                w += n->w + 1;
                added++;
            }
            // The very first character never wraps, which avoids an empty first line when it is
            // wider than the limit.
            if(x + w >= maxwidth && i != 0)
            {
                if(!v.linebreak(i, x, y + f.defaulth, true)) return;
                x = 0;
                y += f.defaulth;
                if(!v.reach(i, x, y)) return;
            }
            for(int k = i; k < j; k++)
            {
                if(k > i && !v.reach(k, x, y)) return;
                int wc = uchar(str[k]);
                if(wc == '\f') { if(str[k + 1]) { v.colour(str[k + 1]); k++; } continue; }
                const font::charinfo *wg = glyphof(f, wc);
                if(!wg) continue;
                v.glyph(wc, x, y);
                x += wg->w + 1;
                if(!v.advanced(k, x, y)) return;
            }
            // j is the first character past the word, and the loop's own i++ steps onto it.
            i = j - 1;
        }
        else if(!v.advanced(i, x, y)) return;
    }
    v.finish(x, y);
}

struct layoutvisitor
{
    bool reach(int, int, int) { return true; }
    bool advanced(int, int, int) { return true; }
    bool linebreak(int, int, int, bool) { return true; }
    void colour(char) {}
    void glyph(int, int, int) {}
    void finish(int, int) {}
};

struct boundsvisitor : layoutvisitor
{
    int width = 0, height = 0;
    bool linebreak(int, int x, int, bool) { width = max(width, x); return true; }
    // y is the top of the last line, so text_bounds adds one line height; an empty string measures
    // 0 wide and one line high.
    void finish(int x, int y) { width = max(width, x); height = y; }
};

int text_width(const char *str)
{
    int w, h;
    text_bounds(str, w, h, -1);
    return w;
}

void text_bounds(const char *str, int &width, int &height, int maxwidth)
{
    width = height = 0;
    if(!curfont) return;
    boundsvisitor v;
    layouttext(*curfont, str, maxwidth, v);
    width = v.width;
    height = v.height + curfont->defaulth;
}

struct posvisitor : layoutvisitor
{
    int cursor, cx = 0, cy = 0;
    bool found = false;
    posvisitor(int cursor) : cursor(cursor) {}
    bool reach(int i, int x, int y)
    {
        if(i > cursor) return false;
        // reached again after a wrap: the word's new place counts
        if(i == cursor) { cx = x; cy = y; found = true; }
        return true;
    }
    bool advanced(int i, int, int) { return i < cursor; }
    // A wrap at the cursor must go on, because the word is about to be reached again on the next
    // line; a real newline at the cursor ends the walk.
    bool linebreak(int i, int, int, bool wrapped) { return wrapped || i < cursor; }
    void finish(int x, int y) { if(!found) { cx = x; cy = y; } }
};

void text_pos(const char *str, int cursor, int &cx, int &cy, int maxwidth)
{
    cx = cy = 0;
    if(!curfont || cursor <= 0) return;
    posvisitor v(cursor);
    layouttext(*curfont, str, maxwidth, v);
    cx = v.cx;
    cy = v.cy;
}

struct visiblevisitor : layoutvisitor
{
    int hitx, hity, defaulth, index = -1;
    visiblevisitor(int hitx, int hity, int defaulth) : hitx(hitx), hity(hity), defaulth(defaulth) {}
    bool advanced(int i, int x, int y)
    {
        // The first placed character whose right edge reaches hitx, on a line whose bottom is
        // below hity, wins, so a hit left of the text picks the first character of the line.
        if(x >= hitx && hity < y + defaulth) { index = i; return false; }
        return true;
    }
    bool linebreak(int i, int, int newy, bool)
    {
        if(hity < newy) { index = i; return false; }
        return true;
    }
};

int text_visible(const char *str, int hitx, int hity, int maxwidth)
{
    if(!curfont) return 0;
    visiblevisitor v(hitx, hity, curfont->defaulth);
    layouttext(*curfont, str, maxwidth, v);
    return v.index >= 0 ? v.index : int(strlen(str));
}

// ---- drawing -------------------------------------------------------------------

static const uchar fontcolours[8][3] =
{
    { 64, 255, 128 }, { 96, 160, 255 }, { 255, 192, 64 }, { 255, 64, 64 },
    { 128, 128, 128 }, { 192, 64, 192 }, { 255, 128, 0 }, { 255, 255, 255 },
};

int draw_char(int c, int x, int y)
{
    const font::charinfo *g = curfont ? glyphof(*curfont, c) : NULL;
    if(!g) return 0;
    // A missing or empty texture counts as size 1, which avoids dividing by zero.
    float tw = curfont->tex && curfont->tex->xs > 0 ? curfont->tex->xs : 1,
          th = curfont->tex && curfont->tex->ys > 0 ? curfont->tex->ys : 1;
    float s0 = (g->x + curfont->offsetx) / tw, t0 = (g->y + curfont->offsety) / th,
          s1 = (g->x + g->w + curfont->offsetw) / tw, t1 = (g->y + g->h + curfont->offseth) / th;
    float x1 = x, y1 = y, x2 = x + g->w, y2 = y + g->h;
    varray::attrib<float>(x1, y1); varray::attrib<float>(s0, t0);
    varray::attrib<float>(x2, y1); varray::attrib<float>(s1, t0);
    varray::attrib<float>(x2, y2); varray::attrib<float>(s1, t1);
    varray::attrib<float>(x1, y2); varray::attrib<float>(s0, t1);
    return g->w;
}

struct drawvisitor : layoutvisitor
{
    int left, top, r, g, b, a, cursor;
    char colourstack[10];
    int colourpos = 0;
    int cx = INT_MIN, cy = 0;

    drawvisitor(int left, int top, int r, int g, int b, int a, int cursor)
        : left(left), top(top), r(r), g(g), b(b), a(a), cursor(cursor)
    {
        colourstack[0] = 'c';
    }

    bool reach(int i, int x, int y)
    {
        if(i == cursor) { cx = x; cy = y; }
        return true;
    }

    void colour(char code)
    {
        if(code == 's')
        {
            // Saving duplicates the top entry, so that later codes overwrite only the copy and 'r'
            // can return to the colour below. Further saves are ignored once the ten entries are
            // full.
            if(colourpos < int(sizeof(colourstack)) - 1) { colourstack[colourpos + 1] = colourstack[colourpos]; colourpos++; }
            return;
        }
        // Glyphs already queued must be drawn before glColor4ub changes the colour they would
        // take.
        xtraverts += varray::end();
        if(code == 'r') { if(colourpos > 0) colourpos--; code = colourstack[colourpos]; }
        else colourstack[colourpos] = code;
        if(code >= '0' && code <= '7') glColor4ub(fontcolours[code - '0'][0], fontcolours[code - '0'][1], fontcolours[code - '0'][2], uchar(a));
        else glColor4ub(uchar(r), uchar(g), uchar(b), uchar(a));
    }

    void glyph(int c, int x, int y) { draw_char(c, left + x, top + y); }

    void finish(int x, int y)
    {
        // INT_MIN means that the walk never reached the cursor index, so the cursor goes to the
        // end of the text.
        if(cx == INT_MIN) { cx = x; cy = y; }
    }
};

void draw_text(const char *str, int left, int top, int r, int g, int b, int a, int cursor, int maxwidth)
{
    if(!curfont) return;
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glBindTexture(GL_TEXTURE_2D, curfont->tex ? curfont->tex->id : 0);
    glColor4ub(uchar(r), uchar(g), uchar(b), uchar(a));

    varray::enable();
    varray::defattrib(VATTR_POSITION, 2, GL_FLOAT);
    varray::defattrib(VATTR_TEXCOORD0, 2, GL_FLOAT);
    varray::begin(GL_QUADS);

    drawvisitor v(left, top, r, g, b, a, cursor);
    layouttext(*curfont, str, maxwidth, v);
    xtraverts += varray::end();

    // Shown in alternate quarter seconds: totalmillis 100 gives 0 and hides it, 300 gives 1 and
    // shows it.
    if(cursor >= 0 && (totalmillis / 250) & 1)
    {
        int cx = v.cx, cy = v.cy;
        if(maxwidth > 0 && cx >= maxwidth) { cx = 0; cy += curfont->defaulth; }
        glColor4ub(uchar(r), uchar(g), uchar(b), uchar(a));
        // a font without '_' simply shows no cursor
        if(draw_char('_', left + cx, top + cy)) xtraverts += varray::end();
    }
    varray::disable();
}

void draw_textf(const char *fstr, int left, int top, ...)
{
    fixedstring str;
    va_list args;
    va_start(args, top);
    vformatstring(str, fstr, args);
    va_end(args);
    draw_text(str, left, top);
}

static void tabify(const char *str, int *numtabs)
{
    int tw = clamp(*numtabs, 0, int(MAXSTRLEN)) * 4 * (curfont ? curfont->defaultw : 0), len = int(strlen(str)), w = text_width(str);
    int tabw = curfont ? 4 * curfont->defaultw : 0, tabs = 0;
    // Each round adds one tab and moves w to the next stop, as layouttext would. With a character
    // width of 10 and two tabs asked for, tw is 80, so a string 50 wide needs one tab.
    while(tabw > 0 && w < tw) { w = ((w + tabw) / tabw) * tabw; tabs++; }
    char *tstr = newstring(len + tabs);
    memcpy(tstr, str, len);
    memset(&tstr[len], '\t', tabs);
    tstr[len + tabs] = '\0';
    result(tstr);
    delete[] tstr;
}
COMMAND(tabify, "si");
