// Executes random text as script: it must never crash or hang.
#include "engine.h"
#include <sys/resource.h>

// Loops and file access are bounded or disabled so that a short input cannot
// run for long or touch the disk; everything else runs as the game runs it.
static int loopbudget = 0;
static identfun origloop = NULL, origloopwhile = NULL;

static void boundedloop(char *var, int *n, char *body)
{
    int m = clamp(*n, 0, loopbudget);
    loopbudget -= m;
    ((void (*)(char *, int *, char *))origloop)(var, &m, body);
}

static void boundedloopwhile(char *var, int *n, char *cond, char *body)
{
    int m = clamp(*n, 0, loopbudget);
    loopbudget -= m;
    ((void (*)(char *, int *, char *, char *))origloopwhile)(var, &m, cond, body);
}

static void boundedwhile(char *cond, char *body)
{
    while(loopbudget > 0 && execute(cond)) { loopbudget--; execute(body); }
}

static void nothing() {}

// Aliases the program defines itself; the ones an input makes are removed after it.
static hashtable<const char *, bool> ownaliases;

static bool isargname(const char *name)
{
    if(strncmp(name, "arg", 3) || !name[3]) return false;
    for(const char *p = name + 3; *p; p++) if(*p < '0' || *p > '9') return false;
    return true;
}

static void setup()
{
    ident *id = getident("loop");
    origloop = id->fun;
    id->fun = (identfun)boundedloop;
    id = getident("loopwhile");
    origloopwhile = id->fun;
    id->fun = (identfun)boundedloopwhile;
    getident("while")->fun = (identfun)boundedwhile;
    // commands that end the process, write files or need the window
    static const char * const off[] = { "writecfg", "exec", "loopfiles", "quit", "screenshot", "gendds", "writeinitcfg" };
    for(const char *name : off) if(ident *cmd = getident(name)) cmd->fun = nothing;
    execute("maxcon 10");
    enumerate(*idents, ident, id, if(id.type == IDK_ALIAS) ownaliases.access(id.name, true));
    // Recursion ends where the interpreter's stack watch stops it; a smaller
    // stack makes that happen after a few hundred levels instead of thousands.
    struct rlimit rl;
    if(getrlimit(RLIMIT_STACK, &rl) == 0 && (rl.rlim_cur == RLIM_INFINITY || rl.rlim_cur > (1u << 20)))
    {
        rl.rlim_cur = 1 << 20;
        setrlimit(RLIMIT_STACK, &rl);
    }
}

static void resetaliases()
{
    vector<const char *> made;
    enumerate(*idents, ident, id,
    {
        if(id.type != IDK_ALIAS) continue;
        clearstack(id);
        if(id.action[0]) { delete[] id.action; id.action = newstring(""); }
        // the interpreter keeps pointers to the argument aliases
        if(!ownaliases.access(id.name) && !isargname(id.name)) made.add(id.name);
    });
    loopi(made.length())
    {
        ident *id = getident(made[i]);
        const char *name = id->name;
        delete[] id->action;
        idents->remove(name);
        delete[] (char *)name;
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool initialised = false;
    if(!initialised) { setup(); initialised = true; }
    char *text = newstring((const char *)data, size);
    loopbudget = 2000;
    char *ret = executeret(text);
    delete[] ret;
    lastmillis += 1000;
    checksleep(lastmillis);
    clearsleep(false);
    delete[] text;
    // slots live from one map to the next; here each input is a map of its own
    clearslots();
    // every input starts with the program's own aliases, all empty
    resetaliases();
    return 0;
}
