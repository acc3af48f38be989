// The client side of the game modes: the mode interface's objects, the radar
// both objective families draw, and the server browser's cells; the position
// and state records of the players.
#include "game.h"
#include "capture.h"
#include "ctf.h"

namespace game
{
    VARP(minradarscale, 0, 384, 10000);
    VARP(maxradarscale, 1, 1024, 10000);
    // At 1 drawradar switches blending off and draws the minimap solid; below 1 the value becomes
    // the alpha of the whole disc.
    FVARP(minimapalpha, 0, 1, 1);

    VARP(capturetether, 0, 1, 1);
    VARP(autorepammo, 0, 1, 1);
    VARP(basenumbers, 0, 0, 1);
    // One capture object serves the whole run. cmode points to it in the capture modes, yet
    // parsemodemessage hands it base messages whatever the mode, so its handlers can run while
    // cmode points elsewhere.
    captureclientmode capturemode;
    ICOMMAND(repammo, "", (), capturemode.replenishammo());

    ctfclientmode ctfmode;
    ICOMMAND(dropflag, "", (), ctfmode.trydropflag());

    // The mode object of the running game, or NULL in modes that have none. Code in this file
    // tests it before each call, and new callers must do the same.
    clientmode *cmode = NULL;

    // Derives cmode from gamemode, so gamemode has to hold the new mode before this runs. A mode
    // that matches neither family leaves cmode NULL.
    void setclientmode()
    {
        if(m_capture(gamemode)) cmode = &capturemode;
        else if(m_ctf(gamemode)) cmode = &ctfmode;
        else cmode = NULL;
    }

    // Draws two layers: the minimap as a disc around d, turned so the camera's view direction
    // points up, then the square frame texture over it. Both passes set up their own vertex
    // layout, position first and texture coordinate second, and the attrib calls must follow that
    // order.
    void drawradar(fpsent *d, int w, int h)
    {
        // The HUD is 1800 units high and as wide as the aspect ratio makes it. At 1920x1080 it is
        // 3200 wide, so x0 is 2705; the disc is 450 across and ends at 3155, 45 units from the
        // right edge.
        float x0 = float(w * 1800 / h - 495);
        if(minimapalpha >= 1) glDisable(GL_BLEND);
        else glColor4f(1, 1, 1, minimapalpha);
        bindminimap();
        float s = radarscale();
        vec v;
        // The horizontal view direction as a unit vector. Pitch is passed as 0 so that looking up
        // or down does not shrink the map.
        vecfromyawpitch(camera1->yaw, 0, 1, 0, v);
        // The player's place on the minimap texture: offset from the map's centre, scaled to
        // texture units, with 0.5 as the middle of the texture.
        float cx = (d->pos.x - minimapcenter.x) * minimapscale.x + 0.5f, cy = (d->pos.y - minimapcenter.y) * minimapscale.y + 0.5f;
        varray::enable();
        varray::defattrib(VATTR_POSITION, 2, GL_FLOAT);
        varray::defattrib(VATTR_TEXCOORD0, 2, GL_FLOAT);
        varray::begin(GL_TRIANGLE_FAN);
        // Sixteen rim points with no centre vertex are enough, because a fan over a convex outline
        // fills it.
        loopi(16)
        {
            float a = i * 2 * M_PI / 16, ca = cosf(a), sa = sinf(a);
            varray::attrib<float>(x0 + (sa + 1) * 225, 45 + (1 - ca) * 225);
            // The texture offset is the view vector turned by the same angle as the rim point. At
            // i = 0 the point is the top of the disc and the offset is s * (v.x, v.y), straight
            // ahead; at i = 4 it is the right edge and the offset is s * (-v.y, v.x).
            varray::attrib<float>(cx + s * (ca * v.x - sa * v.y) * minimapscale.x, cy + s * (ca * v.y + sa * v.x) * minimapscale.y);
        }
        xtraverts += varray::end();
        varray::disable();
        // Undoes the glDisable above, since the frame texture is drawn blended over the disc.
        if(minimapalpha >= 1) glEnable(GL_BLEND);
        glColor3f(1, 1, 1);
        settexture("packages/hud/radar.png", 3);
        varray::enable();
        varray::defattrib(VATTR_POSITION, 2, GL_FLOAT);
        varray::defattrib(VATTR_TEXCOORD0, 2, GL_FLOAT);
        varray::begin(GL_TRIANGLE_STRIP);
        // The frame is 486 units square, 18 more than the disc on each side: from 45 - 18 = 27
        // down to 45 + 450 + 18 = 513.
        varray::attrib<float>(x0 - 18, 27); varray::attrib<float>(0, 0);
        varray::attrib<float>(x0 + 468, 27); varray::attrib<float>(1, 0);
        varray::attrib<float>(x0 - 18, 513); varray::attrib<float>(0, 1);
        varray::attrib<float>(x0 + 468, 513); varray::attrib<float>(1, 1);
        xtraverts += varray::end();
        varray::disable();
    }

    // Writes the seconds until respawn in the middle of the radar. A negative answer from the mode
    // means there is nothing to show, while 0 is still drawn.
    void drawrespawnwait(fpsent *d, int w, int h)
    {
        if(d->state != ES_DEAD || !cmode) return;
        int t = cmode->respawnwait(d);
        if(t < 0) return;
        // The number changes colour for about a tenth of a second after the local player tries to
        // spawn too early. Comparing with lastpain leaves out an attempt made before this death.
        bool flash = t > 0 && d == player1 && lastspawnattempt >= d->lastpain && lastmillis <= lastspawnattempt + 99;
        glPushMatrix();
        glScalef(2, 2, 1);
        // The coordinates are halved because of the scale by 2. The radar's centre lies 270 units
        // from the right edge, so at 1920x1080 the text is centred on (3200 - 270) / 2 = 1465,
        // moved left by 16 for one digit or 28 for two. The optional prefix is a colour escape.
        draw_textf("%s%d", (w * 1800 / h - 270) / 2 - (t >= 10 ? 28 : 16), 103, flash ? "\f3" : "", t);
        glPopMatrix();
    }

