// Program entry, start-up and shutdown, the frame loop, the window and input
// events, and the loading screen.
#include "engine.h"
#include <SDL.h>
#include <enet/enet.h>

// Starts the program, runs its frame loop and shuts it down. main() reads the command line before
// the window opens, so the video settings are known by then, and brings up the subsystems in a
// fixed order before it runs the configuration scripts. Each pass of the loop turns the SDL clock
// into capped real time and scaled game time, handles input, advances the world and draws. initing
// tells the video settings whether a change needs a notice, and inbetweenframes tells the loading
// screen whether it may draw. quit() saves the settings on the way out, while fatal() does not.
int initing = INITSTAGE_RUNNING;
bool restoredinits = false;
vector<const char *> gameargs;
dynent *player = NULL;
// set once the saved (or default) configuration ran: a process that never read
// it, such as a dedicated server, would overwrite the player's with its own empty one
static bool configread = false;

// ---- shutdown ------------------------------------------------------------------

// A dedicated server never started video, and SDL crashes on these without it.
static void releasevideo()
{
    if(!SDL_WasInit(SDL_INIT_VIDEO)) return;
    SDL_ShowCursor(1);
    SDL_WM_GrabInput(SDL_GRAB_OFF);
    SDL_SetGamma(1, 1, 1);
}

// The order counts: releasevideo() needs SDL's video still running to give back cursor, grab and
// gamma, so SDL_Quit() comes last.
void cleanup()
{
    recorder::stop();
    cleanupserver();
    releasevideo();
    freeocta(worldroot);
    clear_command();
    clear_console();
    clear_mdls();
    clear_sound();
    SDL_Quit();
}

// Does not return. The settings are written while command and console state is still in place,
// since cleanup() clears both.
void quit()
{
    writeinitcfg();
    writeservercfg();
    abortconnect();
    disconnect(false, true);
    localdisconnect(true);
    if(configread) writecfg();
    cleanup();
    exit(EXIT_SUCCESS);
}
COMMAND(quit, "");

// Does not return. The counter guards against errors raised during the shutdown itself: the first
// call prints and closes SDL, the second only prints, and from the third on it goes straight to
// exit().
void fatal(const char *s, ...)
{
    static int errors = 0;
    errors++;
    if(errors <= 2)
    {
        fixedstring msg;
        va_list args;
        va_start(args, s);
        vformatstring(msg, s, args);
        va_end(args);
        puts(msg);
        // The message has to be out before SDL is shut down, in case that step fails too.
        fflush(stdout);
        // a fatal error raised while this shuts SDL down only prints and exits
        if(errors <= 1)
        {
            releasevideo();
            SDL_Quit();
        }
    }
    exit(EXIT_FAILURE);
}

// Records a pending change and returns true when the current stage is below level. The video
// settings pass INITSTAGE_CMDLINE, so setting them while initing has that same value records
// nothing.
bool initwarning(const char *desc, int level, int type)
{
    if(initing < level)
    {
        addchange(desc, type);
        return true;
    }
    return false;
}

// ---- clocks and the frame cap ------------------------------------------------------

int totalmillis = 0, lastmillis = 0, curtime = 0, frames = 0;
// The SDL tick and the value of totalmillis at the last reset; clock readings are measured from
// this pair.
static int clockrealbase = 0, clockvirtbase = 0;
// Remainders carried from frame to frame: hundredths of a game millisecond in timeerr, and the
// undivided part of 1000 / limit in fpserror.
int timeerr = 0, fpserror = 0;

// Runs when the correction settings change, so a new rate applies only from now on. Without it the
// whole run would be rescaled: after an hour, a change of one percent would make the clock jump by
// 36 seconds.
static void clockreset()
{
    clockrealbase = SDL_GetTicks();
    clockvirtbase = totalmillis;
}

VARP(maxfps, 0, 200, 1000);
VAR(mainmenufps, 0, 60, 1000);
// In multiplayer the speed goes straight back to 100.
VARF(gamespeed, 10, 100, 1000, if(multiplayer()) gamespeed = 100);
VARF(paused, 0, 0, 1, if(multiplayer()) paused = 0);
VARFP(clockerror, 990000, 1000000, 1010000, clockreset());
VARFP(clockfix, 0, 0, 1, clockreset());

// Real milliseconds, corrected by clockerror in millionths if clockfix is set: 1000 ticks at
// 1010000 count as 1010. The result is held to at least totalmillis, so the elapsed time of a
// frame is not negative even if the correction or a reset would step back.
int getclockmillis()
{
    int millis = int(SDL_GetTicks()) - clockrealbase;
    if(clockfix) millis = int(millis * (double(clockerror) / 1000000));
    millis += clockvirtbase;
    return max(millis, totalmillis);
}

// Sleeps out the rest of the frame and spreads the rounding of 1000 / limit over several frames.
// At 60 fps the base delay is 16 and the remainder 40, so fpserror runs 40, 20, 0 and the frames
// last 16, 17 and 17 ms: 50 ms for three.
void limitfps(int &millis, int curmillis)
{
    int limit = maxfps;
    // In the menu the lower cap wins, with 0 meaning no cap: a maxfps of 200 or 0 gives a
    // mainmenufps of 60, and a maxfps of 30 gives 30.
    if(mainmenu && mainmenufps) limit = maxfps && maxfps < mainmenufps ? maxfps : mainmenufps;
    if(limit <= 0) return;
    int delay = 1000 / limit - (millis - curmillis);
    // A frame that is already late gets no sleep, and the carried remainder is dropped so it
    // cannot lengthen a later one.
    if(delay < 0) { fpserror = 0; return; }
    fpserror += 1000 % limit;
    if(fpserror >= limit)
    {
        fpserror -= limit;
        delay++;
    }
    if(delay > 0)
    {
        SDL_Delay(delay);
        // Adds the time asked for instead of reading the clock again. If the sleep ran longer, the
        // next getclockmillis() picks up the difference.
        millis += delay;
    }
}

