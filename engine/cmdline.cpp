// The command line: editing keys, history, completion and pasting.
#include "engine.h"
#include <SDL.h>
#include <SDL_syswm.h>

// Edits one line of text in commandbuf and, when Enter is released, stores it in the history and
// runs it as a script, as chat or through its own action. inputcommand opens and closes the line,
// and consolekey changes it key by key. Tab goes to complete, which cycles through names using
// completesize and lastcomplete, so an edit has to call resetcomplete or the next Tab would go on
// from the old text. Completion sources are registered by script and written back by
// writecompletions.
fixedstring commandbuf = "";
// commandmillis is the time the line was opened, or -1 while it is closed. commandpos is the index
// of the character under the cursor, or -1 when the cursor is after the last one.
int commandmillis = -1, commandpos = -1;
char *commandaction = NULL, *commandprompt = NULL;

// 0 means no limit, not an empty history.
VARP(maxhistory, 0, 1000, 10000);

struct hline
{
    char *buf, *action, *prompt;

    hline() : buf(NULL), action(NULL), prompt(NULL) {}
    ~hline() { DELETEA(buf); DELETEA(action); DELETEA(prompt); }

    // Copies the entry into the live line, so editing a recalled line leaves the history
    // unchanged. The cursor keeps its column unless the recalled text is too short for it.
    void restore()
    {
        copystring(commandbuf, buf);
        if(commandpos >= int(strlen(commandbuf))) commandpos = -1;
        DELETEA(commandaction);
        DELETEA(commandprompt);
        if(action) commandaction = newstring(action);
        if(prompt) commandprompt = newstring(prompt);
    }

    static bool sametext(const char *a, const char *b) { return a ? b && !strcmp(a, b) : !b; }

    // The action and prompt count too: the same text typed for another action is a separate entry.
    bool same() const { return !strcmp(commandbuf, buf) && sametext(commandaction, action) && sametext(commandprompt, prompt); }

    // Expects a fresh entry, as it overwrites the pointers without freeing them.
    void save()
    {
        buf = newstring(commandbuf);
        if(commandaction) action = newstring(commandaction);
        if(commandprompt) prompt = newstring(commandprompt);
    }

    void run()
    {
        if(action)
        {
            // The action reads what was typed through this alias.
            alias("commandbuf", buf);
            execute(action);
        }
        else if(buf[0] == '/') execute(buf + 1);
        else game::toserver(buf);
    }
};
static vector<hline *> history;
// The entry last recalled with Up or Down; equal to the history's length when none is.
int histpos = 0;

int historylength() { return history.length(); }
const char *historyline(int i) { return history.inrange(i) ? history[i]->buf : NULL; }

// A NULL init closes the line, while an empty one opens it blank. The script commands pass an
// empty text for a missing argument, so they can only open it.
void inputcommand(const char *init, const char *action, const char *prompt)
{
    commandmillis = init ? totalmillis : -1;
    SDL_EnableUNICODE(commandmillis >= 0 ? 1 : 0);
    if(!editmode) keyrepeat(commandmillis >= 0);
    copystring(commandbuf, init ? init : "");
    DELETEA(commandaction);
    DELETEA(commandprompt);
    commandpos = -1;
    // An empty action counts as none, so Enter then treats the text as a command or chat.
    if(action && action[0]) commandaction = newstring(action);
    if(prompt && prompt[0]) commandprompt = newstring(prompt);
    // a Tab on a new line completes that line, not what the last line was completing
    resetcomplete();
}

ICOMMAND(saycommand, "C", (char *init), inputcommand(init));
ICOMMAND(inputcommand, "sss", (char *init, char *action, char *prompt), inputcommand(init, action, prompt));

// Counts back from the newest entry: with 5 entries, 0 runs index 4 and 4 runs index 0. A typed
// "/history 0" is itself the newest entry by the time it runs, so without the inhistory guard it
// would call itself again and again.
static void historycmd(int *n)
{
    static bool inhistory = false;
    if(inhistory || !history.inrange(*n)) return;
    inhistory = true;
    history[history.length() - *n - 1]->run();
    inhistory = false;
}
COMMANDN(history, historycmd, "i");

