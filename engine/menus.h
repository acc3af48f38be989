// Script menus: the menu stack with the main menu, the updates menus
// schedule while drawn, and the apply-changes list.
#ifndef BRIM_MENUS_H
#define BRIM_MENUS_H

#include "tools.h"
#include "3dgui.h"

struct ident;

struct menu : g3d_callback
{
    char *name, *header, *contents, *onclear;

    menu() : name(NULL), header(NULL), contents(NULL), onclear(NULL) {}

    void gui(g3d_gui &g, bool layoutpass) override;
    virtual void clear();
};

enum { DELAYED_INT = 0, DELAYED_FLOAT, DELAYED_STRING, DELAYED_ACTION };

struct delayedupdate
{
    int type;
    ident *id;
    union { int i; float f; char *s; } val;

    delayedupdate() : type(DELAYED_ACTION), id(NULL) { val.s = NULL; }
    ~delayedupdate() { if(type == DELAYED_STRING || type == DELAYED_ACTION) delete[] val.s; }
};

extern hashtable<const char *, menu> guis;
extern vector<menu *> guistack;
extern vector<delayedupdate> updatelater;
extern vec menupos;
extern int menutab, menustart, mainmenu, menudistance, menuautoclose, applydialog;
extern g3d_gui *cgui;
extern bool clearlater, shouldclearmenu, processingmenu;

extern void newgui(const char *name, const char *contents, const char *header = NULL);
extern void showgui(const char *name);
extern void pushgui(menu *m, int pos = -1);
extern void popgui();
extern void removegui(menu *m);
extern void restoregui(int pos);
extern void menuprocess();
extern void clearmainmenu();

// what a click schedules for the next menuprocess
extern void addaction(const char *action);
extern void updateval(const char *var, int val, const char *onchange = NULL);
extern void updateval(const char *var, float val, const char *onchange = NULL);
extern void updateval(const char *var, const char *val, const char *onchange = NULL);

// the current value of a variable or alias, as a menu widget reads it
extern int getval(const char *var);
extern float getfval(const char *var);
extern const char *getsval(const char *var);

enum { CHANGE_GFX = 1 << 0, CHANGE_SOUND = 1 << 1 };

struct change
{
    int type;
    const char *desc;
};

extern vector<change> needsapply;
extern menu *applydialogmenu();
extern void addchange(const char *desc, int type);
extern void clearchanges(int type);

// fills the server browser menu; null while no server list is kept
extern const char *showservers(g3d_gui *cgui);

#endif
