// The client side of the game modes: the mode interface's objects, the radar
// both objective families draw, and the server browser's cells; the position
// and state records of the players.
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

    // ---- position records --------------------------------------------------------------

    // yaw reduced to 0..359 plus 360 times pitch + 90 clamped to 0..180: fits 16 bits
    static int dirword(float yaw, float pitch)
    {
        int y = int(yaw) % 360;
        if(y < 0) y += 360;
        return y + 360 * clamp(int(pitch + 90), 0, 180);
    }

    static int vecword(const vec &v)
    {
        float yaw = 0, pitch = 0;
        vectoyawpitch(v, yaw, pitch);
        return dirword(yaw, pitch);
    }

    static void worddir(int word, float &yaw, float &pitch)
    {
        yaw = float(word % 360);
        int q = word / 360;
        pitch = q > 179 ? 90 : float(q - 90);
    }

    static int speedof(const vec &v)
    {
        float speed = v.magnitude();
        return speed > 65534 ? 65535 : int(speed);
    }

    void makeposition(const fpsent *d, positionrecord &r)
    {
        r.clientnum = d->clientnum;
        r.physstate = d->physstate & 7;
        r.lifeparity = d->lifesequence & 1;
        r.move = d->move;
        r.strafe = d->strafe;
        r.o = d->feetpos();
        r.gameclip = (lookupmaterial(r.o) & MATF_CLIP) == MAT_GAMECLIP;
        r.yaw = d->yaw;
        r.pitch = d->pitch;
        r.roll = d->roll;
        r.vel = d->vel;
        r.falling = d->falling;
    }

    static void putword(packetbuf &p, int n, bool high = false)
    {
        p.put(uchar(n & 0xFF));
        p.put(uchar((n >> 8) & 0xFF));
        if(high) p.put(uchar((n >> 16) & 0xFF));
    }

    void putposition(packetbuf &p, const positionrecord &r)
    {
        putint(p, MSG_POSITION);
        putuint(p, r.clientnum);
        p.put(uchar(r.physstate | (r.lifeparity << 3) | ((r.move & 3) << 4) | ((r.strafe & 3) << 6)));
        int coord[3] = { int(r.o.x * 16), int(r.o.y * 16), int(r.o.z * 16) };
        int speed = speedof(r.vel), fall = speedof(r.falling);
        uint flags = 0;
        loopk(3) if(uint(coord[k]) > 0xFFFF) flags |= PF_XHIGH << k;
        if(speed > 0xFF) flags |= PF_SPEEDHIGH;
        if(fall)
        {
            flags |= PF_FALLING;
            if(fall > 0xFF) flags |= PF_FALLHIGH;
            if(r.falling.x || r.falling.y || r.falling.z > 0) flags |= PF_FALLDIR;
        }
        if(r.gameclip) flags |= PF_GAMECLIP;
        putuint(p, flags);
        loopk(3) putword(p, coord[k], (flags & (PF_XHIGH << k)) != 0);
        putword(p, dirword(r.yaw, r.pitch));
        p.put(uchar(clamp(int(r.roll + 90), 0, 180)));
        p.put(uchar(speed & 0xFF));
        if(speed > 0xFF) p.put(uchar(speed >> 8));
        putword(p, vecword(r.vel));
        if(fall)
        {
            p.put(uchar(fall & 0xFF));
            if(fall > 0xFF) p.put(uchar(fall >> 8));
            if(flags & PF_FALLDIR) putword(p, vecword(r.falling));
        }
    }

    static int getword(ucharbuf &p)
    {
        int n = p.get();
        return n | (p.get() << 8);
    }

    static vec getvelocity(ucharbuf &p, int speed)
    {
        float yaw, pitch;
        worddir(getword(p), yaw, pitch);
        vec v;
        vecfromyawpitch(yaw, pitch, 1, 0, v);
        return v.mul(float(speed));
    }

    bool getposition(ucharbuf &p, positionrecord &r)
    {
        r.clientnum = getuint(p);
        int state = p.get();
        r.physstate = state & 7;
        r.lifeparity = (state >> 3) & 1;
        r.move = (state >> 4) & 2 ? -1 : (state >> 4) & 1;
        r.strafe = (state >> 6) & 2 ? -1 : (state >> 6) & 1;
        uint flags = getuint(p);
        loopk(3)
        {
            int n = getword(p);
            if(flags & (PF_XHIGH << k))
            {
                n |= p.get() << 16;
                if(n & 0x800000) n |= ~0U << 24;
            }
            r.o[k] = n / 16.0f;
        }
        worddir(getword(p), r.yaw, r.pitch);
        int roll = p.get();
        r.roll = roll > 179 ? 90 : float(roll - 90);
        int speed = p.get();
        if(flags & PF_SPEEDHIGH) speed |= p.get() << 8;
        r.vel = getvelocity(p, speed);
        r.falling = vec(0, 0, 0);
        if(flags & PF_FALLING)
        {
            int fall = p.get();
            if(flags & PF_FALLHIGH) fall |= p.get() << 8;
            if(flags & PF_FALLDIR) r.falling = getvelocity(p, fall);
            else r.falling = vec(0, 0, -float(fall));
        }
        r.gameclip = (flags & PF_GAMECLIP) != 0;
        return !p.overread();
    }

    void sendposition(fpsent *d, packetbuf &p)
    {
        positionrecord r;
        makeposition(d, r);
        putposition(p, r);
    }

    static bool sendsposition(const fpsent *d) { return d->state == ES_ALIVE || d->state == ES_EDITING; }

    void sendposition(fpsent *d, bool reliable)
    {
        if(!sendsposition(d)) return;
        packetbuf q(100, reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
        sendposition(d, q);
        sendclientpacket(q.finalize(), CHAN_POSITIONS);
    }

    void sendpositions()
    {
        int first = -1;
        loopv(players) if((players[i] == player1 || players[i]->ai) && sendsposition(players[i])) { first = i; break; }
        if(first < 0) return;
        packetbuf q(100);
        for(int i = first; i < players.length(); i++)
        {
            fpsent *d = players[i];
            if((d == player1 || d->ai) && sendsposition(d)) sendposition(d, q);
        }
        sendclientpacket(q.finalize(), CHAN_POSITIONS);
    }

    void updatepos(fpsent *d)
    {
        const float r = player1->radius + d->radius;
        const float dx = player1->pos.x - d->pos.x, dy = player1->pos.y - d->pos.y, dz = player1->pos.z - d->pos.z;
        const float rz = player1->aboveeye + d->eyeheight;
        const float fx = fabsf(dx), fy = fabsf(dy), fz = fabsf(dz);
        if(fx < r && fy < r && fz < rz && player1->state != ES_SPECTATOR && d->state != ES_DEAD)
        {
            if(fx < fy) d->pos.y += dy < 0 ? r - fy : -(r - fy);
            else d->pos.x += dx < 0 ? r - fx : -(r - fx);
        }
        if(d->lastupdate != lastmillis)
        {
            if(d->state != ES_SPAWNING && d->lastupdate) d->lag = (d->lag * 5 + lastmillis - d->lastupdate) / 6;
            d->lastupdate = lastmillis;
        }
    }

    // a record from before the player's last respawn, or for nobody we know, changes nothing
    static fpsent *positiontarget(int cn)
    {
        // a negative number would name the local player while it has no number of its own
        if(cn < 0) return NULL;
        fpsent *d = getclient(cn);
        return d && d->lifesequence >= 0 && d->state != ES_DEAD ? d : NULL;
    }

    static void applyposition(fpsent *d, const positionrecord &r)
    {
        vec oldpos(d->pos);
        float oldyaw = d->yaw, oldpitch = d->pitch;
        d->yaw = r.yaw;
        d->pitch = r.pitch;
        d->roll = r.roll;
        d->move = r.move;
        d->strafe = r.strafe;
        if(allowmove(d))
        {
            d->pos = r.o;
            d->pos.z += d->eyeheight;
            d->vel = r.vel;
            d->falling = r.falling;
            d->physstate = r.physstate;
        }
        updatephysstate(d);
        updatepos(d);
        if(smoothmove && d->smoothmillis >= 0 && oldpos.dist(d->pos) < smoothdist)
        {
            d->newpos = d->pos;
            d->newyaw = d->yaw;
            d->newpitch = d->pitch;
            d->pos = oldpos;
            d->yaw = oldyaw;
            d->pitch = oldpitch;
            (d->deltapos = oldpos).sub(d->newpos);
            d->deltayaw = oldyaw - d->newyaw;
            if(d->deltayaw > 180) d->deltayaw -= 360;
            else if(d->deltayaw < -180) d->deltayaw += 360;
            d->deltapitch = oldpitch - d->newpitch;
            d->smoothmillis = lastmillis;
        }
        else d->smoothmillis = 0;
        if(d->state == ES_SPAWNING || d->state == ES_LAGGED) d->state = ES_ALIVE;
    }

    void parsepositions(ucharbuf &p)
    {
        const vector<extentity *> &ents = entities::getents();
        while(p.remaining() > 0)
        {
            int type = getint(p);
            switch(type)
            {
                case MSG_TELEPORT:
                {
                    int cn = getint(p), tp = getint(p), td = getint(p);
                    if(p.overread()) break;
                    fpsent *d = positiontarget(cn);
                    // the numbers index the map's entities, which this server may not share
                    if(d && ents.inrange(tp) && ents.inrange(td)) entities::teleporteffects(d, tp, td, false);
                    break;
                }
                case MSG_JUMP_PAD:
                {
                    int cn = getint(p), jp = getint(p);
                    if(p.overread()) break;
                    fpsent *d = positiontarget(cn);
                    if(d && ents.inrange(jp)) entities::jumppadeffects(d, jp, false);
                    break;
                }
                case MSG_POSITION:
                {
                    positionrecord r;
                    if(!getposition(p, r)) break;
                    fpsent *d = positiontarget(r.clientnum);
                    if(d && r.lifeparity == (d->lifesequence & 1)) applyposition(d, r);
                    break;
                }
                default:
                    neterr("type");
                    return;
            }
            if(p.overread())
            {
                neterr("position", false);
                return;
            }
        }
    }

    // ---- state records -------------------------------------------------------------------

    void parsestate(fpsent *d, ucharbuf &p, bool resume)
    {
        // an unknown player's record is read into a scratch one, so the packet stays in step
        static fpsent *scratch = NULL;
        if(!d)
        {
            if(!scratch) scratch = new fpsent;
            d = scratch;
        }
        bool local = d == player1;
        if(resume)
        {
            int state = getint(p);
            if(!local) d->state = state;
            d->frags = getint(p);
            d->flags = getint(p);
            int quad = getint(p);
            if(!local) d->quadmillis = quad;
        }
        d->lifesequence = getint(p);
        d->health = getint(p);
        d->maxhealth = getint(p);
        d->armour = getint(p);
        d->armourtype = getint(p);
        int gun = getint(p), ammo[GUN_PISTOL + 1];
        for(int i = GUN_SHOTGUN; i <= GUN_PISTOL; i++) ammo[i] = getint(p);
        // the local player keeps its own weapons when it resumes
        if(resume && local) return;
        d->gunselect = clampgun(gun);
        for(int i = GUN_SHOTGUN; i <= GUN_PISTOL; i++) d->ammo[i] = ammo[i];
    }
}