// Appends the X cut buffer to the end of the line, wherever the cursor is. Zero bytes separate
// pieces, which are joined by line feeds: "ab", zero, "cd" becomes two lines, while a zero at the
// very end adds nothing. One byte stays free for the terminator.
void pasteconsole()
{
    SDL_SysWMinfo wminfo;
    SDL_VERSION(&wminfo.version);
    wminfo.subsystem = SDL_SYSWM_X11;
    if(SDL_GetWMInfo(&wminfo) <= 0) return;
    int cbsize = 0;
    char *cb = XFetchBytes(wminfo.info.x11.display, &cbsize);
    if(!cb) return;
    int len = int(strlen(commandbuf));
    const char *piece = cb, *cbend = cb + max(cbsize, 0);
    while(len < MAXSTRLEN - 1 && piece < cbend)
    {
        const char *end = (const char *)memchr(piece, '\0', cbend - piece);
        if(!end) end = cbend;
        int n = min(int(end - piece), MAXSTRLEN - 1 - len);
        memcpy(&commandbuf[len], piece, n);
        len += n;
        piece = end + 1;
        if(piece < cbend && len < MAXSTRLEN - 1) commandbuf[len++] = '\n';
    }
    commandbuf[len] = '\0';
    XFree(cb);
}

// ---- completion --------------------------------------------------------------

struct fileskey
{
    int type;
    const char *dir, *ext;

    fileskey() {}
    fileskey(int type, const char *dir, const char *ext) : type(type), dir(dir), ext(ext) {}
};

struct textless { bool operator()(const char *a, const char *b) const { return strcmp(a, b) < 0; } };

struct filesval
{
    int type;
    char *dir, *ext;
    vector<char *> files;
    int millis;

    filesval(int type, const char *dir, const char *ext) : type(type), dir(newstring(dir)), ext(ext ? newstring(ext) : NULL), millis(-1) {}
    ~filesval() { DELETEA(dir); DELETEA(ext); files.deletearrays(); }

    void update()
    {
        // Lists a directory at most once per opening of the line. Opened at 5000 and listed at
        // 5200, it is reused until a line opened at, say, 9000 makes 5200 too old. Word lists are
        // split once in addcomplete and have nothing to refresh.
        if(type != FILES_DIR || millis >= commandmillis) return;
        files.deletearrays();
        listfiles(dir, ext, files);
        files.sort(textless());
        // Sorting has put duplicates side by side; i-- makes the entry that moved into the gap get
        // compared as well.
        for(int i = 1; i < files.length(); i++) if(!strcmp(files[i], files[i - 1])) delete[] files.remove(i--);
        millis = totalmillis;
    }
};

// Hashing the directory alone is enough: keys that differ only in type or extension share a chain
// and htcmp tells them apart.
static inline uint hthash(const fileskey &k) { return hthash(k.dir); }
static inline bool htcmp(const fileskey &x, const fileskey &y)
{
    return x.type == y.type && !strcmp(x.dir, y.dir) && (x.ext == y.ext || (x.ext && y.ext && !strcmp(x.ext, y.ext)));
}

static hashtable<fileskey, filesval *> completefiles(1 << 10);
// Commands with the same source point to one shared filesval. A NULL value marks a command whose
// completion was turned off.
static hashtable<char *, filesval *> completions(1 << 10);

// Length of the typed text after the "/", fixed at the first Tab; 0 means no cycle is under way.
static int completesize = 0;
static fixedstring lastcomplete;

void resetcomplete() { completesize = 0; }