// Sets curtime, the game time of this frame. Outside multiplayer, the speed is a percentage whose
// remainder is carried: at 50, two frames of 7 ms give 350 and then 350 + 50, so 3 and 4 ms, which
// is exactly half of 14. In multiplayer the elapsed time is used unscaled and uncapped.
int updategametime(int elapsed)
{
    if(multiplayer(false)) curtime = game::ispaused() ? 0 : elapsed;
    else
    {
        int scaled = elapsed * gamespeed + timeerr;
        curtime = scaled / 100;
        timeerr = scaled % 100;
        // After a long stall the world moves by at most 200 ms; the rest of the time is dropped.
        if(curtime > 200) curtime = 200;
        if(paused || game::ispaused()) curtime = 0;
    }
    return curtime;
}

// A ring of the last 60 frame times in milliseconds; fpspos is the slot to be written next.
int fpshistory[60], fpspos = 0;

void resetfpshistory()
{
    // Filled with 1, not 0, because the readers divide by these values and their sum. Until real
    // times replace them the rate reads high, up to 1000.
    loopi(60) fpshistory[i] = 1;
    fpspos = 0;
}
// scripts run before the frame loop (-x, autoexec.cfg, server-init.cfg) may already ask for the rate
[[maybe_unused]] static bool fpshistoryready = (resetfpshistory(), true);

void updatefpshistory(int millis)
{
    // The lower bound keeps a frame of 0 ms from becoming a division by zero in the readers.
    fpshistory[fpspos++] = max(1, min(1000, millis));
    if(fpspos >= 60) fpspos = 0;
}

// Average rate over the ring, and how far the fastest and slowest frames lie from it. With 59
// frames of 10 ms and one of 50 ms the total is 640, so fps is 93, bestdiff 100 - 93 = 7 and
// worstdiff 93 - 20 = 73.
void getfps(int &fps, int &bestdiff, int &worstdiff)
{
    // Slot 59 seeds the sums, so the loop covers just the other 59.
    int total = fpshistory[59], best = total, worst = total;
    loopi(59)
    {
        int millis = fpshistory[i];
        total += millis;
        if(millis < best) best = millis;
        if(millis > worst) worst = millis;
    }
    fps = (1000 * 60) / total;
    bestdiff = 1000 / best - fps;
    worstdiff = fps - 1000 / worst;
}

static void getfpscmd(int *raw)
{
    // The newest entry lies one before fpspos; adding 59 instead of subtracting 1 keeps the index
    // positive when fpspos is 0 and gives 59.
    if(*raw) intret(1000 / fpshistory[(fpspos + 59) % 60]);
    else
    {
        int total = 0;
        loopi(60) total += fpshistory[i];
        intret(60000 / total);
    }
}
COMMANDN(getfps, getfpscmd, "i");

// ---- video mode ------------------------------------------------------------------

enum { SCR_MINW = 320, SCR_MINH = 200, SCR_MAXW = 10000, SCR_MAXH = 10000, SCR_DEFAULTW = 1024, SCR_DEFAULTH = 768 };

SDL_Surface *screen = NULL;
int desktopw = 0, desktoph = 0, hasstencil = 0;
bool grabinput = false, minimized = false;
static int ignoremouse = 5;
// Events taken from SDL but not yet handled. They are older than what SDL still holds, so
// checkinput() empties this queue first.
static vector<SDL_Event> events;

// The start value -1 lies below the range on purpose: it means not chosen, and setupscreen() then
// picks a size.
VARF(scr_w, SCR_MINW, -1, SCR_MAXW, initwarning("screen resolution", INITSTAGE_CMDLINE, CHANGE_GFX));
VARF(scr_h, SCR_MINH, -1, SCR_MAXH, initwarning("screen resolution", INITSTAGE_CMDLINE, CHANGE_GFX));
VARF(colorbits, 0, 0, 32, initwarning("color depth", INITSTAGE_CMDLINE, CHANGE_GFX));
VARF(depthbits, 0, 0, 32, initwarning("depth-buffer precision", INITSTAGE_CMDLINE, CHANGE_GFX));
VARF(stencilbits, 0, 0, 32, initwarning("stencil-buffer precision", INITSTAGE_CMDLINE, CHANGE_GFX));
// At -1 the driver's own choice stands, while 0 makes setupscreen() turn multisampling off
// explicitly.
VARF(fsaa, -1, -1, 16, initwarning("anti-aliasing", INITSTAGE_CMDLINE, CHANGE_GFX));
VARF(vsync, -1, -1, 1, initwarning("vertical sync", INITSTAGE_CMDLINE, CHANGE_GFX));
VARF(fullscreen, 0, 1, 1, setfullscreen(fullscreen != 0));
VAR(dbgmodes, 0, 0, 1);

static void setgamma(int val)
{
    float f = val / 100.0f;
    if(SDL_SetGamma(f, f, f) == -1)
    {
        conoutf(CONMSG_ERROR, "Could not set gamma (card/driver doesn't support it?)");
        conoutf(CONMSG_ERROR, "sdl: %s", SDL_GetError());
    }
}
// named apart from the C library's gamma()
_VARF(gamma, curgamma, 30, 100, 300, { if(screen) setgamma(curgamma); }, VARF_PERSIST);

void resetgamma()
{
    // 100 is neutral, so there is nothing to put back.
    if(curgamma == 100) return;
    SDL_SetGamma(1, 1, 1);
    setgamma(curgamma);
}

// With no screen yet, this counts as windowed.
static bool iswindowed() { return !screen || !(screen->flags & SDL_FULLSCREEN); }

// In a window the pointer is hidden but not grabbed; checkinput() keeps moving it back to the
// centre instead.
void inputgrab(bool on)
{
    if(on)
    {
        SDL_ShowCursor(SDL_DISABLE);
        if(!iswindowed()) SDL_WM_GrabInput(SDL_GRAB_ON);
    }
    else
    {
        SDL_ShowCursor(SDL_ENABLE);
        SDL_WM_GrabInput(SDL_GRAB_OFF);
    }
}

// Does nothing before the window exists or when the mode already matches.
void setfullscreen(bool enable)
{
    if(!screen || enable == !iswindowed()) return;
    SDL_WM_ToggleFullScreen(screen);
    // A window holds input without a grab, so entering full screen has to ask for it now.
    inputgrab(grabinput);
}

