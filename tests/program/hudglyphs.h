// The HUD's figures read off the screen: the glyphs its white adds over the
// same frame with the HUD hidden, compared by correlation.
#ifndef BRIM_TEST_HUDGLYPHS_H
#define BRIM_TEST_HUDGLYPHS_H

#include "programtools.h"
#include <math.h>

// A HUD figure read as glyphs: the runs of columns the HUD's white adds over
// the frame with the HUD hidden, each as its whiteness.
struct glyph { int x1, x2, h; vector<uchar> mask; };
inline void glyphs(const frame &shown, const frame &hidden, int x1, int x2, int y1, int y2, vector<glyph> &out)
{
    auto lit = [&](int x, int y)
    {
        const uchar *s = shown.at(x, y), *h = hidden.at(x, y);
        return s[0] > 160 && s[1] > 160 && s[2] > 160 && abs(s[0] - h[0]) + abs(s[1] - h[1]) + abs(s[2] - h[2]) > 90;
    };
    auto column = [&](int x) { for(int y = y1; y < y2; y++) if(lit(x, y)) return true; return false; };
    out.setsize(0);
    for(int x = x1; x < x2;)
    {
        if(!column(x)) { x++; continue; }
        glyph &g = out.add();
        g.x1 = x;
        while(x < x2 && column(x)) x++;
        g.x2 = x;
        g.h = y2 - y1;
        for(int y = y1; y < y2; y++) for(int cx = g.x1; cx < g.x2; cx++)
        {
            const uchar *s = shown.at(cx, y), *h = hidden.at(cx, y);
            float share = 0;
            loopk(3) if(h[k] < 200) share = max(share, float(s[k] - h[k]) / (255 - h[k]));
            g.mask.add(uchar(clamp(share, 0.0f, 1.0f) * 255));
        }
    }
}

// the correlation of two glyphs' whiteness at the best shift of a pixel either way
inline float agreement(const glyph &a, const glyph &b)
{
    int wa = a.x2 - a.x1, wb = b.x2 - b.x1, w = max(wa, wb);
    if(abs(wa - wb) > 2 || a.h != b.h) return 0;
    float best = -1;
    for(int dx = -1; dx <= 1; dx++)
    {
        double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
        int n = 0;
        for(int y = 0; y < a.h; y++) for(int x = -1; x <= w; x++)
        {
            int bx = x + dx;
            double va = x >= 0 && x < wa ? a.mask[y * wa + x] : 0, vb = bx >= 0 && bx < wb ? b.mask[y * wb + bx] : 0;
            sa += va; sb += vb; saa += va * va; sbb += vb * vb; sab += va * vb; n++;
        }
        double cov = sab - sa * sb / n, var = sqrt((saa - sa * sa / n) * (sbb - sb * sb / n));
        if(var > 0) best = max(best, float(cov / var));
    }
    return best;
}

#endif