void addcomplete(const char *command, int type, const char *dir, const char *ext)
{
    if(overrideidents) { conoutf(CONMSG_ERROR, "cannot override complete %s", command); return; }
    if(!dir[0])
    {
        filesval **hasfiles = completions.access((char *)command);
        if(hasfiles) *hasfiles = NULL;
        return;
    }
    fixedstring cleandir;
    copystring(cleandir, dir);
    if(type == FILES_DIR)
    {
        int dirlen = int(strlen(cleandir));
        while(dirlen > 0 && (cleandir[dirlen - 1] == '/' || cleandir[dirlen - 1] == '\\')) cleandir[--dirlen] = '\0';
        // No extension and a wildcard both become NULL, so they share one entry.
        if(ext && (!ext[0] || strchr(ext, '*'))) ext = NULL;
    }
    else ext = NULL;
    // A word list is used uncut, as it may be longer than cleandir can hold.
    const char *usedir = type == FILES_DIR ? cleandir : dir;
    filesval **val = completefiles.access(fileskey(type, usedir, ext));
    if(!val)
    {
        filesval *f = new filesval(type, usedir, ext);
        if(type == FILES_LIST) explodelist(f->dir, f->files);
        // Keyed by the strings f owns, since usedir points to a local buffer or the caller's text.
        val = &completefiles[fileskey(type, f->dir, f->ext)];
        *val = f;
    }
    filesval **hascomplete = completions.access((char *)command);
    if(hascomplete) *hascomplete = *val;
    else completions[newstring(command)] = *val;
}

ICOMMAND(complete, "sss", (char *command, char *dir, char *ext), addcomplete(command, FILES_DIR, dir, ext));
ICOMMAND(listcomplete, "ss", (char *command, char *list), addcomplete(command, FILES_LIST, list, NULL));

// Puts the next match into s. It takes the smallest name that begins with the typed part and sorts
// after lastcomplete, so no order is needed in the source. With "abc" and "abd" for a typed "ab",
// Tab gives abc, then abd; the third finds nothing and clears lastcomplete, and the fourth gives
// abc again.
void complete(char *s)
{
    // Only commands are completed, so a line without the slash is turned into one.
    if(*s != '/')
    {
        fixedstring t;
        copystring(t, s);
        copystring(s, "/");
        concatstring(s, t);
    }
    if(!s[1]) return;
    if(!completesize) { completesize = int(strlen(s)) - 1; lastcomplete[0] = '\0'; }

    filesval *f = NULL;
    const char *space = strchr(s, ' ');
    if(space)
    {
        fixedstring command;
        copystring(command, s + 1, min(size_t(space - s), sizeof(command)));
        filesval **hasfiles = completions.access(command);
        if(hasfiles) f = *hasfiles;
    }

    const char *nextcomplete = NULL;
    fixedstring prefix;
    copystring(prefix, "/");
    if(f)
    {
        int commandsize = int(space + 1 - s);
        copystring(prefix, s, min(size_t(commandsize + 1), sizeof(prefix)));
        f->update();
        // For "/map ab" completesize is 6 and commandsize 5, which leaves 2 typed characters to
        // match.
        int typed = max(completesize + 1 - commandsize, 0);
        loopi(f->files.length())
        {
            const char *name = f->files[i];
            if(!strncmp(name, s + commandsize, typed) && strcmp(name, lastcomplete) > 0 && (!nextcomplete || strcmp(name, nextcomplete) < 0))
                nextcomplete = name;
        }
    }
    else if(idents)
    {
        enumerate(*idents, ident, id,
        {
            if(!strncmp(id.name, s + 1, completesize) && strcmp(id.name, lastcomplete) > 0 && (!nextcomplete || strcmp(id.name, nextcomplete) < 0))
                nextcomplete = id.name;
        });
    }
    if(nextcomplete)
    {
        formatstring(s, "%s%s", prefix, nextcomplete);
        copystring(lastcomplete, nextcomplete);
    }
    else lastcomplete[0] = '\0';
}


void writecompletions(stream *f)
{
    vector<char *> cmds;
    // Completions that were turned off are left out.
    enumeratekt(completions, char *, k, filesval *, v, { if(v) cmds.add(k); });
    cmds.sort(textless());
    loopi(cmds.length())
    {
        char *k = cmds[i];
        filesval *v = completions[k];
        if(v->type == FILES_LIST)
        {
            f->putstring("listcomplete ");
            writeescapedstring(f, k);
            f->putchar(' ');
            writescriptvalue(f, v->dir);
        }
        else
        {
            f->putstring("complete ");
            writeescapedstring(f, k);
            f->putchar(' ');
            writeescapedstring(f, v->dir);
            f->putchar(' ');
            // addcomplete reads "*" back as no extension.
            writeescapedstring(f, v->ext ? v->ext : "*");
        }
        f->putchar('\n');
    }
}