// Repeats start after 500 ms and then come every 30 ms; a delay of 0 turns them off in SDL.
void keyrepeat(bool on)
{
    SDL_EnableKeyRepeat(on ? 500 : 0, on ? 30 : 0);
}

// Before the window exists, or during the command line stage, this only stores the size for
// setupscreen(). Later it resizes the window at once, and if SDL refuses, the old screen and the
// old settings stay.
static void screenres(int *w, int *h)
{
    int nw = clamp(*w, int(SCR_MINW), int(SCR_MAXW)), nh = clamp(*h, int(SCR_MINH), int(SCR_MAXH));
    if(initing >= INITSTAGE_CMDLINE || !screen)
    {
        scr_w = nw;
        scr_h = nh;
        return;
    }
    SDL_Surface *surf = SDL_SetVideoMode(nw, nh, 0, SDL_OPENGL | (screen->flags & SDL_FULLSCREEN ? SDL_FULLSCREEN : SDL_RESIZABLE));
    if(!surf) return;
    screen = surf;
    // SDL may deliver a different size than requested, so the settings follow the actual surface.
    scr_w = screen->w;
    scr_h = screen->h;
    glViewport(0, 0, scr_w, scr_h);
}
COMMAND(screenres, "ii");

// Settles the window size, then asks for the richest pixel format and steps down until SDL accepts
// one. The three results hold the bits or samples requested, or 0 for a feature that had to be
// dropped, and resetgl() and main() pass them to gl_init().
void setupscreen(int &usedcolorbits, int &useddepthbits, int &usedfsaa)
{
    int flags = fullscreen ? SDL_FULLSCREEN : SDL_RESIZABLE;
    SDL_Rect **modes = SDL_ListModes(NULL, SDL_OPENGL | flags);
    // SDL returns NULL when no mode fits and -1 when every size is allowed; neither is a list that
    // can be walked.
    if(modes && modes != (SDL_Rect **)-1)
    {
        int widest = -1, best = -1;
        for(int i = 0; modes[i]; i++)
        {
            if(dbgmodes) conoutf(CONMSG_DEBUG, "mode[%d]: %d x %d", i, modes[i]->w, modes[i]->h);
            if(widest < 0 || modes[i]->w > modes[widest]->w || (modes[i]->w == modes[widest]->w && modes[i]->h > modes[widest]->h)) widest = i;
        }
        // With a side left open, looks for the narrowest mode that has the desktop's aspect and
        // covers the sides that were given. An open side is -1, which passes the size test for
        // every mode.
        if(scr_w < 0 || scr_h < 0)
        {
            int w = scr_w, h = scr_h, ratiow = desktopw, ratioh = desktoph;
            if(w < 0 && h < 0) { w = SCR_DEFAULTW; h = SCR_DEFAULTH; }
            if(ratiow <= 0 || ratioh <= 0) { ratiow = modes[widest]->w; ratioh = modes[widest]->h; }
            for(int i = 0; modes[i]; i++)
            {
                // Cross products compare the aspects without rounding: on a 1920 x 1080 desktop,
                // 1280 x 720 matches since 1280 * 1080 equals 720 * 1920.
                if(modes[i]->w * ratioh != modes[i]->h * ratiow) continue;
                if(w <= modes[i]->w && h <= modes[i]->h && (best < 0 || modes[i]->w < modes[best]->w)) best = i;
            }
        }
        // Second try, with the aspect ignored: the smallest mode that covers the wanted size,
        // where an open side is filled in at 4:3, such as 960 for a width of 1280.
        if(best < 0)
        {
            int w = scr_w, h = scr_h;
            if(w < 0 && h < 0) { w = SCR_DEFAULTW; h = SCR_DEFAULTH; }
            else if(w < 0) w = (h * 4) / 3;
            else if(h < 0) h = (w * 3) / 4;
            for(int i = 0; modes[i]; i++)
            {
                if(w > modes[i]->w || h > modes[i]->h) continue;
                if(best < 0 || modes[i]->w < modes[best]->w || (modes[i]->w == modes[best]->w && modes[i]->h < modes[best]->h)) best = i;
            }
        }
        // Full screen takes a size from the list or the desktop's own: the best match, then the
        // desktop, then the widest mode.
        if(flags & SDL_FULLSCREEN)
        {
            if(best >= 0) { scr_w = modes[best]->w; scr_h = modes[best]->h; }
            else if(desktopw > 0 && desktoph > 0) { scr_w = desktopw; scr_h = desktoph; }
            else { scr_w = modes[widest]->w; scr_h = modes[widest]->h; }
        }
        else if(best < 0)
        {
            // No mode covers the wanted window, so it is cut down to the widest one. scr_w is
            // settled first because an open scr_h is worked out from it.
            scr_w = min(scr_w >= 0 ? scr_w : (scr_h >= 0 ? (scr_h * 4) / 3 : int(SCR_DEFAULTW)), int(modes[widest]->w));
            scr_h = min(scr_h >= 0 ? scr_h : (scr_w * 3) / 4, int(modes[widest]->h));
        }
        if(dbgmodes) conoutf(CONMSG_DEBUG, "selected %d x %d", scr_w, scr_h);
    }
    // Sides may still be open here, for lack of a mode list or because a window does not take over
    // the matched mode. A height of 600 alone then gives 800 x 600.
    if(scr_w < 0 && scr_h < 0) { scr_w = SCR_DEFAULTW; scr_h = SCR_DEFAULTH; }
    else if(scr_w < 0) scr_w = (scr_h * 4) / 3;
    else if(scr_h < 0) scr_h = (scr_w * 3) / 4;

    bool hasbpp = true;
    // SDL answers with the closest depth it can offer, so only an exact match counts as supported.
    if(colorbits) hasbpp = SDL_VideoModeOK(scr_w, scr_h, colorbits, SDL_OPENGL | flags) == colorbits;

    // Attributes act on the next SDL_SetVideoMode(), so they have to be set before the window is
    // made.
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    if(vsync >= 0) SDL_GL_SetAttribute(SDL_GL_SWAP_CONTROL, vsync);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
    if(!depthbits) SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 16);
    if(!fsaa)
    {
        SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, 0);
        SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, 0);
    }

    // bit 0 keeps the depth bits, bit 1 the stencil, bit 2 multisampling
    static const int configs[] = { 7, 6, 5, 3, 4, 2, 1, 0 };
    int config = 0;
    hasstencil = 0;
    screen = NULL;
    // Skips combinations with a feature nobody asked for, as they would repeat an attempt. With
    // depth bits and multisampling set but no stencil, the order is 5, 4, 1, 0; with nothing set,
    // just 0 is tried.
    loopi(ARRAY_LEN(configs))
    {
        config = configs[i];
        if(!depthbits && config & 1) continue;
        if(!stencilbits && config & 2) continue;
        if(fsaa <= 0 && config & 4) continue;
        // Attributes keep their values between attempts, so a dropped feature must be reset here
        // and not merely left out.
        if(depthbits) SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, config & 1 ? depthbits : 16);
        if(stencilbits)
        {
            hasstencil = config & 2 ? stencilbits : 0;
            SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, hasstencil);
        }
        else hasstencil = 0;
        if(fsaa > 0)
        {
            SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, config & 4 ? 1 : 0);
            SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, config & 4 ? fsaa : 0);
        }
        screen = SDL_SetVideoMode(scr_w, scr_h, hasbpp ? colorbits : 0, SDL_OPENGL | flags);
        if(screen) break;
    }
    // Later code reads screen without a check, which holds because fatal() does not return.
    if(!screen) fatal("Unable to create OpenGL screen: %s", SDL_GetError());
    if(!hasbpp) conoutf(CONMSG_WARN, "%d bit color buffer not supported - disabling", colorbits);
    if(depthbits && !(config & 1)) conoutf(CONMSG_WARN, "%d bit z-buffer not supported - disabling", depthbits);
    if(stencilbits && !(config & 2)) conoutf(CONMSG_WARN, "Stencil buffer not supported - disabling");
    if(fsaa > 0 && !(config & 4)) conoutf(CONMSG_WARN, "%dx anti-aliasing not supported - disabling", fsaa);

    scr_w = screen->w;
    scr_h = screen->h;
    usedcolorbits = hasbpp ? colorbits : 0;
    useddepthbits = config & 1 ? depthbits : 0;
    usedfsaa = config & 4 ? fsaa : 0;
}

