// Placeholder for the script system until it is built: registrations keep
// their defaults and console lines go to standard output.
#include "engine.h"

// Keeps callers of the script system working without an interpreter: registrations hand back the
// default they were given and touch neither storage nor callback. Console output is real, and the
// conoutf forms all end in conoutfv, which stores the line in conlines and prints it. Results are
// real too, held as one heap string in commandret. Of the text helpers, explodelist and
// writeescapedstring do their full work, while the execution and lookup calls return empty
// answers.
int variable(const char *name, int min, int cur, int max, int *storage, identfun fun, int flags)
{
    (void)name; (void)min; (void)max; (void)storage; (void)fun; (void)flags;
    return cur;
}

float fvariable(const char *name, float min, float cur, float max, float *storage, identfun fun, int flags)
{
    (void)name; (void)min; (void)max; (void)storage; (void)fun; (void)flags;
    return cur;
}

// Returns a fresh heap copy, so the result can be freed or replaced even when the default is a
// literal.
char *svariable(const char *name, const char *cur, char **storage, identfun fun, int flags)
{
    (void)name; (void)storage; (void)fun; (void)flags;
    return newstring(cur);
}

bool addcommand(const char *name, identfun fun, const char *narg)
{
    (void)name; (void)fun; (void)narg;
    return false;
}

void conoutfv(int type, const char *fmt, va_list args)
{
    // The buffer is reused by every call, so the stored line needs its own copy from newstring.
    static char buf[512];
    vformatstring(buf, fmt, args, sizeof(buf));
    // New lines go in at index 0, so the last is the oldest. At 200 lines its text is freed and
    // the entry dropped, and the insert brings the count back to 200.
    if(conlines.length() >= 200) { delete[] conlines.last().line; conlines.drop(); }
    cline cl;
    cl.line = newstring(buf);
    cl.type = type;
    cl.outtime = totalmillis;
    conlines.insert(0, cl);
    puts(buf);
}

void conoutf(const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    conoutfv(CONMSG_INFO, fmt, args);
    va_end(args);
}

void conoutf(int type, const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    conoutfv(type, fmt, args);
    va_end(args);
}

// Until the executor lands nothing can run: scripts and files do nothing.
hashtable<const char *, ident> *idents = NULL;
bool overrideidents = false, persistidents = true;
char *commandret = NULL;

int execute(const char *p) { (void)p; return 0; }
bool execfile(const char *cfgfile, bool msg) { (void)cfgfile; (void)msg; return false; }
void alias(const char *name, const char *action) { (void)name; (void)action; }
// commandret owns its string. The first call deletes NULL, which does nothing.
void result(const char *s) { delete[] commandret; commandret = newstring(s); }
void intret(int v) { fixedstring s; formatstring(s, "%d", v); result(s); }
void checksleep(int millis) { (void)millis; }
void clear_command() {}
void writecfg(const char *name) { (void)name; }
void writeinitcfg() {}

// Appends a heap copy of each word to elems, and the caller must free them. Only white space
// separates words: " a  bc " gives "a" and "bc", and quotes are ordinary characters.
void explodelist(const char *s, vector<char *> &elems)
{
    for(;;)
    {
        while(*s == ' ' || *s == '\t' || *s == '\n' || *s == '\r') s++;
        // Tested after the blanks are skipped, so trailing blanks or a blank string add no empty
        // word.
        if(!*s) break;
        const char *e = s;
        while(*e && *e != ' ' && *e != '\t' && *e != '\n' && *e != '\r') e++;
        elems.add(newstring(s, e - s));
        s = e;
    }
}

// Writes s in quotes with caret escapes, so a"b comes out as "a^"b". The caret itself is doubled,
// or a literal ^n in the text would look like a line break.
void writeescapedstring(stream *f, const char *s)
{
    f->putchar('"');
    for(; *s; s++) switch(*s)
    {
        case '\n': f->putstring("^n"); break;
        case '\t': f->putstring("^t"); break;
        case '\f': f->putstring("^f"); break;
        case '"': f->putstring("^\""); break;
        case '^': f->putstring("^^"); break;
        default: f->putchar(*s); break;
    }
    f->putchar('"');
}

// The console's line buffer until the console module lands.
vector<cline> conlines;
int conskip = 0, miniconskip = 0, confilter = 0x7FFFFFF, fullconfilter = 0x7FFFFFF, miniconfilter = 0, fullconsole = 0;
bool identexists(const char *name) { (void)name; return false; }
// Gives an empty string, not NULL, so the result can be read without a test.
const char *getalias(const char *name) { (void)name; return ""; }
ident *getident(const char *name) { (void)name; return NULL; }
char *executeret(const char *p) { (void)p; return NULL; }