// ---- editing keys ---------------------------------------------------------------

void consolekey(int code, bool isdown, int cooked)
{
    if(isdown)
    {
        int len = int(strlen(commandbuf));
        switch(code)
        {
            // Enter acts on release; this case keeps the press from being inserted as a character.
            case SDLK_RETURN:
            case SDLK_KP_ENTER:
                break;

            case SDLK_HOME:
                if(len) commandpos = 0;
                break;

            case SDLK_END:
                commandpos = -1;
                break;

            case SDLK_DELETE:
                if(commandpos < 0) break;
                // Moves the terminator along: deleting at 1 in "abc" moves two bytes, "c" and the
                // zero.
                memmove(&commandbuf[commandpos], &commandbuf[commandpos + 1], len - commandpos);
                resetcomplete();
                if(commandpos >= len - 1) commandpos = -1;
                break;

            case SDLK_BACKSPACE:
            {
                int i = commandpos >= 0 ? commandpos : len;
                if(i < 1) break;
                memmove(&commandbuf[i - 1], &commandbuf[i], len - i + 1);
                resetcomplete();
                if(commandpos > 0) commandpos--;
                break;
            }

            case SDLK_LEFT:
                if(commandpos > 0) commandpos--;
                else if(commandpos < 0) commandpos = len - 1;
                break;

            case SDLK_RIGHT:
                if(commandpos >= 0 && ++commandpos >= len) commandpos = -1;
                break;

            case SDLK_UP:
                // The history can have become shorter than histpos.
                if(histpos > history.length()) histpos = history.length();
                if(histpos > 0) history[--histpos]->restore();
                break;

            case SDLK_DOWN:
                if(histpos + 1 < history.length()) history[++histpos]->restore();
                break;

            case SDLK_TAB:
                if(!commandaction)
                {
                    complete(commandbuf);
                    // The completed text can be shorter than the line it replaced.
                    if(commandpos >= 0 && commandpos >= int(strlen(commandbuf))) commandpos = -1;
                }
                break;

            case SDLK_v:
                if(SDL_GetModState() & KMOD_CTRL) { pasteconsole(); break; }
                // fall through

            default:
                resetcomplete();
                // the line holds bytes: characters beyond one byte cannot be stored
                if(cooked > 0 && cooked < 256 && len < MAXSTRLEN - 1)
                {
                    if(commandpos < 0) commandbuf[len] = char(cooked);
                    else
                    {
                        // The old terminator is not moved, as a new one is written below. Typing b
                        // at 1 in "ac" moves only the "c".
                        memmove(&commandbuf[commandpos + 1], &commandbuf[commandpos], len - commandpos);
                        commandbuf[commandpos++] = char(cooked);
                    }
                    commandbuf[len + 1] = '\0';
                }
                break;
        }
    }
    else if(code == SDLK_RETURN || code == SDLK_KP_ENTER)
    {
        hline *h = NULL;
        if(commandbuf[0])
        {
            if(history.empty() || !history.last()->same())
            {
                if(maxhistory && history.length() >= maxhistory)
                {
                    // More than one entry goes when the limit was lowered: 10 entries under a
                    // limit of 4 drop 7, and the new line makes 4.
                    int drop = history.length() - maxhistory + 1;
                    loopi(drop) delete history[i];
                    history.remove(0, drop);
                }
                h = history.add(new hline);
                h->save();
            }
            else h = history.last();
        }
        histpos = history.length();
        // Closes the line before running it, so a command that opens the line again is not undone.
        // This clears commandbuf, which is why the saved entry is what runs.
        inputcommand(NULL);
        if(h) h->run();
    }
    else if(code == SDLK_ESCAPE)
    {
        // Escape discards the text without storing it.
        histpos = history.length();
        inputcommand(NULL);
    }
}