// Rebuilds the window and everything that lives in its GL context. The old objects are released
// while their context still exists, then the new window is set up, and after that the contents are
// loaded again.
void resetgl()
{
    clearchanges(CHANGE_GFX);
    renderbackground("resetting OpenGL");

    recorder::cleanup();
    cleanupva();
    cleanupparticles();
    cleanupsky();
    cleanupmodels();
    cleanuptextures();
    cleanuplightmaps();
    cleanupblendmap();
    cleanshadowmap();
    cleanreflections();
    cleanupglare();
    cleanupdepthfx();
    cleanupshaders();
    cleanupgl();

    SDL_SetVideoMode(0, 0, 0, 0);
    int usedcolorbits = 0, useddepthbits = 0, usedfsaa = 0;
    setupscreen(usedcolorbits, useddepthbits, usedfsaa);
    gl_init(scr_w, scr_h, usedcolorbits, useddepthbits, usedfsaa);

    // nothing may draw progress while the core textures come back
    inbetweenframes = false;
    static const char * const coretextures[] =
    {
        "data/logo.png", "data/logo_1024.png", "data/background.png", "data/background_detail.png",
        "data/background_decal.png", "data/mapshot_frame.png", "data/loading_frame.png", "data/loading_bar.png"
    };
    if(!notexture || !reloadtexture(*notexture)) fatal("failed to reload core texture");
    loopi(ARRAY_LEN(coretextures)) if(!reloadtexture(coretextures[i])) fatal("failed to reload core texture");
    // Fonts come back before drawing is allowed again, because renderbackground() writes its
    // caption with them.
    reloadfonts();
    inbetweenframes = true;
    renderbackground("initializing...");
    resetgamma();
    reloadshaders();
    reloadtextures();
    initlights();
    allchanged(true);
}
COMMAND(resetgl, "");

// ---- input events ------------------------------------------------------------------

void pushevent(const SDL_Event &e)
{
    events.add(e);
}

// Recognises the motion event that SDL_WarpMouse() itself causes, by its position in the centre.
// Counting it would undo the movement just made.
static bool iscentreecho(const SDL_Event &e)
{
    return iswindowed() && screen && e.motion.x == screen->w / 2 && e.motion.y == screen->h / 2;
}

// Folds the motions that follow at once into one, so a frame turns the view once.
static void mergemousemotion(int &dx, int &dy)
{
    // Queued events come first because they are older, and SDL is polled only once the queue holds
    // nothing but merged motion.
    if(events.length())
    {
        int i = 0;
        for(; i < events.length(); i++)
        {
            SDL_Event &e = events[i];
            // Stops at the first other event, so a click keeps its place between the movements
            // before and after it.
            if(e.type != SDL_MOUSEMOTION || iscentreecho(e)) break;
            dx += e.motion.xrel;
            dy += e.motion.yrel;
        }
        events.remove(0, i);
        if(events.length()) return;
    }
    SDL_Event e;
    while(SDL_PollEvent(&e))
    {
        if(e.type != SDL_MOUSEMOTION || iscentreecho(e))
        {
            // This event has already left SDL's queue and cannot be put back; storing it here lets
            // checkinput() handle it next.
            events.add(e);
            return;
        }
        dx += e.motion.xrel;
        dy += e.motion.yrel;
    }
}