    // The table begins with MASTERMODE_AUTH, hence the n + 1. The mode number comes from a
    // server's reply through serverinfoentry, so a value outside the range gives the caller's
    // fallback instead of an index past the table.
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
        // Column widths in the order of names, so both tables must be changed together; 0 leaves
        // the column to its contents.
        static const float struts[] = { 0, 0, 12, 12, 8, 13, 6, 24 };
        // The cast turns a negative index into a huge one, so a single test covers both ends.
        // False tells the caller that no such column exists and that nothing was opened.
        if(size_t(i) >= sizeof(names) / sizeof(names[0])) return false;
        // This list and the merged hits below stay open for the rows of the column;
        // serverinfoendcolumn closes them. It must be called once for each start that returned
        // true.
        g->pushlist(-1);
        g->text(names[i], 0xFFFF80, !i ? " " : NULL);
        if(struts[i]) g->strut(struts[i]);
        g->mergehits(true);
        return true;
    }

    // Undoes serverinfostartcolumn in reverse order: merged hits first, then the list.
    void serverinfoendcolumn(g3d_gui *g, int i)
    {
        (void)i;
        g->mergehits(false);
        g->poplist();
    }

    // A cell counts as clicked when the mouse button is released over it, not while it is held.
    static bool clicked(int hit) { return (hit & GUIHIT_UP) != 0; }

    // Draws cell i of one server's row and tells whether it was clicked. As read here, attr holds
    // the protocol at 0, the mode at 1, the player limit at 3 and the master mode at 4. A server
    // may send fewer values, so every index is guarded by a length test.
    bool serverinfoentry(g3d_gui *g, int i, const char *name, int port, const char *sdesc, const char *map, int ping, const vector<int> &attr, int np)
    {
        fixedstring text;
        // A server that has not answered, or that speaks another protocol, gets a reduced row:
        // host, port and a description, with the other cells blank. The empty test must come
        // before attr[0] is read.
        if(ping < 0 || attr.empty() || attr[0] != PROTOCOL_VERSION)
        {
            switch(i)
            {
                case 0: return clicked(g->button(" ", 0xFFFFDD, "serverunk"));
                case 1: case 2: case 3: case 4: return clicked(g->button(" ", 0xFFFFDD));
                case 5: formatstring(text, "%s ", name); return clicked(g->button(text, 0xFFFFDD));
                case 6: formatstring(text, "%d ", port); return clicked(g->button(text, 0xFFFFDD));
                case 7:
                    // With no ping the description passed in is shown as it is. Once there is a
                    // ping, the reason for the reduced row is the protocol, and that is named
                    // instead.
                    if(ping < 0) return clicked(g->button(sdesc, 0xFFFFDD));
                    formatstring(text, "[%s protocol] ", attr.empty() ? "unknown" : (attr[0] < PROTOCOL_VERSION ? "older" : "newer"));
                    return clicked(g->button(text, 0xFFFFDD));
            }
            return false;
        }
        // Short replies without a limit at index 3 never count as full. With a limit of 8, a
        // server is full from np = 8 upwards.
        bool full = attr.length() >= 4 && np >= attr[3];
        switch(i)
        {
            case 0:
            {
                const char *icon = "serverunk";
                // A full server shows the full icon even when its master mode is known.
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
        // Conversion to int drops the fraction, and % keeps the sign of its left side, so a yaw of
        // -90 stays -90 here and becomes 270 by the next line.
        int y = int(yaw) % 360;
        if(y < 0) y += 360;
        // Yaw 90 with pitch 0 gives 90 + 360 * 90 = 32490. The largest word is 359 + 360 * 180 =
        // 65159, below 65536.
        return y + 360 * clamp(int(pitch + 90), 0, 180);
    }

    // Packs the direction of a vector and drops its length, which putposition sends on its own
    // through speedof.
    static int vecword(const vec &v)
    {
        float yaw = 0, pitch = 0;
        vectoyawpitch(v, yaw, pitch);
        return dirword(yaw, pitch);
    }

    // The inverse of dirword: 32490 gives yaw 32490 % 360 = 90 and 32490 / 360 = 90, so pitch 0. A
    // received word may exceed what dirword makes, up to 65535 with a quotient of 182; such values
    // are held at pitch 90.
    static void worddir(int word, float &yaw, float &pitch)
    {
        yaw = float(word % 360);
        int q = word / 360;
        pitch = q > 179 ? 90 : float(q - 90);
    }

    // The length in whole units, capped at 65535 so that it fits two bytes. The fraction is
    // dropped, so a length under 1 gives 0, and putposition then sends no fall at all.
    static int speedof(const vec &v)
    {
        float speed = v.magnitude();
        return speed > 65534 ? 65535 : int(speed);
    }

    // Takes the snapshot of a player that putposition writes. applyposition on the receiving side
    // is its counterpart, so a change in what a field means has to be made in both.
    void makeposition(const fpsent *d, positionrecord &r)
    {
        r.clientnum = d->clientnum;
        // putposition gives this value three bits of the state byte; a higher bit would spill into
        // the life parity.
        r.physstate = d->physstate & 7;
        // The low bit of the life number. The receiver compares it with its own to recognise a
        // record sent before the latest respawn.
        r.lifeparity = d->lifesequence & 1;
        r.move = d->move;
        r.strafe = d->strafe;
        // The record carries the feet; applyposition adds the eye height again to get pos.
        r.o = d->feetpos();
        r.gameclip = (lookupmaterial(r.o) & MATF_CLIP) == MAT_GAMECLIP;
        r.yaw = d->yaw;
        r.pitch = d->pitch;
        r.roll = d->roll;
        r.vel = d->vel;
        r.falling = d->falling;
    }

    // Writes the low 16 bits, low byte first, and on request a third byte with bits 16 to 23.
    // Higher bits are dropped, so the caller has to choose high for values that need it.
    static void putword(packetbuf &p, int n, bool high = false)
    {
        p.put(uchar(n & 0xFF));
        p.put(uchar((n >> 8) & 0xFF));
        if(high) p.put(uchar((n >> 16) & 0xFF));
    }

    // Writes one record in the order getposition reads it. The fields have no lengths of their
    // own: the flags word says which optional bytes follow, so writer and reader must be changed
    // together.
    void putposition(packetbuf &p, const positionrecord &r)
    {
        putint(p, MSG_POSITION);
        putuint(p, r.clientnum);
        // Bits 0 to 2 hold the physics state, bit 3 the life parity, 4 and 5 move, 6 and 7 strafe.
        // A -1 masked with 3 becomes 3. State 4, parity 1, move 1 and strafe -1 give 4 + 8 + 16 +
        // 192 = 220.
        p.put(uchar(r.physstate | (r.lifeparity << 3) | ((r.move & 3) << 4) | ((r.strafe & 3) << 6)));
        // Positions travel in sixteenths of a unit: 100.5 is sent as 1608.
        int coord[3] = { int(r.o.x * 16), int(r.o.y * 16), int(r.o.z * 16) };
        int speed = speedof(r.vel), fall = speedof(r.falling);
        uint flags = 0;
        // Two bytes reach just short of 4096 units. The cast makes a negative coordinate a large
        // unsigned number, so it gets the third byte too, which the reader needs to restore the
        // sign.
        loopk(3) if(uint(coord[k]) > 0xFFFF) flags |= PF_XHIGH << k;
        if(speed > 0xFF) flags |= PF_SPEEDHIGH;
        if(fall)
        {
            flags |= PF_FALLING;
            if(fall > 0xFF) flags |= PF_FALLHIGH;
            // A fall straight down is the usual case and needs no direction; getposition rebuilds
            // it from the speed alone, which saves two bytes.
            if(r.falling.x || r.falling.y || r.falling.z > 0) flags |= PF_FALLDIR;
        }
        if(r.gameclip) flags |= PF_GAMECLIP;
        // The flags go out before everything they describe, as the reader needs them to know how
        // wide the coordinates and speeds are.
        putuint(p, flags);
        loopk(3) putword(p, coord[k], (flags & (PF_XHIGH << k)) != 0);
        putword(p, dirword(r.yaw, r.pitch));
        // Roll is moved from -90..90 to 0..180 to fit one byte.
        p.put(uchar(clamp(int(r.roll + 90), 0, 180)));
        p.put(uchar(speed & 0xFF));
        if(speed > 0xFF) p.put(uchar(speed >> 8));
        // Written even when the speed is 0, and read back without a condition.
        putword(p, vecword(r.vel));
        if(fall)
        {
            p.put(uchar(fall & 0xFF));
            if(fall > 0xFF) p.put(uchar(fall >> 8));
            if(flags & PF_FALLDIR) putword(p, vecword(r.falling));
        }
    }

    // The first byte is read in a statement of its own because C++ does not fix the order in which
    // the two sides of | are evaluated; two reads in one expression could swap the bytes.
    static int getword(ucharbuf &p)
    {
        int n = p.get();
        return n | (p.get() << 8);
    }

    // Turns a packed direction into a unit vector and stretches it to the speed that was read
    // earlier. It consumes one word even when the speed is 0.
    static vec getvelocity(ucharbuf &p, int speed)
    {
        float yaw, pitch;
        worddir(getword(p), yaw, pitch);
        vec v;
        vecfromyawpitch(yaw, pitch, 1, 0, v);
        return v.mul(float(speed));
    }

    // Reads what putposition wrote after the message type, which the caller has consumed. When it
    // returns false the packet ended early and the fields of r mean nothing.
    bool getposition(ucharbuf &p, positionrecord &r)
    {
        r.clientnum = getuint(p);
        int state = p.get();
        r.physstate = state & 7;
        r.lifeparity = (state >> 3) & 1;
        // Two bits back to -1, 0 or 1: if the upper bit is set the value is -1, so 3 gives -1 and
        // the unused pattern 2 does as well.
        r.move = (state >> 4) & 2 ? -1 : (state >> 4) & 1;
        r.strafe = (state >> 6) & 2 ? -1 : (state >> 6) & 1;
        uint flags = getuint(p);
        loopk(3)
        {
            int n = getword(p);
            if(flags & (PF_XHIGH << k))
            {
                n |= p.get() << 16;
                // Extends the sign of a 24-bit value. A coordinate of -1 is sent as -16, the bytes
                // F0 FF FF; they read as 0xFFFFF0, bit 23 is set, and filling the top byte gives
                // -16 again.
                if(n & 0x800000) n |= ~0U << 24;
            }
            r.o[k] = n / 16.0f;
        }
        worddir(getword(p), r.yaw, r.pitch);
        int roll = p.get();
        // Bytes above 180 do not come from putposition; they are held at 90 like the pitch in
        // worddir.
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
        // Checked once at the end, so the fields above may have been filled from past the end of
        // the data; the caller must test the result before using r.
        return !p.overread();
    }

    void sendposition(fpsent *d, packetbuf &p)
    {
        positionrecord r;
        makeposition(d, r);
        putposition(p, r);
    }

    // Players who are dead, spectating or still spawning send no position.
    static bool sendsposition(const fpsent *d) { return d->state == ES_ALIVE || d->state == ES_EDITING; }

    // Sends one player at once in a packet of its own, without waiting for the next c2sinfo. Both
    // this and sendpositions use the positions channel.
    void sendposition(fpsent *d, bool reliable)
    {
        if(!sendsposition(d)) return;
        packetbuf q(100, reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
        sendposition(d, q);
        sendclientpacket(q.finalize(), CHAN_POSITIONS);
    }

    // Sends the local player and the bots this client runs together in one packet. The first loop
    // looks for someone to send, so that no packet is built when there is nobody.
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

    // Keeps another player from standing inside the local one, and measures how often his updates
    // arrive. applyposition calls it after the new position is set and before smoothing compares
    // it with the old one.
    void updatepos(fpsent *d)
    {
        const float r = player1->radius + d->radius;
        const float dx = player1->pos.x - d->pos.x, dy = player1->pos.y - d->pos.y, dz = player1->pos.z - d->pos.z;
        // The vertical reach is the local player's height above the eyes plus the other's height
        // below them, as both positions are at eye level.
        const float rz = player1->aboveeye + d->eyeheight;
        const float fx = fabsf(dx), fy = fabsf(dy), fz = fabsf(dz);
        if(fx < r && fy < r && fz < rz && player1->state != ES_SPECTATOR && d->state != ES_DEAD)
        {
            // Pushes along the axis where the two are already further apart, which is the shorter
            // way out. With r = 8, dx = 1 and dy = 5, d moves by -3 in y and ends 8 away. The
            // local player is not moved.
            if(fx < fy) d->pos.y += dy < 0 ? r - fy : -(r - fy);
            else d->pos.x += dx < 0 ? r - fx : -(r - fx);
        }
        // Several records can arrive in one frame; the later ones would count as gaps of 0 and
        // pull the average down.
        if(d->lastupdate != lastmillis)
        {
            // A running average that gives the newest gap a sixth of the weight: a lag of 60 and a
            // gap of 30 give (300 + 30) / 6 = 55. The first update, with lastupdate still 0, and
            // updates while spawning are left out.
            if(d->state != ES_SPAWNING && d->lastupdate) d->lag = (d->lag * 5 + lastmillis - d->lastupdate) / 6;
            d->lastupdate = lastmillis;
        }
    }

    // a record from before the player's last respawn, or for nobody we know, changes nothing
    static fpsent *positiontarget(int cn)
    {
        // a negative number would name the local player while it has no number of its own
        if(cn < 0) return NULL;
        // A negative life number means no life is known yet, and a dead player must stay where he
        // fell, so both are refused.
        fpsent *d = getclient(cn);
        return d && d->lifesequence >= 0 && d->state != ES_DEAD ? d : NULL;
    }

    // Takes over a received record. The player jumps to the new state first, so that physics and
    // overlap are worked out there; if the step is small he is then put back where he was drawn
    // and the difference is left to be smoothed away.
    static void applyposition(fpsent *d, const positionrecord &r)
    {
        // Where the player was drawn until now, kept before the record overwrites it.
        vec oldpos(d->pos);
        float oldyaw = d->yaw, oldpitch = d->pitch;
        d->yaw = r.yaw;
        d->pitch = r.pitch;
        d->roll = r.roll;
        d->move = r.move;
        d->strafe = r.strafe;
        // View angles and movement keys are taken in any case, but position and velocity are not
        // when the player is not allowed to move.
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
        // A step of smoothdist or more, such as a teleport, is shown at once; gliding across it
        // would draw the player in places he never was. A negative smoothmillis also rules
        // smoothing out.
        if(smoothmove && d->smoothmillis >= 0 && oldpos.dist(d->pos) < smoothdist)
        {
            // newpos holds the true position while pos goes back to the drawn one. deltapos is old
            // minus new, so adding a shrinking share of it to newpos leads from one to the other.
            d->newpos = d->pos;
            d->newyaw = d->yaw;
            d->newpitch = d->pitch;
            d->pos = oldpos;
            d->yaw = oldyaw;
            d->pitch = oldpitch;
            (d->deltapos = oldpos).sub(d->newpos);
            d->deltayaw = oldyaw - d->newyaw;
            // Turns the short way round: from yaw 350 to yaw 10 the difference is 340, which
            // becomes -20.
            if(d->deltayaw > 180) d->deltayaw -= 360;
            else if(d->deltayaw < -180) d->deltayaw += 360;
            d->deltapitch = oldpitch - d->newpitch;
            d->smoothmillis = lastmillis;
        }
        else d->smoothmillis = 0;
        // The first position after a spawn or a lag makes the player alive; MSG_SPAWN leaves him
        // in ES_SPAWNING until then.
        if(d->state == ES_SPAWNING || d->state == ES_LAGGED) d->state = ES_ALIVE;
    }

    // Works through a packet from the positions channel. Every record is read in full before it is
    // judged, so a refused one does not shift the reading of the next.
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
                    // Each declarator is evaluated before the next, so the three reads happen in
                    // the order of the wire. The same form is used for most messages in this file.
                    int cn = getint(p), tp = getint(p), td = getint(p);
                    // This break leaves the switch, and the overread test below it then reports
                    // the error and ends the packet.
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
                    // Odd against even life numbers: if the player has respawned since the record
                    // was sent, the parities differ and the old position is dropped.
                    if(d && r.lifeparity == (d->lifesequence & 1)) applyposition(d, r);
                    break;
                }
                // A record's length follows from its type, so after an unknown one there is no way
                // to find the next.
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
        // A resume record starts with four more values than a spawn record. The local player takes
        // the score from them but keeps his own state and quad time, which are read and dropped.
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
        // Gun and ammunition are read into locals first. The early return for a resuming local
        // player then still leaves the packet at the end of the record.
        int gun = getint(p), ammo[GUN_PISTOL + 1];
        for(int i = GUN_SHOTGUN; i <= GUN_PISTOL; i++) ammo[i] = getint(p);
        // the local player keeps its own weapons when it resumes
        if(resume && local) return;
        // The number comes from the network and is brought into range before it is stored as the
        // selected gun.
        d->gunselect = clampgun(gun);
        for(int i = GUN_SHOTGUN; i <= GUN_PISTOL; i++) d->ammo[i] = ammo[i];
    }
}

// ---- the connection and the message queue -------------------------------------------------

namespace game
{
    // gamemode is the mode being played and nextmode the one the next map request uses. INT_MAX
    // stands for none chosen yet; changemap then falls back on localmode or lobbymode.
    int gamemode = INT_MAX, nextmode = INT_MAX;
    VARFP(playermodel, 0, 0, 4, changedplayermodel());
    // localmode and localmap are the defaults on the built-in server, lobbymode and lobbymap those
    // on a remote one; choosemap and changemapname pick the pair by the remote flag.
    VARP(localmode, STARTGAMEMODE, 1, STARTGAMEMODE + NUMGAMEMODES - 1);
    VARP(lobbymode, STARTGAMEMODE, 0, STARTGAMEMODE + NUMGAMEMODES - 1);
    SVARP(localmap, "");
    // a shipped map, so the first player on an empty server has a match to start
    SVARP(lobbymap, "botarena");

    // connected covers both kinds of server. remote tells them apart: connected without remote
    // means the built-in server.
    bool connected = false, remote = false, demoplayback = false, gamepaused = false;
    // Requests for the next sendmessages, which clears each once it has put the data into its
    // packet.
    bool sendcrc = false, senditemstoserver = false;
    int sessionid = 0, mastermode = MASTERMODE_OPEN, lastping = 0;
    // The password of the current attempt, kept from connectattempt until sendintro has hashed it
    // or the attempt fails.
    static char connectpass[260];
    char servinfo[260] = "";
    // Messages queued by addmsg, already encoded, waiting for sendmessages to put them in one
    // packet.
    vector<uchar> messages;
    // One reliable message in the queue makes the whole packet reliable, so this stays set until
    // the queue is sent.
    static bool messagereliable = false;
    // messagecn is the sender the end of the queue belongs to, -1 for the local player. lastsend
    // starts far enough back that the first c2sinfo is not held up by its 32 ms limit.
    static int messagecn = -1, lastsend = -1000;
    vector<sentmsg> sentmsgs;

    void gameconnect(bool isremote)
    {
        connected = true;
        remote = isremote;
        if(editmode) toggleedit(true);
    }

    void connectattempt(const char *name, const char *password, const ENetAddress &address)
    {
        (void)name;
        (void)address;
        copystring(connectpass, password, sizeof(connectpass));
    }

    // Overwrites the whole buffer, not just its first byte. sendintro calls it too, after a
    // successful use of the password.
    void connectfail() { memset(connectpass, 0, sizeof(connectpass)); }

    // Answers the server's connect info. The hash depends on the client number and session id, so
    // both must be stored before this runs, as parseblock does. The packet goes out directly and
    // not through the queue.
    void sendintro()
    {
        packetbuf p(NET_BUFFER_SIZE, ENET_PACKET_FLAG_RELIABLE);
        putint(p, MSG_INTRO);
        sendstring(player1->name, p);
        char hash[260] = "";
        if(connectpass[0])
        {
            server::hashpassword(player1->clientnum, sessionid, connectpass, hash, int(sizeof(hash)));
            connectfail();
        }
        sendstring(hash, p);
        putint(p, player1->playermodel);
        sendclientpacket(p.finalize(), CHAN_MESSAGES);
    }

