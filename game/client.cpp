// The client side of the game modes: the mode interface's objects, the radar
// both objective families draw, and the server browser's cells.
#include "game.h"

namespace game
{
    VARP(minradarscale, 0, 384, 10000);
    VARP(maxradarscale, 1, 1024, 10000);
    FVARP(minimapalpha, 0, 1, 1);

    // the capture and flag families keep their rules here once they are built
    struct captureclientmode : clientmode {};
    struct ctfclientmode : clientmode {};
    captureclientmode capturemode;
    ctfclientmode ctfmode;

    clientmode *cmode = NULL;

    void setclientmode()
    {
        if(m_capture(gamemode)) cmode = &capturemode;
        else if(m_ctf(gamemode)) cmode = &ctfmode;
        else cmode = NULL;
    }

    static float radarscale()
    {
        float s = max(minimapradius.x, minimapradius.y) / 3;
        if(s > maxradarscale) s = float(maxradarscale);
        if(s < minradarscale) s = float(minradarscale);
        return s;
    }

    void drawradar(fpsent *d, int w, int h)
    {
        float x0 = float(w * 1800 / h - 495);
        if(minimapalpha >= 1) glDisable(GL_BLEND);
        else glColor4f(1, 1, 1, minimapalpha);
        bindminimap();
        float s = radarscale();
        vec v;
        vecfromyawpitch(camera1->yaw, 0, 1, 0, v);
        float cx = (d->pos.x - minimapcenter.x) * minimapscale.x + 0.5f, cy = (d->pos.y - minimapcenter.y) * minimapscale.y + 0.5f;
        varray::enable();
        varray::defattrib(VATTR_POSITION, 2, GL_FLOAT);
        varray::defattrib(VATTR_TEXCOORD0, 2, GL_FLOAT);
        varray::begin(GL_TRIANGLE_FAN);
        loopi(16)
        {
            float a = i * 2 * M_PI / 16, ca = cosf(a), sa = sinf(a);
            varray::attrib<float>(x0 + (sa + 1) * 225, 45 + (1 - ca) * 225);
            varray::attrib<float>(cx + s * (ca * v.x - sa * v.y) * minimapscale.x, cy + s * (ca * v.y + sa * v.x) * minimapscale.y);
        }
        xtraverts += varray::end();
        varray::disable();
        if(minimapalpha >= 1) glEnable(GL_BLEND);
        glColor3f(1, 1, 1);
        settexture("packages/hud/radar.png", 3);
        varray::enable();
        varray::defattrib(VATTR_POSITION, 2, GL_FLOAT);
        varray::defattrib(VATTR_TEXCOORD0, 2, GL_FLOAT);
        varray::begin(GL_TRIANGLE_STRIP);
        varray::attrib<float>(x0 - 18, 27); varray::attrib<float>(0, 0);
        varray::attrib<float>(x0 + 468, 27); varray::attrib<float>(1, 0);
        varray::attrib<float>(x0 - 18, 513); varray::attrib<float>(0, 1);
        varray::attrib<float>(x0 + 468, 513); varray::attrib<float>(1, 1);
        xtraverts += varray::end();
        varray::disable();
    }

    void drawrespawnwait(fpsent *d, int w, int h)
    {
        if(d->state != ES_DEAD || !cmode) return;
        int t = cmode->respawnwait(d);
        if(t < 0) return;
        bool flash = t > 0 && d == player1 && lastspawnattempt >= d->lastpain && lastmillis <= lastspawnattempt + 99;
        glPushMatrix();
        glScalef(2, 2, 1);
        draw_textf("%s%d", (w * 1800 / h - 270) / 2 - (t >= 10 ? 28 : 16), 103, flash ? "\f3" : "", t);
        glPopMatrix();
    }

    const char *mastermodeicon(int n, const char *unknown)
    {
        return n >= MASTERMODE_AUTH && n <= MASTERMODE_PASSWORD ? mastermodeicons[n + 1] : unknown;
    }

    const char *mastermodecolor(int n, const char *unknown)
    {
        return n >= MASTERMODE_AUTH && n <= MASTERMODE_PASSWORD ? mastermodecolors[n + 1] : unknown;
    }

    // ---- server browser -------------------------------------------------------------

    bool serverinfostartcolumn(g3d_gui *g, int i)
    {
        static const char * const names[] = { "ping ", "players ", "map ", "mode ", "master ", "host ", "port ", "description " };
        static const float struts[] = { 0, 0, 12, 12, 8, 13, 6, 24 };
        if(size_t(i) >= sizeof(names) / sizeof(names[0])) return false;
        g->pushlist(-1);
        g->text(names[i], 0xFFFF80, !i ? " " : NULL);
        if(struts[i]) g->strut(struts[i]);
        g->mergehits(true);
        return true;
    }

    void serverinfoendcolumn(g3d_gui *g, int i)
    {
        (void)i;
        g->mergehits(false);
        g->poplist();
    }

    static bool clicked(int hit) { return (hit & GUIHIT_UP) != 0; }

    bool serverinfoentry(g3d_gui *g, int i, const char *name, int port, const char *sdesc, const char *map, int ping, const vector<int> &attr, int np)
    {
        fixedstring text;
        if(ping < 0 || attr.empty() || attr[0] != PROTOCOL_VERSION)
        {
            switch(i)
            {
                case 0: return clicked(g->button(" ", 0xFFFFDD, "serverunk"));
                case 1: case 2: case 3: case 4: return clicked(g->button(" ", 0xFFFFDD));
                case 5: formatstring(text, "%s ", name); return clicked(g->button(text, 0xFFFFDD));
                case 6: formatstring(text, "%d ", port); return clicked(g->button(text, 0xFFFFDD));
                case 7:
                    if(ping < 0) return clicked(g->button(sdesc, 0xFFFFDD));
                    formatstring(text, "[%s protocol] ", attr.empty() ? "unknown" : (attr[0] < PROTOCOL_VERSION ? "older" : "newer"));
                    return clicked(g->button(text, 0xFFFFDD));
            }
            return false;
        }
        bool full = attr.length() >= 4 && np >= attr[3];
        switch(i)
        {
            case 0:
            {
                const char *icon = "serverunk";
                if(full) icon = "serverfull";
                else if(attr.length() >= 5) icon = mastermodeicon(attr[4], "serverunk");
                formatstring(text, "%d ", ping);
                return clicked(g->button(text, 0xFFFFDD, icon));
            }
            case 1:
                if(attr.length() >= 4) formatstring(text, full ? "\f3%d/%d " : "%d/%d ", np, attr[3]);
                else formatstring(text, "%d ", np);
                return clicked(g->button(text, 0xFFFFDD));
            case 2: formatstring(text, "%.25s ", map); return clicked(g->button(text, 0xFFFFDD));
            case 3: formatstring(text, "%s ", attr.length() >= 2 ? server::modename(attr[1], "") : ""); return clicked(g->button(text, 0xFFFFDD));
            case 4:
                formatstring(text, "%s%s ", attr.length() >= 5 ? mastermodecolor(attr[4], "") : "", attr.length() >= 5 ? server::mastermodename(attr[4], "") : "");
                return clicked(g->button(text, 0xFFFFDD));
            case 5: formatstring(text, "%s ", name); return clicked(g->button(text, 0xFFFFDD));
            case 6: formatstring(text, "%d ", port); return clicked(g->button(text, 0xFFFFDD));
            case 7: formatstring(text, "%.25s", sdesc); return clicked(g->button(text, 0xFFFFDD));
        }
        return false;
    }
}