// Handles all waiting events once per frame, those held back in events before those from SDL.
void checkinput()
{
    SDL_Event event;
    int lasttype = 0, lastbut = 0;
    while(events.length() || SDL_PollEvent(&event))
    {
        if(events.length()) event = events.remove(0);
        switch(event.type)
        {
            case SDL_QUIT:
                quit();
                break;

            case SDL_VIDEORESIZE:
            {
                int w = event.resize.w, h = event.resize.h;
                screenres(&w, &h);
                break;
            }

            case SDL_KEYDOWN:
            case SDL_KEYUP:
                keypress(event.key.keysym.sym, event.key.state == SDL_PRESSED, event.key.keysym.unicode);
                break;

            case SDL_ACTIVEEVENT:
                if(event.active.state & SDL_APPINPUTFOCUS)
                {
                    // Without focus, grabinput is false and the motion case below ignores the
                    // mouse.
                    grabinput = event.active.gain != 0;
                    SDL_WM_GrabInput(grabinput && !iswindowed() ? SDL_GRAB_ON : SDL_GRAB_OFF);
                    SDL_ShowCursor(grabinput ? SDL_DISABLE : SDL_ENABLE);
                }
                // SDL_APPACTIVE is lost when the window is iconified; the main loop then stops
                // drawing.
                if(event.active.state & SDL_APPACTIVE) minimized = !event.active.gain;
                break;

            case SDL_MOUSEMOTION:
            {
                // Discards the first five motion events after start-up.
                if(ignoremouse > 0) { ignoremouse--; break; }
                if(!grabinput || iscentreecho(event)) break;
                int dx = event.motion.xrel, dy = event.motion.yrel;
                mergemousemotion(dx, dy);
                // Returning the pointer to the centre keeps it from stopping at the window's edge.
                // The event this causes is filtered by iscentreecho().
                if(iswindowed() && screen) SDL_WarpMouse(screen->w / 2, screen->h / 2);
                // The menu cursor gets the movement first; the view turns only if it was not
                // taken.
                if(!g3d_movecursor(dx, dy)) mousemove(dx, dy);
                break;
            }

            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP:
                // Drops a repeat of the same press or release of the same button within one call.
                // Down, up, down still passes, since the type changes each time.
                if(lasttype == event.type && lastbut == event.button.button) break;
                // Buttons are passed as negative codes, button 1 as -1, so they cannot clash with
                // SDL's key codes.
                keypress(-event.button.button, event.button.state != 0, 0);
                lasttype = event.type;
                lastbut = event.button.button;
                break;
        }
    }
}

// Tells whether sym was pressed, without handling other input, so long work can be broken off by a
// key. Waiting events move to the queue for checkinput(), except mouse motion, which is dropped; a
// matching press is removed so it is not acted on twice.
bool interceptkey(int sym)
{
    static int lastintercept = SDLK_UNKNOWN;
    // Repeated calls for the same key look just at newly arrived events, since the previous call
    // has searched the older ones.
    int searchfrom = lastintercept == sym ? events.length() : 0;
    SDL_Event event;
    while(SDL_PollEvent(&event)) if(event.type != SDL_MOUSEMOTION) events.add(event);
    lastintercept = sym;
    if(sym == SDLK_UNKNOWN) return false;
    for(int i = searchfrom; i < events.length(); i++)
    {
        if(events[i].type == SDL_KEYDOWN && events[i].key.keysym.sym == sym)
        {
            events.remove(i);
            return true;
        }
    }
    return false;
}

void swapbuffers()
{
    // Must come before the swap, after which the back buffer's contents are undefined.
    recorder::capture();
    SDL_GL_SwapBuffers();
}

// ---- loading screen ------------------------------------------------------------------

bool inbetweenframes = false, renderedframe = true;
float loadprogress = 0;

// The last background's arguments, kept so restorebackground() can draw it again.
static fixedstring backgroundcaption = "", backgroundmapname = "";
static Texture *backgroundmapshot = NULL;
static char *backgroundmapinfo = NULL;

// The random layout is kept between calls, so the picture does not jump while loading goes on.
static float backgroundu = 0, backgroundv = 0, detailu = 0, detailv = 0;
static int numdecals = 0;
static struct decalinfo { float x, y, size; int side; } decals[12];
static int lastw = -1, lasth = -1, lastupdate = -1;


// The canvas keeps the window's aspect and is at least 1024 x 768 units.
static void getcanvas(int w, int h, float &cw, float &ch)
{
    // Takes the larger of the two factors, so both sides reach the minimum: an 800 x 400 window
    // needs 1.28 and 1.92, and 1.92 gives 1536 x 768.
    float scale = max(w < 1024 ? 1024.0f / w : 1.0f, h < 768 ? 768.0f / h : 1.0f);
    cw = ceilf(w * scale);
    ch = ceilf(h * scale);
}

// Sets up canvas units with y running down from the top. It pushes both matrices, so each call
// needs a restorecanvas() after it.
static void setupcanvas(float cw, float ch)
{
    int tw = int(cw), th = int(ch);
    gettextres(tw, th);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0, cw, ch, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    if(renderpath != RENDERPATH_FIXEDFUNCTION && defaultshader) defaultshader->set();
    glEnable(GL_TEXTURE_2D);
}

static void restorecanvas()
{
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}

// Corners go in strip order: upper left, upper right, lower left, lower right. Swapping tx1 and
// tx2 mirrors the image, as the decals do.
static void drawquad(float x, float y, float w, float h, float tx1, float ty1, float tx2, float ty2)
{
    glBegin(GL_TRIANGLE_STRIP);
    glTexCoord2f(tx1, ty1); glVertex2f(x, y);
    glTexCoord2f(tx2, ty1); glVertex2f(x + w, y);
    glTexCoord2f(tx1, ty2); glVertex2f(x, y + h);
    glTexCoord2f(tx2, ty2); glVertex2f(x + w, y + h);
    glEnd();
}

// Draws text scaled so that one line is lineh units high.
static void drawscaledtext(const char *s, float x, float y, float lineh, int maxwidth = -1)
{
    // Start-up can get here before a font is set; the text is then left out.
    if(!curfont) return;
    float sc = lineh / FONTH;
    glPushMatrix();
    glTranslatef(x, y, 0);
    glScalef(sc, sc, 1);
    draw_text(s, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, -1, maxwidth);
    glPopMatrix();
}

// Width in canvas units, while maxwidth is in unscaled font units, the same as for
// drawscaledtext().
static int scaledtextwidth(const char *s, float lineh, int maxwidth = -1)
{
    if(!curfont) return 0;
    int tw, th;
    text_bounds(s, tw, th, maxwidth);
    return int(tw * lineh / FONTH);
}

