// Start-up and shutdown, the frame loop and its clocks, the window and input
// events, and the loading screen.
#ifndef BRIM_MAIN_H
#define BRIM_MAIN_H

#include "tools.h"

struct Texture;
struct SDL_Surface;
union SDL_Event;
struct dynent;

// the local player, the game's first dynamic entity
extern dynent *player;

enum { INITSTAGE_RUNNING = 0, INITSTAGE_CONFIG, INITSTAGE_CMDLINE };
extern int initing;
extern bool restoredinits;

extern void fatal(const char *s, ...) PRINTFARGS(1, 2);
extern bool initwarning(const char *desc, int level = INITSTAGE_CONFIG, int type = 1);
extern void quit();
extern void cleanup();

// Reads the command line into settings; words for the game go to gameargs.
struct startoptions
{
    int dedicated;
    const char *load, *initscript;
    startoptions() : dedicated(0), load(NULL), initscript(NULL) {}
};
extern vector<const char *> gameargs;
extern void parsecommandline(int argc, char **argv, startoptions &opts);

// clocks
extern int totalmillis, lastmillis, curtime, frames;
extern int maxfps, mainmenufps, gamespeed, paused, clockerror, clockfix;
extern int fpshistory[60], fpspos, timeerr, fpserror;
extern void resetfpshistory();
extern void getfps(int &fps, int &bestdiff, int &worstdiff);
extern int getclockmillis();
extern void limitfps(int &millis, int curmillis);
extern int updategametime(int elapsed);
extern void updatefpshistory(int millis);

// window and input
extern SDL_Surface *screen;
extern int desktopw, desktoph, hasstencil;
extern bool grabinput, minimized;
extern int scr_w, scr_h, colorbits, depthbits, stencilbits, fsaa, vsync, fullscreen, curgamma;
extern void setupscreen(int &usedcolorbits, int &useddepthbits, int &usedfsaa);
extern void resetgl();
extern void setfullscreen(bool enable);
extern void resetgamma();
extern void inputgrab(bool on);
extern void keyrepeat(bool on);
extern void checkinput();
extern void pushevent(const SDL_Event &e);
extern bool interceptkey(int sym);
extern void swapbuffers();

// loading screen
extern bool inbetweenframes, renderedframe;
extern float loadprogress;
extern void renderbackground(const char *caption = NULL, Texture *mapshot = NULL, const char *mapname = NULL, const char *mapinfo = NULL, bool restore = false, bool force = false);
extern void restorebackground();
extern void renderprogress(float bar, const char *text, uint tex = 0, bool background = false);

#endif
