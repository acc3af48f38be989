// Script menus: the menu stack with "main" at its bottom while no game runs,
// the updates a menu schedules while it is drawn (run by menuprocess after the
// frame), the gui* commands menus are built with, and the apply-changes dialog.
#include "engine.h"

// Keeps the named menus and a stack of the open ones, of which the last is handed to the GUI for
// drawing. Drawing a menu executes its script with cgui set, and the gui commands in that script
// draw their widgets through cgui. A click there does not change a variable at once: it queues
// entries in updatelater and may set clearlater. menuprocess then runs the queue in order, closes
// menus if asked and puts "main" back on an empty stack. The apply-changes dialog shares the stack
// and the queue but draws itself in C++ instead of script.
hashtable<const char *, menu> guis;
vector<menu *> guistack;
vector<delayedupdate> updatelater;
vec menupos(0, 0, 0);
int menutab = 1, menustart = 0;
g3d_gui *cgui = NULL;
// clearlater asks for the menus to be closed and lasts until the end of the next menuprocess.
// shouldclearmenu decides whether a click may set it. processingmenu is true throughout
// menuprocess, so code called from a queued action can tell that the stack is in use.
bool clearlater = false, shouldclearmenu = true, processingmenu = false;

VARP(menudistance, 16, 40, 256);
VARP(menuautoclose, 32, 120, 4096);
VAR(mainmenu, 1, 1, 0);
VARP(applydialog, 0, 1, 1);

// The pitch is taken as 0, so looking up or down does not tilt the menu's place. The height drops
// by eyeheight - 1: with an eyeheight of 14 the menu is 13 below the camera.
vec menuinfrontofplayer()
{
    vec dir;
    vecfromyawpitch(camera1->yaw, 0, 1, 0, dir);
    dir.mul(menudistance).add(camera1->pos);
    if(player) dir.z -= player->eyeheight - 1;
    return dir;
}

// ---- the menus --------------------------------------------------------------------

void menu::clear()
{
    // The script is thrown away here, not run; menuprocess is what runs it, before it closes the
    // menus.
    delete[] onclear;
    onclear = NULL;
}

void menu::gui(g3d_gui &g, bool layoutpass)
{
    (void)layoutpass;
    // cgui is valid just for this call. Widget commands test it, so a script that runs outside a
    // draw finds it null and draws nothing.
    cgui = &g;
    g.start(menustart, 0.03f, &menutab, true);
    g.tab(header ? header : name, 0xFFDD88);
    execute(contents);
    g.end();
    cgui = NULL;
}

// Redefining a menu replaces its texts inside the same object, so a pointer to it on the stack
// stays good and its onclear script is kept.
void newgui(const char *name, const char *contents, const char *header)
{
    menu *m = guis.access(name);
    if(m)
    {
        delete[] m->header;
        delete[] m->contents;
    }
    else
    {
        // The table keeps the key pointer itself, so the key needs its own allocation. name shares
        // that allocation, which is why redefinition leaves name alone.
        char *key = newstring(name);
        m = &guis[key];
        m->name = key;
    }
    m->header = header && header[0] ? newstring(header) : NULL;
    m->contents = newstring(contents ? contents : "");
}

static void topchanged()
{
    menutab = 1;
    menustart = totalmillis;
}

// A negative pos puts the menu on top, any other inserts it at that index. The place in the world
// is chosen just for the first menu, and later ones open where it stands.
void pushgui(menu *m, int pos)
{
    if(guistack.empty())
    {
        menupos = menuinfrontofplayer();
        g3d_resetcursor();
    }
    if(pos < 0) guistack.add(m);
    else guistack.insert(pos, m);
    // The length already counts the new menu. Inserting at 1 in a stack of two gives length 3 and
    // top index 2, so the menu in front keeps its tab and start time.
    if(pos < 0 || pos == guistack.length() - 1) topchanged();
}

void popgui()
{
    if(guistack.empty()) return;
    guistack.pop()->clear();
}