// Draws the loading background, with caption and map details if given, and remembers them. With
// restore set it draws the remembered picture into the back buffer and leaves the swap to its
// caller; force draws even when inbetweenframes is false.
void renderbackground(const char *caption, Texture *mapshot, const char *mapname, const char *mapinfo, bool restore, bool force)
{
    if(!inbetweenframes && !force) return;
    stopsounds();

    int w = screen ? screen->w : scr_w, h = screen ? screen->h : scr_h;
    float cw, ch;
    getcanvas(w, h, cw, ch);
    float m = min(cw, ch);

    // A new layout is rolled when the canvas size changes, or when a game frame has been shown
    // outside the menu and game time has moved on.
    if(cw != lastw || ch != lasth || (renderedframe && !mainmenu && lastmillis != lastupdate))
    {
        backgroundu = rndscale(1);
        backgroundv = rndscale(1);
        detailu = rndscale(1);
        detailv = rndscale(1);
        // Gives 4 to 12 decals, the most that the array holds.
        numdecals = 4 + rnd(9);
        loopi(numdecals)
        {
            decals[i].x = rndscale(1) * cw;
            decals[i].y = rndscale(1) * ch;
            // Half the side length, between m / 32 and m / 16: 24 to 48 units on a canvas 768
            // high.
            decals[i].size = m / 32 * (1 + rndscale(1));
            decals[i].side = rnd(2);
        }
        lastw = int(cw);
        lasth = int(ch);
    }
    lastupdate = lastmillis;

    setupcanvas(cw, ch);
    int usedtexsize = maxtexsize ? min(maxtexsize, hwtexsize) : hwtexsize;
    // The large logo needs a texture limit of at least 1024 and a window big enough to show the
    // difference.
    const char *logo = usedtexsize >= 1024 && (w > 1280 || h > 800) ? "data/logo_1024.png" : "data/logo.png";

    // Drawing and swapping three times leaves the same picture in every buffer of a double or
    // triple buffered window, so later swaps do not flicker.
    loopi(restore ? 1 : 3)
    {
        glColor3f(1, 1, 1);
        glDisable(GL_BLEND);
        settexture("data/background.png", 0);
        // The image repeats about every 382 units, 256 / 0.67, whatever the window size, shifted
        // by the random offset.
        drawquad(0, 0, cw, ch, 0, 0, cw * 0.67f / 256 + backgroundu, ch * 0.67f / 256 + backgroundv);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        settexture("data/background_detail.png", 0);
        drawquad(0, 0, cw, ch, 0, 0, cw * 0.8f / 512 + detailu, ch * 0.8f / 512 + detailv);
        settexture("data/background_decal.png", 3);
        loopj(numdecals)
        {
            // Moves a decal near the border inwards, so it is shown whole.
            float r = decals[j].size, dx = clamp(decals[j].x, r, cw - r), dy = clamp(decals[j].y, r, ch - r);
            if(decals[j].side) drawquad(dx - r, dy - r, 2 * r, 2 * r, 1, 0, 0, 1);
            else drawquad(dx - r, dy - r, 2 * r, 2 * r, 0, 0, 1, 1);
        }
        // The logo is centred in the upper half. On a canvas of 1024 x 768 it is 768 x 384 and
        // starts at 128, 0.
        float lw = m, lh = m / 2, lx = (cw - lw) / 2, ly = (ch / 2 - lh) / 2;
        settexture(logo, 3);
        drawquad(lx, ly, lw, lh, 0, 0, 1, 1);
        if(caption && caption[0])
        {
            float lineh = 0.04f * m;
            // 0.1125 * m is the height at which renderprogress() puts the top of its centred bar,
            // 1.5 * 0.075 * m; the caption sits a quarter line above it. Change the two together.
            drawscaledtext(caption, (cw - scaledtextwidth(caption, lineh)) / 2, ch - 0.1125f * m - 1.25f * lineh, lineh);
        }
        if((mapname && mapname[0]) || mapshot)
        {
            float s = 0.35f * m, bx = (cw - s) / 2, by = ly + lh - s / 15;
            if(mapinfo && mapinfo[0] && curfont)
            {
                float infoh = (0.75f * m - s) / 13;
                int tw = scaledtextwidth(mapinfo, infoh, int(12 * FONTH));
                // Moves the box left by half the width of gap and text, so box and text are
                // centred as one group.
                bx -= (tw + infoh) / 2;
                drawscaledtext(mapinfo, bx + s + infoh, by, infoh, int(12 * FONTH));
            }
            glColor3f(1, 1, 1);
            // A map shot that failed to load may arrive as notexture; a question mark is drawn
            // instead.
            if(mapshot && mapshot != notexture)
            {
                glBindTexture(GL_TEXTURE_2D, mapshot->id);
                drawquad(bx, by, s, s, 0, 0, 1, 1);
            }
            else
            {
                float qh = s / 2, qw = scaledtextwidth("?", qh);
                drawscaledtext("?", bx + (s - qw) / 2, by + (s - qh) / 2, qh);
            }
            settexture("data/mapshot_frame.png", 3);
            drawquad(bx, by, s, s, 0, 0, 1, 1);
            if(mapname && mapname[0])
            {
                // a name too wide for the inner part of the box is shrunk to fit it
                float nh = s / 8;
                int nw = scaledtextwidth(mapname, nh);
                if(nw > 0.8f * s) { nh *= 0.8f * s / nw; nw = int(0.8f * s); }
                drawscaledtext(mapname, bx + 0.9f * s - nw, by + 0.9f * s - nh, nh);
            }
        }
        glDisable(GL_BLEND);
        if(!restore) swapbuffers();
    }
    restorecanvas();

    // A restore passes in these very buffers, so storing them again would copy them onto
    // themselves.
    if(!restore)
    {
        renderedframe = false;
        copystring(backgroundcaption, caption ? caption : "");
        backgroundmapshot = mapshot;
        copystring(backgroundmapname, mapname ? mapname : "");
        // The pointers are compared, not the texts: a caller handing back the stored string would
        // otherwise have it deleted before it is copied.
        if(mapinfo != backgroundmapinfo)
        {
            DELETEA(backgroundmapinfo);
            if(mapinfo) backgroundmapinfo = newstring(mapinfo);
        }
    }
}

void restorebackground()
{
    if(renderedframe) return;
    renderbackground(backgroundcaption, backgroundmapshot, backgroundmapname, backgroundmapinfo, true);
}

