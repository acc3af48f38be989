// Declarations of services whose subsystems are not built yet; their bodies
// are in the pending_*.cpp files. Each section goes when its subsystem lands.
#ifndef BRIM_PENDING_H
#define BRIM_PENDING_H

#include "tools.h"
#include "stream.h"
#include "geom.h"

// ---- lighting, effects, models, editing -------------------------------------

extern void initdecals();
extern void updateparticles();
extern void cleanupsky();
extern void cleanupdepthfx();
extern void cleanupmodels();
extern void clear_mdls();
extern void cleanuplightmaps();
extern void initlights();

// ---- entities --------------------------------------------------------------

struct physent;
struct dynent;
extern dynent *player;

// ---- game hooks ------------------------------------------------------------

namespace game
{
    extern void parseoptions(vector<const char *> &args);
    extern void initclient();
    extern dynent *iterdynents(int i);
    extern void updateworld();
    extern bool ispaused();
    extern void changemap(const char *name);
    extern void toserver(char *text);
    extern void writeclientinfo(stream *f);
    extern int clipconsole(int w, int h);
    extern void loadconfigs();
    extern const char *gameident();
    extern const char *savedconfig();
    extern const char *restoreconfig();
    extern const char *defaultconfig();
    extern const char *autoexec();
    extern const char *savedservers();
}

// ---- network and server ----------------------------------------------------

extern void clientkeepalive();
extern void abortconnect();
extern void disconnect(bool async = false, bool cleanup = true);
extern void localdisconnect(bool cleanup = true);
extern bool multiplayer(bool msg = true);
extern bool isconnected(bool attempt = false);

// ---- sound, menus, recorder ------------------------------------------------


#include "3dgui.h"


#endif
