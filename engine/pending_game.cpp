// Placeholder for the game's hooks until the game lands: one local player,
// no options of its own, the standard configuration file names.
#include "engine.h"

namespace game
{
    static dynent localplayer;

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
}
