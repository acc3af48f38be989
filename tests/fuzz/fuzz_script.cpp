// Executes random text as script: it must never crash or hang.
#include "engine.h"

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
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool initialised = false;
    if(!initialised) { setup(); initialised = true; }
    if(size > 256) return 0;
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
    // aliases start empty for every input, so values cannot grow from run to run
    enumerate(*idents, ident, id,
    {
        if(id.type != IDK_ALIAS) continue;
        clearstack(id);
        if(id.action[0]) { delete[] id.action; id.action = newstring(""); }
    });
    return 0;
}