// Takes the menu out at whatever depth it lies, and does nothing if it is not open. The tab and
// start time are left as they were.
void removegui(menu *m)
{
    loopi(guistack.length()) if(guistack[i] == m)
    {
        guistack.remove(i);
        m->clear();
        return;
    }
}

void restoregui(int pos)
{
    // Counts the menus above pos: with four open and pos 1, 4 - 1 - 1 = 2 are popped and the menu
    // at index 1 is on top.
    int clear = guistack.length() - pos - 1;
    loopi(clear) popgui();
    topchanged();
}

void showgui(const char *name)
{
    menu *m = guis.access(name);
    if(!m) return;
    // An open menu is not pushed a second time; the ones above it are popped instead. If it is
    // already on top nothing is popped, but its tab goes back to the first.
    int pos = guistack.find(m);
    if(pos < 0) pushgui(m, -1);
    else restoregui(pos);
}

// The apply dialog has no name, so a null name is compared as an empty string.
static bool mainmenushown() { return mainmenu && !isconnected(true) && !guistack.empty() && !strcmp(guistack[0]->name ? guistack[0]->name : "", "main"); }

// Closes the top n menus, or all of them when n is 0 or less, but keeps "main" at the bottom while
// it is shown. With "main" and two others open, n = 5 is cut to 2. If "main" is alone nothing is
// popped, yet the result is 1.
int cleargui(int n)
{
    int clear = guistack.length();
    if(mainmenushown())
    {
        clear--;
        if(!clear) return 1;
    }
    if(n > 0) clear = min(clear, n);
    loopi(clear) popgui();
    if(!guistack.empty()) topchanged();
    return clear;
}

void g3d_mainmenu()
{
    if(guistack.empty()) return;
    // The distance check is for menus standing in the world during a game; it is skipped for the
    // main menu and for 2D menus.
    if(!mainmenu && !usegui2d && camera1->pos.dist(menupos) > menuautoclose) { cleargui(0); return; }
    g3d_addgui(guistack.last(), menupos, GUIADD_PREFER2D | GUIADD_FOLLOW);
}

void clearmainmenu()
{
    if(mainmenu && (isconnected(false) || haslocalclients()))
    {
        mainmenu = 0;
        // Inside menuprocess the stack must not be emptied from under the running action.
        // menuprocess sees that mainmenu has fallen and does the closing itself.
        if(!processingmenu) cleargui(0);
    }
}

ICOMMAND(newgui, "sss", (char *name, char *contents, char *header), newgui(name, contents, header));
ICOMMAND(showgui, "s", (char *name), showgui(name));
ICOMMAND(cleargui, "i", (int *n), intret(cleargui(*n)));
// Applies to the top menu. A new script replaces the old one, and an empty one removes it.
ICOMMAND(guionclear, "s", (char *s),
{
    if(guistack.empty()) return;
    menu *m = guistack.last();
    delete[] m->onclear;
    m->onclear = s[0] ? newstring(s) : NULL;
});
// The old flag is saved and put back instead of being set to true, so a nested use does not let
// clicks in the rest of the outer block close the menu.
ICOMMAND(guistayopen, "s", (char *s),
{
    bool wasclear = shouldclearmenu;
    shouldclearmenu = false;
    execute(s);
    shouldclearmenu = wasclear;
});
ICOMMAND(guinoautotab, "s", (char *s),
{
    if(!cgui) return;
    cgui->allowautotab(false);
    execute(s);
    cgui->allowautotab(true);
});

// ---- delayed updates --------------------------------------------------------------

void addaction(const char *action)
{
    delayedupdate &u = updatelater.add();
    u.type = DELAYED_ACTION;
    u.val.s = newstring(action);
}

// Returns the new entry for the caller to fill in. That has to happen before anything else is
// queued, because growing the vector can move its entries.
static delayedupdate &addupdate(const char *var, int type)
{
    delayedupdate &u = updatelater.add();
    u.type = type;
    u.id = newident(var);
    return u;
}

// The value is queued ahead of onchange, so the script already sees the new value when it runs.
// The other overloads keep the same order.
void updateval(const char *var, int val, const char *onchange)
{
    addupdate(var, DELAYED_INT).val.i = val;
    if(onchange && onchange[0]) addaction(onchange);
}