// Draws the bar, its text and an optional picture over the background, then swaps. Callers may use
// it freely during long work, as it returns at once while a frame or an environment map is being
// drawn.
void renderprogress(float bar, const char *text, uint tex, bool background)
{
    if(!inbetweenframes || envmapping) return;
    // Loading can block the main loop for long, so the connection is kept alive from here.
    clientkeepalive();
    // After a swap the back buffer's contents are undefined, so the background is drawn again
    // under the bar, and both appear with one swap.
    if((background || sdl_backingstore_bug > 0) && !renderedframe) restorebackground();

    int w = screen ? screen->w : scr_w, h = screen ? screen->h : scr_h;
    float cw, ch;
    getcanvas(w, h, cw, ch);
    float m = min(cw, ch);
    setupcanvas(cw, ch);
    glColor3f(1, 1, 1);

    float fh = 0.075f * m, fw = 10 * fh, fx, fy;
    // Over a game frame the bar goes to the upper right corner; over the loading background it is
    // centred near the bottom. On a canvas of 1024 x 768 it is 576 wide and starts at 224, 681.6.
    if(renderedframe) { fx = cw - fw - fh / 4; fy = fh / 4; }
    else { fx = (cw - fw) / 2; fy = ch - 1.5f * fh; }
    glDisable(GL_BLEND);
    settexture("data/loading_frame.png", 3);
    drawquad(fx, fy, fw, fh, 0, 0, 511.0f / 512, 0.8125f);

    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // Positions are fractions of the frame image, 511 by 52 units. fillw leaves out both end caps,
    // so a full bar with its caps just fills the slot: 7 + 463 + 7 = 477.
    float capw = fw * 7 / 511, bx = fx + fw * 17 / 511, by = fy + fh * 16 / 52, bh = fh * 20 / 52,
          fillw = fw * 477 / 511 - 2 * capw;
    if(bar > 0)
    {
        settexture("data/loading_bar.png", 3);
        // The middle part is at least one cap wide, so a tiny progress value still shows a proper
        // bar.
        float midw = max(capw, bar * fillw);
        drawquad(bx, by, capw, bh, 0, 0, 0.21875f, 0.625f);
        drawquad(bx + capw, by, midw, bh, 0.21875f, 0, 0.71875f, 0.625f);
        drawquad(bx + capw + midw, by, capw, bh, 0.71875f, 0, 0.9375f, 0.625f);
    }
    if(text && text[0] && curfont)
    {
        float lineh = 0.8f * bh;
        int tw = scaledtextwidth(text, lineh);
        // Text wider than the bar gets a smaller line height, which narrows it in proportion.
        if(tw > fillw) lineh *= fillw / tw;
        drawscaledtext(text, bx + capw, by + (bh - lineh) / 2, lineh);
    }
    glDisable(GL_BLEND);

    // 0 is no texture in GL. On a canvas wider than high the picture lands where
    // renderbackground() puts the map shot, since ly + lh is then m / 2.
    if(tex)
    {
        float s = 0.35f * m, sx = (cw - s) / 2, sy = m / 2 - s / 15;
        glBindTexture(GL_TEXTURE_2D, tex);
        drawquad(sx, sy, s, s, 0, 0, 1, 1);
        glEnable(GL_BLEND);
        settexture("data/mapshot_frame.png", 3);
        drawquad(sx, sy, s, s, 0, 0, 1, 1);
        glDisable(GL_BLEND);
    }

    restorecanvas();
    swapbuffers();
}

// ---- command line ------------------------------------------------------------------

static int optionint(const char *s, int lo, int hi)
{
    // Text without a number reads as 0 and is then clamped, so -w alone gives the smallest width.
    // Clamping before the cast keeps a huge number from being cut to a wrong int.
    long v = strtol(s, NULL, 10);
    return int(clamp(v, long(lo), long(hi)));
}

// Reads the options in two passes. The first notes whether width and height both occur, so one
// given alone resets the other to -1, whatever the order. gameargs keeps pointers into argv, not
// copies.
void parsecommandline(int argc, char **argv, startoptions &opts)
{
    bool hasw = false, hash = false;
    for(int i = 1; i < argc; i++) if(argv[i][0] == '-')
    {
        if(argv[i][1] == 'w') hasw = true;
        if(argv[i][1] == 'h') hash = true;
    }
    for(int i = 1; i < argc; i++)
    {
        char *arg = argv[i];
        if(arg[0] != '-') { gameargs.add(arg); continue; }
        // For a lone dash this points at its terminating zero, not past it.
        const char *val = arg[1] ? &arg[2] : &arg[1];
        // every value is held to its setting's range so no later code sees a nonsense size
        switch(arg[1])
        {
            case 'a': fsaa = optionint(val, -1, 16); break;
            case 'b': colorbits = optionint(val, 0, 32); break;
            case 'd':
            {
                int n = optionint(val, INT_MIN, INT_MAX);
                // -d without a number, or with 0, means 2, which runs without SDL; -d1 still
                // starts it.
                opts.dedicated = n <= 0 ? 2 : n;
                break;
            }
            case 'f':
            {
                int n = optionint(val, -1000, 1000);
                // 0 turns shaders off, 1 to 3 choose precision 0 to 2, and 4 to 6 do the same with
                // GLSL forced: 5 gives precision 1 and forceglsl 1.
                useshaders = n > 0 ? 1 : 0;
                shaderprecision = clamp(n > 3 ? n - 4 : n - 1, 0, 2);
                forceglsl = n > 3 ? 1 : 0;
                break;
            }
            case 'h':
                scr_h = optionint(val, SCR_MINH, SCR_MAXH);
                if(!hasw) scr_w = -1;
                break;
            case 'k':
                printf("Adding package directory: %s\n", val);
                addpackagedir(val);
                break;
            case 'l':
            {
                char *name = path(&arg[2]);
                // Keeps just the part after packages/, so dir/packages/base/x loads base/x.
                const char *sub = strstr(name, "packages/");
                if(name[0]) opts.load = sub ? sub + strlen("packages/") : name;
                break;
            }
            case 'q':
                printf("Using home directory: %s\n", val);
                sethomedir(val);
                break;
            case 'r':
                execfile(val[0] ? val : "init.cfg", false);
                restoredinits = true;
                break;
            case 's': stencilbits = optionint(val, 0, 32); break;
            case 't': fullscreen = optionint(val, 0, 1); break;
            case 'v': vsync = optionint(val, -1, 1); break;
            case 'w':
                scr_w = optionint(val, SCR_MINW, SCR_MAXW);
                if(!hash) scr_h = -1;
                break;
            case 'x': opts.initscript = val; break;
            case 'z': depthbits = optionint(val, 0, 32); break;
            default:
                // The server sees an unknown option first; what it does not take goes to the game.
                if(!serveroption(arg)) gameargs.add(arg);
                break;
        }
    }
}

