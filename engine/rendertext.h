// Bitmap fonts: the registry, text layout, measuring and drawing.
#ifndef BRIM_RENDERTEXT_H
#define BRIM_RENDERTEXT_H

#include "tools.h"

// Declares the font record and the calls that select a font and then measure, hit-test and draw
// text with the one in curfont.
struct Texture;

struct font
{
    struct charinfo { short x, y, w, h; };

    char *name;
    Texture *tex;
    vector<charinfo> chars;
    // Glyph i in chars stands for character code charoffset + i; the default width and height also
    // set the tab stops and the line spacing.
    int charoffset, defaultw, defaulth;
    int offsetx, offsety, offsetw, offseth;
};

// Both macros dereference curfont, so they need a font to have been set first.
#define FONTH (curfont->defaulth)
#define FONTW (curfont->defaultw)

extern font *curfont;

extern font *newfont(const char *name, Texture *tex, int defaultw, int defaulth, int offsetx, int offsety, int offsetw, int offseth);
extern bool setfont(const char *name);
extern void pushfont();
extern bool popfont();
extern void gettextres(int &w, int &h);
extern void reloadfonts();

extern int text_width(const char *str);
extern void text_bounds(const char *str, int &width, int &height, int maxwidth = -1);
extern void text_pos(const char *str, int cursor, int &cx, int &cy, int maxwidth);
extern int text_visible(const char *str, int hitx, int hity, int maxwidth);
extern void draw_text(const char *str, int left, int top, int r = 255, int g = 255, int b = 255, int a = 255, int cursor = -1, int maxwidth = -1);
extern void draw_textf(const char *fstr, int left, int top, ...) PRINTFARGS(1, 4);
extern int draw_char(int c, int x, int y);

#endif