    // Encodes a message after fmt and queues it. r marks it reliable, c names the sending player,
    // v takes a count and an int array, i and f an optional digit for how many, s a string. The
    // message is recorded and its size checked even when not connected; false then says it was not
    // queued.
    bool addmsg(int type, const char *fmt, ...)
    {
        int msgsize = server::msgsizelookup(type);
        // the record is what tests read; a long game starts it afresh rather than grow without end
        if(sentmsgs.length() >= 4096) sentmsgs.shrink(0);
        sentmsg &m = sentmsgs.add();
        m.type = type;
        m.text[0] = '\0';
        m.from = -1;
        uchar buf[NET_BUFFER_SIZE];
        ucharbuf p(buf, sizeof(buf));
        putint(p, type);
        fpsent *sender = NULL;
        // num counts ints including the type itself, to be compared with the size table.
        int num = 1, mcn = -1;
        bool reliable = false, sized = true;
        if(fmt)
        {
            va_list args;
            va_start(args, fmt);
            while(*fmt) switch(*fmt++)
            {
                case 'r': reliable = true; break;
                case 'c':
                {
                    fpsent *d = va_arg(args, fpsent *);
                    // NULL stands for the local player. mcn is -1 for him and the client number
                    // for a bot.
                    sender = d ? d : player1;
                    m.from = sender->clientnum;
                    mcn = !d || d == player1 ? -1 : d->clientnum;
                    break;
                }
                case 'v':
                {
                    int n = va_arg(args, int);
                    int *v = va_arg(args, int *);
                    // The values go both to the record and to the wire buffer.
                    loopi(n) { m.ints.add(v[i]); putint(p, v[i]); }
                    num += n;
                    break;
                }
                case 'i':
                {
                    // One digit after the letter is a repeat count, so "rvi2" with a 13-int
                    // selection gives 1 + 13 + 2 = 16.
                    int n = *fmt >= '0' && *fmt <= '9' ? *fmt++ - '0' : 1;
                    loopi(n) { int v = va_arg(args, int); m.ints.add(v); putint(p, v); }
                    num += n;
                    break;
                }
                case 'f':
                {
                    int n = *fmt >= '0' && *fmt <= '9' ? *fmt++ - '0' : 1;
                    // A float passed through ... arrives as a double, so that is the type va_arg
                    // has to name.
                    loopi(n) putfloat(p, float(va_arg(args, double)));
                    // A float or string makes the length variable. num then becomes 0, which is
                    // what the table must hold for such a message.
                    sized = false;
                    break;
                }
                case 's':
                {
                    const char *t = va_arg(args, const char *);
                    copystring(m.text, t);
                    sendstring(t, p);
                    sized = false;
                    break;
                }
            }
            va_end(args);
        }
        if(!sized) num = 0;
        // A mismatch means a call and the size table disagree, and receivers that rely on the
        // table would lose their place in the packet. A table size of 0 turns the check off.
        if(msgsize && num != msgsize) fatal("inconsistent msg size for %d (%d != %d)", type, num, msgsize);
        if(!connected) return false;
        if(reliable) messagereliable = true;
        // A sender mark is written only when the sender changes. The sequence local, bot, same
        // bot, local needs two marks: before the first bot message and before the last local one.
        if(mcn != messagecn)
        {
            putint(messages, MSG_FROM_BOT);
            putint(messages, mcn);
            messagecn = mcn;
        }
        messages.put(buf, p.length());
        return true;
    }

    // The packet may already be gone from the buffer, hence the test. The flag is added to those
    // already set.
    static void markreliable(packetbuf &p) { if(p.packet) p.packet->flags |= ENET_PACKET_FLAG_RELIABLE; }

    // Builds the one packet of this tick: map checksum, item list, queued messages, then a ping if
    // one is due. The checksum and items come first so that the server has them before any queued
    // message about the new map.
    void sendmessages()
    {
        packetbuf p(NET_BUFFER_SIZE);
        if(sendcrc)
        {
            markreliable(p);
            sendcrc = false;
            const char *mname = getclientmap();
            putint(p, MSG_MAP_CRC);
            sendstring(mname, p);
            // Without a map name there is nothing to checksum and 0 is sent.
            putint(p, mname[0] ? int(getmapcrc()) : 0);
        }
        if(senditemstoserver)
        {
            if(!m_noitems(gamemode) || cmode) markreliable(p);
            if(!m_noitems(gamemode)) entities::putitems(p);
            if(cmode) cmode->senditems(p);
            senditemstoserver = false;
        }
        if(messages.length())
        {
            p.put(messages.getbuf(), messages.length());
            messages.setsize(0);
            if(messagereliable) markreliable(p);
            messagereliable = false;
            // Each packet starts out as the local player's, so the sender mark has to be dropped
            // along with the queue; otherwise the next bot message could go out without one.
            messagecn = -1;
        }
        // At most one ping in 250 ms. The server echoes the time, and the MSG_PONG case works out
        // the delay from it.
        if(lastmillis - lastping > 250)
        {
            putint(p, MSG_PING);
            putint(p, lastmillis);
            lastping = lastmillis;
        }
        sendclientpacket(p.finalize(), CHAN_MESSAGES);
    }

    // Sends positions and messages at most once in more than 32 ms unless forced. edittrigger
    // forces it to get queued edits out ahead of a packet that bypasses the queue.
    void c2sinfo(bool force)
    {
        if(!force && totalmillis - lastsend <= 32) return;
        lastsend = totalmillis;
        if(!connected) return;
        sendpositions();
        sendmessages();
        flushclient();
    }

    // Only sets the requests; the data leaves with the next sendmessages. A spectator on a remote
    // server without privileges reports the checksum but not the items.
    void sendmapinfo()
    {
        if(!connected) return;
        sendcrc = true;
        if(player1->state != ES_SPECTATOR || player1->privilege || !remote) senditemstoserver = true;
    }

    bool ispaused() { return gamepaused; }

    // Puts the connection's state back to its starting values. Queue, reliability mark and sender
    // mark are reset together, as they describe the same bytes.
    void gamedisconnect(bool cleanup)
    {
        // the network client may run before the game made its player
        if(!player1) { remote = connected = false; return; }
        if(remote) stopfollowing();
        remote = connected = false;
        player1->clientnum = -1;
        sessionid = 0;
        mastermode = MASTERMODE_OPEN;
        messages.setsize(0);
        messagereliable = false;
        messagecn = -1;
        // The assignments below follow respawn on purpose: they hold whatever values respawn
        // leaves behind.
        player1->respawn();
        player1->lifesequence = 0;
        player1->state = ES_ALIVE;
        player1->privilege = PRIVILEGE_NONE;
        sendcrc = senditemstoserver = false;
        demoplayback = false;
        demosrequested = 0;
        gamepaused = false;
        clearclients(false);
        // A full cleanup also forgets mode and map. With nextmode back at INT_MAX the next map
        // request uses the default mode.
        if(cleanup)
        {
            nextmode = gamemode = INT_MAX;
            clearclientmap();
        }
    }
}