void updateval(const char *var, float val, const char *onchange)
{
    addupdate(var, DELAYED_FLOAT).val.f = val;
    if(onchange && onchange[0]) addaction(onchange);
}

void updateval(const char *var, const char *val, const char *onchange)
{
    addupdate(var, DELAYED_STRING).val.s = newstring(val);
    if(onchange && onchange[0]) addaction(onchange);
}

// a text read as a float; a hexadecimal integer the float reader stops at is read as one
static float parsefloat(const char *s)
{
    char *end = NULL;
    double d = strtod(s, &end);
    // For "0x1F" such a reader returns 0 and leaves end on the x, and strtol with base 0 then
    // gives 31. A plain "0" ends at the terminator and stays 0.
    if(d == 0 && end > s && (*end == 'x' || *end == 'X')) return float(strtol(s, NULL, 0));
    return float(d);
}

// Converts the queued value to the type the identifier has now, whichever updateval overload
// queued it. Text for an integer variable is read with base 0, so "0x10" sets 16.
static void runupdate(const delayedupdate &u)
{
    ident *id = u.id;
    if(u.type == DELAYED_ACTION)
    {
        if(u.val.s) execute(u.val.s);
        return;
    }
    if(!id) return;
    fixedstring text;
    const char *s = NULL;
    switch(u.type)
    {
        case DELAYED_INT: copystring(text, intstr(u.val.i)); s = text; break;
        case DELAYED_FLOAT: copystring(text, intstr(int(floorf(u.val.f)))); s = text; break;
        default: s = u.val.s ? u.val.s : ""; break;
    }
    switch(id->type)
    {
        case IDK_INTVAR:
            setvarchecked(id, u.type == DELAYED_INT ? u.val.i : (u.type == DELAYED_FLOAT ? int(u.val.f) : int(strtol(s, NULL, 0))));
            break;
        case IDK_FLOATVAR:
            setfvarchecked(id, u.type == DELAYED_INT ? float(u.val.i) : (u.type == DELAYED_FLOAT ? u.val.f : parsefloat(s)));
            break;
        case IDK_STRVAR: setsvarchecked(id, s); break;
        case IDK_ALIAS: alias(id->name, s); break;
        default: break;
    }
}

void menuprocess()
{
    processingmenu = true;
    // Both are noted before any action runs, since the actions may change them and the closing
    // test below compares against them.
    int wasmain = mainmenu, level = guistack.length();
    // an action may schedule more; those run in this pass too
    for(int i = 0; i < updatelater.length(); i++)
    {
        // The entry is copied because running it may queue more and move the array. The slot is
        // then turned into a plain integer so that the string has one owner, the copy, which frees
        // it at the end of the pass.
        delayedupdate u = updatelater[i];
        updatelater[i].val.s = NULL;
        updatelater[i].type = DELAYED_INT;
        runupdate(u);
    }
    updatelater.shrink(0);
    // A click that opens a menu must not close it again. If a button runs showgui from a stack of
    // one, the depth goes from 1 to 2, differs from level and the close is dropped. Leaving the
    // main menu closes regardless of depth.
    if(mainmenu < wasmain || (clearlater && guistack.length() == level))
    {
        for(int i = guistack.length() - 1; i >= 0; i--)
        {
            // An onclear script may itself close menus, so the index can lie past the new end.
            if(i >= guistack.length()) continue;
            menu *m = guistack[i];
            char *action = m->onclear;
            // The script is detached before it runs. Clearing this menu from inside it then cannot
            // free the text being executed, and it runs once.
            m->onclear = NULL;
            if(action) { execute(action); delete[] action; }
        }
        cleargui(level);
    }
    clearlater = false;
    if(mainmenu && !isconnected(true) && guistack.empty())
    {
        menu *m = guis.access("main");
        if(m) pushgui(m, -1);
    }
    processingmenu = false;
}

// ---- reading values -----------------------------------------------------------------

