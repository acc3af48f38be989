// Declarations of services whose subsystems are not built yet; their bodies
// are in the pending_*.cpp files. Each section goes when its subsystem lands.
#ifndef BRIM_PENDING_H
#define BRIM_PENDING_H

#include "tools.h"
#include "stream.h"
#include "geom.h"

// ---- world rendering -------------------------------------------------------

extern bool reflecting, fogging, fading;
extern int refracting;
extern float reflectz;

// ---- lighting, effects, models, editing -------------------------------------

extern void particleinit();
extern void initdecals();
extern void updateparticles();
extern void cleanupparticles();
extern void cleanupsky();
extern void cleanreflections();
extern void cleanupdepthfx();
extern void cleanupmodels();
extern void clear_mdls();
extern void cleanuplightmaps();
extern void cleanshadowmap();
extern void cleanupglare();
extern void initlights();
extern void cleanupblendmap();
extern int findmaterial(const char *name);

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

extern bool serveroption(char *opt);
extern void initserver(bool listen, bool dedicated);
extern void serverslice(bool dedicated, uint timeout);
extern void clientkeepalive();
extern void abortconnect();
extern void disconnect(bool async = false, bool cleanup = true);
extern void localdisconnect(bool cleanup = true);
extern void cleanupserver();
extern void writeservercfg();
extern bool multiplayer(bool msg = true);
extern bool isconnected(bool attempt = false);
extern bool haslocalclients();

// ---- sound, menus, recorder ------------------------------------------------

extern int soundchans, soundfreq, soundbufferlen;
extern void initsound();
extern void initmumble();
extern void updatesounds();
extern void stopsounds();
extern void clear_sound();
extern void stopmapsounds();

enum { CHANGE_GFX = 1 << 0, CHANGE_SOUND = 1 << 1 };
extern int mainmenu;
extern void addchange(const char *desc, int type);
extern void clearchanges(int type);
extern void menuprocess();
extern void g3d_render();
extern void clearmainmenu();
extern bool g3d_movecursor(int dx, int dy);
extern bool g3d_windowhit(bool on, bool act);
extern void g3d_cursorpos(float &x, float &y);
extern void g3d_limitscale(float scale);
extern bool menukey(int code, bool isdown, int cooked);
extern void consolebox(int x1, int y1, int x2, int y2);
#include "3dgui.h"

// the menu builder handed to whatever fills a window
struct Texture;
struct VSlot;
struct g3d_gui
{
    virtual ~g3d_gui() {}
    virtual void start(int starttime, float basescale, int *tab = NULL, bool allowinput = true) = 0;
    virtual void end() = 0;
    virtual int text(const char *text, int color, const char *icon = NULL) = 0;
    virtual int button(const char *text, int color, const char *icon = NULL) = 0;
    virtual int title(const char *text, int color, const char *icon = NULL) = 0;
    virtual void background(int color, int parentw = 0, int parenth = 0) = 0;
    virtual void pushlist(int align = 0) { (void)align; }
    virtual void poplist() {}
    virtual void allowautotab(bool on) = 0;
    virtual bool shouldtab() { return false; }
    virtual void tab(const char *name = NULL, int color = 0) = 0;
    virtual int image(Texture *t, float scale, bool overlaid = false) = 0;
    virtual int texture(VSlot &vslot, float scale, bool overlaid = true) = 0;
    virtual void slider(int &val, int vmin, int vmax, int color, char *label = NULL) = 0;
    virtual void separator() = 0;
    virtual void progress(float percent) = 0;
    virtual void strut(float size) = 0;
    virtual void space(float size) = 0;
    virtual char *keyfield(const char *name, int color, int length, int height = 0, const char *initval = NULL, int initmode = 0) = 0;
    virtual char *field(const char *name, int color, int length, int height = 0, const char *initval = NULL, int initmode = 0) = 0;
    virtual void textbox(const char *text, int width, int height, int color = 0xFFFFFF) = 0;
    virtual void mergehits(bool on) = 0;
};
enum { GUIHIT_DOWN = 1 << 0, GUIHIT_UP = 1 << 1, GUIHIT_HELD = 1 << 2, GUIHIT_ROLLOVER = 1 << 3, GUIHIT_DRAGGED = 1 << 4 };

namespace recorder
{
    extern void capture();
    extern void stop();
    extern void cleanup();
}

#endif
