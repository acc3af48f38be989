// Stand-in for the game until it is built: one local player, no options of its
// own, the standard configuration file names, a plain entity vector and the
// shared text filter.
#include "engine.h"

namespace game
{
    static dynent localplayer;
    // every player record, the local player first
    vector<dynent *> players;
    static vector<dynent *> &allplayers()
    {
        if(players.empty()) players.add(&localplayer);
        return players;
    }

    bool allowedittoggle() { return true; }
    void vartrigger(ident *id) { (void)id; }
    void parseoptions(vector<const char *> &args)
    {
        loopi(args.length()) conoutf(CONMSG_ERROR, "unknown command-line option: %s", args[i]);
    }
    void initclient() {}
    // no game mode picks a crosshair of its own yet: slot 0 in white everywhere
    const char *defaultcrosshair(int index) { (void)index; return NULL; }
    int selectcrosshair(vec &color) { color = vec(1, 1, 1); return 0; }
    void gameplayhud(int w, int h) { (void)w; (void)h; }
    float abovegameplayhud(int w, int h) { (void)w; (void)h; return 1; }
    dynent *iterdynents(int i) { return allplayers().inrange(i) ? players[i] : NULL; }
    int numdynents() { return allplayers().length(); }
    void dynentcollide(physent *d, physent *o, const vec &dir) { (void)d; (void)o; (void)dir; }
    // the local player is the only thing that moves
    void updateworld()
    {
        physicsframe();
        if(player) moveplayer(player, 10, true);
    }

    // no taunts, so everything may act on its inputs
    bool allowmove(physent *d) { (void)d; return true; }
    // no power-ups or effects tint anyone yet
    void lighteffects(dynent *d, vec &color, vec &dir) { (void)d; (void)color; (void)dir; }

    static void spawnplayer(dynent *d)
    {
        d->reset();
        d->state = ES_ALIVE;
        findplayerspawn(d, -1, 0);
    }

    // no intermission; a dead player respawns instead of jumping
    bool canjump()
    {
        if(player && player->state == ES_DEAD)
        {
            spawnplayer(player);
            return false;
        }
        return true;
    }

    // there are no weapons; pressing it while dead respawns the player
    void doattack(bool on)
    {
        if(on && player && player->state == ES_DEAD) spawnplayer(player);
    }

    physicsreports reported = { 0, 0, 0, 0, 0 };

    void physicstrigger(physent *d, bool local, int floorlevel, int waterlevel, int material)
    {
        (void)d; (void)local; (void)material;
        if(floorlevel > 0) reported.jumps++;
        else if(floorlevel < 0) reported.hardlandings++;
        if(waterlevel < 0) reported.entered++;
        else if(waterlevel > 0) reported.left++;
    }

    void suicide(physent *d)
    {
        reported.suicides++;
        if(d == player) d->state = ES_DEAD;
    }

    // no gibs, so no blood decals
    void bounced(physent *d, const vec &surface) { (void)d; (void)surface; }

    bool collidecamera() { return !editmode && (!player || player->state != ES_SPECTATOR); }
    void setupcamera() {}
    bool detachcamera() { return false; }
    void rendergame(bool mainpass) { (void)mainpass; }
    void renderavatar() {}
    // no mode with flags or bases yet; tests turn it on to draw the minimap
    bool wantminimap = false;
    bool needminimap() { return wantminimap; }
    bool ispaused() { return false; }
    // without the game server a map change is a local load
    void changemap(const char *name) { load_world(name); }
    void toserver(char *text) { conoutf(CONMSG_CHAT, "%s:\f0 %s", "unnamed", text); }
    // no player name setting yet, so nothing the next start could read back
    void writeclientinfo(stream *f) { (void)f; }
    int clipconsole(int w, int h) { (void)w; (void)h; return 0; }
    void loadconfigs() { execfile("auth.cfg", false); }
    const char *gameident() { return "fps"; }
    const char *savedconfig() { return "config.cfg"; }
    const char *restoreconfig() { return "restore.cfg"; }
    const char *defaultconfig() { return "data/defaults.cfg"; }
    const char *autoexec() { return "autoexec.cfg"; }
    const char *savedservers() { return "servers.cfg"; }

    ICOMMAND(map, "s", (char *name), changemap(name));

    void edittrigger(const selinfo &sel, int op, int arg1, int arg2, int arg3)
    {
        // bounded: the running program reports every edit
        if(edittriggers.length() >= 1024) edittriggers.setsize(0);
        edittriggercall &t = edittriggers.add();
        t.sel = sel; t.op = op; t.arg1 = arg1; t.arg2 = arg2; t.arg3 = arg3;
    }

    static fixedstring clientmap = "";

    // the local player spawns at once, so a map's player start places the camera
    void startmap(const char *name)
    {
        copystring(clientmap, name ? name : "");
        if(player) findplayerspawn(player, -1, 0);
    }
    const char *getclientmap() { return clientmap; }
    const char *getmapinfo() { return NULL; }
    void preload() {}
    void writegamedata(vector<char> &extras) { (void)extras; }
    void readgamedata(vector<char> &extras) { (void)extras; }
    void forceedit(const char *name) { (void)name; editmode = true; }
    void newmap(int size) { (void)size; }
}

void filtertext(char *dst, const char *src, bool whitespace, int len)
{
    for(int c = uchar(*src); c; c = uchar(*++src))
    {
        if(c == '\f')
        {
            if(!*++src) break;
            continue;
        }
        bool keep = c == ' ' || (c > ' ' && c != 0x7F) || (whitespace && (c == '\t' || c == '\n' || c == '\r' || c == '\v'));
        if(!keep) continue;
        *dst++ = char(c);
        if(!--len) break;
    }
    *dst = '\0';
}

namespace entities
{
    static vector<extentity *> ents;

    vector<extentity *> &getents() { return ents; }

    extentity *newentity() { return new extentity; }
    void deleteentity(extentity *e) { delete e; }
    void clearents() { ents.deletecontents(); }
    int extraentinfosize() { return 0; }
    void writeent(entity &e, char *buf) { (void)e; (void)buf; }
    void readent(entity &e, char *buf) { (void)e; (void)buf; }

    bool mayattach(extentity &e) { (void)e; return false; }
    bool attachent(extentity &e, extentity &a) { (void)e; (void)a; return false; }
    float dropheight(entity &e) { (void)e; return 4.0f; }
    // no triggers yet: map models keep their looping idle animation
    void animatemapmodel(const extentity &e, int &anim, int &basetime) { (void)e; (void)anim; (void)basetime; }

    const char *entname(int type)
    {
        static const char * const names[] =
        {
            "none?", "light", "mapmodel", "playerstart", "envmap", "particles", "sound", "spotlight",
            "shells", "bullets", "rockets", "riflerounds", "grenades", "cartridges",
            "health", "healthboost", "greenarmour", "yellowarmour", "quaddamage",
            "teleport", "teledest", "monster", "carrot", "jumppad",
            "base", "respawnpoint", "box", "barrel", "platform", "elevator", "flag",
        };
        return type >= 0 && type < ARRAY_LEN(names) ? names[type] : "";
    }
}