int getval(const char *var)
{
    ident *id = getident(var);
    if(!id) return 0;
    switch(id->type)
    {
        case IDK_INTVAR: return *id->storage.i;
        case IDK_FLOATVAR: return int(*id->storage.f);
        case IDK_STRVAR: return int(strtol(*id->storage.s, NULL, 0));
        case IDK_ALIAS: return int(strtol(id->action, NULL, 0));
        default: return 0;
    }
}

float getfval(const char *var)
{
    ident *id = getident(var);
    if(!id) return 0;
    switch(id->type)
    {
        case IDK_INTVAR: return float(*id->storage.i);
        case IDK_FLOATVAR: return *id->storage.f;
        case IDK_STRVAR: return parsefloat(*id->storage.s);
        case IDK_ALIAS: return parsefloat(id->action);
        default: return 0;
    }
}

// The result is borrowed, not allocated for the caller. The field widgets copy it into a buffer of
// their own before use.
const char *getsval(const char *var)
{
    ident *id = getident(var);
    if(!id) return "";
    switch(id->type)
    {
        case IDK_INTVAR: return intstr(*id->storage.i);
        case IDK_FLOATVAR: return floatstr(*id->storage.f);
        case IDK_STRVAR: return *id->storage.s;
        case IDK_ALIAS: return id->action;
        default: return "";
    }
}

// ---- menu-building commands -----------------------------------------------------------

static void clickaction(const char *action)
{
    addaction(action);
    if(shouldclearmenu) clearlater = true;
}

ICOMMAND(guibutton, "sss", (char *name, char *action, char *icon),
{
    if(!cgui) return;
    const char *use = !strcmp(icon, "0") ? NULL : (icon[0] ? icon : (strstr(action, "showgui") ? "menu" : "action"));
    int ret = cgui->button(name, 0xFFFFFF, use);
    if(ret & GUIHIT_UP) clickaction(action[0] ? action : name);
    else if(ret & GUIHIT_ROLLOVER)
    {
        alias("guirollovername", name);
        alias("guirolloveraction", action);
    }
});

ICOMMAND(guitext, "ss", (char *name, char *icon),
{
    if(!cgui) return;
    if(!strcmp(icon, "0")) cgui->text(name, 0xDDFFDD, NULL);
    else if(!icon[0]) cgui->text(name, 0xDDFFDD, "info");
    else cgui->text(name, 0xFFFFFF, icon);
});

ICOMMAND(guititle, "s", (char *name), { if(cgui) cgui->title(name, 0xFFDD88); });
ICOMMAND(guitab, "s", (char *name), { if(cgui) cgui->tab(name, 0xFFDD88); });
ICOMMAND(guibar, "", (), { if(cgui) cgui->separator(); });

ICOMMAND(guistrut, "fi", (float *size, int *alongside),
{
    if(!cgui) return;
    if(*alongside) cgui->strut(*size);
    else { cgui->pushlist(-1); cgui->strut(*size); cgui->poplist(); }
});

ICOMMAND(guialign, "is", (int *align, char *contents),
{
    if(!cgui) return;
    cgui->pushlist(*align < 0 ? -1 : (*align > 0 ? 1 : 0));
    execute(contents);
    cgui->poplist();
});

ICOMMAND(guilist, "s", (char *contents),
{
    if(!cgui) return;
    cgui->pushlist(-1);
    execute(contents);
    cgui->poplist();
});

ICOMMAND(guicolor, "i", (int *color),
{
    if(!cgui) return;
    fixedstring desc;
    formatstring(desc, "0x%06X", *color);
    cgui->text(desc, *color, NULL);
});

ICOMMAND(guiimage, "ssfis", (char *path, char *action, float *scale, int *overlaid, char *alt),
{
    if(!cgui) return;
    Texture *t = guiimageload(path, 0, false);
    if(t == notexture)
    {
        // alt is tried just when path gives no texture; if neither loads, nothing is drawn.
        if(!alt[0]) return;
        t = guiimageload(alt, 0, false);
        if(t == notexture) return;
    }
    int ret = cgui->image(t, *scale, *overlaid != 0);
    if(ret & GUIHIT_UP)
    {
        // Without an action a click is ignored and the menu stays open, unlike guibutton, which
        // falls back to its label.
        if(action[0]) clickaction(action);
    }
    else if(ret & GUIHIT_ROLLOVER)
    {
        alias("guirolloverimgpath", path);
        alias("guirolloverimgaction", action);
    }
});