#ifndef BRIM_NO_MAIN
int main(int argc, char **argv)
{
    // tag lines must reach a pipe in order even if the process is killed
    setvbuf(stdout, NULL, _IOLBF, 0);

    startoptions opts;
    // While this stage lasts, video settings are stored without a notice about pending changes.
    initing = INITSTAGE_CMDLINE;
    parsecommandline(argc, argv, opts);
    initing = INITSTAGE_RUNNING;

    if(opts.dedicated <= 1)
    {
        puts("init: sdl");
        if(SDL_Init(SDL_INIT_TIMER | SDL_INIT_VIDEO | SDL_INIT_AUDIO) < 0) fatal("Unable to initialize SDL: %s", SDL_GetError());
    }

    puts("init: net");
    if(enet_initialize() < 0) fatal("Unable to initialise network module");
    // Registered with atexit() so it also runs when fatal() or quit() ends the process.
    atexit(enet_deinitialize);
    enet_time_set(0);

    puts("init: game");
    game::parseoptions(gameargs);
    initserver(opts.dedicated > 0, opts.dedicated > 1);
    game::initclient();

    puts("init: video: mode");
    // Must be read before the first video mode is set; afterwards SDL reports the size of the
    // window instead of the desktop.
    const SDL_VideoInfo *video = SDL_GetVideoInfo();
    if(video)
    {
        desktopw = video->current_w;
        desktoph = video->current_h;
    }
    int usedcolorbits = 0, useddepthbits = 0, usedfsaa = 0;
    setupscreen(usedcolorbits, useddepthbits, usedfsaa);

    puts("init: video: misc");
    SDL_WM_SetCaption("Ostrel: Brimvolance", NULL);
    keyrepeat(false);
    SDL_ShowCursor(0);

    puts("init: gl");
    gl_checkextensions();
    gl_init(scr_w, scr_h, usedcolorbits, useddepthbits, usedfsaa);
    notexture = textureload("packages/textures/notexture.png");
    if(!notexture) fatal("could not find core textures");

    puts("init: console");
    persistidents = false;
    if(!execfile("data/stdlib.cfg", false)) fatal("cannot find data files (you are running from the wrong folder, try .bat file in the main folder)");
    if(!execfile("data/font.cfg", false)) fatal("cannot find font definitions");
    if(!setfont("default")) fatal("no default font specified");
    // Core texture and font are ready, so the loading screen may draw from here on.
    inbetweenframes = true;
    renderbackground("initializing...");

    puts("init: gl: effects");
    loadshaders();
    particleinit();
    initdecals();

    puts("init: world");
    camera1 = player = game::iterdynents(0);
    emptymap(0, true, NULL, false);

    puts("init: sound");
    initsound();

    puts("init: cfg");
    execfile("data/keymap.cfg");
    execfile("data/stdedit.cfg");
    execfile("data/menus.cfg");
    execfile("data/sounds.cfg");
    execfile("data/brush.cfg");
    execfile("mybrushes.cfg", false);
    if(game::savedservers()) execfile(game::savedservers(), false);

    persistidents = true;
    initing = INITSTAGE_CONFIG;
    // Without a saved configuration the defaults run and a file is written at once, so the next
    // start finds one.
    if(!execfile(game::savedconfig(), false))
    {
        execfile(game::defaultconfig());
        writecfg(game::restoreconfig());
    }
    configread = true;
    // Runs after the saved settings and so can override them.
    execfile(game::autoexec(), false);
    initing = INITSTAGE_RUNNING;
    persistidents = false;

    fixedstring gamecfg;
    formatstring(gamecfg, "data/game_%s.cfg", game::gameident());
    execfile(gamecfg);
    game::loadconfigs();
    persistidents = true;

    if(execfile("once.cfg", false))
    {
        // Removed after it ran, so it takes effect for a single start.
        const char *once = findfile("once.cfg", "rb");
        if(once) remove(once);
    }

    if(opts.load)
    {
        puts("init: localconnect");
        game::changemap(opts.load);
    }

    // Comes after the configuration and the map change, so the script can build on both.
    if(opts.initscript) execute(opts.initscript);

    puts("init: mainloop");
    initmumble();
    resetfpshistory();
    grabinput = true;
    inputgrab(grabinput);

    for(;;)
    {
        int millis = getclockmillis();
        limitfps(millis, totalmillis);
        // totalmillis still holds the previous frame's time here and must not be updated until
        // this difference is taken. It counts real time, while lastmillis adds up scaled game
        // time.
        int elapsed = millis - totalmillis;
        updategametime(elapsed);
        lastmillis += curtime;
        totalmillis = millis;

        checkinput();
        menuprocess();
        tryedit();

        // The world stands still until game time has left 0.
        if(lastmillis) game::updateworld();

        checksleep(lastmillis);
        serverslice(false, 0);

        // The first frame's time includes work done before the loop, so it is kept out of the
        // rate.
        if(frames) updatefpshistory(elapsed);
        frames++;

        recomputecamera();
        updateparticles();
        updatesounds();

        // World, server and sound keep running while minimized; only drawing is skipped, and the
        // frame cap above still sleeps.
        if(minimized) continue;

        // Code called while drawing may report progress; with this cleared, such calls return
        // instead of drawing over the half-finished frame.
        inbetweenframes = false;
        if(mainmenu) gl_drawmainmenu(screen->w, screen->h);
        else gl_drawframe(screen->w, screen->h);
        swapbuffers();
        renderedframe = inbetweenframes = true;
    }
    return EXIT_FAILURE;
}
#endif
