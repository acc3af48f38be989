// Script identifiers: variables, commands and aliases, and the registration
// macros every module uses at file scope (they run before main).
#ifndef BRIM_COMMAND_H
#define BRIM_COMMAND_H

#include "tools.h"

enum { IDK_INTVAR = 0, IDK_FLOATVAR, IDK_STRVAR, IDK_COMMAND, IDK_CLASSCOMMAND, IDK_ALIAS };

enum { VARF_PERSIST = 1 << 0, VARF_OVERRIDE = 1 << 1, VARF_HEX = 1 << 2, VARF_READONLY = 1 << 3 };

enum { MAXWORDS = 25 };

struct identstack
{
    char *action;
    identstack *next;
};

union identval
{
    int i;
    float f;
    char *s;
};

union identvalptr
{
    int *i;
    float *f;
    char **s;
};

typedef void (*identfun)();

struct ident
{
    int type;
    const char *name;
    union { int minval; float minvalf; };
    union { int maxval; float maxvalf; };
    int override;
    union
    {
        identfun fun;
        identstack *stack;
    };
    union
    {
        const char *narg;
        char *action;
        identval val;
    };
    union
    {
        void *self;
        char *isexecuting;
        identval overrideval;
    };
    identvalptr storage;
    int flags;
    // an alias's value as the list index last stamped it; every change of the value clears it
    ullong valstamp = 0;

    ident() : type(IDK_ALIAS), name(NULL), minval(0), maxval(0), override(INT_MAX), fun(NULL), narg(NULL), self(NULL), flags(0) { storage.i = NULL; }

    // integer variable
    ident(int t, const char *n, int m, int c, int x, int *s, identfun f = NULL, int flags = 0)
        : type(t), name(n), minval(m), maxval(x), override(INT_MAX), fun(f), flags(flags | (m > x ? VARF_READONLY : 0))
    { val.i = c; overrideval.s = NULL; storage.i = s; }
    // float variable
    ident(int t, const char *n, float m, float c, float x, float *s, identfun f = NULL, int flags = 0)
        : type(t), name(n), minvalf(m), maxvalf(x), override(INT_MAX), fun(f), flags(flags | (m > x ? VARF_READONLY : 0))
    { val.f = c; overrideval.s = NULL; storage.f = s; }
    // text variable
    ident(int t, const char *n, char *c, char **s, identfun f = NULL, int flags = 0)
        : type(t), name(n), minval(0), maxval(0), override(INT_MAX), fun(f), flags(flags)
    { val.s = c; overrideval.s = NULL; storage.s = s; }
    // alias
    ident(int t, const char *n, char *a, int flags)
        : type(t), name(n), minval(0), maxval(0), override(INT_MAX), stack(NULL), action(a), isexecuting(NULL), flags(flags)
    { storage.i = NULL; }
    // command (self is the bound object for class commands)
    ident(int t, const char *n, const char *narg, identfun f = NULL, void *s = NULL)
        : type(t), name(n), minval(0), maxval(0), override(INT_MAX), fun(f), narg(narg), self(s), flags(0)
    { storage.i = NULL; }

    virtual ~ident() {}

    virtual void changed() { if(fun) fun(); }
};

extern hashtable<const char *, ident> *idents;
extern bool overrideidents, persistidents;

// registration
extern int variable(const char *name, int min, int cur, int max, int *storage, identfun fun, int flags);
extern float fvariable(const char *name, float min, float cur, float max, float *storage, identfun fun, int flags);
extern char *svariable(const char *name, const char *cur, char **storage, identfun fun, int flags);
extern bool addcommand(const char *name, identfun fun, const char *narg);
extern ident *addident(const char *name, ident *id);

// lookup
extern ident *getident(const char *name);
extern bool identexists(const char *name);
extern int getvar(const char *name);
extern int getvarmin(const char *name);
extern int getvarmax(const char *name);
extern const char *getalias(const char *name);
extern void touchvar(const char *name);

