// Immediate-mode GUI windows: the builder interface callers describe a window
// through, the callback they queue, and the frame driver's entry points.
#ifndef BRIM_3DGUI_H
#define BRIM_3DGUI_H

#include "tools.h"
#include "geom.h"

struct Texture;
struct VSlot;

// The values are single bits, so one int can carry several at once: a press while the cursor is
// over the widget can be 1 | 8 = 9. Test them with &, not with ==.
enum { GUIHIT_DOWN = 1 << 0, GUIHIT_UP = 1 << 1, GUIHIT_HELD = 1 << 2, GUIHIT_ROLLOVER = 1 << 3, GUIHIT_DRAGGED = 1 << 4 };

// Callers see just this interface, never the layout behind it. Most members are pure virtual;
// pushlist, poplist and shouldtab have do-nothing defaults, so an implementation without nested
// lists or tabs need not supply them.
struct g3d_gui
{
    virtual ~g3d_gui() {}

    virtual void start(int starttime, float basescale, int *tab = NULL, bool allowinput = true) = 0;
    virtual void end() = 0;
    virtual int text(const char *text, int color, const char *icon = NULL) = 0;
    virtual int button(const char *text, int color, const char *icon = NULL) = 0;
    virtual int title(const char *text, int color, const char *icon = NULL) = 0;
    virtual void background(int color, int parentw = 0, int parenth = 0) = 0;
    virtual void pushlist(int align = 0) { (void)align; }
    virtual void poplist() {}
    virtual void allowautotab(bool on) = 0;
    virtual bool shouldtab() { return false; }
    virtual void tab(const char *name = NULL, int color = 0) = 0;
    virtual int image(Texture *t, float scale, bool overlaid = false) = 0;
    virtual int texture(VSlot &vslot, float scale, bool overlaid = true) = 0;
    virtual void slider(int &val, int vmin, int vmax, int color, char *label = NULL) = 0;
    virtual void separator() = 0;
    virtual void progress(float percent) = 0;
    virtual void strut(float size) = 0;
    virtual void space(float size) = 0;
    virtual char *keyfield(const char *name, int color, int length, int height = 0, const char *initval = NULL, int initmode = 0) = 0;
    virtual char *field(const char *name, int color, int length, int height = 0, const char *initval = NULL, int initmode = 0) = 0;
    virtual void textbox(const char *text, int width, int height, int color = 0xFFFFFF) = 0;
    virtual void mergehits(bool on) = 0;

    // printf-style forms of the three text widgets, cut at 260 characters
    int buttonf(const char *fmt, int color, const char *icon = NULL, ...) PRINTFARGS(2, 5);
    // The numbers count the hidden this as argument 1: fmt is 2, color 3, icon 4, and the
    // formatted values start at 5. So a caller with values to format must pass icon explicitly, as
    // in titlef("%d", color, NULL, n); otherwise n would land in icon.
    int titlef(const char *fmt, int color, const char *icon = NULL, ...) PRINTFARGS(2, 5);
    void textf(const char *fmt, int color, const char *icon = NULL, ...) PRINTFARGS(2, 5);
};

// Formats into a stack buffer and forwards to the virtual button, so each implementation gets this
// form without writing it. The buffer dies on return, so a button implementation that needs the
// text later has to copy it.
inline int g3d_gui::buttonf(const char *fmt, int color, const char *icon, ...)
{
    char str[260];
    va_list v;
    // va_start must name icon, the last declared parameter; adding a parameter after it means
    // changing this call and the PRINTFARGS numbers too.
    va_start(v, icon);
    vformatstring(str, fmt, v, sizeof(str));
    va_end(v);
    return button(str, color, icon);
}

inline int g3d_gui::titlef(const char *fmt, int color, const char *icon, ...)
{
    char str[260];
    va_list v;
    va_start(v, icon);
    vformatstring(str, fmt, v, sizeof(str));
    va_end(v);
    return title(str, color, icon);
}

inline void g3d_gui::textf(const char *fmt, int color, const char *icon, ...)
{
    char str[260];
    va_list v;
    va_start(v, icon);
    vformatstring(str, fmt, v, sizeof(str));
    va_end(v);
    // Unlike the other two forms, the widget's int result is dropped here; call text directly when
    // it is needed.
    text(str, color, icon);
}

