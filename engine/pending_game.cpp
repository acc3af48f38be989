// Stand-in for the game until it is built: one local player, no options of its
// own, the standard configuration file names, a plain entity vector and the
// shared text filter.
#include "engine.h"

namespace game
{
    static dynent localplayer;

    bool allowedittoggle() { return true; }
    void vartrigger(ident *id) { (void)id; }
    void parseoptions(vector<const char *> &args)
    {
        loopi(args.length()) conoutf(CONMSG_ERROR, "unknown command-line option: %s", args[i]);
    }
    void initclient() {}
    dynent *iterdynents(int i) { return i == 0 ? &localplayer : NULL; }
    void updateworld() {}
    bool ispaused() { return false; }
    void changemap(const char *name) { (void)name; }
    void toserver(char *text) { conoutf(CONMSG_CHAT, "%s:\f0 %s", "unnamed", text); }
    void writeclientinfo(stream *f) { f->putstring("name \"unnamed\"\n"); }
    int clipconsole(int w, int h) { (void)w; (void)h; return 0; }
    void loadconfigs() { execfile("auth.cfg", false); }
    const char *gameident() { return "fps"; }
    const char *savedconfig() { return "config.cfg"; }
    const char *restoreconfig() { return "restore.cfg"; }
    const char *defaultconfig() { return "data/defaults.cfg"; }
    const char *autoexec() { return "autoexec.cfg"; }
    const char *savedservers() { return "servers.cfg"; }

    void edittrigger(const selinfo &sel, int op, int arg1, int arg2, int arg3)
    {
        (void)sel; (void)op; (void)arg1; (void)arg2; (void)arg3;
    }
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

    bool mayattach(extentity &e) { (void)e; return false; }
    bool attachent(extentity &e, extentity &a) { (void)e; (void)a; return false; }
    float dropheight(entity &e) { (void)e; return 4.0f; }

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
