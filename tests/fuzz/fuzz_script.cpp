// Executes random text as script: it must never crash or hang.
#include "engine.h"
#include "game.h"

// The harness's own bookkeeping carries no coverage: how many aliases an input
// made or how its loops were cut says nothing about the interpreter, and as
// features it would only fill the corpus with inputs that differ in that.
#define NOCOVERAGE __attribute__((no_sanitize("coverage")))

// Loops, nesting, delayed commands and file access are bounded or disabled so
// that an input cannot run for long or touch the disk; everything else runs as
// the game runs it. A loop body or a delayed command may recurse to the depth
// limit, which costs as much as the whole input, so a few of them reach the same code.
enum { LOOPBUDGET = 64, SLEEPBUDGET = 2, FUZZEXECDEPTH = 32, FUZZHELDTEXT = 256 << 10 };
static int loopbudget = 0, sleepbudget = 0;
static identfun origloop = NULL, origloopwhile = NULL, origsleep = NULL;

NOCOVERAGE static void boundedloop(char *var, int *n, char *body)
{
    int m = clamp(*n, 0, loopbudget);
    loopbudget -= m;
    ((void (*)(char *, int *, char *))origloop)(var, &m, body);
}

NOCOVERAGE static void boundedloopwhile(char *var, int *n, char *cond, char *body)
{
    int m = clamp(*n, 0, loopbudget);
    loopbudget -= m;
    ((void (*)(char *, int *, char *, char *))origloopwhile)(var, &m, cond, body);
}

NOCOVERAGE static void boundedwhile(char *cond, char *body)
{
    while(loopbudget > 0 && execute(cond)) { loopbudget--; execute(body); }
}

NOCOVERAGE static void boundedsleep(int *msec, char *cmd)
{
    if(sleepbudget <= 0) return;
    sleepbudget--;
    ((void (*)(int *, char *))origsleep)(msec, cmd);
}

static void nothing() {}

// Aliases the program defines itself, and the argument aliases, which the
// interpreter keeps pointers to; every other ident an input makes is removed after it.
static vector<ident *> ownaliases;
static int ownidents = 0;
// The head of each chain of the ident table before the first input. A new
// ident goes in front of its chain and the interpreter never removes one, so
// what an input made is what stands in front of these: finding it needs no
// walk through the thousands of idents the program has.
typedef hashtable<const char *, ident>::chain identchain;
static vector<identchain *> ownheads;

NOCOVERAGE static void setup()
{
    ident *id = getident("loop");
    origloop = id->fun;
    id->fun = (identfun)boundedloop;
    id = getident("loopwhile");
    origloopwhile = id->fun;
    id->fun = (identfun)boundedloopwhile;
    getident("while")->fun = (identfun)boundedwhile;
    id = getident("sleep");
    origsleep = id->fun;
    id->fun = (identfun)boundedsleep;
    // commands that end the process, write files or need the window
    static const char * const off[] = { "writecfg", "exec", "loopfiles", "quit", "screenshot", "gendds", "writeinitcfg", "resetgl",
                                         "writeobj", "savemap", "savecurrentmap", "mergenormalmaps", "flipnormalmapy" };
    for(const char *name : off) if(ident *cmd = getident(name)) cmd->fun = nothing;
    execute("maxcon 10");
    // a map start places the local player, whom the program makes first
    game::initclient();
    camera1 = player = game::iterdynents(0);
    // the game starts with an empty world, which commands such as printcube look into
    emptymap(0, true, NULL, false);
    for(int i = 1; i < MAXWORDS; i++)
    {
        formatfixedstring(arg)("arg%d", i);
        newident(arg);
    }
    enumerate(*idents, ident, id, if(id.type == IDK_ALIAS) ownaliases.add(&id));
    ownidents = idents->numelems;
    loopi(idents->size) ownheads.add(idents->chains[i]);
    // Recursion ends at the interpreter's depth limit. A body that redefines
    // itself longer and calls itself costs the cube of its depth, minutes at the
    // thousands of levels the game allows; a few dozen reach the same code.
    maxexecdepth = FUZZEXECDEPTH;
    // A value an input doubles (an alias substituted into itself, a result
    // joined to itself) stops at the interpreter's limit, 16 MB in the game and
    // a tenth of a second per input; four times the size of buffer the
    // interpreter keeps after a script reaches the same code.
    maxheldtext = FUZZHELDTEXT;
}

NOCOVERAGE static void resetaliases()
{
    loopi(ownaliases.length())
    {
        ident &id = *ownaliases[i];
        clearstack(id);
        if(id.action[0]) { delete[] id.action; id.action = newstring(""); }
    }
    if(idents->numelems == ownidents) return;
    loopi(idents->size) while(idents->chains[i] != ownheads[i])
    {
        ident &id = idents->chains[i]->elem.data;
        const char *name = id.name;
        clearstack(id);
        delete[] id.action;
        idents->remove(name);
        delete[] (char *)name;
    }
}

extern "C" NOCOVERAGE int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool initialised = false;
    if(!initialised) { setup(); initialised = true; }
    char *text = newstring((const char *)data, size);
    // half the inputs keep the texts they run at once, so that the kept form of
    // a text runs as often as the reader's
    compilescripts = size & 1 ? 2 : 1;
    loopbudget = LOOPBUDGET;
    sleepbudget = SLEEPBUDGET;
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
    // and with no kept texts: what one input kept would look leaked to the fuzzer
    clearcompiled();
    // nor with the record of what commands queued for a server, which is the tests'
    game::sentmsgs.shrink(0);
    game::messages.setsize(0);
    return 0;
}