// The window's contents are code, not data: gui issues the widget calls on g in order, and
// layoutpass tells it which kind of pass is running. The virtual destructor lets an owner delete a
// callback through this base.
struct g3d_callback
{
    virtual ~g3d_callback() {}
    virtual void gui(g3d_gui &g, bool layoutpass) = 0;
};

// Bits for the flags argument of g3d_addgui, whose default 0 asks for none of them; FOLLOW with
// BOTTOM is 2 | 8 = 10.
enum { GUIADD_PREFER2D = 1 << 0, GUIADD_FOLLOW = 1 << 1, GUIADD_FORCE2D = 1 << 2, GUIADD_BOTTOM = 1 << 3 };
// Plain successive values 0 to 4, unlike the flag sets above: exactly one applies at a time, so
// compare with ==.
enum { FIELDMODE_COMMIT = 0, FIELDMODE_ABORT, FIELDMODE_EDIT, FIELDMODE_IDLE, FIELDMODE_KEY };

// One queued window; the working state is shared by all windows of a frame.
struct gui : g3d_gui
{
    struct list { int parent, w, h, align; };

    // Starts at -1, which is no valid index into lists. Together with the fields below it belongs
    // to one window, while the static members belong to whichever window is being described, so
    // two windows can't be built interleaved.
    int firstlist;
    vec origin, scale, *savedorigin;
    float dist;
    g3d_callback *cb;
    bool gui2d;

    gui() : firstlist(-1), origin(0, 0, 0), scale(0, 0, 0), savedorigin(NULL), dist(0), cb(NULL), gui2d(false) {}

    static vector<list> lists;
    static int curdepth, curlist, xsize, ysize, curx, cury, tpos, tx, ty, tcolor;
    static int *tcurrent;
    static float hitx, hity, basescale, alpha, maxscale;
    static vec light;
    static bool passthrough, shouldautotab, shouldmergehits;
    static Texture *skintex, *slidertex, *overlaytex;

    static void drawskin(int x, int y, int gapw, int gaph, int start, int n, int passes, const vec &color, float alpha);

    // Without a tcurrent pointer there is nothing to choose between and everything shows.
    // Otherwise just the widgets met while tpos equals the chosen tab do: with *tcurrent at 2,
    // those at tpos 1 are hidden.
    bool visible() const { return !tcurrent || tpos == *tcurrent; }
    // The direction follows the parity of the nesting depth: depth 0 is vertical, 1 horizontal, 2
    // vertical again.
    static bool ishorizontal() { return (curdepth & 1) != 0; }
    bool ishit(int w, int h, int x, int y) const;
    // Tests at the shared layout position; use the four-argument form for a rectangle that lies
    // elsewhere.
    bool ishit(int w, int h) const { return ishit(w, h, curx, cury); }
    int layout(int w, int h);
    void autotab();

    // Default arguments come from the static type of the call, not from the override that runs.
    // Keep these equal to the ones in g3d_gui, or the same call would behave differently through
    // the two types.
    void start(int starttime, float initscale, int *tab = NULL, bool allowinput = true) override;
    void end() override;
    int text(const char *text, int color, const char *icon = NULL) override;
    int button(const char *text, int color, const char *icon = NULL) override;
    int title(const char *text, int color, const char *icon = NULL) override;
    void background(int color, int parentw = 0, int parenth = 0) override;
    void pushlist(int align = 0) override;
    void poplist() override;
    // Writes a static member, so the setting is not tied to this window and holds until something
    // sets it again.
    void allowautotab(bool on) override { shouldautotab = on; }
    bool shouldtab() override;
    void tab(const char *name = NULL, int color = 0) override;
    int image(Texture *t, float scale, bool overlaid = false) override;
    int texture(VSlot &vslot, float scale, bool overlaid = true) override;
    void slider(int &val, int vmin, int vmax, int color, char *label = NULL) override;
    void separator() override;
    void progress(float percent) override;
    void strut(float size) override;
    void space(float size) override;
    char *keyfield(const char *name, int color, int length, int height = 0, const char *initval = NULL, int initmode = 0) override;
    char *field(const char *name, int color, int length, int height = 0, const char *initval = NULL, int initmode = 0) override;
    void textbox(const char *text, int width, int height, int color = 0xFFFFFF) override;
    void mergehits(bool on) override { shouldmergehits = on; }

