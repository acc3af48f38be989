// The hooks through which the engine calls the game.
#ifndef BRIM_HOOKS_H
#define BRIM_HOOKS_H

namespace entities
{
    // The list comes back by reference and holds pointers, so changes made through it reach the
    // list behind the hook and not a copy.
    extern vector<extentity *> &getents();
    extern extentity *newentity();
    extern bool mayattach(extentity &e);
    extern bool attachent(extentity &e, extentity &a);
    extern float dropheight(entity &e);
    extern const char *entname(int type);
    extern void deleteentity(extentity *e);
    extern void clearents();
    extern int extraentinfosize();
    // No length comes with buf here or in readent(), unlike in printent(), so both sides have to
    // agree on its size beforehand.
    extern void writeent(entity &e, char *buf);
    extern void readent(entity &e, char *buf);
    // The entity is read-only, while anim and basetime are references through which the game can
    // give its answer.
    extern void animatemapmodel(const extentity &e, int &anim, int &basetime);
    extern void editent(int i, bool local);
    extern void fixentity(extentity &e);
    extern const char *entmodel(const entity &e);
    extern void entradius(extentity &e, bool color);
    extern const char *printent(extentity &e, char *buf, int len);
    extern const char *entnameinfo(entity &e);
}

namespace game
{
    // start-up, configuration and the frame
    extern void parseoptions(vector<const char *> &args);
    extern void initclient();
    extern void loadconfigs();
    extern const char *gameident();
    extern const char *savedconfig();
    extern const char *restoreconfig();
    extern const char *defaultconfig();
    extern const char *autoexec();
    extern const char *savedservers();
    extern void writeclientinfo(stream *f);
    extern void updateworld();
    extern bool ispaused();
    extern void changemap(const char *name);
    extern void toserver(char *text);
    extern int clipconsole(int w, int h);

    // Dynents are reached by number, not through a shared list as with getents().
    extern dynent *iterdynents(int i);
    extern int numdynents();
    extern void dynentcollide(physent *d, physent *o, const vec &dir);
    // An operation that needs fewer than three numbers can leave the rest out; the hook then
    // receives 0 for them.
    extern void edittrigger(const selinfo &sel, int op, int arg1 = 0, int arg2 = 0, int arg3 = 0);
    extern void edittoggled(bool on);
    extern void resetgamestate();
    extern void startmap(const char *name);
    extern void setupcamera();
    extern bool detachcamera();
    extern void rendergame(bool mainpass);
    extern void renderavatar();
    extern bool needminimap();
    extern bool collidecamera();
    extern const char *getclientmap();
    extern const char *getmapinfo();
    extern void preload();
    // The bytes go into the caller's vector, so nothing has to be returned or freed.
    extern void writegamedata(vector<char> &extras);
    extern void readgamedata(vector<char> &extras);
    extern void forceedit(const char *name);
    extern void newmap(int size);
    extern const char *defaultcrosshair(int index);
    // Gives two answers: the returned number and a colour written through the reference.
    extern int selectcrosshair(vec &color);
    extern void gameplayhud(int w, int h);
    extern float abovegameplayhud(int w, int h);

    extern bool allowmove(physent *d);
    // Both colour and direction are open to change in place, so callers must pass variables they
    // can afford to have altered.
    extern void lighteffects(dynent *d, vec &color, vec &dir);
    extern bool canjump();
    extern void doattack(bool on);
    extern void physicstrigger(physent *d, bool local, int floorlevel, int waterlevel, int material = 0);
    extern void suicide(physent *d);
    extern void bounced(physent *d, const vec &surface);
    extern void particletrack(physent *owner, vec &o, vec &d);
    extern void dynlighttrack(physent *owner, vec &o);
    extern void adddynlights();
}

#endif