// ---- authentication keys -----------------------------------------------------------------

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace game
{
    vector<authkey *> authkeys;
    VARP(autoauth, 0, 1, 1);

    // The key owns its three strings, which addauthkey made with newstring, so all are released
    // with it.
    static void freeauthkey(authkey *a)
    {
        delete[] a->name;
        delete[] a->key;
        delete[] a->desc;
        delete a;
    }

    void addauthkey(const char *name, const char *key, const char *desc)
    {
        // the texts may be a removed key's own
        authkey *a = new authkey;
        // All three texts are copied before any key is removed, as the loop below may free the
        // strings they point to.
        a->name = newstring(name);
        a->key = newstring(key);
        a->desc = newstring(desc);
        a->lastauth = 0;
        // Runs backwards because remove shifts the later entries down; a forward loop would skip
        // one after each removal.
        for(int i = authkeys.length() - 1; i >= 0; i--)
        {
            authkey *old = authkeys[i];
            if(!strcmp(old->desc, a->desc) && !strcmp(old->name, a->name)) { authkeys.remove(i); freeauthkey(old); }
        }
        // Empty key text removes: the old entry with this name and description is already gone,
        // and the new one is freed instead of stored.
        if(a->name[0] && a->key[0]) authkeys.add(a);
        else freeauthkey(a);
    }
    ICOMMAND(authkey, "sss", (char *name, char *key, char *desc), addauthkey(name, key, desc));

    // With both texts empty it asks whether there is any key at all; otherwise name and
    // description must both match.
    bool hasauthkey(const char *name, const char *desc)
    {
        if(!name[0] && !desc[0]) return authkeys.length() > 0;
        loopv(authkeys) if(!strcmp(authkeys[i]->desc, desc) && !strcmp(authkeys[i]->name, name)) return true;
        return false;
    }
    ICOMMAND(hasauthkey, "ss", (char *name, char *desc), intret(hasauthkey(name, desc) ? 1 : 0));

    // Prefers a key under the player's present name and falls back on the first with the same
    // description. The result still belongs to authkeys and dies when that key is replaced.
    authkey *findauthkey(const char *desc)
    {
        loopv(authkeys) if(!strcmp(authkeys[i]->desc, desc) && !strcmp(authkeys[i]->name, player1->name)) return authkeys[i];
        loopv(authkeys) if(!strcmp(authkeys[i]->desc, desc)) return authkeys[i];
        return NULL;
    }

    // Starts an authentication. The time stamp lets parseauthchallenge tell a challenge this
    // client asked for from one it did not.
    bool tryauth(const char *desc)
    {
        authkey *a = findauthkey(desc);
        if(!a) return false;
        a->lastauth = lastmillis;
        addmsg(MSG_AUTH_TRY, "rss", a->desc, a->name);
        return true;
    }
    ICOMMAND(auth, "s", (char *desc), tryauth(desc));

    // Derives the pair from the secret and prints it to the console; nothing is stored in
    // authkeys.
    void genauthkey(const char *secret)
    {
        if(!secret[0]) { conoutf(CONMSG_ERROR, "you must specify a secret password"); return; }
        vector<char> privkey, pubkey;
        genprivkey(secret, privkey, pubkey);
        conoutf("private key: %s", privkey.getbuf());
        conoutf("public key: %s", pubkey.getbuf());
    }
    ICOMMAND(genauthkey, "s", (char *secret), genauthkey(secret));

    // the file holds private keys: only its owner may read it, also when it existed before
    static void privatefile(const char *name)
    {
        const char *found = findfile(name, "w");
        if(!found) return;
        // O_NOFOLLOW makes the open fail if the name is a symbolic link. There is no O_TRUNC, so
        // existing contents stay until saveauthkeys writes anew.
        int fd = open(found, O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if(fd < 0) return;
        // The mode given to open applies just to a file it creates, so an existing one needs its
        // permissions set here.
        fchmod(fd, 0600);
        close(fd);
    }

    void saveauthkeys()
    {
        // Runs before the file is opened for writing, so the permissions are narrowed before any
        // key text goes in.
        privatefile("auth.cfg");
        stream *f = openfile("auth.cfg", "w");
        if(!f) { conoutf(CONMSG_ERROR, "failed to open auth.cfg for writing"); return; }
        // quoted as the script reads it back, so no text can end its line early
        loopv(authkeys)
        {
            authkey *a = authkeys[i];
            f->putstring("authkey ");
            writeescapedstring(f, a->name);
            f->putchar(' ');
            writeescapedstring(f, a->key);
            f->putchar(' ');
            writeescapedstring(f, a->desc);
            f->putchar('\n');
        }
        // Buffered data may fail to reach the disk as late as the close, so its result decides
        // which message is shown.
        bool ok = f->close();
        delete f;
        if(ok) conoutf("saved authkeys to auth.cfg");
        else conoutf(CONMSG_ERROR, "failed to open auth.cfg for writing");
    }
    COMMAND(saveauthkeys, "");

    // Answers a challenge with the private key. text is used twice, first for the description and
    // then for the challenge, so the key has to be looked up between the two reads.
    static void parseauthchallenge(ucharbuf &p)
    {
        fixedstring text;
        getstring(text, p, int(sizeof(text)));
        authkey *a = findauthkey(text);
        uint id = uint(getint(p));
        getstring(text, p, int(sizeof(text)));
        // The whole message is read before anything is refused. A challenge counts if tryauth was
        // called for this key less than 60 seconds ago: asked at 5000, it is answered up to 64999.
        // lastauth is 0 for a key never tried.
        if(!a || p.overread() || !a->lastauth || lastmillis - a->lastauth >= 60000) return;
        vector<char> answer;
        if(answerchallenge(a->key, text, answer)) addmsg(MSG_AUTH_ANSWER, "rsis", a->desc, int(id), answer.getbuf());
    }

    // The server may ask for a login. It is followed if autoauth is on, a description is given and
    // a matching key exists.
    static void parseauthrequest(ucharbuf &p)
    {
        fixedstring text;
        getstring(text, p, int(sizeof(text)));
        if(autoauth && text[0] && tryauth(text)) conoutf("server requested authkey \"%s\"", text);
    }
}

// ---- the message parser ------------------------------------------------------------------

namespace game
{
    // a map name from the network names a file whose .cfg runs as script
    static bool safemapname(const char *name) { return server::validmapname(name); }

    // Carries out the map change the server decided on. The mode is set first, so loading and
    // startgame already see the new one.
    void changemapserv(const char *name, int mode)
    {
        if(!safemapname(name))
        {
            conoutf(CONMSG_ERROR, "\f3illegal map name: %s", name);
            return;
        }
        gamemode = nextmode = mode;
        // Edit mode is left before the old map goes away, unless the new mode is an editing one as
        // well.
        if(editmode && !m_edit(mode)) toggleedit(true);
        // In a demo mode neither a map load nor startgame happens here.
        if(m_demo(gamemode)) { entities::resetspawns(); return; }
        // Coop edit without a name starts on an empty map straight away. Any other failed load
        // also ends on an empty map, which is given the requested name.
        if((m_edit(gamemode) && !name[0]) || !load_world(name))
        {
            emptymap(0, true, name);
            // an empty map has no items to report
            senditemstoserver = false;
        }
        startgame();
    }

    // a remote server is asked; the built-in one changes the map at once and answers in the same call
    static void requestmap(const char *map, int mode)
    {
        // the name may be the client's own map, which the change overwrites
        fixedstring name;
        copystring(name, map);
        if(remote)
        {
            // A spectator without privileges sends no vote, and nothing is reported to him.
            if(player1->state != ES_SPECTATOR || player1->privilege) addmsg(MSG_MAP_VOTE, "rsi", name, mode);
            return;
        }
        server::forcemap(name, mode);
        // The built-in server can be given a map before this client has joined it.
        if(!connected) localconnect();
    }

    // cooperative editing of the named map: the built-in server has changed to it when this returns
    void forceedit(const char *name) { requestmap(name, 1); }

    // the server asked for a map: vote on a remote one, force it on the built-in one
    static void choosemap()
    {
        int mode = gamemode;
        const char *map = getclientmap();
        // The current mode and map are kept if they can be played here. They give way to the
        // defaults if the mode does not work in multiplayer, or if there is no map and the mode is
        // not coop edit (1). After a fresh start on a remote server this gives lobbymode and
        // lobbymap.
        if((multiplayer(false) && !m_multiplayer(mode)) || (mode != 1 && !map[0]))
        {
            mode = remote ? lobbymode : localmode;
            map = remote ? lobbymap : localmap;
        }
        // a remote server takes no vote for an unnamed map, so coop edit there starts on the lobby map
        if(m_valid(mode) && (!m_edit(mode) || remote) && !map[0]) map = remote ? lobbymap : localmap;
        requestmap(map, mode);
    }

    // Writes at most 15 characters and a terminator, so dst must hold 16 bytes. A name with
    // nothing left after filtering becomes "unnamed".
    static void filtername(char *dst, const char *src)
    {
        filtertext(dst, src, false, 15);
        if(!dst[0]) copystring(dst, "unnamed", 16);
    }

    static void spawnreset(fpsent *d)
    {
        d->respawn();
        d->lastaction = 0;
    }

    static bool parseblock(int cn, fpsent *d, ucharbuf &p, bool &choosemapflag, int depth);

    // ---- coop edit: edit messages, clipboards and map transfer ----------------------------

    // whether the others hold this player's clipboard: -1 nothing to share, 0 all made the copy, above 0 some may lack it
    int needclipboard = -1;

    // a selection on the wire: origin, size, grid, orientation, the corner rectangle, then the corner
    static void packsel(const selinfo &sel, int *v)
    {
        // readsel reads the 13 values in exactly this order.
        const int s[13] = { sel.o.x, sel.o.y, sel.o.z, sel.s.x, sel.s.y, sel.s.z, sel.grid, sel.orient, sel.cx, sel.cxs, sel.cy, sel.cys, sel.corner };
        memcpy(v, s, sizeof(s));
    }

    // Sends the local clipboard to the server for the other players. If packing fails, both
    // lengths are 0, which the receivers take as an empty clipboard.
    void sendclipboard()
    {
        uchar *packed = NULL;
        int inlen = 0, outlen = 0;
        if(!packeditinfo(localedit, inlen, packed, outlen))
        {
            packed = NULL;
            inlen = outlen = 0;
        }
        // The 16 extra bytes are room for the three ints ahead of the data.
        packetbuf p(outlen + 16, ENET_PACKET_FLAG_RELIABLE);
        putint(p, MSG_CLIPBOARD);
        putint(p, inlen);
        putint(p, outlen);
        if(outlen > 0) p.put(packed, outlen);
        sendclientpacket(p.finalize(), CHAN_MESSAGES);
        // packeditinfo hands over an array that is ours to release; NULL after a failure is fine
        // for delete[].
        delete[] packed;
        needclipboard = -1;
    }

    // Reports a local edit to the other players. An edit travels as its operation and selection,
    // not as its result, so each client repeats it on its own copy of the map, and the order of
    // the messages matters.
    void edittrigger(const selinfo &sel, int op, int arg1, int arg2, int arg3)
    {
        if(!m_edit(gamemode)) return;
        // with an entity under the cursor no cell is selected: such an edit changes nothing here,
        // and every peer would refuse its selection; a replace everywhere does not use it
        bool wholemap = op == EDIT_REMIP || (op == EDIT_REPLACE && !arg3);
        if(!wholemap && (sel.s.x <= 0 || sel.s.y <= 0 || sel.s.z <= 0)) return;
        int v[13];
        packsel(sel, v);
        switch(op)
        {
            case EDIT_FLIP: addmsg(MSG_EDIT_FLIP, "rv", 13, v); break;
            case EDIT_COPY:
                // The others repeat this copy from the selection, so for now everyone has the same
                // clipboard.
                needclipboard = 0;
                addmsg(MSG_EDIT_COPY, "rv", 13, v);
                break;
            case EDIT_PASTE:
                // a peer that joined since the copy gets the clipboard before the paste
                if(needclipboard > 0)
                {
                    // sendclipboard bypasses the queue. Without this flush its packet would
                    // overtake edits made earlier, and a queued copy arriving afterwards would
                    // replace the clipboard just sent.
                    c2sinfo(true);
                    sendclipboard();
                }
                addmsg(MSG_EDIT_PASTE, "rv", 13, v);
                break;
            case EDIT_DELCUBE: addmsg(MSG_EDIT_DELETE_CUBE, "rv", 13, v); break;
            case EDIT_ROTATE: addmsg(MSG_EDIT_ROTATE, "rvi", 13, v, arg1); break;
            case EDIT_FACE: addmsg(MSG_EDIT_FACE, "rvi2", 13, v, arg1, arg2); break;
            case EDIT_TEX: addmsg(MSG_EDIT_TEXTURE, "rvi2", 13, v, arg1, arg2); break;
            case EDIT_MAT: addmsg(MSG_EDIT_MATERIAL, "rvi2", 13, v, arg1, arg2); break;
            case EDIT_REPLACE: addmsg(MSG_EDIT_REPLACE, "rvi3", 13, v, arg1, arg2, arg3); break;
            case EDIT_REMIP: addmsg(MSG_EDIT_REMIP, "r"); break;
        }
    }

    // Tells in the console who changed a map variable and to what. Commands and aliases fall to
    // the default case and print nothing.
    void printvar(fpsent *d, ident *id)
    {
        if(!d || !id) return;
        fixedstring val;
        switch(id->type)
        {
            case IDK_INTVAR:
            {
                int i = *id->storage.i;
                // A hex variable with a limit of 0xFFFFFF is treated as a colour and its parts are
                // shown as well: 0xFF8000 prints as 0xFF8000 (255, 128, 0).
                if(!(id->flags & VARF_HEX)) formatstring(val, "%d", i);
                else if(id->maxval == 0xFFFFFF) formatstring(val, "0x%.6X (%d, %d, %d)", i, (i >> 16) & 0xFF, (i >> 8) & 0xFF, i & 0xFF);
                else formatstring(val, "0x%X", i);
                break;
            }
            case IDK_FLOATVAR: copystring(val, floatstr(*id->storage.f)); break;
            case IDK_STRVAR:
                // Strings are printed straight from their storage, in quotes, and do not pass
                // through the fixed-size val.
                conoutf("%s set map var \"%s\" to \"%s\"", colorname(d), id->name, *id->storage.s);
                return;
            default: return;
        }
        conoutf("%s set map var \"%s\" to %s", colorname(d), id->name, (const char *)val);
    }

    // Sends a changed map variable in coop edit. The leading 0, 1 or 2 is the kind that parseedit
    // switches on to know which value follows.
    void vartrigger(ident *id)
    {
        if(!m_edit(gamemode)) return;
        switch(id->type)
        {
            case IDK_INTVAR: addmsg(MSG_EDIT_VAR, "risi", 0, id->name, *id->storage.i); break;
            case IDK_FLOATVAR: addmsg(MSG_EDIT_VAR, "risf", 1, id->name, *id->storage.f); break;
            case IDK_STRVAR: addmsg(MSG_EDIT_VAR, "riss", 2, id->name, *id->storage.s); break;
            default: return;
        }
        printvar(player1, id);
    }

    // Asks whether edit mode may be switched. After the multiplayer rule a script alias of the
    // same name has the last word: without the alias the answer is yes, with it the result must be
    // a nonzero number.
    bool allowedittoggle()
    {
        if(connected && multiplayer(false) && !m_edit(gamemode))
        {
            conoutf(CONMSG_ERROR, "editing in multiplayer requires coop edit mode (1)");
            return false;
        }
        if(!identexists("allowedittoggle")) return true;
        char *r = executeret("allowedittoggle");
        bool allow = r && atoi(r) != 0;
        // The string returned by executeret belongs to the caller.
        delete[] r;
        return allow;
    }

    void edittoggled(bool on)
    {
        addmsg(MSG_EDIT_MODE, "ri", on ? 1 : 0);
        // A dead player goes through deathstate again. If he is now editing but was dead before,
        // the scoreboard that came up with the death is closed.
        if(player1->state == ES_DEAD) deathstate(player1, true);
        else if(player1->state == ES_EDITING && player1->editstate == ES_DEAD) showscores(false);
        disablezoom();
        player1->suicided = player1->respawned = -2;
    }

    // Moves the editor 32 units back from the selection along the view direction, so that it lies
    // straight ahead.
    void gotosel()
    {
        if(player1->state != ES_EDITING) return;
        player1->pos = getselpos();
        vec dir;
        vecfromyawpitch(player1->yaw, player1->pitch, 1, 0, dir);
        player1->pos.add(dir.mul(-32));
        // Position smoothing works from newpos and deltapos; left at their old values they could
        // draw the player back to where he came from.
        player1->newpos = player1->pos;
        player1->deltapos = vec(0, 0, 0);
    }
    COMMAND(gotosel, "");

    // a transfer file in the home directory, gone once used
    static void removetransfer(const char *name)
    {
        fixedstring file;
        formatstring(file, "packages/base/%s.ogz", name);
        // Asking for the write path gives the file in the home directory rather than a shipped one
        // of the same name.
        const char *found = findfile(file, "wb");
        if(found) remove(found);
    }

    // Saves the map under a temporary name, sends that file on the files channel and removes it.
    // The time in the name keeps it apart from the player's own maps.
    void sendmap()
    {
        if(!m_edit(gamemode) || (player1->state == ES_SPECTATOR && remote && !player1->privilege))
        {
            conoutf(CONMSG_ERROR, "\"sendmap\" only works in coop edit mode");
            return;
        }
        conoutf("sending map...");
        fixedstring name, file;
        formatstring(name, "sendmap_%d", lastmillis);
        save_world(name, true);
        formatstring(file, "packages/base/%s.ogz", (const char *)name);
        stream *map = openrawfile(path(file), "rb");
        if(map)
        {
            stream::offset len = map->size();
            // Exactly 1048576 bytes still pass. An empty file or an unknown size is refused as
            // unreadable.
            if(len > 1024 * 1024) conoutf(CONMSG_ERROR, "map is too large");
            else if(len <= 0) conoutf(CONMSG_ERROR, "could not read map");
            else
            {
                sendfile(-1, CHAN_FILES, map);
                // Counts as a reason to send the clipboard again before the next paste. At -1
                // there is no clipboard to share and the count stays off.
                if(needclipboard >= 0) needclipboard++;
            }
            delete map;
        }
        else conoutf(CONMSG_ERROR, "could not read map");
        // Reached on success and on each failure after the save, so the temporary file does not
        // stay behind.
        removetransfer(name);
    }
    COMMAND(sendmap, "");

    void getmap()
    {
        if(!m_edit(gamemode))
        {
            conoutf(CONMSG_ERROR, "\"getmap\" only works in coop edit mode");
            return;
        }
        conoutf("getting map...");
        addmsg(MSG_GET_MAP, "r");
    }
    COMMAND(getmap, "");

    int demosrequested = 0;

    // On the built-in server the player needs no privilege for the demo commands.
    static bool remoteadmin() { return !remote || player1->privilege >= PRIVILEGE_ADMIN; }

    void recorddemo(int val) { if(remoteadmin()) addmsg(MSG_RECORD_DEMO, "ri", val); }
    ICOMMAND(recorddemo, "i", (int *val), recorddemo(*val));

    void stopdemo()
    {
        if(!remote) server::stopdemo();
        else if(remoteadmin()) addmsg(MSG_STOP_DEMO, "r");
    }
    COMMAND(stopdemo, "");

    void cleardemos(int val) { if(remoteadmin()) addmsg(MSG_CLEAR_DEMOS, "ri", val); }
    ICOMMAND(cleardemos, "i", (int *val), cleardemos(*val));

    void listdemos()
    {
        conoutf("listing demos...");
        addmsg(MSG_LIST_DEMOS, "r");
    }
    COMMAND(listdemos, "");

    void getdemo(int num)
    {
        if(num <= 0) conoutf("getting demo...");
        else conoutf("getting demo %d...", num);
        // a number the server does not hold gets no answer: the requests kept waiting are capped
        if(demosrequested < server::MAXDEMOS) demosrequested++;
        addmsg(MSG_GET_DEMO, "ri", num);
    }
    ICOMMAND(getdemo, "i", (int *num), getdemo(*num));

    // Handles a whole packet from the files channel: a type, then raw data up to the end. data and
    // len are moved past the type so that they cover just the file.
    void receivefileclient(uchar *data, int len)
    {
        ucharbuf p(data, len);
        int type = getint(p);
        data += p.length();
        len -= p.length();
        switch(type)
        {
            case MSG_MAP_DATA:
            {
                if(!m_edit(gamemode)) return;
                fixedstring oldname, name, file;
                // Loading the received file changes the client's map name, so the old one is
                // copied first and passed to load_world with the temporary name.
                copystring(oldname, getclientmap());
                formatstring(name, "getmap_%d", lastmillis);
                formatstring(file, "packages/base/%s.ogz", (const char *)name);
                stream *map = openrawfile(path(file), "wb");
                if(!map) return;
                conoutf("received map");
                map->write(data, len);
                // Closes the file, so everything is written before load_world reads it back.
                delete map;
                load_world(name, oldname[0] ? (const char *)oldname : NULL);
                removetransfer(name);
                entities::spawnitems(true);
                break;
            }
            case MSG_DEMO_DATA:
            {
                // only a file asked for, one per request: the server may not fill the disk
                if(demosrequested <= 0 || len > server::MAXDEMOFILE) return;
                // Taken off before the file is opened, so a request is used up even if the file
                // cannot be created.
                demosrequested--;
                fixedstring file;
                formatstring(file, "%d.dmo", lastmillis);
                stream *demo = openrawfile(path(file), "wb");
                if(!demo) return;
                conoutf("received demo \"%s\"", (const char *)file);
                demo->write(data, len);
                delete demo;
                break;
            }
        }
    }

    // the 13 ints of a received selection; refused unless it fits the world and the editor's arithmetic
    static bool readsel(ucharbuf &p, selinfo &sel)
    {
        // All 13 values are read before any is judged, so the packet stays in step when the
        // selection is refused.
        sel = selinfo();
        sel.o.x = getint(p); sel.o.y = getint(p); sel.o.z = getint(p);
        sel.s.x = getint(p); sel.s.y = getint(p); sel.s.z = getint(p);
        sel.grid = getint(p); sel.orient = getint(p);
        sel.cx = getint(p); sel.cxs = getint(p); sel.cy = getint(p); sel.cys = getint(p);
        sel.corner = getint(p);
        if(p.overread()) return false;
        int ws = getworldsize();
        if(sel.orient < 0 || sel.orient > 5 || sel.corner < 0 || sel.corner > 3) return false;
        // The grid has to be a power of two, at most half the world: for 8, 8 & 7 is 0, but for
        // 12, 12 & 11 is 8. In a world of 1024 the largest grid is 512.
        if(sel.grid <= 0 || sel.grid > ws / 2 || (sel.grid & (sel.grid - 1))) return false;
        long long cells = 1;
        loopk(3)
        {
            // Computed in 64 bits because size times grid from the network could overflow an int.
            // In a world of 1024, origin 960 with 8 cells of 8 ends at 1024 and just fits.
            if(sel.o[k] < 0 || sel.s[k] <= 0 || (long long)sel.o[k] + (long long)sel.s[k] * sel.grid > ws) return false;
            // By now this side is known to be no longer than the world, so the product cannot run
            // away.
            cells *= sel.s[k];
        }
        // The limit is 16777216 cells, as many as a cube of 256 on each side.
        return cells <= (1 << 24);
    }

    // the editing and map messages; false ends the packet's parse
    static bool parseedit(int type, fpsent *d, ucharbuf &p, char *text, int textlen)
    {
        switch(type)
        {
            case MSG_EDIT_ENTITY:
            {
                // Edits need a known sender, so d is NULL for one that arrives outside a client's
                // block or from an unknown client; the parse then ends.
                if(!d) return false;
                int i = getint(p);
                vec o;
                loopk(3) o[k] = getint(p) / 16.0f;
                int t = getint(p), a1 = getint(p), a2 = getint(p), a3 = getint(p), a4 = getint(p), a5 = getint(p);
                if(p.overread()) return false;
                mpeditent(i, o, t, a1, a2, a3, a4, a5, false);
                break;
            }

            case MSG_EDIT_FACE: case MSG_EDIT_TEXTURE: case MSG_EDIT_MATERIAL: case MSG_EDIT_FLIP:
            case MSG_EDIT_COPY: case MSG_EDIT_PASTE: case MSG_EDIT_ROTATE: case MSG_EDIT_REPLACE: case MSG_EDIT_DELETE_CUBE:
            {
                if(!d) return false;
                selinfo sel;
                // The result is kept and tested later, because the arguments after the selection
                // have to be read first. A refused selection costs this one edit and not the rest
                // of the packet.
                bool ok = readsel(p, sel);
                int a1 = 0, a2 = 0, a3 = 0;
                switch(type)
                {
                    case MSG_EDIT_ROTATE: a1 = getint(p); break;
                    case MSG_EDIT_FACE: case MSG_EDIT_TEXTURE: case MSG_EDIT_MATERIAL: a1 = getint(p); a2 = getint(p); break;
                    case MSG_EDIT_REPLACE: a1 = getint(p); a2 = getint(p); a3 = getint(p); break;
                }
                if(p.overread()) return false;
                // replacing a texture everywhere leaves the selection unused
                if(!ok && !(type == MSG_EDIT_REPLACE && a3 <= 0))
                {
                    neterr("selection", false);
                    break;
                }
                switch(type)
                {
                    case MSG_EDIT_FACE: mpeditface(a1, a2, sel, false); break;
                    case MSG_EDIT_TEXTURE: mpedittex(a1, a2, sel, false); break;
                    case MSG_EDIT_MATERIAL: mpeditmat(a1, a2, sel, false); break;
                    case MSG_EDIT_FLIP: mpflip(sel, false); break;
                    // Copies and pastes use the clipboard of the player who made them, so several
                    // editors do not overwrite each other's.
                    case MSG_EDIT_COPY: mpcopy(d->edit, sel, false); break;
                    case MSG_EDIT_PASTE: mppaste(d->edit, sel, false); break;
                    case MSG_EDIT_ROTATE: mprotate(a1, sel, false); break;
                    case MSG_EDIT_REPLACE: mpreplacetex(a1, a2, a3 > 0, sel, false); break;
                    case MSG_EDIT_DELETE_CUBE: mpdelcube(sel, false); break;
                }
                break;
            }

            case MSG_EDIT_REMIP:
                if(!d) return false;
                conoutf("%s remipped", colorname(d));
                mpremip(false);
                break;

            case MSG_NEW_MAP:
            {
                int size = getint(p);
                if(p.overread()) return false;
                // A negative size asks for the present map to be enlarged; any other starts an
                // empty one.
                if(size < 0) enlargemap(true);
                else emptymap(size, true, NULL, true);
                if(d && d != player1)
                {
                    // Finds the world's size as a power of two for the message: 1024 gives 10.
                    int scale = 0;
                    while((1 << scale) < getworldsize()) scale++;
                    conoutf(size < 0 ? "%s enlarged the map to size %d" : "%s started a new map of size %d", colorname(d), scale);
                }
                break;
            }

            case MSG_CLIPBOARD:
            {
                int cn = getint(p), unpacked = getint(p), packed = getint(p);
                // The length comes from the network and is cut to what the packet still holds.
                // subbuf then moves p past the data even if the sender is unknown.
                packed = clamp(packed, 0, p.remaining());
                ucharbuf q = p.subbuf(packed);
                fpsent *c = getclient(cn);
                // both lengths 0 is the empty clipboard of a sender that could not pack its own
                if(c && !unpackeditinfo(c->edit, q.buf, q.maxlen, unpacked) && (packed > 0 || unpacked > 0)) neterr("clipboard", false);
                break;
            }

            case MSG_EDIT_VAR:
            {
                if(!d) return false;
                int kind = getint(p);
                // The name is filtered into its own buffer, because text is needed again for a
                // string value.
                getstring(text, p, textlen);
                fixedstring name;
                filtertext(name, text, false);
                ident *id = getident(name);
                // Other players may set map variables and nothing else: the variable must carry
                // the override flag and not be read-only.
                bool settable = id && id->flags & VARF_OVERRIDE && !(id->flags & VARF_READONLY);
                switch(kind)
                {
                    case 0:
                    {
                        // The value is read before the variable is judged, so a refused one does
                        // not leave it in the packet. The same holds for the other kinds.
                        int v = getint(p);
                        if(settable && id->type == IDK_INTVAR) { setvar(name, v); printvar(d, id); }
                        break;
                    }
                    case 1:
                    {
                        float v = getfloat(p);
                        if(settable && id->type == IDK_FLOATVAR) { setfvar(name, v); printvar(d, id); }
                        break;
                    }
                    case 2:
                        getstring(text, p, textlen);
                        if(settable && id->type == IDK_STRVAR) { setsvar(name, text); printvar(d, id); }
                        break;
                }
                break;
            }
        }
        return true;
    }

    // an item list counts only in the packet of its map change
    static bool mapchanged = false;

    // Applies the server's combat results. Each case reads all its fields, then gives up if the
    // packet was short or a player it needs is unknown.
    static void parsecombat(int type, ucharbuf &p)
    {
        switch(type)
        {
            case MSG_DIED:
            {
                int vcn = getint(p), acn = getint(p), frags = getint(p);
                fpsent *victim = getclient(vcn), *actor = getclient(acn);
                if(p.overread() || !actor) break;
                // The server sends the new total, not a step, so a lost or repeated message cannot
                // make the score drift.
                actor->frags = frags;
                if(actor != player1 && !(cmode && cmode->hidefrags()))
                {
                    fixedstring ds;
                    formatstring(ds, "%d", actor->frags);
                    particle_textcopy(actor->abovehead(), ds, PART_TEXT, 2000, 0x32FF64, 4.0f, -8);
                }
                // With an unknown victim the actor's score has still been updated.
                if(!victim) break;
                // the server saw him alive: a spawn or a lag that no position has ended yet still ends in this death
                if(victim->state == ES_SPAWNING || victim->state == ES_LAGGED) victim->state = ES_ALIVE;
                killed(victim, actor);
                break;
            }

            case MSG_DAMAGE:
            {
                int tcn = getint(p), acn = getint(p), damage = getint(p), armour = getint(p), health = getint(p);
                fpsent *target = getclient(tcn), *actor = getclient(acn);
                if(p.overread() || !target || !actor) break;
                // Armour and health are the values after the hit; damage is passed on to damaged
                // separately.
                target->armour = armour;
                target->health = health;
                if(target->state == ES_ALIVE && actor != player1) target->lastpain = lastmillis;
                damaged(damage, target, actor, false);
                break;
            }

            case MSG_HIT_PUSH:
            {
                int tcn = getint(p), gun = getint(p), damage = getint(p);
                vec dir;
                loopk(3) dir[k] = getint(p) / 100.0f;
                fpsent *target = getclient(tcn);
                // The weight is a divisor below, so a target without one is skipped.
                if(p.overread() || !target || target->weight <= 0) break;
                // in floating point: a hostile damage would overflow the integer product
                double push = trunc(double(damage) * 80 * (target->health < 1 ? deadpush : 1) / target->weight);
                // Explosive weapons push harder. 50 damage on a living player of weight 100 gives
                // 50 * 80 / 100 = 40, and a rocket doubles that to 80.
                if(gun == GUN_ROCKETLAUNCHER || gun == GUN_GRENADELAUNCHER) push *= target->type == DYN_MONSTER ? 3 : 2;
                target->vel.add(dir.mul(float(push)));
                break;
            }

            case MSG_SHOT_EFFECTS:
            {
                int scn = getint(p), gun = getint(p), id = getint(p);
                vec from, to;
                loopk(3) from[k] = getint(p) / 16.0f;
                loopk(3) to[k] = getint(p) / 16.0f;
                fpsent *s = getclient(scn);
                // the gun indexes the gun table
                if(p.overread() || !s || gun < 0 || gun >= NUMGUNS) break;
                // Keeps count of another player's ammunition between the server's full records.
                // The range test leaves out guns without a counter, and the count stops at 0.
                if(gun >= GUN_SHOTGUN && gun <= GUN_PISTOL && s->ammo[gun] > 0) s->ammo[gun]--;
                s->gunselect = clampgun(gun);
                s->gunwait = guns[s->gunselect].attackdelay;
                // Saved before lastaction is overwritten, as shoteffects is given the time of the
                // previous shot.
                int prevaction = s->lastaction;
                s->lastaction = lastmillis;
                s->lastattackgun = s->gunselect;
                shoteffects(gun, from, to, s, false, id, prevaction);
                break;
            }

            case MSG_EXPLODE_EFFECTS:
            {
                int ecn = getint(p), gun = getint(p), id = getint(p);
                fpsent *e = getclient(ecn);
                if(p.overread() || !e || gun < 0 || gun >= NUMGUNS) break;
                explodeeffects(gun, e, false, id);
                break;
            }
        }
    }

    static void parseitems(int type, ucharbuf &p)
    {
        const vector<extentity *> &ents = entities::getents();
        switch(type)
        {
            case MSG_ITEM_SPAWN:
            {
                int i = getint(p);
                if(p.overread() || !ents.inrange(i)) break;
                entities::setspawn(i, true);
                ai::itemspawned(i);
                playsound(SND_ITEMSPAWN, &ents[i]->o, NULL, 0, 0, -1, 0, 1500);
                int icon = entities::itemicon(i);
                // The icon sheet has four icons to a row: icon 6 is column 2, row 1. The picture
                // floats 4 units above the item.
                if(icon >= 0) particle_icon(vec(0, 0, 4).add(ents[i]->o), icon % 4, icon / 4, PART_HUD_ICON, 2000, 0xFFFFFF, 2.0f, -8);
                break;
            }

            case MSG_ITEM_TAKEN:
            {
                int i = getint(p), cn = getint(p);
                if(p.overread() || !ents.inrange(i)) break;
                entities::pickupeffects(i, getclient(cn));
                break;
            }

            case MSG_ITEM_LIST:
                // Pairs of index and type, ended by a negative index or the end of the packet. The
                // type is read and dropped, as the client has it from its own map; the pairs are
                // consumed even when the list does not count.
                while(p.remaining() > 0)
                {
                    int i = getint(p);
                    if(i < 0 || p.overread()) break;
                    getint(p);
                    if(mapchanged && ents.inrange(i)) entities::setspawn(i, true);
                }
                break;

            case MSG_ITEM_ANNOUNCE:
                switch(getint(p))
                {
                    case ET_QUADDAMAGE:
                        playsound(SND_QUADSOON, NULL, NULL, 0, 0, -1, 0, 3000);
                        conoutf(CONMSG_GAMEINFO, "\f2quad damage will spawn in 10 seconds!");
                        break;
                    case ET_HEALTHBOOST:
                        playsound(SND_BOOSTSOON, NULL, NULL, 0, 0, -1, 0, 3000);
                        conoutf(CONMSG_GAMEINFO, "\f2+10 health will spawn in 10 seconds!");
                        break;
                }
                break;
        }
    }

    // ---- the capture and flag modes' messages: read in full, then handed to the mode object ----

    void parsemodemessage(int type, ucharbuf &p, char *text, int len)
    {
        // A message cut short is dropped as a whole, except for a base list, where the complete
        // bases before the cut are kept. Nothing is passed on before its overread test.
        switch(type)
        {
            case MSG_CAPTURE_BASES:
            {
                int n = getint(p);
                // each base ends at the packet's end at the latest
                for(int i = 0; i < n && p.remaining() > 0; i++)
                {
                    fixedstring owner, enemy;
                    int ammotype = getint(p);
                    getstring(owner, p, int(sizeof(owner)));
                    getstring(enemy, p, int(sizeof(enemy)));
                    int converted = getint(p), ammo = getint(p);
                    if(p.overread()) break;
                    // Bases carry no number here; their place in the list is their index.
                    capturemode.setbase(i, ammotype, owner, enemy, converted, ammo);
                }
                break;
            }

            case MSG_BASE_INFO:
            {
                fixedstring owner, enemy;
                int base = getint(p);
                getstring(owner, p, int(sizeof(owner)));
                getstring(enemy, p, int(sizeof(enemy)));
                int converted = getint(p), ammo = getint(p);
                if(p.overread()) break;
                capturemode.updatebase(base, owner, enemy, converted, ammo);
                break;
            }

            case MSG_BASE_SCORE:
            {
                int base = getint(p);
                getstring(text, p, len);
                int total = getint(p);
                if(p.overread()) break;
                capturemode.setscore(base, text, total);
                break;
            }

            case MSG_REPLENISH_AMMO:
            {
                int rcn = getint(p), ammotype = getint(p);
                if(p.overread()) break;
                capturemode.replenished(getclient(rcn), ammotype);
                break;
            }

            case MSG_BASE_REGEN:
            {
                int rcn = getint(p), health = getint(p), armour = getint(p), ammotype = getint(p), ammo = getint(p);
                if(p.overread()) break;
                capturemode.regen(getclient(rcn), health, armour, ammotype, ammo);
                break;
            }

            case MSG_TAKE_FLAG: case MSG_RETURN_FLAG:
            {
                int ocn = getint(p), flag = getint(p), version = getint(p);
                // newclient can create a player, so the mode is tested first; a flag message
                // outside a flag mode leaves no trace.
                if(p.overread() || !m_ctf(gamemode)) break;
                fpsent *o = newclient(ocn);
                if(type == MSG_TAKE_FLAG) ctfmode.takeflag(o, flag, version);
                else ctfmode.returnflag(o, flag, version);
                break;
            }

            case MSG_RESET_FLAG:
            {
                int flag = getint(p), version = getint(p), spawn = getint(p), team = getint(p), score = getint(p);
                if(p.overread()) break;
                ctfmode.resetflag(flag, version, spawn, team, score);
                break;
            }

            case MSG_FLAG_VISIBILITY:
            {
                int flag = getint(p), invisible = getint(p);
                if(p.overread()) break;
                ctfmode.flagvisibility(flag, invisible);
                break;
            }

            case MSG_DROP_FLAG:
            {
                int ocn = getint(p), flag = getint(p), version = getint(p);
                vec droploc;
                loopk(3) droploc[k] = getint(p) / 16.0f;
                if(p.overread() || !m_ctf(gamemode)) break;
                ctfmode.dropflag(newclient(ocn), flag, version, droploc);
                break;
            }

            case MSG_SCORE_FLAG:
            {
                int ocn = getint(p), relay = getint(p), relayversion = getint(p), goal = getint(p), goalversion = getint(p),
                    goalspawn = getint(p), team = getint(p), score = getint(p), oflags = getint(p);
                if(p.overread() || !m_ctf(gamemode)) break;
                ctfmode.scoreflag(newclient(ocn), relay, relayversion, goal, goalversion, goalspawn, team, score, oflags);
                break;
            }

            case MSG_INIT_FLAGS:
            {
                // Static so its storage is used again; it has to be emptied each time.
                static vector<ctfclientmode::initflag> list;
                list.shrink(0);
                int good = getint(p), evil = getint(p), n = getint(p);
                // each flag ends at the packet's end at the latest
                for(int i = 0; i < n && p.remaining() > 0; i++)
                {
                    ctfclientmode::initflag &f = list.add();
                    f.version = getint(p);
                    f.spawn = getint(p);
                    f.owner = getint(p);
                    f.invisible = getint(p);
                    // The dropped field is on the wire only for a flag nobody carries, and the
                    // position only for a dropped one. Reading either without the condition would
                    // shift everything after it.
                    f.dropped = f.owner < 0 ? getint(p) : 0;
                    f.pos = vec(0, 0, 0);
                    if(f.dropped) loopk(3) f.pos[k] = getint(p) / 16.0f;
                }
                // One incomplete flag discards the whole list, so the mode object does not get
                // half a set.
                if(p.overread()) break;
                ctfmode.initflags(good, evil, list);
                break;
            }
        }
    }

    static void chatoverhead(fpsent *d, const char *text, int color)
    {
        if(d->state != ES_DEAD && d->state != ES_SPECTATOR) particle_textcopy(d->abovehead(), text, PART_TEXT, 2000, color, 4.0f, -8);
    }

    // Creates or updates a bot announced by the server: its number, its owner, type, skill, model,
    // name and team. Everything is read before newclient, so a short message creates nobody. Skill
    // is held to 1..101.
    static void initbot(ucharbuf &p, char *text, int len)
    {
        int bn = getint(p), on = getint(p);
        int at = getint(p), sk = clamp(getint(p), 1, 101), pm = getint(p);
        char name[16], team[5];
        getstring(text, p, len);
        filtertext(name, text, false, 15);
        getstring(text, p, len);
        filtertext(team, text, false, 4);
        if(p.overread()) return;
        fpsent *b = newclient(bn);
        // newclient may refuse the number, and a bot must not take over the local player's record.
        if(!b || b == player1) return;
        if(!name[0]) copystring(name, "unnamed", 16);
        ai::init(b, at, on, sk, bn, pm, name, team);
    }

    // Moves a player into or out of spectating. Repeating the state he is already in is harmless
    // when leaving, as the second branch needs him to be a spectator.
    static void setspectator(fpsent *s, bool on)
    {
        if(!s) return;
        if(on)
        {
            // Matches the rule in sendmapinfo: an unprivileged spectator on a remote server
            // reports no items, so a pending report is dropped.
            if(s == player1 && remote && !player1->privilege) senditemstoserver = false;
            if(s == player1)
            {
                if(editmode) toggleedit(true);
                if(s->state == ES_DEAD) showscores(false);
                disablezoom();
            }
            // Set after edit mode has been left, so that leaving it cannot replace the spectator
            // state.
            s->state = ES_SPECTATOR;
        }
        else if(s->state == ES_SPECTATOR)
        {
            if(s == player1) stopfollowing();
            // A player who stops spectating passes through deathstate and has to spawn before he
            // plays.
            deathstate(s, true);
        }
    }

    static void demoplaybackstate(bool on, int cn)
    {
        const char *alias;
        if(on)
        {
            player1->state = ES_SPECTATOR;
            demoplayback = true;
            alias = "demostart";
        }
        else
        {
            // Removes the players of the demo. This can include the record of the sender being
            // parsed, which parseblock tests for after each message.
            clearclients(true);
            demoplayback = false;
            alias = "demoend";
        }
        player1->clientnum = cn;
        gamepaused = false;
        // Scripts can hook the start and end of a demo by defining these aliases.
        if(identexists(alias)) execute(alias);
    }

    // the server reloads the map it plays: answer with the map to play next
    static void replymapreload()
    {
        fixedstring alias;
        // The alias is named after the mode's prefix and the current map, so a script can chain
        // maps for each mode. If it is empty the same map is played again.
        formatstring(alias, "nextmap_%s%s", cmode ? cmode->prefixnextmap() : "", getclientmap());
        const char *next = getalias(alias);
        addmsg(MSG_MAP_CHANGE, "rsi", *next ? next : getclientmap(), nextmode);
    }

    // Prepares a player for a new life and reads it. With d NULL both preparations are skipped and
    // parsestate still consumes the record.
    static void readstate(fpsent *d, ucharbuf &p)
    {
        // a player killed before keeps its corpse where it fell
        if(d && d->state == ES_DEAD && d->lastpain) saveragdoll(d);
        // The reset comes before the read; the other way round it would wipe the values the server
        // just sent.
        if(d) spawnreset(d);
        parsestate(d, p);
    }

    // false ends the packet or block
    static bool parseblock(int cn, fpsent *d, ucharbuf &p, bool &choosemapflag, int depth)
    {
        // The buffer is shared by all calls, including the nested one for a client's block. The
        // outer call does not use its text after the nested one returns.
        static char text[NET_BUFFER_SIZE];
        while(p.remaining() > 0)
        {
            int type = getint(p);
            switch(type)
            {
                case MSG_CONNECT_INFO:
                {
                    int mycn = getint(p), prot = getint(p);
                    // With another protocol the remaining fields cannot be relied on, so the
                    // client disconnects without reading them.
                    if(prot != PROTOCOL_VERSION)
                    {
                        conoutf(CONMSG_ERROR, "you are using a different game protocol (you: %d, server: %d)", PROTOCOL_VERSION, prot);
                        disconnect(false, true);
                        return false;
                    }
                    // Session id and client number must be in place before sendintro, whose
                    // password hash uses both.
                    sessionid = getint(p);
                    player1->clientnum = mycn;
                    if(getint(p) > 0) conoutf("this server is password protected");
                    getstring(text, p, int(sizeof(text)));
                    if(p.overread()) break;
                    copystring(servinfo, text, sizeof(servinfo));
                    sendintro();
                    break;
                }

                case MSG_WELCOME:
                    // The server has no map. The choice waits until the packet is done, because
                    // with the built-in server it would change the map in the middle of the parse.
                    if(!getint(p)) choosemapflag = true;
                    break;

                case MSG_INIT_CLIENT:
                {
                    int ncn = getint(p);
                    getstring(text, p, int(sizeof(text)));
                    char name[16];
                    // The name is filtered into its own buffer before text is used again for the
                    // team.
                    filtername(name, text);
                    getstring(text, p, int(sizeof(text)));
                    int model = getint(p);
                    if(p.overread()) break;
                    fpsent *o = newclient(ncn);
                    if(!o) return false;
                    // A record without a name is new; anyone else is being updated, and a changed
                    // name is announced.
                    if(!o->name[0])
                    {
                        conoutf("connected: %s", colorname(o, name));
                        // the newcomer lacks the clipboard the others copied themselves
                        if(needclipboard >= 0) needclipboard++;
                    }
                    else if(strcmp(o->name, name)) conoutf("%s is now known as %s", colorname(o), colorname(o, name));
                    copystring(o->name, name, 16);
                    filtertext(o->team, text, false, 4);
                    o->playermodel = model;
                    break;
                }

                case MSG_CLIENT_DISCONNECTED:
                    clientdisconnected(getint(p));
                    break;

                case MSG_CHAT:
                    if(!d) return false;
                    getstring(text, p, int(sizeof(text)));
                    filtertext(text, text, true, 259);
                    chatoverhead(d, text, 0x32FF64);
                    conoutf(CONMSG_CHAT, "%s:\f0 %s", colorname(d), text);
                    break;

                case MSG_TEAM_CHAT:
                {
                    int tcn = getint(p);
                    getstring(text, p, int(sizeof(text)));
                    filtertext(text, text, true, 259);
                    // A negative number could name the local player while he has none, so it is
                    // not looked up.
                    fpsent *t = tcn >= 0 ? getclient(tcn) : NULL;
                    if(!t) break;
                    chatoverhead(t, text, 0x6496FF);
                    conoutf(CONMSG_TEAMCHAT, "%s:\f1 %s", colorname(t), text);
                    break;
                }

                case MSG_SOUND:
                {
                    if(!d) return false;
                    int n = getint(p);
                    // another client picks the number: only the registered sounds play
                    if(gamesounds.inrange(n)) playsound(n, &d->pos);
                    break;
                }

                case MSG_GUN_SELECT:
                    if(!d) return false;
                    d->gunselect = clamp(getint(p), int(GUN_FIST), int(GUN_PISTOL));
                    playsound(SND_WEAPONLOAD, &d->pos);
                    break;

                case MSG_TAUNT:
                    if(!d) return false;
                    d->lasttaunt = lastmillis;
                    break;

                // Updates the ping as an average in which the new delay counts a sixth: a ping of
                // 50, with 1000 echoed at time 1080, gives (250 + 80) / 6 = 55. The result is
                // passed on to the server for the other players.
                case MSG_PONG:
                {
                    // the echoed value is the server's to send: keep the sum in range
                    long long ping = (5LL * player1->ping + lastmillis - getint(p)) / 6;
                    player1->ping = int(clamp(ping, (long long)INT_MIN, (long long)INT_MAX));
                    addmsg(MSG_CLIENT_PING, "i", player1->ping);
                    break;
                }

                case MSG_CLIENT_PING:
                    if(!d) return false;
                    d->ping = getint(p);
                    break;

                case MSG_TIME_LEFT:
                    timeupdate(getint(p));
                    break;

                case MSG_SERVER_MESSAGE:
                    getstring(text, p, int(sizeof(text)));
                    conoutf("%s", text);
                    break;

                case MSG_SWITCH_NAME:
                {
                    getstring(text, p, int(sizeof(text)));
                    // The new name has been read by now, so an unknown sender does not put the
                    // packet out of step.
                    if(!d) break;
                    char name[16];
                    filtername(name, text);
                    if(strcmp(name, d->name))
                    {
                        conoutf("%s is now known as %s", colorname(d), colorname(d, name));
                        copystring(d->name, name, 16);
                    }
                    break;
                }

                case MSG_SWITCH_MODEL:
                {
                    int model = getint(p);
                    if(!d) break;
                    d->playermodel = model;
                    // The ragdoll was built for the old model.
                    if(d->ragdoll) cleanragdoll(d);
                    break;
                }

                case MSG_SET_TEAM:
                {
                    int wn = getint(p);
                    getstring(text, p, int(sizeof(text)));
                    int reason = getint(p);
                    fpsent *w = getclient(wn);
                    if(!w || p.overread()) break;
                    filtertext(w->team, text, false, 4);
                    // Any other reason changes the team without a word.
                    if(reason == 0) conoutf("%s switched to team %s", colorname(w), w->team);
                    else if(reason == 1) conoutf("%s forced to team %s", colorname(w), w->team);
                    break;
                }

                case MSG_CURRENT_MASTER:
                {
                    int mn = getint(p), priv = getint(p), mm = getint(p);
                    // Everyone loses the privilege first. If the master gave it up, the number is
                    // negative and nobody gets it back.
                    loopv(players) players[i]->privilege = PRIVILEGE_NONE;
                    fpsent *m = mn >= 0 ? getclient(mn) : NULL;
                    if(m) m->privilege = priv;
                    if(mm != mastermode)
                    {
                        mastermode = mm;
                        conoutf("mastermode is %s (%d)", server::mastermodename(mastermode), mastermode);
                    }
                    break;
                }

                case MSG_MASTER_MODE:
                    mastermode = getint(p);
                    conoutf("mastermode is %s (%d)", server::mastermodename(mastermode), mastermode);
                    break;

                case MSG_PAUSE_GAME:
                    gamepaused = getint(p) > 0;
                    conoutf("game is %s", gamepaused ? "paused" : "resumed");
                    break;

                case MSG_MAP_CHANGE:
                {
                    getstring(text, p, int(sizeof(text)));
                    filtertext(text, text, false);
                    int mode = getint(p), items = getint(p);
                    if(p.overread()) break;
                    changemapserv(text, mode);
                    // From here to the end of this packet an item list is accepted; parsemessages
                    // clears the mark for the next one.
                    mapchanged = true;
                    // a map already running elsewhere keeps the taken items the server will list
                    if(items)
                    {
                        entities::spawnitems(false);
                        if(connected) senditemstoserver = true;
                    }
                    else senditemstoserver = false;
                    break;
                }

                case MSG_SPAWN_STATE:
                {
                    int scn = getint(p);
                    fpsent *s = getclient(scn);
                    // The full spawn is for the local player and bots run here. For anyone else s
                    // becomes NULL and the record is read into the scratch player.
                    if(s != player1 && (!s || !s->ai)) s = NULL;
                    readstate(s, p);
                    if(!s || p.overread()) break;
                    s->state = ES_ALIVE;
                    if(cmode) cmode->pickspawn(s);
                    else findplayerspawn(s, -1, 0);
                    if(s == player1)
                    {
                        // A player who is editing goes on editing after the spawn instead of
                        // becoming alive.
                        if(editmode) s->state = ES_EDITING;
                        showscores(false);
                        lasthit = 0;
                    }
                    if(cmode) cmode->respawned(s);
                    ai::spawned(s);
                    // Confirms the spawn with the life number, so the server can tell it from one
                    // for an earlier life. The c in the format sends it in the bot's name where s
                    // is a bot.
                    addmsg(MSG_SPAWN, "rcii", s, s->lifesequence, s->gunselect);
                    break;
                }

                case MSG_SPAWN:
                    readstate(d, p);
                    // The player becomes alive with his first position in applyposition; until
                    // then it is not known where he stands.
                    if(d && !p.overread()) d->state = ES_SPAWNING;
                    break;

                case MSG_FORCE_DEATH:
                {
                    int fcn = getint(p);
                    if(p.overread()) break;
                    // The own number is mapped to player1 directly, as a new record must not be
                    // made for it.
                    fpsent *f = fcn == player1->clientnum ? player1 : newclient(fcn);
                    if(!f) break;
                    if(f == player1)
                    {
                        if(editmode) toggleedit(true);
                        stopfollowing();
                        if(deathscore) showscores(true);
                    }
                    else
                    {
                        // Ends any smoothing under way, so that he dies where he is drawn.
                        f->newpos = f->pos;
                        f->deltapos = vec(0, 0, 0);
                    }
                    f->state = ES_DEAD;
                    break;
                }

                case MSG_RESUME:
                    // each entry ends at the packet's end at the latest, so a hostile count cannot spin
                    while(p.remaining() > 0)
                    {
                        int rcn = getint(p);
                        if(rcn < 0 || p.overread()) break;
                        fpsent *r = rcn == player1->clientnum ? player1 : newclient(rcn);
                        parsestate(r, p, true);
                        // The state was stored straight from the network in parsestate and is
                        // brought into the known range here.
                        if(r && r != player1) r->state = clamp(r->state, int(ES_ALIVE), int(ES_EDITING));
                    }
                    break;

                case MSG_INIT_BOT:
                    initbot(p, text, int(sizeof(text)));
                    break;

                case MSG_SPECTATOR:
                {
                    int scn = getint(p), val = getint(p);
                    if(p.overread()) break;
                    setspectator(scn == player1->clientnum ? player1 : newclient(scn), val != 0);
                    break;
                }

                case MSG_MAP_RELOAD:
                    replymapreload();
                    break;

                case MSG_DEMO_PLAYBACK:
                {
                    int on = getint(p), dcn = getint(p);
                    if(p.overread()) break;
                    demoplaybackstate(on != 0, dcn);
                    break;
                }

                case MSG_EDIT_MODE:
                {
                    int on = getint(p);
                    // the server checked the sender's state; ours is our own editor's, and a spectator never edits
                    if(!d || d == player1 || p.overread()) break;
                    if(on && d->state != ES_EDITING && d->state != ES_SPECTATOR)
                    {
                        // Remembered so that the end of editing can bring back the state he was in
                        // before.
                        d->editstate = d->state;
                        d->state = ES_EDITING;
                    }
                    else if(!on && d->state == ES_EDITING) d->state = d->editstate;
                    break;
                }

                case MSG_EDIT_ENTITY: case MSG_EDIT_FACE: case MSG_EDIT_TEXTURE: case MSG_EDIT_MATERIAL:
                case MSG_EDIT_FLIP: case MSG_EDIT_COPY: case MSG_EDIT_PASTE: case MSG_EDIT_ROTATE: case MSG_EDIT_REPLACE:
                case MSG_EDIT_DELETE_CUBE: case MSG_EDIT_REMIP: case MSG_NEW_MAP: case MSG_CLIPBOARD: case MSG_EDIT_VAR:
                    // False means the edit could not be read or had no known sender; it ends this
                    // block too.
                    if(!parseedit(type, d, p, text, int(sizeof(text)))) return false;
                    break;

                case MSG_CAPTURE_BASES: case MSG_BASE_INFO: case MSG_BASE_SCORE: case MSG_REPLENISH_AMMO: case MSG_BASE_REGEN:
                case MSG_TAKE_FLAG: case MSG_RETURN_FLAG: case MSG_RESET_FLAG: case MSG_FLAG_VISIBILITY: case MSG_DROP_FLAG:
                case MSG_SCORE_FLAG: case MSG_INIT_FLAGS:
                    parsemodemessage(type, p, text, int(sizeof(text)));
                    break;

                case MSG_AUTH_CHALLENGE: parseauthchallenge(p); break;
                case MSG_AUTH_REQUEST: parseauthrequest(p); break;

                case MSG_DIED:
                case MSG_DAMAGE:
                case MSG_HIT_PUSH:
                case MSG_SHOT_EFFECTS:
                case MSG_EXPLODE_EFFECTS:
                    parsecombat(type, p);
                    break;

                case MSG_ITEM_SPAWN:
                case MSG_ITEM_TAKEN:
                case MSG_ITEM_LIST:
                case MSG_ITEM_ANNOUNCE:
                    parseitems(type, p);
                    break;

                case MSG_DEMO_LIST:
                {
                    int n = getint(p);
                    if(n <= 0) conoutf("no demos available");
                    for(int i = 0; i < n && p.remaining() > 0; i++)
                    {
                        getstring(text, p, int(sizeof(text)));
                        conoutf("%d. %s", i + 1, text);
                    }
                    break;
                }

                case MSG_CLIENT_MESSAGES:
                {
                    int bcn = getint(p), len = getuint(p);
                    // Without a reliable length there is no telling where the block ends.
                    if(p.overread()) return false;
                    // the server never nests these blocks
                    if(depth > 0) { neterr("clientmessages", false); return false; }
                    len = clamp(len, 0, p.remaining());
                    // The block is parsed in a buffer of its own and p is already past it. An
                    // error inside ends just that block, which is why the result of the nested
                    // call is not used.
                    ucharbuf q = p.subbuf(len);
                    parseblock(bcn, getclient(bcn), q, choosemapflag, depth + 1);
                    break;
                }

                default:
                {
                    int size = server::msgsizelookup(type);
                    bool servertype = false;
                    for(int s : servtypes) if(s == type) servertype = true;
                    // A known type that this version does not handle can be skipped if its size is
                    // fixed and it may be sent to clients. The range of type is tested before it
                    // indexes msgtypes.
                    if(type < 0 || type > MSG_BOT_BALANCE || size <= 0 || (!servertype && !(msgtypes[type].dir & MSGDIR_TOCLIENTS)))
                    {
                        neterr("type", cn < 0);
                        return false;
                    }
                    // The type has been read and is part of the size, hence size - 1.
                    loopi(size - 1) getint(p);
                    break;
                }
            }
            // The common test for short packets. Cases that merely break after an overread rely on
            // it to end the block.
            if(p.overread()) return false;
            // a message that removed the sender's record (a disconnect, a demo's start) ends its block
            if(d && d != player1 && d != getclient(cn)) return false;
        }
        return true;
    }

    // Parses one packet of game messages. The map choice is made after the last message, when
    // everything the packet says about players and modes has been applied.
    void parsemessages(int cn, fpsent *d, ucharbuf &p)
    {
        mapchanged = false;
        bool choose = false;
        parseblock(cn, d, p, choose, 0);
        if(choose) choosemap();
    }

    void parsepacketclient(int chan, packetbuf &p)
    {
        // the network client may run before the game made its player
        if(!player1) return;
        switch(chan)
        {
            case CHAN_POSITIONS: parsepositions(p); break;
            case CHAN_MESSAGES: parsemessages(-1, NULL, p); break;
            // A file is raw data, so the handler gets the bytes and not the message reader.
            case CHAN_FILES: receivefileclient(p.buf, p.maxlen); break;
        }
    }

    // The line is shown here at once, then queued for the others.
    void toserver(char *text)
    {
        conoutf(CONMSG_CHAT, "%s:\f0 %s", colorname(player1), text);
        addmsg(MSG_CHAT, "rcs", player1, text);
    }

    COMMANDN(say, toserver, "C");

    void switchname(const char *name)
    {
        if(!name[0])
        {
            conoutf("your name is: %s", colorname(player1));
            return;
        }
        // The filtered name is stored and sent, so both sides hold the same text. Without a
        // connection addmsg queues nothing, and the stored name goes out with the next sendintro.
        filtername(player1->name, name);
        addmsg(MSG_SWITCH_NAME, "rs", player1->name);
    }
    ICOMMAND(name, "s", (char *name), switchname(name));

    void writeclientinfo(stream *f)
    {
        // a server may name the local player, so the name is escaped like any saved text
        if(!player1) return;
        f->printf("name ");
        writeescapedstring(f, player1->name);
        f->printf("\n");
    }

    ICOMMAND(listclients, "i", (int *local),
    {
        vector<char> buf;
        fixedstring cn;
        if(*local && connected)
        {
            formatstring(cn, "%d", player1->clientnum);
            buf.put(cn, int(strlen(cn)));
        }
        loopv(clients) if(clients[i])
        {
            // The separator is written before every number except the first, giving for example "0
            // 3 5". The local player is in the list only if asked for and connected.
            formatstring(cn, buf.length() ? " %d" : "%d", clients[i]->clientnum);
            buf.put(cn, int(strlen(cn)));
        }
        buf.add('\0');
        result(buf.getbuf());
    });

    void switchteam(const char *team)
    {
        if(!team[0])
        {
            conoutf("your team is: %s", player1->team);
            return;
        }
        // Before the client has a number the team is set directly. Afterwards it is only
        // requested, and changes when the server answers with MSG_SET_TEAM.
        if(player1->clientnum < 0) filtertext(player1->team, team, false, 4);
        else addmsg(MSG_SWITCH_TEAM, "rs", team);
    }
    ICOMMAND(team, "s", (char *team), switchteam(team));
    ICOMMAND(getname, "", (), result(player1->name));
    ICOMMAND(getteam, "", (), result(player1->team));

    void sayteam(char *text)
    {
        conoutf(CONMSG_TEAMCHAT, "%s:\f1 %s", colorname(player1), text);
        addmsg(MSG_TEAM_CHAT, "rcs", player1, text);
    }
    COMMAND(sayteam, "C");

    // These lookups accept any number from a script: an unknown client gives an empty text, -1 or
    // false.
    const char *getclientname(int cn) { fpsent *d = getclient(cn); return d ? d->name : ""; }
    const char *getclientteam(int cn) { fpsent *d = getclient(cn); return d ? d->team : ""; }
    int getclientmodel(int cn) { fpsent *d = getclient(cn); return d ? d->playermodel : -1; }
    bool ismaster(int cn) { fpsent *d = getclient(cn); return d && d->privilege >= PRIVILEGE_MASTER; }
    bool isadmin(int cn) { fpsent *d = getclient(cn); return d && d->privilege >= PRIVILEGE_ADMIN; }
    bool isspectator(int cn) { fpsent *d = getclient(cn); return d && d->state == ES_SPECTATOR; }
    bool isai(int cn, int type) { (void)type; fpsent *d = getclient(cn); return d && d->aitype == 1; }

    // Colours are relative to the viewer: players on the local player's team get the blue icon and
    // the others the red one, whatever the teams are called.
    const char *getclienticon(int cn)
    {
        fpsent *d = getclient(cn);
        if(!d || d->state == ES_SPECTATOR) return "spectator";
        const playermodelinfo &mdl = getplayermodelinfo(d);
        if(!m_teammode(gamemode)) return mdl.ffaicon;
        return !strcmp(player1->team, d->team) ? mdl.blueicon : mdl.redicon;
    }

    ICOMMAND(getclientname, "i", (int *cn), result(getclientname(*cn)));
    ICOMMAND(getclientteam, "i", (int *cn), result(getclientteam(*cn)));
    ICOMMAND(getclientmodel, "i", (int *cn), intret(getclientmodel(*cn)));
    ICOMMAND(getclienticon, "i", (int *cn), result(getclienticon(*cn)));
    ICOMMAND(ismaster, "i", (int *cn), intret(ismaster(*cn) ? 1 : 0));
    ICOMMAND(isadmin, "i", (int *cn), intret(isadmin(*cn) ? 1 : 0));
    ICOMMAND(isspectator, "i", (int *cn), intret(isspectator(*cn) ? 1 : 0));
    ICOMMAND(isai, "ii", (int *cn, int *type), intret(isai(*cn, *type) ? 1 : 0));
    ICOMMAND(getclientnum, "s", (char *who), intret(who[0] ? parseplayer(who) : player1->clientnum));
    ICOMMAND(getmastermode, "", (), intret(mastermode));
    ICOMMAND(mastermodename, "i", (int *mm), result(server::mastermodename(*mm, "")));
    ICOMMAND(mastermode, "i", (int *mm), addmsg(MSG_MASTER_MODE, "ri", *mm));
    ICOMMAND(getmode, "", (), intret(gamemode));

    void setmaster(const char *arg)
    {
        if(!arg[0]) return;
        // A single digit is a plain request, so 0 gives the role up and 1 claims it. Anything
        // longer is a password: "12" is hashed, not read as a number.
        if(arg[0] >= '0' && arg[0] <= '9' && !arg[1])
        {
            addmsg(MSG_SET_MASTER, "ris", arg[0] - '0', "");
            return;
        }
        char hash[260];
        // The hash is tied to this client number and session, and the password itself is not sent.
        server::hashpassword(player1->clientnum, sessionid, arg, hash, int(sizeof(hash)));
        addmsg(MSG_SET_MASTER, "ris", 1, hash);
    }
    COMMAND(setmaster, "s");

    ICOMMAND(hashpwd, "s", (char *pwd),
    {
        if(player1->clientnum < 0) return;
        char hash[260];
        server::hashpassword(player1->clientnum, sessionid, pwd, hash, int(sizeof(hash)));
        result(hash);
    });

    // another client than the local player, or -1
    static int otherplayer(const char *who)
    {
        int cn = parseplayer(who);
        return cn >= 0 && cn != player1->clientnum ? cn : -1;
    }

    ICOMMAND(kick, "s", (char *who), { int cn = otherplayer(who); if(cn >= 0) addmsg(MSG_KICK, "ri", cn); });
    ICOMMAND(setteam, "ss", (char *who, char *team), { int cn = otherplayer(who); if(cn >= 0) addmsg(MSG_SET_TEAM, "ris", cn, team); });
    // Without a name the command applies to the local player. A name that matches nobody, or a
    // player without a number, sends nothing.
    ICOMMAND(spectator, "is", (int *val, char *who),
    {
        int cn = who[0] ? parseplayer(who) : player1->clientnum;
        if(cn >= 0) addmsg(MSG_SPECTATOR, "rii", cn, *val);
    });
    ICOMMAND(clearbans, "", (), addmsg(MSG_CLEAR_BANS, "r"));
    ICOMMAND(pausegame, "i", (int *val), addmsg(MSG_PAUSE_GAME, "ri", *val > 0 ? 1 : 0));
    ICOMMAND(checkmaps, "", (), addmsg(MSG_CHECK_MAPS, "r"));

    void timeremaining(int formatted)
    {
        // Held at 0 once the limit has passed. With 125000 ms left this gives 125 seconds, printed
        // as 2:05.
        int secs = max(maplimit - lastmillis, 0) / 1000;
        if(!formatted) { intret(secs); return; }
        fixedstring text;
        formatstring(text, "%d:%02d", secs / 60, secs % 60);
        result(text);
    }
    ICOMMAND(timeremaining, "i", (int *formatted), timeremaining(*formatted));

// Makes a mode test available to scripts under its own name. The leading :: picks the global test
// rather than anything in this namespace.
#define MODETEST(name) ICOMMAND(name, "i", (int *mode), intret(::name(*mode) ? 1 : 0))
    MODETEST(m_noitems);
    MODETEST(m_noammo);
    MODETEST(m_insta);
    MODETEST(m_tactics);
    MODETEST(m_efficiency);
    MODETEST(m_capture);
    MODETEST(m_regencapture);
    MODETEST(m_ctf);
    MODETEST(m_protect);
    MODETEST(m_hold);
    MODETEST(m_teammode);
    MODETEST(m_demo);
    MODETEST(m_edit);
    MODETEST(m_lobby);
    MODETEST(m_sp);
    MODETEST(m_dmsp);
    MODETEST(m_classicsp);
#undef MODETEST

    // Takes an editor or spectator to another player, given by client number or by name.
    void gotoplayer(const char *who)
    {
        if(player1->state != ES_EDITING && player1->state != ES_SPECTATOR) return;
        char *end;
        long n = strtol(who, &end, 10);
        int cn = -1;
        // Text that is a number from start to end is a client number, and an unknown one is not
        // tried as a name. "12abc" leaves characters over and is looked up as a name.
        if(who[0] && !*end) { if(n >= 0 && n < clients.length()) cn = int(n); }
        else
        {
            // An exact match wins over one that differs in case; within each pass the first player
            // found is taken.
            loopv(players) if(!strcmp(who, players[i]->name)) { cn = players[i]->clientnum; break; }
            if(cn < 0) loopv(players) if(!strcasecmp(who, players[i]->name)) { cn = players[i]->clientnum; break; }
        }
        fpsent *d = cn >= 0 ? getclient(cn) : NULL;
        if(!d || d == player1) return;
        vec dir;
        vecfromyawpitch(player1->yaw, player1->pitch, 1, 0, dir);
        // 32 units back along the present view, so the target is straight ahead. newpos and
        // deltapos follow, for the same reason as in gotosel.
        player1->pos = vec(d->pos).add(dir.mul(-32));
        player1->newpos = player1->pos;
        player1->deltapos = vec(0, 0, 0);
    }
    COMMANDN(goto, gotoplayer, "s");

    void newmap(int size) { addmsg(MSG_NEW_MAP, "ri", size); }

    void switchplayermodel(int model)
    {
        player1->playermodel = model;
        addmsg(MSG_SWITCH_MODEL, "ri", model);
    }

    static void changemapname(const char *name, int mode, bool fillname)
    {
        fixedstring mapname;
        copystring(mapname, name);
        // An empty name means the current map, or the default one if there is none. Coop edit
        // keeps the empty name, which stands for a new empty map.
        if(fillname && m_valid(mode) && !m_edit(mode) && !mapname[0])
        {
            const char *cmap = getclientmap();
            copystring(mapname, cmap[0] ? cmap : remote ? lobbymap : localmap);
        }
        requestmap(mapname, mode);
    }

    void changemap(const char *name, int mode) { changemapname(name, mode, true); }

    // Uses the mode chosen earlier with setmode; if that is not valid, the default for this kind
    // of server.
    void changemap(const char *name)
    {
        int mode = nextmode;
        if(!m_valid(mode)) mode = remote ? lobbymode : localmode;
        changemapname(name, mode, m_valid(mode));
    }
    ICOMMAND(map, "s", (char *name), changemap(name));

    // Only notes the mode for the next map request; the running game keeps its own. A mode that
    // does not work in multiplayer is refused and nextmode stays as it was.
    bool setmode(int mode)
    {
        if(multiplayer(false) && !m_multiplayer(mode))
        {
            conoutf(CONMSG_ERROR, "mode %s (%d) not supported in multiplayer", server::modename(mode, "unknown"), mode);
            return false;
        }
        nextmode = mode;
        return true;
    }
    ICOMMAND(mode, "i", (int *val), intret(setmode(*val) ? 1 : 0));
}