ICOMMAND(guislider, "siis", (char *var, int *min, int *max, char *onchange),
{
    if(!cgui) return;
    int oldval = getval(var), val = oldval, vmin = *min, vmax = *max;
    if(!vmax)
    {
        ident *id = getident(var);
        bool intvar = id && id->type == IDK_INTVAR;
        vmin = intvar ? getvarmin(var) : 0;
        vmax = intvar ? getvarmax(var) : 0;
    }
    cgui->slider(val, vmin, vmax, 0xFFDD88, NULL);
    if(val != oldval) updateval(var, val, onchange);
});

static void listslider(const char *var, const char *names, const char *list, const char *onchange)
{
    vector<int> vals;
    for(const char *p = list; *p;)
    {
        p += strspn(p, " \t\n\r");
        if(!*p) break;
        size_t n = strcspn(p, " \t\n\r");
        fixedstring word;
        // The limit counts the terminator: for "10 20" the first word has n = 2 and a limit of 3.
        // Longer words are cut to the buffer.
        copystring(word, p, min(n + 1, size_t(MAXSTRLEN)));
        vals.add(int(strtol(word, NULL, 0)));
        p += n;
    }
    if(vals.empty()) return;
    int val = getval(var), oldoffset = vals.length() - 1, offset = oldoffset;
    // Picks the first entry not below the value, so the list should ascend. With 10 20 40, a value
    // of 25 selects index 2, and 50 stays on the last entry. The variable keeps its 25 until the
    // slider is moved.
    loopi(vals.length()) if(val <= vals[i]) { oldoffset = offset = i; break; }
    fixedstring label;
    if(names)
    {
        char *name = indexlist(names, offset);
        copystring(label, name ? name : "");
        delete[] name;
    }
    else formatstring(label, "%d", val);
    cgui->slider(offset, 0, vals.length() - 1, 0xFFDD88, label);
    if(offset != oldoffset) updateval(var, vals[offset], onchange);
}

ICOMMAND(guilistslider, "sss", (char *var, char *list, char *onchange), { if(cgui) listslider(var, NULL, list, onchange); });
ICOMMAND(guinameslider, "ssss", (char *var, char *names, char *list, char *onchange), { if(cgui) listslider(var, names, list, onchange); });

ICOMMAND(guiradio, "ssfs", (char *name, char *var, float *n, char *onchange),
{
    float val = getfval(var);
    if(!cgui) return;
    if(cgui->button(name, 0xFFFFFF, val == *n ? "radio_on" : "radio_off") & GUIHIT_UP)
    {
        if(val != *n) updateval(var, *n, onchange);
    }
});

ICOMMAND(guicheckbox, "ssffs", (char *name, char *var, float *on, float *off, char *onchange),
{
    bool enabled = getfval(var) != *off;
    if(!cgui) return;
    if(cgui->button(name, 0xFFFFFF, enabled ? "checkbox_on" : "checkbox_off") & GUIHIT_UP)
        updateval(var, enabled ? *off : (*on || *off ? *on : 1.0f), onchange);
});

ICOMMAND(guibitfield, "ssis", (char *name, char *var, int *mask, char *onchange),
{
    int val = getval(var);
    bool enabled = (val & *mask) != 0;
    if(!cgui) return;
    if(cgui->button(name, 0xFFFFFF, enabled ? "checkbox_on" : "checkbox_off") & GUIHIT_UP)
        updateval(var, enabled ? val & ~*mask : val | *mask, onchange);
});

ICOMMAND(guifield, "sis", (char *var, int *maxlength, char *onchange),
{
    if(!cgui) return;
    fixedstring init;
    copystring(init, getsval(var));
    const char *result = cgui->field(var, 0xFFFFFF, *maxlength ? *maxlength : 12, 0, init, EDITORLIFE_FIELD);
    if(result) updateval(var, result, onchange);
});

