// The key map, key bindings and release actions.
#include "engine.h"
#include <ctype.h>
#include <strings.h>

// Maps key codes to names and to one action per mode, and runs those actions as keys go down and
// queued release actions as they come up. keypress offers an event to a held binding first, then
// to the menu, then to the open console, and last to the key's own binding through execbind. While
// an action runs, keypressed and keyaction name it; addreleaseaction uses them to know the key,
// and bindkey to leave the running text alone. Bindings look keys up by name, so keymap must name
// a key first.
static hashtable<int, keym> keyms(128);
static keym *keypressed = NULL;
static char *keyaction = NULL;

struct releaseaction
{
    keym *key;
    char *action;
};
static vector<releaseaction> releaseactions;

static void keymap(int *code, char *key)
{
    if(overrideidents) { conoutf(CONMSG_ERROR, "cannot override keymap %s", key); return; }
    keym *km = keyms.access(*code);
    if(!km)
    {
        km = &keyms[*code];
        km->code = *code;
    }
    DELETEA(km->name);
    km->name = newstring(key);
}
COMMAND(keymap, "is");

keym *findbind(const char *key)
{
    // Names compare without regard to case, and the scan covers the whole table because it is
    // keyed by code.
    enumerate(keyms, keym, km, { if(km.name && !strcasecmp(km.name, key)) return &km; });
    return NULL;
}

const char *getkeyname(int code)
{
    keym *km = keyms.access(code);
    return km ? km->name : NULL;
}

static void getbindslot(const char *key, int slot)
{
    keym *km = findbind(key);
    result(km ? km->actions[slot] : "");
}

static void searchbindslot(const char *action, int slot)
{
    vector<char> names;
    enumerate(keyms, keym, km,
    {
        if(!km.name || strcmp(km.actions[slot], action)) continue;
        if(names.length()) names.add(' ');
        names.put(km.name, int(strlen(km.name)));
    });
    names.add('\0');
    result(names.getbuf());
}

void bindkey(const char *key, const char *action, int state, const char *cmd)
{
    if(overrideidents) { conoutf(CONMSG_ERROR, "cannot override %s \"%s\"", cmd, key); return; }
    keym *km = findbind(key);
    if(!km) { conoutf(CONMSG_ERROR, "unknown key \"%s\"", key); return; }
    char *&binding = km->actions[state];
    // the running action's text is freed by execbind once it has finished
    if(!keypressed || keyaction != binding) delete[] binding;
    while(isspace(uchar(*action))) action++;
    size_t len = strlen(action);
    while(len > 0 && isspace(uchar(action[len - 1]))) len--;
    binding = newstring(action, len);
}

ICOMMAND(bind, "ss", (char *key, char *action), bindkey(key, action, BINDSLOT_NORMAL, "bind"));
ICOMMAND(specbind, "ss", (char *key, char *action), bindkey(key, action, BINDSLOT_SPEC, "specbind"));
ICOMMAND(editbind, "ss", (char *key, char *action), bindkey(key, action, BINDSLOT_EDIT, "editbind"));
ICOMMAND(getbind, "s", (char *key), getbindslot(key, BINDSLOT_NORMAL));
ICOMMAND(getspecbind, "s", (char *key), getbindslot(key, BINDSLOT_SPEC));
ICOMMAND(geteditbind, "s", (char *key), getbindslot(key, BINDSLOT_EDIT));
ICOMMAND(searchbinds, "s", (char *action), searchbindslot(action, BINDSLOT_NORMAL));
ICOMMAND(searchspecbinds, "s", (char *action), searchbindslot(action, BINDSLOT_SPEC));
ICOMMAND(searcheditbinds, "s", (char *action), searchbindslot(action, BINDSLOT_EDIT));

const char *addreleaseaction(const char *s)
{
    // Outside a running key action there is no key to wait for, so nothing is queued and null is
    // returned.
    if(!keypressed) return NULL;
    releaseaction &ra = releaseactions.add();
    ra.key = keypressed;
    ra.action = newstring(s);
    return keypressed->name;
}
ICOMMAND(onrelease, "s", (char *s), addreleaseaction(s));

void execbind(keym &k, bool isdown)
{
    for(int i = 0; i < releaseactions.length(); i++)
    {
        if(releaseactions[i].key != &k) continue;
        // taken out first: the action may add or run release actions itself
        char *action = releaseactions.remove(i--).action;
        // A new press drops release actions still queued for the key without running them; a
        // release runs them. Both free the text.
        if(!isdown) execute(action);
        delete[] action;
    }
    if(isdown)
    {
        int slot = BINDSLOT_NORMAL;
        if(!mainmenu)
        {
            if(editmode) slot = BINDSLOT_EDIT;
            else if(player && player->state == ES_SPECTATOR) slot = BINDSLOT_SPEC;
        }
        // An empty slot falls back to the normal binding. The reference matters: if the action
        // rebinds its own key, the slot then holds new text and differs from keyaction.
        char *&action = k.actions[slot][0] ? k.actions[slot] : k.actions[BINDSLOT_NORMAL];
        keym *oldpressed = keypressed;
        char *oldaction = keyaction;
        keyaction = action;
        keypressed = &k;
        execute(keyaction);
        // The outer key and action are put back because an action may itself lead to another
        // execbind.
        keypressed = oldpressed;
        if(keyaction != action) delete[] keyaction;
        keyaction = oldaction;
    }
    k.pressed = isdown;
}

void keypress(int code, bool isdown, int cooked)
{
    keym *haskey = keyms.access(code);
    // a key pressed while bound always delivers its release to the binding
    if(haskey && haskey->pressed) execbind(*haskey, isdown);
    else if(!menukey(code, isdown, cooked))
    {
        if(commandmillis >= 0) consolekey(code, isdown, cooked);
        else if(haskey) execbind(*haskey, isdown);
    }
}

struct keymnameless
{
    bool operator()(const keym *a, const keym *b) const { return strcmp(a->name, b->name) < 0; }
};

void writebinds(stream *f)
{
    static const char * const cmds[NUMBINDSLOTS] = { "bind", "specbind", "editbind" };
    vector<keym *> binds;
    enumerate(keyms, keym, km, { if(km.name) binds.add(&km); });
    // Sorted by name so that the written file does not follow the table's internal order.
    binds.sort(keymnameless());
    loopj(NUMBINDSLOTS) loopi(binds.length())
    {
        keym &km = *binds[i];
        if(!km.actions[j][0]) continue;
        f->putstring(cmds[j]);
        f->putchar(' ');
        writeescapedstring(f, km.name);
        f->putchar(' ');
        writescriptvalue(f, km.actions[j]);
        f->putchar('\n');
    }
}

void clear_console()
{
    keyms.clear();
    // Both pointers may refer into the table just cleared, so they must not outlive it.
    keypressed = NULL;
    keyaction = NULL;
    loopi(releaseactions.length()) delete[] releaseactions[i].action;
    releaseactions.shrink(0);
}
