// The default font's widths, read from the font script on our own, and the
// width of an unwrapped line laid out in it.
#ifndef BRIM_TEST_FONTMETRICS_H
#define BRIM_TEST_FONTMETRICS_H

#include "programtools.h"

namespace {

struct fontmetrics
{
    int defaultw = 0, defaulth = 0, offset = '!';
    vector<int> widths;

    bool load()
    {
        fixedstring f;
        formatstring(f, "%s/data/font.cfg", BRIM_SOURCE_DIR);
        FILE *fp = fopen(f, "r");
        if(!fp) return false;
        char line[512], first[8];
        bool indefault = false;
        while(fgets(line, sizeof(line), fp))
        {
            int dw, dh, x, y, w, h;
            char name[64];
            if(sscanf(line, "font \"%63[^\"]\" %*s %d %d", name, &dw, &dh) == 3)
            {
                indefault = !strcmp(name, "default");
                if(indefault) { defaultw = dw; defaulth = dh; }
            }
            else if(indefault && sscanf(line, "fontoffset \"%7[^\"]\"", first) == 1) offset = uchar(first[0]);
            else if(indefault && sscanf(line, "fontchar %d %d %d %d", &x, &y, &w, &h) == 4) widths.add(w ? w : defaultw);
        }
        fclose(fp);
        return defaulth > 0 && widths.length() > 0;
    }

    int glyph(int c) const { return widths.inrange(c - offset) ? widths[c - offset] : -1; }

    // a glyph advances by its width plus one; a space by its own record's
    // width when the font has one, else by the declared character width
    int width(const char *s) const
    {
        int x = 0;
        for(; *s; s++)
        {
            int w = glyph(uchar(*s));
            if(*s == ' ') x += w >= 0 ? w : defaultw;
            else if(w >= 0) x += w + 1;
        }
        return x;
    }
};

} // namespace

#endif
