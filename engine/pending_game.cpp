// Placeholder for the game's hooks and the shared text filter until the game lands.
#include "engine.h"

namespace game
{
    bool allowedittoggle() { return true; }
    void vartrigger(ident *id) { (void)id; }
    void writeclientinfo(stream *f) { f->printf("name \"%s\"\n", "unnamed"); }
    const char *savedconfig() { return "config.cfg"; }
    const char *restoreconfig() { return "restore.cfg"; }
    const char *defaultconfig() { return "data/defaults.cfg"; }
    const char *autoexec() { return "autoexec.cfg"; }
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