ICOMMAND(guikeyfield, "sis", (char *var, int *maxlength, char *onchange),
{
    if(!cgui) return;
    fixedstring init;
    copystring(init, getsval(var));
    const char *result = cgui->keyfield(var, 0xFFFFFF, *maxlength ? *maxlength : -8, 0, init, EDITORLIFE_FIELD);
    if(result) updateval(var, result, onchange);
});

ICOMMAND(guieditor, "siii", (char *name, int *maxlength, int *height, int *mode),
{
    if(!cgui) return;
    cgui->field(name, 0xFFFFFF, *maxlength ? *maxlength : 12, *height, NULL, *mode <= 0 ? EDITORLIFE_FOREVER : *mode);
});

ICOMMAND(guitextbox, "siii", (char *text, int *width, int *height, int *color),
{
    if(cgui && text[0]) cgui->textbox(text, *width ? *width : 12, *height ? *height : 1, *color ? *color : 0xFFFFFF);
});

ICOMMAND(guiservers, "s", (char *unused),
{
    (void)unused;
    if(!cgui) return;
    const char *command = showservers(cgui);
    if(command)
    {
        // addaction takes its own copy, so the string from showservers is freed here.
        addaction(command);
        delete[] command;
        if(shouldclearmenu) clearlater = true;
    }
});

// ---- apply-changes dialog ----------------------------------------------------------------

vector<change> needsapply;

// The dialog lives on the menu stack without an entry in guis, so showgui cannot find it. Its gui
// never sets cgui, as it calls g directly.
static struct applymenu : menu
{
    void gui(g3d_gui &g, bool layoutpass) override
    {
        (void)layoutpass;
        g.start(menustart, 0.03f, NULL, true);
        g.text("the following settings have changed:", 0xDDFFDD, "info");
        loopi(needsapply.length()) g.text(needsapply[i].desc, 0xDDFFDD, "info");
        g.separator();
        g.text("apply changes now?", 0xDDFFDD, "info");
        if(g.button("yes", 0xFFFFFF, "action") & GUIHIT_UP)
        {
            int changetypes = 0;
            // The types are merged first, so several graphics changes still queue a single
            // resetgl.
            loopi(needsapply.length()) changetypes |= needsapply[i].type;
            if(changetypes & CHANGE_GFX) addaction("resetgl");
            if(changetypes & CHANGE_SOUND) addaction("resetsound");
            clearlater = true;
        }
        if(g.button("no", 0xFFFFFF, "action") & GUIHIT_UP) clearlater = true;
        g.end();
    }

    void clear() override
    {
        menu::clear();
        // Closing the dialog by either button, or in any other way that clears it, forgets the
        // listed changes.
        needsapply.shrink(0);
    }
} applymenu;

menu *applydialogmenu() { return &applymenu; }

// desc is stored as a pointer and must outlive the list. A text already listed is not added again.
// During menuprocess the dialog goes just under the top menu, at index 1 in a stack of two.
void addchange(const char *desc, int type)
{
    if(!applydialog) return;
    loopi(needsapply.length()) if(!strcmp(needsapply[i].desc, desc)) return;
    change &c = needsapply.add();
    c.type = type;
    c.desc = desc;
    if(guistack.find(&applymenu) >= 0) return;
    // a menu whose action made the change stays in front until it closes
    pushgui(&applymenu, processingmenu ? max(guistack.length() - 1, 0) : -1);
}

// Removes the given bits from each change. An entry with both types stays until both are cleared;
// clearing CHANGE_GFX from 3 leaves 2. The index does not advance after a removal, because the
// next entry has slid into its place.
void clearchanges(int type)
{
    for(int i = 0; i < needsapply.length();)
    {
        change &c = needsapply[i];
        c.type &= ~type;
        if(!c.type) needsapply.remove(i);
        else i++;
    }
    if(needsapply.empty()) removegui(&applymenu);
}