    int button_(const char *text, int color, const char *icon, bool clickable, bool center);
    char *field_(const char *name, int color, int length, int height, const char *initval, int initmode, int fieldtype);
    void icon_(Texture *t, bool overlaid, int x, int y, int size, bool hit);
    void previewslot(VSlot &vslot, bool overlaid, int x, int y, int size, bool hit);
    void line_(int size, float percent = 1.0f);
    static void rect_(float x, float y, float w, float h, int tex = -1, bool lines = false);
};

// Named multi-line text buffers. The pool is also the focus stack: its last
// editor has the keyboard.
enum { EDITORLIFE_FIELD = 1, EDITORLIFE_USED, EDITORLIFE_FOREVER };

struct stream;

// Holds its buffer by raw pointer with no destructor: text lives until clear() frees it. A plain
// copy shares the pointer, so clear just one of the copies.
struct editline
{
    enum { CHUNKSIZE = 256 };

    char *text;
    int len, maxlen;

    editline() : text(NULL), len(0), maxlen(0) {}
    editline(const char *init) : text(NULL), len(0), maxlen(0) { set(init); }

    bool empty() const { return len <= 0; }
    // Can be called repeatedly, since delete[] accepts NULL and the fields return to their empty
    // state.
    void clear() { delete[] text; text = NULL; len = maxlen = 0; }
    // makes room for n characters; the old bytes are copied, never formatted
    bool grow(int n);
    void set(const char *s, int n = -1);
    void append(const char *s);
    void insert(const char *s, int at, int n = 0);
    void del(int start, int count);
    // one physical line; with chop >= 0 at most chop characters are kept
    bool read(stream *f, int chop = -1);
};

struct editor
{
    int mode;
    bool active, rendered;
    char *name, *filename;
    int cx, cy, mx, my, maxx, maxy, scrolly;
    bool linewrap;
    int pixelwidth, pixelheight;
    vector<editline> lines;

    editor(const char *name, int mode, const char *initval);
    ~editor();

    void clear(const char *init = "");
    void setfile(const char *fname);
    void load();
    void load(stream *f);
    void save();
    void mark(bool on);
    void selectall();
    bool region();
    bool region(int &sx, int &sy, int &ex, int &ey);
    editline &currentline();
    void copyselectionto(editor *b);
    char *tostring();
    char *selectiontostring();
    void removelines(int start, int count);
    bool del();
    void insert(char ch);
    void insert(const char *s);
    void insertallfrom(editor *b);
    void scrollup();
    void scrolldown();
    void key(int code, int unicode);
    void hit(int hitx, int hity, bool dragged);
    void draw(int x, int y, int color, bool hit);
};

// Holds pointers, so an editor keeps its address when the vector grows or its order changes.
extern vector<editor *> editors;
extern editor *useeditor(const char *name, int mode, bool focus, const char *initval = NULL);
extern editor *focusededitor();
extern void editorsframestart();
extern void editorsframeend();

// frame state, read by the widgets and the input code
extern vector<gui> guis2d, guis3d;
// The window vectors store their windows by value, so a gui pointer into one of them goes stale
// once that vector grows or is emptied.
extern gui *windowhit;
extern int mousebuttons, fieldmode;
extern bool actionon, hascursor, layoutpass, fieldsactive;
extern float firstx, firsty, cursorx, cursory;
extern int usegui2d, useguifollow, guipushdist, guiautotab, guiclicktab;
extern float guisens;

extern void g3d_addgui(g3d_callback *cb, vec &origin, int flags = 0);
extern void g3d_render();
extern int g3d_sort(gui *a, gui *b);
extern void g3d_cursorpos(float &x, float &y);
extern void g3d_resetcursor();
extern bool g3d_movecursor(int dx, int dy);
extern void g3d_limitscale(float scale);
extern bool g3d_windowhit(bool on, bool act);
extern bool menukey(int code, bool isdown, int unicode);
extern void consolebox(int x1, int y1, int x2, int y2);
// a picture a window shows, the placeholder for a file that failed before
extern Texture *guiimageload(const char *name, int clamp, bool msg);

// the window collectors and the menu services the frame driver calls
extern void g3d_texturemenu();
extern void g3d_mainmenu();
extern int cleargui(int n = 0);
extern vec menuinfrontofplayer();
namespace game { extern void g3d_gamemenus(); }

#endif