// setting
extern void setvarchecked(ident *id, int val);
extern void setfvarchecked(ident *id, float val);
extern void setsvarchecked(ident *id, const char *val);
extern void setvar(const char *name, int i, bool dofunc = true, bool doclamp = true);
extern void setfvar(const char *name, float f, bool dofunc = true, bool doclamp = true);
extern void setsvar(const char *name, const char *str, bool dofunc = true);
extern void clearoverride(ident &i);
extern void clearoverrides();

// aliases
extern void alias(const char *name, const char *action);
extern void aliasa(const char *name, char *action);
extern ident *newident(const char *name);
extern void pushident(ident &id, char *val);
extern void popident(ident &id);
extern void clearstack(ident &id);
extern void pusha(const char *name, char *action);
extern void clear_command();

// execution
extern char *executeret(const char *p);
extern int execute(const char *p);
extern bool execfile(const char *cfgfile, bool msg = true);
// Texts that run repeatedly are read once and kept: 0 never, 1 once seen twice,
// 2 at once (the words a statement runs once, such as branches: once seen twice).
extern int compilescripts;
// scripts nested deeper are abandoned with an error
extern int maxexecdepth;
// and so are those whose nested texts hold more than this plus 16 times their length
extern size_t maxheldtext;
extern void clearcompiled();
extern const char *parsestring(const char *p);
extern int escapestring(char *dst, const char *src, const char *end);
struct stream;
extern void writeescapedstring(stream *f, const char *s);
// Writes a script value so that reading it back yields the same text and
// nothing else: as a [block] when that is exact, else as a quoted string.
extern void writescriptvalue(stream *f, const char *s);
extern bool blockreadsback(const char *s);

// saved configuration
extern void writecfg(const char *name = NULL);
extern void writeinitcfg();

// results
extern char *commandret;
extern void result(const char *s);
extern void intret(int v);
extern void floatret(float v);
extern const char *intstr(int v);
extern const char *floatstr(float v);

// lists
extern void explodelist(const char *s, vector<char *> &elems);
extern char *indexlist(const char *s, int pos);
extern int listlen(const char *s);
extern int listincludes(const char *list, const char *needle, int needlelen);

// delayed commands
extern void addsleep(int *msec, char *cmd);
extern void checksleep(int millis);
extern void clearsleep(bool clearoverrides = true);

// Commands; the letters are the argument format (s text, i int*, f float*, V all argument words + int* count,
// C all words joined by blanks, D int* key down). Every parameter is a pointer.
#define COMMANDN(name, fun, nargs) static bool __dummy_##fun = addcommand(#name, (identfun)fun, nargs)
#define COMMAND(name, nargs) COMMANDN(name, name, nargs)

