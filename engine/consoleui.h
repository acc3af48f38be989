// Keys and bindings, the command line with history and completion, and the
// on-screen console.
#ifndef BRIM_CONSOLEUI_H
#define BRIM_CONSOLEUI_H

#include "tools.h"

// Shares key bindings, the state of the command line and the console drawing calls between their
// users. A keym holds one action string per bind slot, separately for each of the modes in the
// enum. The command line lives in plain globals, and rendercommand reads its text, cursor, prompt
// and commandmillis directly from them.
struct stream;

// NUMBINDSLOTS must stay last, since it sizes keym::actions.
enum { BINDSLOT_NORMAL = 0, BINDSLOT_SPEC, BINDSLOT_EDIT, NUMBINDSLOTS };

struct keym
{
    int code;
    char *name;
    char *actions[NUMBINDSLOTS];
    bool pressed;

    // Each action starts as an allocated empty string, not NULL. The keym owns these and its name,
    // so a memberwise copy would free them twice.
    keym() : code(-1), name(NULL), pressed(false) { loopi(NUMBINDSLOTS) actions[i] = newstring(""); }
    ~keym() { DELETEA(name); loopi(NUMBINDSLOTS) DELETEA(actions[i]); }
};

extern void keypress(int code, bool isdown, int cooked);
extern void execbind(keym &k, bool isdown);
extern void bindkey(const char *key, const char *action, int state, const char *cmd);
extern const char *addreleaseaction(const char *s);
extern keym *findbind(const char *key);
extern const char *getkeyname(int code);
extern void writebinds(stream *f);
extern void clear_console();


enum { FILES_DIR = 0, FILES_LIST };

extern fixedstring commandbuf;
extern int commandmillis, commandpos;
extern char *commandaction, *commandprompt;
extern int histpos;
extern void inputcommand(const char *init, const char *action = NULL, const char *prompt = NULL);
extern void consolekey(int code, bool isdown, int cooked);
extern void pasteconsole();
extern void complete(char *s);
extern void resetcomplete();
extern void addcomplete(const char *command, int type, const char *dir, const char *ext);
extern void writecompletions(stream *f);
extern int historylength();
extern const char *historyline(int i);

extern int renderconsole(int w, int h, int abovehud);
extern int rendercommand(int x, int y, int w);
extern int drawconlines(int conskip, int confade, int conwidth, int conheight, int conoff, int filter, int y = 0, int dir = 1);

#endif