#define _COMB(a, b) a##b
#define _COMBINE(a, b) _COMB(a, b)
#define ICOMMANDNAME(name) _COMBINE(__icmd_, __LINE__)
// The body may hold commas outside parentheses.
#define ICOMMAND(name, nargs, proto, ...) \
    namespace { struct ICOMMANDNAME(name) { static void run proto { __VA_ARGS__; } static bool init; }; } \
    bool ICOMMANDNAME(name)::init = addcommand(#name, (identfun)ICOMMANDNAME(name)::run, nargs)

// Variables: P persistent, R read-only to scripts is expressed by min > max, MP map override, H hexadecimal.
#define _VAR(name, global, min, cur, max, flags) int global = variable(#name, min, cur, max, &global, NULL, flags)
#define VARN(name, global, min, cur, max) _VAR(name, global, min, cur, max, 0)
#define VARNP(name, global, min, cur, max) _VAR(name, global, min, cur, max, VARF_PERSIST)
#define VARNR(name, global, min, cur, max) _VAR(name, global, min, cur, max, VARF_OVERRIDE)
#define VAR(name, min, cur, max) _VAR(name, name, min, cur, max, 0)
#define VARP(name, min, cur, max) _VAR(name, name, min, cur, max, VARF_PERSIST)
#define VARR(name, min, cur, max) _VAR(name, name, min, cur, max, VARF_OVERRIDE)
#define _VARF(name, global, min, cur, max, body, flags) \
    void var_##name(); int global = variable(#name, min, cur, max, &global, var_##name, flags); void var_##name() { body; }
#define VARFN(name, global, min, cur, max, body) _VARF(name, global, min, cur, max, body, 0)
#define VARF(name, min, cur, max, body) _VARF(name, name, min, cur, max, body, 0)
#define VARFP(name, min, cur, max, body) _VARF(name, name, min, cur, max, body, VARF_PERSIST)
#define VARFR(name, min, cur, max, body) _VARF(name, name, min, cur, max, body, VARF_OVERRIDE)

#define HVAR(name, min, cur, max) _VAR(name, name, min, cur, max, VARF_HEX)
#define HVARP(name, min, cur, max) _VAR(name, name, min, cur, max, VARF_PERSIST | VARF_HEX)
#define HVARR(name, min, cur, max) _VAR(name, name, min, cur, max, VARF_OVERRIDE | VARF_HEX)
#define HVARF(name, min, cur, max, body) _VARF(name, name, min, cur, max, body, VARF_HEX)
#define HVARFP(name, min, cur, max, body) _VARF(name, name, min, cur, max, body, VARF_PERSIST | VARF_HEX)
#define HVARFR(name, min, cur, max, body) _VARF(name, name, min, cur, max, body, VARF_OVERRIDE | VARF_HEX)

#define _FVAR(name, global, min, cur, max, flags) float global = fvariable(#name, min, cur, max, &global, NULL, flags)
#define FVARN(name, global, min, cur, max) _FVAR(name, global, min, cur, max, 0)
#define FVAR(name, min, cur, max) _FVAR(name, name, min, cur, max, 0)
#define FVARP(name, min, cur, max) _FVAR(name, name, min, cur, max, VARF_PERSIST)
#define FVARR(name, min, cur, max) _FVAR(name, name, min, cur, max, VARF_OVERRIDE)
#define _FVARF(name, global, min, cur, max, body, flags) \
    void var_##name(); float global = fvariable(#name, min, cur, max, &global, var_##name, flags); void var_##name() { body; }
#define FVARF(name, min, cur, max, body) _FVARF(name, name, min, cur, max, body, 0)
#define FVARFP(name, min, cur, max, body) _FVARF(name, name, min, cur, max, body, VARF_PERSIST)
#define FVARFR(name, min, cur, max, body) _FVARF(name, name, min, cur, max, body, VARF_OVERRIDE)

#define _SVAR(name, global, cur, flags) char *global = svariable(#name, cur, &global, NULL, flags)
#define SVARN(name, global, cur) _SVAR(name, global, cur, 0)
#define SVAR(name, cur) _SVAR(name, name, cur, 0)
#define SVARP(name, cur) _SVAR(name, name, cur, VARF_PERSIST)
#define SVARR(name, cur) _SVAR(name, name, cur, VARF_OVERRIDE)
#define _SVARF(name, global, cur, body, flags) \
    void var_##name(); char *global = svariable(#name, cur, &global, var_##name, flags); void var_##name() { body; }
#define SVARF(name, cur, body) _SVARF(name, name, cur, body, 0)
#define SVARFP(name, cur, body) _SVARF(name, name, cur, body, VARF_PERSIST)
#define SVARFR(name, cur, body) _SVARF(name, name, cur, body, VARF_OVERRIDE)

// Console output (the line ring lives in the console module).
enum
{
    CONMSG_INFO = 1 << 0, CONMSG_WARN = 1 << 1, CONMSG_ERROR = 1 << 2, CONMSG_DEBUG = 1 << 3,
    CONMSG_INIT = 1 << 4, CONMSG_MAPTITLE = 1 << 5,
    CONMSG_CHAT = 1 << 8, CONMSG_TEAMCHAT = 1 << 9, CONMSG_GAMEINFO = 1 << 10
};
extern void conoutf(const char *s, ...) PRINTFARGS(1, 2);
extern void conoutf(int type, const char *s, ...) PRINTFARGS(2, 3);
extern void conoutfv(int type, const char *fmt, va_list args);

#endif
