// Script identifiers, parser and executor, the built-in commands and the saved configuration.
#include "engine.h"
#include <sys/resource.h>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

// Kept out of the executor's own frame, which deep recursion stacks up once per level.
#define NOINLINE __attribute__((noinline))
// Small steps of reading a word, which pay for a call each time they are not inlined.
#define ALWAYSINLINE inline __attribute__((always_inline))

hashtable<const char *, ident> *idents = NULL;
bool overrideidents = false, persistidents = true;
char *commandret = NULL;

VARN(numargs, numargs, 25, 0, 0);

// Nesting of scripts that run scripts; beyond this the whole script is abandoned
// with one error instead of running out of stack. Real scripts stay far below it.
// The stack used is watched too, as frame sizes differ between builds.
int maxexecdepth = 4000;
static int execdepth = 0;
static bool execabort = false;
static uintptr_t execstackbase = 0;

static size_t stacklimit = 0;
static inline size_t execstacklimit()
{
    size_t &limit = stacklimit;
    if(!limit)
    {
        struct rlimit rl;
        size_t stack = getrlimit(RLIMIT_STACK, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY ? size_t(rl.rlim_cur) : size_t(8) << 20;
        limit = max(stack / 2, size_t(256) << 10);
    }
    return limit;
}

static char emptystr[1] = "";

static inline void initidents()
{
    if(!idents) idents = new hashtable<const char *, ident>(1 << 12);
}

static inline bool isnamechar(int c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

static inline bool isdigitchar(int c) { return c >= '0' && c <= '9'; }

static inline bool ishexchar(int c) { return isdigitchar(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

static inline bool isnumberlike(const char *s)
{
    return isdigitchar(s[0]) || ((s[0] == '+' || s[0] == '-' || s[0] == '.') && isdigitchar(s[1]));
}

// Reads as a 32-bit strtol with base 0 would (leading space, sign, "0x" hex,
// leading-zero octal), so values too large for an int saturate.
static int parseint(const char *s)
{
    // most numbers are plain decimals too short to saturate
    if(s[0] >= '1' && s[0] <= '9')
    {
        uint v = uint(s[0] - '0');
        int n = 1;
        for(; n < 9 && isdigitchar(s[n]); n++) v = v * 10 + uint(s[n] - '0');
        if(!isdigitchar(s[n])) return int(v);
    }
    else if(s[0] == '0' && !isdigitchar(s[1]) && s[1] != 'x' && s[1] != 'X') return 0;
    bool neg = false;
    if(!isdigitchar(*s))
    {
        while(*s == ' ' || (*s >= '\t' && *s <= '\r')) s++;
        if(*s == '-') { neg = true; s++; }
        else if(*s == '+') s++;
    }
    const uint64_t limit = uint64_t(INT_MAX) + 1;
    uint64_t v = 0;
    if(s[0] == '0' && (s[1] == 'x' || s[1] == 'X') && ishexchar(s[2]))
    {
        for(s += 2;; s++)
        {
            int c = *s, d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
            if(d < 0) break;
            v = min(v * 16 + uint64_t(d), limit);
        }
    }
    else if(s[0] == '0') for(; *s >= '0' && *s <= '7'; s++) v = min(v * 8 + uint64_t(*s - '0'), limit);
    else for(; isdigitchar(*s); s++) v = min(v * 10 + uint64_t(*s - '0'), limit);
    if(neg) return v >= limit ? INT_MIN : -int(v);
    return v >= uint64_t(INT_MAX) ? INT_MAX : int(v);
}

static float parsefloat(const char *s)
{
    // short plain integers are exact in a double, so strtod would give the same
    const char *d = s + (*s == '-');
    int v = 0, n = 0;
    while(n < 9 && isdigitchar(d[n])) v = v * 10 + (d[n++] - '0');
    if(n > 0 && !d[n]) return float(*s == '-' ? -v : v);
    char *end = NULL;
    double f = strtod(s, &end);
    if(f == 0 && end && (*end == 'x' || *end == 'X')) return float(parseint(s));
    return float(f);
}

// Writes v in decimal with its terminating zero; returns the length.
static int formatint(char *buf, int v)
{
    // counters and coordinates: mostly below a thousand
    if(uint(v) < 1000)
    {
        if(v < 10) { buf[0] = char('0' + v); buf[1] = '\0'; return 1; }
        if(v < 100) { buf[0] = char('0' + v / 10); buf[1] = char('0' + v % 10); buf[2] = '\0'; return 2; }
        buf[0] = char('0' + v / 100); buf[1] = char('0' + v / 10 % 10); buf[2] = char('0' + v % 10); buf[3] = '\0';
        return 3;
    }
    char digits[12];
    uint u = v < 0 ? 0u - uint(v) : uint(v);
    int n = 0, len = 0;
    do digits[n++] = char('0' + u % 10); while(u /= 10);
    if(v < 0) buf[len++] = '-';
    while(n) buf[len++] = digits[--n];
    buf[len] = '\0';
    return len;
}

// Integral floats print as "%.1f", others as "%.7g"; the integral ones an int
// holds are written without printf.
static int formatfloat(char *buf, size_t size, float v)
{
    if(v != truncf(v)) return snprintf(buf, size, "%.7g", double(v));
    if(fabsf(v) < 2147483648.0f && (v != 0 || !signbit(v)))
    {
        int len = formatint(buf, int(v));
        memcpy(buf + len, ".0", 3);
        return len + 2;
    }
    return snprintf(buf, size, "%.1f", double(v));
}

// Copies n bytes where most copies are a few bytes long, which a call to
// memcpy spends more on than the copy; all loads come before the stores, so a
// copy to a lower address in the same text is safe too.
static ALWAYSINLINE void copychars(char *d, const char *s, int n)
{
    if(n > 16) { memmove(d, s, size_t(n)); return; }
    if(n >= 8)
    {
        uint64_t a, b;
        memcpy(&a, s, 8); memcpy(&b, s + n - 8, 8);
        memcpy(d, &a, 8); memcpy(d + n - 8, &b, 8);
    }
    else if(n >= 4)
    {
        uint a, b;
        memcpy(&a, s, 4); memcpy(&b, s + n - 4, 4);
        memcpy(d, &a, 4); memcpy(d + n - 4, &b, 4);
    }
    else if(n > 0)
    {
        char a = s[0], b = s[n / 2], c = s[n - 1];
        d[0] = a; d[n / 2] = b; d[n - 1] = c;
    }
}

static ALWAYSINLINE void putchars(vector<char> &v, const char *s, int n)
{
    // the vector's reserve grows the buffer in line, which keeps it out of line here
    char *d = v.capacity() - v.length() >= n ? v.getbuf() + v.length() : v.reserve(n).buf;
    copychars(d, s, n);
    v.advance(n);
}

// ---- registration and lookup ------------------------------------------------

// The table's own lookup, with the names compared inline: they are short, and
// the executor looks one up for nearly every word it runs.
static inline bool samename(const char *a, const char *b)
{
    for(; *a == *b; a++, b++) if(!*a) return true;
    return false;
}

static ident *findinchain(const char *name)
{
    initidents();
    for(auto *c = idents->chains[hthash(name) & uint(idents->size - 1)]; c; c = c->next)
        if(samename(name, c->elem.key)) return &c->elem.data;
    return NULL;
}

// Idents found by names of up to 8 bytes, keyed by the name's bytes as one
// number. Only names that exist are kept. The program never removes an ident
// on its own, but the table can: an insertion or removal changes the element
// count or the free list, which drops every entry at the next lookup. Every
// insertion here follows a lookup through findident, so a node removed and
// taken again by another name always passes through a lookup in between.
enum { NAMECACHEBITS = 9 };
struct namecacheentry { uint64_t key; ident *id; uint gen; };
static namecacheentry namecache[1 << NAMECACHEBITS];
static uint namecachegen = 1;
static int namecacheelems = -1;
static const void *namecacheunused = NULL;

static ALWAYSINLINE void checknamecache()
{
    if(idents->numelems != namecacheelems || (const void *)idents->unused != namecacheunused)
    {
        namecachegen++;
        namecacheelems = idents->numelems;
        namecacheunused = idents->unused;
    }
}

static ALWAYSINLINE ident *findident(const char *name)
{
    initidents();
    checknamecache();
    uint64_t key = 0;
    int n = 0;
    for(; n < 8 && name[n]; n++) key |= uint64_t(uchar(name[n])) << (8 * n);
    if(n == 8 && name[8]) return findinchain(name);
    namecacheentry &e = namecache[(key * 0x9E3779B97F4A7C15ULL) >> (64 - NAMECACHEBITS)];
    if(e.gen == namecachegen && e.key == key) return e.id;
    ident *id = findinchain(name);
    if(id) { e.key = key; e.id = id; e.gen = namecachegen; }
    return id;
}

ident *addident(const char *name, ident *id)
{
    initidents();
    ident *old = findident(name);
    if(old) return old;
    return &idents->access(id->name, *id);
}

int variable(const char *name, int min, int cur, int max, int *storage, identfun fun, int flags)
{
    ident v(IDK_INTVAR, name, min, cur, max, storage, fun, flags);
    addident(name, &v);
    return cur;
}

float fvariable(const char *name, float min, float cur, float max, float *storage, identfun fun, int flags)
{
    ident v(IDK_FLOATVAR, name, min, cur, max, storage, fun, flags);
    addident(name, &v);
    return cur;
}

char *svariable(const char *name, const char *cur, char **storage, identfun fun, int flags)
{
    initidents();
    if(!findident(name))
    {
        ident v(IDK_STRVAR, name, newstring(cur), storage, fun, flags);
        addident(name, &v);
    }
    return newstring(cur);
}

bool addcommand(const char *name, identfun fun, const char *narg)
{
    ident c(IDK_COMMAND, name, narg, fun);
    addident(name, &c);
    return false;
}

ident *getident(const char *name) { return findident(name); }

bool identexists(const char *name) { return getident(name) != NULL; }

static ident *getintvar(const char *name)
{
    ident *id = getident(name);
    return id && id->type == IDK_INTVAR ? id : NULL;
}

int getvar(const char *name) { ident *id = getintvar(name); return id ? *id->storage.i : 0; }
int getvarmin(const char *name) { ident *id = getintvar(name); return id ? id->minval : 0; }
int getvarmax(const char *name) { ident *id = getintvar(name); return id ? id->maxval : 0; }

const char *getalias(const char *name)
{
    ident *id = getident(name);
    return id && id->type == IDK_ALIAS ? id->action : "";
}

void touchvar(const char *name)
{
    ident *id = getident(name);
    if(id && id->type <= IDK_STRVAR) id->changed();
}

// ---- values as text -------------------------------------------------------

static fixedstring retbuf[3];
static int retidx = 0;

const char *intstr(int v)
{
    retidx = (retidx + 1) % 3;
    formatint(retbuf[retidx], v);
    return retbuf[retidx];
}

const char *floatstr(float v)
{
    retidx = (retidx + 1) % 3;
    formatfloat(retbuf[retidx], sizeof(retbuf[retidx]), v);
    return retbuf[retidx];
}

// A result: none, a short text kept inline (every integer fits), or a heap text.
// Commands leave theirs in cmdret; the executor moves it into its own after each
// command, so results travel without heap texts in the common case.
enum { RETINLINE = 32 };
struct retval
{
    char *heap;
    int len;
    char buf[RETINLINE];

    retval() : heap(NULL), len(-1) {}
    ~retval() { delete[] heap; }

    bool has() const { return len >= 0; }
    const char *str() const { return heap ? heap : len >= 0 ? buf : ""; }
    void reset() { DELETEA(heap); len = -1; }
    void set(const char *s, int n)
    {
        reset();
        if(n < RETINLINE) { copychars(buf, s, n); buf[n] = '\0'; }
        else heap = newstring(s, size_t(n));
        len = n;
    }
    void own(char *s) { reset(); heap = s; len = int(strlen(s)); }
    void take(retval &o)
    {
        if(&o == this) return;
        reset();
        heap = o.heap;
        len = o.len;
        // the whole inline buffer in two moves rather than a copy sized by its length
        if(!heap && len >= 0) memcpy(buf, o.buf, sizeof(buf));
        o.heap = NULL;
        o.len = -1;
    }
    char *release()
    {
        char *r = heap ? heap : len >= 0 ? newstring(buf, size_t(len)) : NULL;
        heap = NULL;
        len = -1;
        return r;
    }
};
static retval cmdret;

static void resultn(const char *s, int len) { DELETEA(commandret); cmdret.set(s, len); }
void result(const char *s) { resultn(s, int(strlen(s))); }
void intret(int v) { DELETEA(commandret); cmdret.reset(); cmdret.len = formatint(cmdret.buf, v); }
void floatret(float v)
{
    char buf[64];
    resultn(buf, formatfloat(buf, sizeof(buf), v));
}

// Moves the last command's result into r.
static ALWAYSINLINE void takeresult(retval &r)
{
    if(commandret) { r.own(commandret); commandret = NULL; cmdret.reset(); }
    else r.take(cmdret);
}

// ---- setting variables ----------------------------------------------------

// The idents a map or its configuration set, so that a map change visits them
// and not the whole table. An entry may have been given back since (its
// override is INT_MAX again); a node the table removes is reset in place, so
// its entry reads as given back too.
static vector<ident *> overridden;

static void markoverride(ident &id)
{
    if(id.override != INT_MAX) return;
    id.override = 0;
    overridden.add(&id);
    // a script that keeps taking idents over and giving them back must not grow the list without end
    if(overridden.length() <= 2 * idents->numelems + 64) return;
    int kept = 0;
    loopi(overridden.length())
    {
        ident *o = overridden[i];
        if(o->override != 0) continue;
        o->override = 1; // listed once
        overridden[kept++] = o;
    }
    overridden.setsize(kept);
    loopi(overridden.length()) overridden[i]->override = 0;
}

// Saves the value a map or map configuration overrides, or drops the saved one
// when an ordinary change makes the variable the user's again.
static bool overridevar(ident *id)
{
    if(overrideidents || id->flags & VARF_OVERRIDE)
    {
        if(id->flags & VARF_PERSIST)
        {
            conoutf(CONMSG_ERROR, "cannot override persistent variable %s", id->name);
            return false;
        }
        if(id->override == INT_MAX)
        {
            switch(id->type)
            {
                case IDK_INTVAR: id->overrideval.i = *id->storage.i; break;
                case IDK_FLOATVAR: id->overrideval.f = *id->storage.f; break;
                case IDK_STRVAR: id->overrideval.s = newstring(*id->storage.s); break;
            }
            markoverride(*id);
        }
    }
    else if(id->override != INT_MAX)
    {
        if(id->type == IDK_STRVAR) DELETEA(id->overrideval.s);
        id->override = INT_MAX;
    }
    return true;
}

static bool checkedpreamble(ident *id)
{
    if(id->flags & VARF_READONLY)
    {
        conoutf(CONMSG_ERROR, "variable %s is read-only", id->name);
        return false;
    }
    if(id->flags & VARF_OVERRIDE && !overrideidents && !game::allowedittoggle()) return false;
    return overridevar(id);
}

static void checkedfinish(ident *id)
{
    id->changed();
    if(id->flags & VARF_OVERRIDE && !overrideidents) game::vartrigger(id);
}

void setvarchecked(ident *id, int val)
{
    if(!checkedpreamble(id)) return;
    if(val < id->minval || val > id->maxval)
    {
        val = val < id->minval ? id->minval : id->maxval;
        if(id->flags & VARF_HEX)
            conoutf(CONMSG_ERROR, id->minval <= 255 ? "valid range for %s is %d..0x%X" : "valid range for %s is 0x%X..0x%X", id->name, id->minval, id->maxval);
        else conoutf(CONMSG_ERROR, "valid range for %s is %d..%d", id->name, id->minval, id->maxval);
    }
    *id->storage.i = val;
    checkedfinish(id);
}

void setfvarchecked(ident *id, float val)
{
    if(!checkedpreamble(id)) return;
    if(val < id->minvalf || val > id->maxvalf)
    {
        val = val < id->minvalf ? id->minvalf : id->maxvalf;
        conoutf(CONMSG_ERROR, "valid range for %s is %s..%s", id->name, floatstr(id->minvalf), floatstr(id->maxvalf));
    }
    *id->storage.f = val;
    checkedfinish(id);
}

void setsvarchecked(ident *id, const char *val)
{
    if(!checkedpreamble(id)) return;
    char *s = newstring(val);
    delete[] *id->storage.s;
    *id->storage.s = s;
    checkedfinish(id);
}

void setvar(const char *name, int i, bool dofunc, bool doclamp)
{
    ident *id = getident(name);
    if(!id || id->type != IDK_INTVAR || !overridevar(id)) return;
    if(doclamp) i = max(min(i, id->maxval), id->minval);
    *id->storage.i = i;
    if(dofunc) id->changed();
}

void setfvar(const char *name, float f, bool dofunc, bool doclamp)
{
    ident *id = getident(name);
    if(!id || id->type != IDK_FLOATVAR || !overridevar(id)) return;
    if(doclamp) f = max(min(f, id->maxvalf), id->minvalf);
    *id->storage.f = f;
    if(dofunc) id->changed();
}

void setsvar(const char *name, const char *str, bool dofunc)
{
    ident *id = getident(name);
    if(!id || id->type != IDK_STRVAR || !overridevar(id)) return;
    char *s = newstring(str);
    delete[] *id->storage.s;
    *id->storage.s = s;
    if(dofunc) id->changed();
}

// ---- overrides and aliases ------------------------------------------------

// Counts freed alias values: while it stays the same, an alias whose value is
// still a pointer handed to it still holds that very text.
static uint aliasfrees = 0;
static inline void freealiastext(char *s) { delete[] s; aliasfrees++; }

void clearoverride(ident &i)
{
    if(i.override == INT_MAX) return;
    switch(i.type)
    {
        case IDK_ALIAS:
            if(i.action[0])
            {
                if(i.action != i.isexecuting) freealiastext(i.action);
                i.action = newstring("");
                i.valstamp = 0;
            }
            break;
        case IDK_INTVAR: *i.storage.i = i.overrideval.i; i.changed(); break;
        case IDK_FLOATVAR: *i.storage.f = i.overrideval.f; i.changed(); break;
        case IDK_STRVAR:
            delete[] *i.storage.s;
            *i.storage.s = i.overrideval.s;
            i.overrideval.s = NULL;
            i.changed();
            break;
    }
    i.override = INT_MAX;
}

void clearoverrides()
{
    initidents();
    // what a change hook takes over while these are given back stays for the next map change
    int n = overridden.length();
    loopi(n) clearoverride(*overridden[i]);
    overridden.remove(0, n);
}

ICOMMAND(resetvar, "s", (char *name),
{
    ident *id = getident(name);
    if(!id) return;
    if(id->flags & VARF_READONLY) conoutf(CONMSG_ERROR, "variable %s is read-only", id->name);
    else clearoverride(*id);
});

// Sets the alias value, taking ownership of action when it is given; with
// action NULL the text s of length len is written into the current value when
// that is long enough and not running, so redefining in a loop needs no heap text.
static void setalias(const char *name, ident *b, char *action, const char *s, int len)
{
    if(!b)
    {
        ident a(IDK_ALIAS, newstring(name), action ? action : newstring(s, size_t(len)), persistidents ? VARF_PERSIST : 0);
        ident &made = idents->access(a.name, a);
        if(overrideidents) markoverride(made);
        return;
    }
    if(b->type != IDK_ALIAS)
    {
        conoutf(CONMSG_ERROR, "cannot redefine builtin %s with an alias", name);
        delete[] action;
        return;
    }
    if(action || b->action == b->isexecuting || strlen(b->action) < size_t(len))
    {
        if(b->action != b->isexecuting) freealiastext(b->action);
        b->action = action ? action : newstring(s, size_t(len));
    }
    else
    {
        memcpy(b->action, s, size_t(len));
        b->action[len] = '\0';
    }
    b->valstamp = 0;
    if(overrideidents) markoverride(*b);
    else
    {
        if(b->override != INT_MAX) b->override = INT_MAX;
        if(persistidents) b->flags |= VARF_PERSIST;
        else b->flags &= ~VARF_PERSIST;
    }
}

void aliasa(const char *name, char *action) { setalias(name, getident(name), action, NULL, 0); }

void alias(const char *name, const char *action) { aliasa(name, newstring(action)); }
COMMAND(alias, "ss");

ident *newident(const char *name)
{
    ident *id = getident(name);
    if(!id)
    {
        ident a(IDK_ALIAS, newstring(name), newstring(""), persistidents ? VARF_PERSIST : 0);
        id = &idents->access(a.name, a);
    }
    return id;
}

// Stack entries are kept for reuse: every alias call with arguments pushes one per argument.
static identstack *freestack = NULL;
static struct freestackfree
{
    ~freestackfree() { while(freestack) { identstack *s = freestack; freestack = s->next; delete s; } }
} freefreestack;

static void putstack(identstack *s) { s->next = freestack; freestack = s; }

void pushident(ident &id, char *val)
{
    if(id.type != IDK_ALIAS) { delete[] val; return; }
    identstack *stack = freestack;
    if(stack) freestack = stack->next;
    else stack = new identstack;
    stack->action = id.action == id.isexecuting ? newstring(id.action) : id.action;
    stack->next = id.stack;
    id.stack = stack;
    id.action = val;
    id.valstamp = 0;
}

void popident(ident &id)
{
    if(id.type != IDK_ALIAS || !id.stack) return;
    if(id.action != id.isexecuting) freealiastext(id.action);
    identstack *stack = id.stack;
    id.action = stack->action;
    id.valstamp = 0;
    id.stack = stack->next;
    putstack(stack);
}

void clearstack(ident &id)
{
    while(id.stack)
    {
        identstack *stack = id.stack;
        freealiastext(stack->action);
        id.stack = stack->next;
        putstack(stack);
    }
}

void pusha(const char *name, char *action) { pushident(*newident(name), action); }

ICOMMAND(push, "ss", (char *name, char *action), pusha(name, newstring(action)));
ICOMMAND(pop, "s", (char *name),
{
    ident *id = getident(name);
    if(id) popident(*id);
});

void clear_command()
{
    if(!idents) return;
    enumerate(*idents, ident, i,
    {
        if(i.type == IDK_ALIAS)
        {
            delete[] (char *)i.name;
            i.name = NULL;
            freealiastext(i.action);
            i.action = NULL;
            clearstack(i);
        }
    });
    idents->clear();
    overridden.setsize(0);
    namecachegen++;
}

// ---- parser ---------------------------------------------------------------

// Character classes of the readers, one bit per question they ask.
enum
{
    CC_WORDEND = 1 << 0,   // ends a plain word: / ; blank tab CR LF end
    CC_SPECIAL = 1 << 1,   // stops copying a block or expression: CR @ " / ( ) [ ] end
    CC_BLANK = 1 << 2,     // skipped before a word: blank tab CR
    CC_LISTSPACE = 1 << 3, // separates list elements: blank tab CR LF
    CC_LISTEND = 1 << 4,   // ends an unquoted element: blank tab CR LF end
    CC_QUOTEEND = 1 << 5,  // ends a quoted element: " LF end
    CC_STMTEND = 1 << 6,   // ends a skipped statement rest: ; LF end
    CC_STRING = 1 << 7,    // stops a quoted-string scan: CR LF " ^ end
    CC_WORDOPEN = 1 << 8   // may start a word that is not plain: " ( [ /
};

struct charclasses
{
    ushort c[256] = {};
    constexpr charclasses()
    {
        const char *sets[9] = { "/; \t\r\n", "\r@\"/()[]", " \t\r", " \t\r\n", " \t\r\n", "\"\n", ";\n", "\r\n\"^", "\"([/" };
        for(int bit = 0; bit < 9; bit++)
        {
            for(const char *s = sets[bit]; *s; s++) c[uchar(*s)] |= ushort(1 << bit);
            if(bit != 2 && bit != 3 && bit != 8) c[0] |= ushort(1 << bit);
        }
    }
};
static constexpr charclasses charclass;
static inline int cclass(char c) { return charclass.c[uchar(c)]; }

// The first character at or after p with one of the class bits; the bits must
// include one the end of the text has, so the scan never runs past it. Four
// characters a round, as most runs are longer than a word.
static inline const char *scanto(const char *p, int bits)
{
    for(;; p += 4)
    {
        if(cclass(p[0]) & bits) return p;
        if(cclass(p[1]) & bits) return p + 1;
        if(cclass(p[2]) & bits) return p + 2;
        if(cclass(p[3]) & bits) return p + 3;
    }
}

// Copies of expressions, one per nesting depth, kept for reuse; pointers so
// that growing the list never moves a buffer an outer level is still reading.
static vector<vector<char> *> wordbufs;
static int bufnest = 0;
// Words of the running statement and the joined "C" argument, one set per execution depth.
// The word pointers are kept here too rather than in the executor's frame,
// which deep recursion stacks up once per level.
struct execbufs { vector<char> words, joined; char *w[MAXWORDS]; };
static vector<execbufs *> execframes;
static bool bigbufs = false;
static struct scriptbufsfree { ~scriptbufsfree() { wordbufs.deletecontents(); execframes.deletecontents(); } } freescriptbufs;

// Buffers a single huge script needed are given back once it has finished.
enum { KEEPBUFSIZE = 1 << 16 };
static void trimbufs()
{
    loopi(wordbufs.length()) if(wordbufs[i]->capacity() > KEEPBUFSIZE) { delete wordbufs[i]; wordbufs[i] = new vector<char>; }
    loopi(execframes.length())
    {
        execbufs *&f = execframes[i];
        if(f->words.capacity() > KEEPBUFSIZE || f->joined.capacity() > KEEPBUFSIZE) { delete f; f = new execbufs; }
    }
    bigbufs = false;
}

// Blocks and expressions copied by the statements that are waiting for a
// nested script. A block run inside a block is copied once per level, so a
// nested script may only start while these stay within a multiple of the
// outermost script: nesting cannot take memory without end.
static size_t heldtext = 0, heldlimit = 0;
size_t maxheldtext = size_t(16) << 20;

const char *parsestring(const char *p)
{
    for(;; p++)
    {
        while(!(cclass(*p) & CC_STRING)) p++;
        if(*p != '^' || !*++p) return p;
    }
}

int escapestring(char *dst, const char *src, const char *end)
{
    char *start = dst;
    while(src < end)
    {
        int c = *src++;
        if(c == '^')
        {
            if(src >= end) break;
            int e = *src++;
            switch(e)
            {
                case 'n': *dst++ = '\n'; break;
                case 't': *dst++ = '\t'; break;
                case 'f': *dst++ = '\f'; break;
                default: *dst++ = e; break;
            }
        }
        else *dst++ = c;
    }
    return int(dst - start);
}

void writeescapedstring(stream *f, const char *s)
{
    f->putchar('"');
    for(; *s; s++) switch(*s)
    {
        case '\n': f->putstring("^n"); break;
        case '\t': f->putstring("^t"); break;
        case '\f': f->putstring("^f"); break;
        // a carriage return would end the string on reading; "^" takes it literally
        case '\r': f->putstring("^\r"); break;
        case '"': f->putstring("^\""); break;
        case '^': f->putstring("^^"); break;
        default: f->putchar(*s); break;
    }
    f->putchar('"');
}

struct cprogram;
static void runscript(const char *p, retval &ret, bool owned, cprogram *prog = NULL);
static bool evalexp(const char *&p, vector<char> &out, bool owned);

// Reads the "@"s of a macro at bracket level; true, with them kept in out,
// when they are too few to expand it at this level.
static bool keepsmacro(const char *&p, int level, vector<char> &out)
{
    int escape = 1;
    while(*p == '@') p++, escape++;
    if(level <= escape) return false;
    while(escape--) out.add('@');
    return true;
}

static void parsemacro(const char *&p, int level, vector<char> &out, bool owned)
{
    if(keepsmacro(p, level, out)) return;
    if(*p == '(') { evalexp(p, out, owned); return; }
    fixedstring name;
    int len = 0;
    while(isnamechar(*p))
    {
        if(len < MAXSTRLEN - 1) name[len++] = *p;
        p++;
    }
    name[len] = '\0';
    const char *alias = getalias(name);
    putchars(out, alias, int(strlen(alias)));
}

// Where a block or expression copies its text: a growing buffer, or back into
// the text it reads (only removing characters, so writing never overtakes reading).
struct bufsink
{
    enum { QUIET = 0 };
    vector<char> &buf;
    void add(char c) { buf.add(c); }
    void put(const char *s, int n) { putchars(buf, s, n); }
    void macro(const char *&p, int level, bool owned) { parsemacro(p, level, buf, owned); }
};
struct inplacesink
{
    enum { QUIET = 0 };
    char *dst;
    void add(char c) { *dst++ = c; }
    void put(const char *s, int n) { if(dst != s) copychars(dst, s, n); dst += n; }
    void macro(const char *&, int, bool) { add('@'); }
};

// Copies the text after the opening bracket at start up to its closing one into
// the sink, leaving start after the closing bracket; false (and an error) when
// the text ends first. It reads through a local pointer: through the reference
// the compiler would store it back at every character.
template<class S> static bool copybrackets(const char *&start, S &sink, bool owned)
{
    const char *p = start;
    int left = *p++, right = left == '[' ? ']' : ')';
    int brak = 1;
    for(;;)
    {
        const char *run = p;
        p = scanto(p, CC_SPECIAL);
        if(p > run) sink.put(run, int(p - run));
        int c = *p++;
        switch(c)
        {
            case '\r': continue;
            case '@':
                if(left == '[')
                {
                    start = p;
                    sink.macro(start, brak, owned);
                    p = start;
                    continue;
                }
                break;
            case '\"':
            {
                sink.add(char(c));
                const char *end = parsestring(p);
                sink.put(p, int(end - p));
                p = end;
                if(*p == '\"') sink.add(*p++);
                continue;
            }
            case '/':
                if(*p == '/') { while(*p && *p != '\n') p++; continue; }
                break;
            case '\0':
                start = p - 1;
                if(!S::QUIET) conoutf(CONMSG_ERROR, "missing \"%c\"", right);
                return false;
            case '(': case '[':
                if(c == left) brak++;
                break;
            case ')': case ']':
                if(c == right && --brak <= 0) { start = p; return true; }
                break;
        }
        sink.add(char(c));
    }
}

// Reads the expression at p, runs it and appends its result (no terminator) to
// out; false when it is not closed. Text the executor owns and reads only once
// is compacted in place, so nested expressions need no copy of their own.
static NOINLINE bool evalexp(const char *&p, vector<char> &out, bool owned)
{
    const char *text;
    if(owned)
    {
        inplacesink sink = { const_cast<char *>(p + 1) };
        text = sink.dst;
        if(!copybrackets(p, sink, owned)) return false;
        *sink.dst = '\0';
    }
    else
    {
        if(bufnest >= wordbufs.length()) wordbufs.add(new vector<char>);
        vector<char> &buf = *wordbufs[bufnest];
        buf.setsize(0);
        bufsink sink = { buf };
        if(!copybrackets(p, sink, owned)) { buf.setsize(0); return false; }
        buf.add('\0');
        if(buf.capacity() > KEEPBUFSIZE) bigbufs = true;
        text = buf.getbuf();
        bufnest++;
    }
    size_t held = owned ? 0 : size_t(wordbufs[bufnest - 1]->length());
    heldtext += held;
    retval ret;
    runscript(text, ret, true);
    heldtext -= held;
    if(!owned) bufnest--;
    if(ret.has()) putchars(out, ret.str(), ret.len);
    return true;
}

// Appends the value of the ident named by the word at start (after its "$") to
// the word, or keeps the word with an error when nothing has a value by that name.
static NOINLINE void lookup(vector<char> &out, int start, ident *id)
{
    if(id) switch(id->type)
    {
        case IDK_INTVAR:
            out.setsize(start);
            out.advance(formatint(out.reserve(16).buf, *id->storage.i) + 1);
            return;
        case IDK_FLOATVAR:
        {
            out.setsize(start);
            const char *s = floatstr(*id->storage.f);
            putchars(out, s, int(strlen(s)) + 1);
            return;
        }
        case IDK_STRVAR: case IDK_ALIAS:
        {
            const char *s = id->type == IDK_STRVAR ? *id->storage.s : id->action;
            out.setsize(start);
            putchars(out, s, int(strlen(s)) + 1);
            return;
        }
    }
    conoutf(CONMSG_ERROR, "unknown alias lookup: %s", &out[start + 1]);
}

// Appends the quoted string at p, its escapes applied, to out with its
// terminator; leaves p after it.
static void putstring(const char *&p, vector<char> &out)
{
    p++;
    const char *end = parsestring(p);
    char *d = out.reserve(int(end - p) + 1).buf;
    int len = escapestring(d, p, end);
    d[len] = '\0';
    out.advance(len + 1);
    p = end;
    if(*p == '\"') p++;
}

// The end of the plain word at p: a "/" that starts no comment is part of it.
static const char *plainwordend(const char *p)
{
    for(;;)
    {
        p = scanto(p, CC_WORDEND);
        if(p[0] != '/' || p[1] == '/') return p;
        p++;
    }
}

// Appends the next word of the statement to out with its terminator; false when
// the statement has no more words. Reads through a local pointer, as above.
static bool parseword(const char *&text, int arg, int &infix, vector<char> &out, bool owned)
{
    const char *p = text;
    while(cclass(*p) & CC_BLANK) p++;
    int start = out.length();
    if(cclass(*p) & CC_WORDOPEN) switch(*p)
    {
        case '/':
            if(p[1] != '/') break;
            // a comment: the line feed or end after it ends the statement
            while(*p && *p != '\n') p++;
            text = p;
            return false;
        case '\"':
            putstring(p, out);
            text = p;
            return true;
        case '(':
            text = p;
            if(!evalexp(text, out, owned)) return false;
            out.add('\0');
            return true;
        case '[':
        {
            text = p;
            bufsink sink = { out };
            if(!copybrackets(text, sink, owned)) { out.setsize(start); return false; }
            out.add('\0');
            heldtext += size_t(out.length() - start);
            return true;
        }
    }
    const char *word = p;
    p = plainwordend(p);
    text = p;
    int len = int(p - word);
    if(!len) return false;
    if(arg == 1 && len == 1 && *word == '=') infix = '=';
    char *d = out.reserve(len + 1).buf;
    copychars(d, word, len);
    d[len] = '\0';
    out.advance(len + 1);
    if(*word == '$') lookup(out, start, findident(&out[start + 1]));
    return true;
}

// ---- executor -------------------------------------------------------------

typedef void (*cmdfun0)();
typedef void (*cmdfun1)(void *);
typedef void (*cmdfun2)(void *, void *);
typedef void (*cmdfun3)(void *, void *, void *);
typedef void (*cmdfun4)(void *, void *, void *, void *);
typedef void (*cmdfun5)(void *, void *, void *, void *, void *);
typedef void (*cmdfun6)(void *, void *, void *, void *, void *, void *);
typedef void (*cmdfun7)(void *, void *, void *, void *, void *, void *, void *);
typedef void (*cmdfun8)(void *, void *, void *, void *, void *, void *, void *, void *);

// Joins n words, with single blanks between them when space is set.
static void joinwords(vector<char> &buf, char **w, int n, bool space)
{
    loopi(n)
    {
        if(space && i) buf.add(' ');
        putchars(buf, w[i], int(strlen(w[i])));
    }
    buf.add('\0');
}

// Handlers are stored under one generic pointer type and called with their real arity.
#ifdef __clang__
__attribute__((no_sanitize("function")))
#endif
static NOINLINE void callcommand(ident *id, char **w, int numwords, vector<char> &joinbuf)
{
    enum { MAXPARAMS = 8 };
    void *a[MAXPARAMS];
    union { int i; float f; } vals[MAXPARAMS];
    int vcount = numwords - 1, n = 0, next = 1;
    char *joined = NULL;
    if(id->type == IDK_CLASSCOMMAND) a[n++] = id->self;
    for(const char *f = id->narg; *f; f++)
    {
        if(n >= MAXPARAMS - 1 && n + (*f == 'V' ? 2 : 1) > MAXPARAMS) fatal("builtin declared with too many args (use V?)");
        switch(*f)
        {
            case 's': a[n] = next < numwords ? w[next] : emptystr; next++; n++; break;
            case 'i': vals[n].i = next < numwords ? parseint(w[next]) : 0; a[n] = &vals[n].i; next++; n++; break;
            case 'f': vals[n].f = next < numwords ? parsefloat(w[next]) : 0; a[n] = &vals[n].f; next++; n++; break;
            case 'D': vals[n].i = addreleaseaction(id->name) ? 1 : 0; a[n] = &vals[n].i; n++; break;
            case 'V': a[n++] = (void *)(w + 1); a[n++] = &vcount; break;
            case 'C':
                if(!joined)
                {
                    joinbuf.setsize(0);
                    joinwords(joinbuf, w + 1, numwords - 1, true);
                    joined = joinbuf.getbuf();
                }
                a[n++] = joined;
                break;
            default: fatal("builtin declared with illegal type"); break;
        }
    }
    switch(n)
    {
        case 0: ((cmdfun0)id->fun)(); break;
        case 1: ((cmdfun1)id->fun)(a[0]); break;
        case 2: ((cmdfun2)id->fun)(a[0], a[1]); break;
        case 3: ((cmdfun3)id->fun)(a[0], a[1], a[2]); break;
        case 4: ((cmdfun4)id->fun)(a[0], a[1], a[2], a[3]); break;
        case 5: ((cmdfun5)id->fun)(a[0], a[1], a[2], a[3], a[4]); break;
        case 6: ((cmdfun6)id->fun)(a[0], a[1], a[2], a[3], a[4], a[5]); break;
        case 7: ((cmdfun7)id->fun)(a[0], a[1], a[2], a[3], a[4], a[5], a[6]); break;
        case 8: ((cmdfun8)id->fun)(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]); break;
    }
}

static NOINLINE void varstatement(ident *id, char **w, int numwords)
{
    switch(id->type)
    {
        case IDK_INTVAR:
            if(numwords <= 1)
            {
                int v = *id->storage.i;
                if(!(id->flags & VARF_HEX)) conoutf("%s = %d", id->name, v);
                else if(id->maxval == 0xFFFFFF) conoutf("%s = 0x%.6X (%d, %d, %d)", id->name, v, (v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
                else conoutf("%s = 0x%X", id->name, v);
            }
            else
            {
                int v = parseint(w[1]);
                if(id->flags & VARF_HEX && numwords > 2)
                {
                    v = int((uint(v) << 16) | (uint(parseint(w[2])) << 8));
                    if(numwords > 3) v |= parseint(w[3]);
                }
                setvarchecked(id, v);
            }
            break;
        case IDK_FLOATVAR:
            if(numwords <= 1) conoutf("%s = %s", id->name, floatstr(*id->storage.f));
            else setfvarchecked(id, parsefloat(w[1]));
            break;
        case IDK_STRVAR:
            if(numwords <= 1) conoutf(strchr(*id->storage.s, '"') ? "%s = [%s]" : "%s = \"%s\"", id->name, *id->storage.s);
            else setsvarchecked(id, w[1]);
            break;
    }
}

static vector<ident *> argids;

// Texts for argument values, taken back after a call whose body left them
// alone, so calls with arguments need no heap text in the steady state.
struct argtext { char *s; int size; };
// the texts of running calls live here rather than on the stack, which deep recursion fills
static vector<argtext> freeargtexts, callargtexts;
static struct freeargtextsfree { ~freeargtextsfree() { while(freeargtexts.length()) delete[] freeargtexts.pop().s; } } freefreeargtexts;
enum { MAXFREEARGTEXTS = 4096 };

static argtext newargtext(const char *w)
{
    int len = int(strlen(w));
    argtext t;
    if(freeargtexts.length()) t = freeargtexts.pop();
    else t.s = NULL;
    // one too small is replaced, so the list never holds more than the calls that ran at once
    if(!t.s || t.size <= len)
    {
        delete[] t.s;
        t.size = max(len + 1, 16);
        t.s = new char[t.size];
    }
    copychars(t.s, w, len + 1);
    return t;
}

// Pops the argument; its text goes back to the free list when the alias still
// holds exactly the text it was given.
static void poparg(ident &id, const argtext &t, bool untouched)
{
    if(!untouched || !id.stack || id.action != t.s || id.action == id.isexecuting || freeargtexts.length() >= MAXFREEARGTEXTS)
    {
        popident(id);
        return;
    }
    freeargtexts.add(t);
    identstack *stack = id.stack;
    id.action = stack->action;
    id.valstamp = 0;
    id.stack = stack->next;
    putstack(stack);
}

// Creates the argument idents up to "arg"n on first use.
static NOINLINE void addargids(int n)
{
    while(argids.length() < n)
    {
        formatfixedstring(argname)("arg%d", argids.length() + 1);
        argids.add(newident(argname));
    }
}

static NOINLINE void callalias(ident *id, char **w, int numwords, retval &ret)
{
    uint pushed = 0, frees = aliasfrees;
    int texts = callargtexts.length();
    for(int i = 1; i < numwords; i++)
    {
        if(argids.length() < i) addargids(i);
        ident *arg = argids[i - 1];
        if(arg->type != IDK_ALIAS) continue;
        argtext &t = callargtexts.add(newargtext(w[i]));
        pushident(*arg, t.s);
        pushed |= 1u << i;
    }
    numargs = numwords - 1;
    bool oldoverride = overrideidents;
    if(id->override != INT_MAX) overrideidents = true;
    char *wasexecuting = id->isexecuting;
    char *action = id->action;
    id->isexecuting = action;
    runscript(action, ret, false);
    if(id->action != action && action != wasexecuting) freealiastext(action);
    id->isexecuting = wasexecuting;
    overrideidents = oldoverride;
    bool untouched = aliasfrees == frees;
    for(int i = 1, t = texts; i < numwords; i++) if(pushed & (1u << i)) poparg(*argids[i - 1], callargtexts[t++], untouched);
    callargtexts.setsize(texts);
}

// Runs the statement whose first word names id (NULL for none).
static ALWAYSINLINE void runstatement(ident *id, char **w, int numwords, int infix, retval &ret, execbufs &bufs)
{
    char *c = w[0];
    ret.reset();
    if(infix == '=')
    {
        const char *val = numwords > 2 ? w[2] : "";
        setalias(c, id, NULL, val, int(strlen(val)));
        return;
    }
    if(!id)
    {
        if(!isnumberlike(c)) conoutf(CONMSG_ERROR, "unknown command: %s", c);
        ret.set(c, int(strlen(c)));
    }
    else switch(id->type)
    {
        case IDK_COMMAND:
        case IDK_CLASSCOMMAND:
            callcommand(id, w, numwords, bufs.joined);
            takeresult(ret);
            break;
        case IDK_INTVAR:
        case IDK_FLOATVAR:
        case IDK_STRVAR:
            varstatement(id, w, numwords);
            break;
        case IDK_ALIAS:
            callalias(id, w, numwords, ret);
            break;
    }
}

// ---- compiled texts ---------------------------------------------------------

// A text that runs again and again (an alias body, a loop body, a branch) is
// read once into its statements and words: literal words, lookups and
// expressions, each as the reader would make it. A block with macros is copied
// from the text again at every run, as its words depend on the values. Only
// texts the reader takes without an error are kept, so every error still comes
// from the reader, at the moment it reaches it.
enum { CW_TEXT, CW_BLOCK, CW_LOOKUP, CW_EXPR, CW_MACROBLOCK };
enum { LITPAD = 16 };
// A literal name keeps the ident it found while the table is unchanged.
struct cword { int kind, start, len; mutable uint gen; mutable ident *id; };
// listread: an at or listlen statement whose word 1 is a lookup and whose later
// words run no code, so the command may read the alias's own text.
struct cstatement { int first, count, infix; bool listread; };

// The alias whose own text the running at or listlen was given as its list.
static ident *directlist = NULL;
static void atcmd(char *list, int *n);
static void listlencmd(char *list);
struct cprogram
{
    vector<char> lits;
    vector<cword> words;
    vector<cstatement> statements;
    vector<cprogram *> subs;
    // the text it was read from, which macro blocks are copied from
    char *src = NULL;
    // what the reader holds in its copy of an expression while it runs
    size_t held = 0;

    ~cprogram() { subs.deletecontents(); delete[] src; }

    size_t size() const
    {
        size_t n = sizeof(*this) + lits.capacity() + words.capacity() * sizeof(cword) + statements.capacity() * sizeof(cstatement) + strlen(src) + 1;
        loopi(subs.length()) n += subs[i]->size();
        return n;
    }
};

// Takes the reader's steps through brackets and keeps nothing.
struct skipsink
{
    enum { QUIET = 1 };
    void add(char) {}
    void put(const char *, int) {}
    void macro(const char *&, int, bool) {}
};

// Reads blocks as the reader does without running their macros; notes whether
// any macro is expanded (rather than kept for an inner level) and whether an
// expression inside one is left open.
struct scansink
{
    enum { QUIET = 1 };
    vector<char> &buf;
    bool macros, failed;
    void add(char c) { buf.add(c); }
    void put(const char *s, int n) { putchars(buf, s, n); }
    void macro(const char *&p, int level, bool owned)
    {
        if(keepsmacro(p, level, buf)) return;
        macros = true;
        if(*p == '(')
        {
            // the block is copied again at each run, so only its extent matters
            skipsink sink;
            if(!copybrackets(p, sink, owned)) failed = true;
            return;
        }
        while(isnamechar(*p)) p++;
    }
};

// Expressions nested deeper than this are left to the reader: each level
// reads the text inside it once more.
enum { MAXCOMPILEDEPTH = 16 };
static bool compiletext(const char *text, int len, cprogram &pr, int depth);
// the text inside an expression, per depth, copied before it is read
static vector<char> compilebufs[MAXCOMPILEDEPTH];

static void addcword(cprogram &pr, int kind, int start, int len)
{
    cword &w = pr.words.add();
    w.kind = kind;
    w.start = start;
    w.len = len;
    w.gen = 0;
    w.id = NULL;
}

static ALWAYSINLINE ident *wordident(const char *name, const cword &cw)
{
    initidents();
    checknamecache();
    if(cw.gen == namecachegen) return cw.id;
    ident *id = findident(name);
    cw.id = id;
    cw.gen = id ? namecachegen : 0;
    return id;
}

// The word at p as parseword reads it: 1 for a word, 0 at the end of the
// statement, -1 where the reader would stop at an error.
static int compileword(const char *&p, int arg, int &infix, cprogram &pr, int depth)
{
    while(cclass(*p) & CC_BLANK) p++;
    if(cclass(*p) & CC_WORDOPEN) switch(*p)
    {
        case '/':
            if(p[1] != '/') break;
            while(*p && *p != '\n') p++;
            return 0;
        case '\"':
        {
            int start = pr.lits.length();
            putstring(p, pr.lits);
            addcword(pr, CW_TEXT, start, pr.lits.length() - start - 1);
            return 1;
        }
        case '(':
        {
            if(depth >= MAXCOMPILEDEPTH) return -1;
            vector<char> &inner = compilebufs[depth];
            inner.setsize(0);
            scansink sink = { inner, false, false };
            if(!copybrackets(p, sink, false) || sink.failed) return -1;
            cprogram *sub = new cprogram;
            pr.subs.add(sub);
            sub->held = size_t(inner.length()) + 1;
            inner.add('\0');
            if(!compiletext(inner.getbuf(), inner.length() - 1, *sub, depth + 1)) return -1;
            addcword(pr, CW_EXPR, pr.subs.length() - 1, 0);
            return 1;
        }
        case '[':
        {
            const char *open = p;
            int start = pr.lits.length();
            scansink sink = { pr.lits, false, false };
            if(!copybrackets(p, sink, false) || sink.failed) return -1;
            if(sink.macros)
            {
                pr.lits.setsize(start);
                addcword(pr, CW_MACROBLOCK, int(open - pr.src), 0);
            }
            else
            {
                int len = pr.lits.length() - start;
                pr.lits.add('\0');
                addcword(pr, CW_BLOCK, start, len);
            }
            return 1;
        }
    }
    const char *word = p;
    p = plainwordend(p);
    int len = int(p - word);
    if(!len) return 0;
    if(arg == 1 && len == 1 && *word == '=') infix = '=';
    int start = pr.lits.length();
    putchars(pr.lits, word, len);
    pr.lits.add('\0');
    addcword(pr, *word == '$' ? CW_LOOKUP : CW_TEXT, start, len);
    return 1;
}

// Reads every statement of text as runscript does; false when the reader
// would stop at an error.
static bool compiletext(const char *text, int len, cprogram &pr, int depth)
{
    pr.src = newstring(text, size_t(len));
    // literals never take more than the text; the count of words is a guess
    pr.lits.reserve(len + LITPAD + 1);
    pr.words.reserve(len / 8 + 4);
    const char *p = pr.src;
    for(bool cont = true; cont;)
    {
        cstatement st = { pr.words.length(), 0, 0, false };
        loopi(MAXWORDS)
        {
            int r = compileword(p, i, st.infix, pr, depth);
            if(r < 0) return false;
            if(!r) break;
            st.count++;
        }
        const cword *sw = &pr.words[st.first];
        st.listread = st.count >= 2 && !st.infix && sw[0].kind == CW_TEXT && sw[1].kind == CW_LOOKUP &&
                      (!strcmp(&pr.lits[sw[0].start], "at") || !strcmp(&pr.lits[sw[0].start], "listlen"));
        for(int i = 2; i < st.count && st.listread; i++) st.listread = sw[i].kind == CW_TEXT || sw[i].kind == CW_BLOCK || sw[i].kind == CW_LOOKUP;
        p = scanto(p, CC_STMTEND);
        cont = *p++ != '\0';
        if(st.count) pr.statements.add(st);
    }
    loopi(LITPAD) pr.lits.add('\0');
    return true;
}

// Texts by their contents, each kept once it was seen twice; one that is
// running is never replaced.
enum { TEXTCACHEBITS = 10, MAXCOMPILEDTEXT = 1 << 14, COMPILEDBUDGET = 8 << 20 };
struct cachedtext { uint64_t hash; size_t len; int running; bool failed, listed; cprogram *prog; size_t size; };
static cachedtext textcache[1 << TEXTCACHEBITS];
// the slots that were given a text, so that clearing visits only those
static vector<int> usedtextslots;
static size_t compiledbytes = 0;
int compilescripts = 1;

static void dropcompiled(cachedtext &c)
{
    delete c.prog;
    c.prog = NULL;
    compiledbytes -= c.size;
    c.size = 0;
    c.failed = false;
}

void clearcompiled()
{
    int kept = 0;
    loopi(usedtextslots.length())
    {
        cachedtext &c = textcache[usedtextslots[i]];
        if(c.running) { usedtextslots[kept++] = usedtextslots[i]; continue; }
        dropcompiled(c);
        c.hash = 0;
        c.len = 0;
        c.listed = false;
    }
    usedtextslots.setsize(kept);
}
static struct compiledfree { ~compiledfree() { clearcompiled(); } } freecompiled;

static cachedtext *findtext(const char *p, bool owned);

static uint64_t hashtext(const char *p, size_t len)
{
    const uint64_t k = 0x9E3779B97F4A7C15ULL;
    uint64_t h = len * k;
    size_t i = 0;
    for(; i + 8 <= len; i += 8)
    {
        uint64_t v;
        memcpy(&v, p + i, 8);
        h = (h ^ v) * k;
        h ^= h >> 29;
    }
    uint64_t v = 0;
    memcpy(&v, p + i, len - i);
    h = (h ^ v) * k;
    return h ^ (h >> 32);
}

// The kept text last found for a text's address: an alias body or a loop body
// runs from the same place again and again, and comparing it with the kept
// text costs less than measuring and hashing it.
struct textplace { const char *p; cachedtext *c; };
static textplace textplaces[1 << TEXTCACHEBITS];

static cachedtext *findcompiled(const char *p, bool owned)
{
    if(!compilescripts || !*p) return NULL;
    textplace &place = textplaces[(uint64_t(uintptr_t(p)) * 0x9E3779B97F4A7C15ULL) >> (64 - TEXTCACHEBITS)];
    if(place.p == p && place.c->prog && !strcmp(place.c->prog->src, p)) return place.c;
    cachedtext *c = findtext(p, owned);
    if(c) { place.p = p; place.c = c; }
    return c;
}

static cachedtext *findtext(const char *p, bool owned)
{
    size_t len = strlen(p);
    if(!len || len > MAXCOMPILEDTEXT) return NULL;
    uint64_t h = hashtext(p, len);
    int slot = int(h >> (64 - TEXTCACHEBITS));
    cachedtext &c = textcache[slot];
    if(c.hash == h && c.len == len)
    {
        if(c.prog) return memcmp(c.prog->src, p, len) ? NULL : &c;
        if(c.failed || c.running) return NULL;
    }
    else
    {
        if(c.running) return NULL;
        dropcompiled(c);
        c.hash = h;
        c.len = len;
        if(!c.listed) { c.listed = true; usedtextslots.add(slot); }
        if(compilescripts < 2 || owned) return NULL;
    }
    if(compiledbytes > COMPILEDBUDGET) return NULL;
    cprogram *pr = new cprogram;
    if(!compiletext(p, int(len), *pr, 0))
    {
        delete pr;
        c.failed = true;
        return NULL;
    }
    c.prog = pr;
    c.size = pr->size();
    compiledbytes += c.size;
    return &c;
}

// A short literal is copied in one move: the literals of a program end in
// LITPAD spare bytes, and the word buffer is given as many.
static ALWAYSINLINE void putlit(vector<char> &v, const char *s, int n)
{
    if(n <= LITPAD && v.capacity() - v.length() >= LITPAD)
    {
        memcpy(v.getbuf() + v.length(), s, LITPAD);
        v.advance(n);
    }
    else putchars(v, s, n);
}

// Whether the statement's command reads its list without running any code, so
// the list can stay where it is rather than be copied into the word buffer.
static ALWAYSINLINE bool readslist(const char *lits, const cword &first)
{
    ident *id = wordident(&lits[first.start], first);
    return id && id->type == IDK_COMMAND && (id->fun == (identfun)atcmd || id->fun == (identfun)listlencmd);
}

// Runs the statements of a compiled text as runscript would run the text.
static ALWAYSINLINE void runcompiled(const cprogram &pr, execbufs &bufs, retval &ret, bool owned)
{
    vector<char> &words = bufs.words;
    char **w = bufs.w;
    // in locals, as every character stored could otherwise change them
    const char *lits = pr.lits.getbuf();
    const cword *cwords = pr.words.getbuf();
    const cstatement *statements = pr.statements.getbuf();
    int numstatements = pr.statements.length();
    for(int s = 0; s < numstatements && !execabort; s++)
    {
        const cstatement &st = statements[s];
        words.setsize(0);
        size_t held = heldtext;
        int numwords = st.count;
        ident *listsrc = NULL;
        loopi(st.count)
        {
            const cword &cw = cwords[st.first + i];
            int start = words.length();
            w[i] = (char *)intptr_t(start);
            switch(cw.kind)
            {
                case CW_TEXT:
                    putlit(words, &lits[cw.start], cw.len + 1);
                    break;
                case CW_BLOCK:
                    putlit(words, &lits[cw.start], cw.len + 1);
                    heldtext += size_t(cw.len) + 1;
                    break;
                case CW_LOOKUP:
                {
                    ident *id = wordident(&lits[cw.start + 1], cw);
                    if(i == 1 && st.listread && id && id->type == IDK_ALIAS && readslist(lits, cwords[st.first]))
                    {
                        // nothing runs before the command returns, so the value cannot change under it
                        listsrc = id;
                        words.add('\0');
                        break;
                    }
                    putlit(words, &lits[cw.start], cw.len + 1);
                    lookup(words, start, id);
                    break;
                }
                case CW_EXPR:
                {
                    cprogram &sub = *pr.subs[cw.start];
                    size_t exprheld = owned ? 0 : sub.held;
                    heldtext += exprheld;
                    retval r;
                    runscript(sub.src, r, true, &sub);
                    heldtext -= exprheld;
                    if(r.has()) putchars(words, r.str(), r.len);
                    words.add('\0');
                    break;
                }
                case CW_MACROBLOCK:
                {
                    // the kept text is read again, never compacted in place
                    const char *t = pr.src + cw.start;
                    bufsink sink = { words };
                    if(!copybrackets(t, sink, false)) { words.setsize(start); numwords = i; goto statementread; }
                    words.add('\0');
                    heldtext += size_t(words.length() - start);
                    break;
                }
            }
        }
    statementread:
        if(size_t(words.length()) > heldlimit)
        {
            if(!execabort) conoutf(CONMSG_ERROR, "script nested too deeply for its length, abandoned");
            execabort = true;
            break;
        }
        loopi(numwords) w[i] = words.getbuf() + intptr_t(w[i]);
        if(listsrc) w[1] = listsrc->action;
        if(numwords && *w[0])
        {
            const cword &first = cwords[st.first];
            ident *id = first.kind == CW_TEXT ? wordident(w[0], first) : findident(w[0]);
            directlist = listsrc;
            runstatement(id, w, numwords, st.infix, ret, bufs);
            directlist = NULL;
        }
        heldtext = held;
    }
}

// Runs every statement of p; ret gets the result of the last non-empty one.
// Text is read once, word by word, into buffers kept per depth.
static void runscript(const char *p, retval &ret, bool owned, cprogram *prog)
{
    ret.reset();
    uintptr_t frame = uintptr_t(__builtin_frame_address(0));
    if(!execdepth)
    {
        execstackbase = frame;
        heldtext = 0;
        heldlimit = maxheldtext + 16 * strlen(p);
    }
    if(execdepth >= maxexecdepth || (execstackbase > frame && execstackbase - frame > execstacklimit()))
    {
        if(!execabort) conoutf(CONMSG_ERROR, "script nested deeper than %d levels, abandoned", maxexecdepth);
        execabort = true;
        return;
    }
    if(heldtext > heldlimit)
    {
        if(!execabort) conoutf(CONMSG_ERROR, "script nested too deeply for its length, abandoned");
        execabort = true;
        return;
    }
    if(execabort) return;
    if(execdepth >= execframes.length()) execframes.add(new execbufs);
    execbufs &bufs = *execframes[execdepth++];
    vector<char> &words = bufs.words;
    // offsets into the word buffer while it may grow, pointers once the words are read
    char **w = bufs.w;
    cachedtext *cached = prog ? NULL : findcompiled(p, owned);
    if(cached) prog = cached->prog;
    if(prog)
    {
        if(cached) cached->running++;
        runcompiled(*prog, bufs, ret, owned);
        if(cached) cached->running--;
    }
    else for(bool cont = true; cont && !execabort;)
    {
        words.setsize(0);
        int numwords = MAXWORDS, infix = 0;
        size_t held = heldtext;
        loopi(MAXWORDS)
        {
            w[i] = (char *)intptr_t(words.length());
            if(!parseword(p, i, infix, words, owned)) { numwords = i; break; }
        }
        p = scanto(p, CC_STMTEND);
        cont = *p++ != '\0';
        // words past the limit were built by doubling a value (an alias substituted into
        // itself, recursion that redefines the running alias): stop before memory runs out
        if(size_t(words.length()) > heldlimit)
        {
            if(!execabort) conoutf(CONMSG_ERROR, "script nested too deeply for its length, abandoned");
            execabort = true;
            break;
        }
        loopi(numwords) w[i] = words.getbuf() + intptr_t(w[i]);
        if(numwords && *w[0]) runstatement(findident(w[0]), w, numwords, infix, ret, bufs);
        heldtext = held;
    }
    if(words.capacity() > KEEPBUFSIZE || bufs.joined.capacity() > KEEPBUFSIZE) bigbufs = true;
    if(--execdepth == 0)
    {
        execabort = false;
        if(bigbufs) trimbufs();
    }
}

char *executeret(const char *p)
{
    retval ret;
    runscript(p, ret, false);
    return ret.release();
}

int execute(const char *p)
{
    retval ret;
    runscript(p, ret, false);
    return ret.has() ? parseint(ret.str()) : 0;
}

// Runs a body whose result nobody reads.
static void runbody(const char *p)
{
    retval ret;
    runscript(p, ret, false);
}

// Runs a body whose result becomes the running command's result. Every such
// body is a word of the running statement, run at most once and not read
// afterwards, so its expressions are evaluated in place without a copy.
static void runresult(const char *p)
{
    retval ret;
    runscript(p, ret, true);
    DELETEA(commandret);
    cmdret.take(ret);
}

bool execfile(const char *cfgfile, bool msg)
{
    fixedstring s;
    copystring(s, cfgfile);
    char *buf = loadfile(path(s), NULL);
    if(!buf)
    {
        if(msg) conoutf(CONMSG_ERROR, "could not read \"%s\"", cfgfile);
        return false;
    }
    execute(buf);
    delete[] buf;
    return true;
}

ICOMMAND(exec, "s", (char *file), execfile(file));
ICOMMAND(result, "s", (char *s), result(s));

// ---- delayed commands -----------------------------------------------------

struct sleepcmd
{
    int delay, millis;
    char *command;
    bool override, persist;
};
static vector<sleepcmd> sleepcmds;
static struct sleepcmdsfree { ~sleepcmdsfree() { clearsleep(false); } } freesleepcmds;

void addsleep(int *msec, char *cmd)
{
    sleepcmd &s = sleepcmds.add();
    s.delay = max(*msec, 1);
    s.millis = lastmillis;
    s.command = newstring(cmd);
    s.override = overrideidents;
    s.persist = persistidents;
}
COMMANDN(sleep, addsleep, "is");

void checksleep(int millis)
{
    for(int i = 0; i < sleepcmds.length(); i++)
    {
        sleepcmd &s = sleepcmds[i];
        if(millis - s.millis < s.delay) continue;
        char *cmd = s.command;
        s.command = NULL;
        bool oldoverride = overrideidents, oldpersist = persistidents;
        overrideidents = s.override;
        persistidents = s.persist;
        execute(cmd);
        overrideidents = oldoverride;
        persistidents = oldpersist;
        delete[] cmd;
        // the command may have cleared or grown the queue
        if(sleepcmds.inrange(i) && !sleepcmds[i].command) sleepcmds.remove(i--);
    }
}

// One pass keeping the order, so a long queue is cleared in linear time.
void clearsleep(bool onlyoverride)
{
    int kept = 0;
    loopi(sleepcmds.length())
    {
        if(onlyoverride && !sleepcmds[i].override) sleepcmds[kept++] = sleepcmds[i];
        else delete[] sleepcmds[i].command;
    }
    sleepcmds.setsize(kept);
}

ICOMMAND(clearsleep, "i", (int *n), clearsleep(*n != 0 || overrideidents));

// ---- lists ----------------------------------------------------------------

// One element: a quoted string runs to its closing quote or the line end and
// loses its quotes; anything else runs to the next blank.
struct listelem
{
    const char *start, *end, *rawstart, *rawend;
};

static inline bool nextelem(const char *&p, listelem &e)
{
    while(cclass(*p) & CC_LISTSPACE) p++;
    if(!*p) return false;
    e.rawstart = p;
    if(*p == '"')
    {
        e.start = ++p;
        while(!(cclass(*p) & CC_QUOTEEND)) p++;
        e.end = p;
        if(*p == '"') p++;
    }
    else
    {
        e.start = p;
        while(!(cclass(*p) & CC_LISTEND)) p++;
        e.end = p;
    }
    e.rawend = p;
    return true;
}

void explodelist(const char *s, vector<char *> &elems)
{
    listelem e;
    while(nextelem(s, e)) elems.add(newstring(e.start, size_t(e.end - e.start)));
}

#ifdef __SSE2__
// Bytes that separate list elements, as 0xFF lanes.
static inline __m128i listspaces(__m128i v)
{
    return _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\t'))),
                        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\r')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))));
}
#endif

// Skips elements 64 bytes at a time while the text holds no quote (long lists
// of plain words are what menus and loops index): an element starts at a byte
// that is no separator after one that is. Returns where reading element by
// element goes on, with n the number of elements that started before it; stops
// at the start of element stop when that comes first.
static const char *skipelems(const char *list, int stop, int &n)
{
    n = 0;
#ifdef __SSE2__
    const char *p = list, *end = list + (strlen(list) & ~size_t(63));
    const __m128i zero = _mm_setzero_si128(), quote = _mm_set1_epi8('"');
    __m128i prevspace = _mm_set1_epi8(-1);
    for(; p < end; p += 64)
    {
        __m128i quotes = zero, count = zero, space = prevspace;
        loopk(4)
        {
            __m128i v = _mm_loadu_si128((const __m128i *)(p + 16 * k)), prev = space;
            quotes = _mm_or_si128(quotes, _mm_cmpeq_epi8(v, quote));
            space = listspaces(v);
            __m128i starts = _mm_andnot_si128(space, _mm_or_si128(_mm_slli_si128(space, 1), _mm_srli_si128(prev, 15)));
            count = _mm_sub_epi8(count, starts);
        }
        if(_mm_movemask_epi8(quotes)) break;
        __m128i sums = _mm_sad_epu8(count, zero);
        int k = _mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4);
        if(n + k > stop)
        {
            // element stop starts in these 64 bytes: find it 16 at a time
            uint prev = uint(_mm_movemask_epi8(prevspace)) >> 15;
            for(const char *b = p;; b += 16)
            {
                uint m = uint(_mm_movemask_epi8(listspaces(_mm_loadu_si128((const __m128i *)b))));
                uint starts = ~m & ((m << 1) | prev) & 0xFFFF;
                prev = m >> 15;
                int c = __builtin_popcount(starts);
                if(n + c > stop)
                {
                    for(int skip = stop - n; skip > 0; skip--) starts &= starts - 1;
                    n = stop;
                    return b + __builtin_ctz(starts);
                }
                n += c;
            }
        }
        n += k;
        prevspace = space;
    }
    // an element running across p has been counted: go on after it
    if(p > list && !(cclass(p[-1]) & CC_LISTSPACE)) while(!(cclass(*p) & CC_LISTEND)) p++;
    return p;
#else
    (void)stop;
    return list;
#endif
}

// Element pos (the first for pos <= 0); false past the end.
static bool findelem(const char *s, int pos, listelem &e)
{
    int i = 0;
    s = skipelems(s, max(pos, 0), i);
    for(; nextelem(s, e); i++) if(i >= pos) return true;
    return false;
}

char *indexlist(const char *s, int pos)
{
    listelem e;
    return findelem(s, pos, e) ? newstring(e.start, size_t(e.end - e.start)) : newstring("");
}

int listlen(const char *s)
{
    int n = 0;
    s = skipelems(s, INT_MAX, n);
    listelem e;
    while(nextelem(s, e)) n++;
    return n;
}

int listincludes(const char *list, const char *needle, int needlelen)
{
    listelem e;
    for(int i = 0; nextelem(list, e); i++)
        if(e.end - e.start == needlelen && !memcmp(e.start, needle, size_t(needlelen))) return i;
    return -1;
}

// ---- control flow and loops -------------------------------------------------

static bool truthtest(const char *s)
{
    if(!*s) return false;
    if(isnumberlike(s)) return parseint(s) != 0;
    return true;
}

ICOMMAND(if, "sss", (char *cond, char *t, char *f), runresult(truthtest(cond) ? t : f));
ICOMMAND(?, "sss", (char *cond, char *a, char *b), result(truthtest(cond) ? a : b));

static ident *loopident(const char *var)
{
    ident *id = newident(var);
    return id->type == IDK_ALIAS ? id : NULL;
}

// The first value is pushed so the variable's own value returns after the loop;
// later values replace it as ordinary definitions.
static void setloopvalue(ident *id, int i, const char *value, int len)
{
    if(i == 0) pushident(*id, newstring(value, size_t(len)));
    else setalias(id->name, id, NULL, value, len);
}

static void doloop(char *var, int n, char *cond, char *body)
{
    ident *id = loopident(var);
    if(!id || n <= 0) return;
    enum { INDEXLEN = 16 };
    char *buf = NULL;
    loopi(n)
    {
        if(i > 0 && id->action == buf) { formatint(buf, i); id->valstamp = 0; }
        else
        {
            buf = newstring(size_t(INDEXLEN));
            formatint(buf, i);
            if(i == 0) pushident(*id, buf);
            else aliasa(id->name, buf);
        }
        if(cond && !execute(cond)) break;
        runbody(body);
        if(execabort) break;
    }
    popident(*id);
}

ICOMMAND(loop, "sis", (char *var, int *n, char *body), doloop(var, *n, NULL, body));
ICOMMAND(loopwhile, "siss", (char *var, int *n, char *cond, char *body), doloop(var, *n, cond, body));
ICOMMAND(while, "ss", (char *cond, char *body), while(execute(cond)) runbody(body));

static int looplist(char *var, const char *list, const char *body, bool search)
{
    ident *id = loopident(var);
    if(!id) return -1;
    listelem e;
    int n = 0, found = -1;
    for(const char *p = list; nextelem(p, e); n++)
    {
        setloopvalue(id, n, e.start, int(e.end - e.start));
        if(search) { if(execute(body)) { found = n; n++; break; } }
        else runbody(body);
        if(execabort) { n++; break; }
    }
    if(n) popident(*id);
    return found;
}

ICOMMAND(looplist, "sss", (char *var, char *list, char *body), looplist(var, list, body, false));
ICOMMAND(listfind, "sss", (char *var, char *list, char *body), intret(looplist(var, list, body, true)));

ICOMMAND(loopfiles, "ssss", (char *var, char *dir, char *ext, char *body),
{
    ident *id = loopident(var);
    if(!id) return;
    vector<char *> files;
    listfiles(dir, ext[0] ? ext : NULL, files);
    int n = 0;
    loopi(files.length())
    {
        bool dup = false;
        loopj(i) if(!strcmp(files[i], files[j])) { dup = true; break; }
        if(dup) continue;
        setloopvalue(id, n++, files[i], int(strlen(files[i])));
        runbody(body);
        if(execabort) break;
    }
    if(n) popident(*id);
    files.deletearrays();
});

ICOMMAND(cond, "V", (char **args, int *numargs),
{
    for(int i = 0; i < *numargs; i += 2)
    {
        if(execute(args[i]))
        {
            if(i + 1 < *numargs) runresult(args[i + 1]);
            break;
        }
    }
});

#define CASECOMMAND(name, fmt, type, compare) \
    ICOMMAND(name, fmt, (type val, char **args, int *numargs), \
    { \
        int n = *numargs; \
        for(int i = 1; i + 1 < n; i += 2) if(compare) { runresult(args[i + 1]); return; } \
        if(n > 1 && !(n & 1)) runresult(args[n - 1]); \
    })
CASECOMMAND(case, "iV", int *, parseint(args[i]) == *val);
CASECOMMAND(casef, "fV", float *, parsefloat(args[i]) == *val);
CASECOMMAND(cases, "sV", char *, !strcmp(args[i], val));

ICOMMAND(&&, "V", (char **args, int *numargs),
{
    int v = 1;
    loopi(*numargs) { v = execute(args[i]); if(!v) break; }
    intret(v);
});
ICOMMAND(||, "V", (char **args, int *numargs),
{
    int v = 0;
    loopi(*numargs) { v = execute(args[i]); if(v) break; }
    intret(v);
});

// ---- arithmetic -------------------------------------------------------------

#define INTOP(name, op) ICOMMAND(name, "ii", (int *a, int *b), intret(op))
INTOP(+, int(uint(*a) + uint(*b)));
INTOP(*, int(uint(*a) * uint(*b)));
INTOP(-, int(uint(*a) - uint(*b)));
// the smallest int divided by -1 wraps to itself (and leaves 0) instead of trapping
INTOP(div, *b == 0 ? 0 : (*b == -1 ? int(0u - uint(*a)) : *a / *b));
INTOP(mod, *b == 0 || *b == -1 ? 0 : *a % *b);
INTOP(=, int(*a == *b));
INTOP(!=, int(*a != *b));
INTOP(<, int(*a < *b));
INTOP(>, int(*a > *b));
INTOP(<=, int(*a <= *b));
INTOP(>=, int(*a >= *b));
INTOP(&, *a & *b);
INTOP(|, *a | *b);
INTOP(^, *a ^ *b);
INTOP(&~, *a & ~*b);
INTOP(|~, *a | ~*b);
INTOP(^~, *a ^ ~*b);
INTOP(<<, int(uint(*a) << (*b & 31)));
INTOP(>>, *a >> (*b & 31));
ICOMMAND(!, "i", (int *a), intret(int(!*a)));
ICOMMAND(~, "i", (int *a), intret(~*a));

ICOMMAND(min, "V", (char **args, int *numargs),
{
    int v = *numargs > 0 ? parseint(args[0]) : 0;
    for(int i = 1; i < *numargs; i++) v = min(v, parseint(args[i]));
    intret(v);
});
ICOMMAND(max, "V", (char **args, int *numargs),
{
    int v = *numargs > 0 ? parseint(args[0]) : 0;
    for(int i = 1; i < *numargs; i++) v = max(v, parseint(args[i]));
    intret(v);
});
ICOMMAND(rnd, "ii", (int *hi, int *lo),
    intret(*hi > *lo ? int(uint(*lo) + (randomMT() & 0xFFFFFF) % uint(llong(*hi) - llong(*lo))) : *lo));

#define FLOATOP(name, op) ICOMMAND(name, "ff", (float *a, float *b), floatret(op))
#define FLOATCMP(name, op) ICOMMAND(name, "ff", (float *a, float *b), intret(int(op)))
FLOATOP(+f, *a + *b);
FLOATOP(*f, *a * *b);
FLOATOP(-f, *a - *b);
FLOATOP(divf, *b != 0 ? *a / *b : 0);
FLOATOP(modf, *b != 0 ? fmodf(*a, *b) : 0);
FLOATCMP(=f, *a == *b);
FLOATCMP(!=f, *a != *b);
FLOATCMP(<f, *a < *b);
FLOATCMP(>f, *a > *b);
FLOATCMP(<=f, *a <= *b);
FLOATCMP(>=f, *a >= *b);

ICOMMAND(minf, "V", (char **args, int *numargs),
{
    float v = *numargs > 0 ? parsefloat(args[0]) : 0;
    for(int i = 1; i < *numargs; i++) v = min(v, parsefloat(args[i]));
    floatret(v);
});
ICOMMAND(maxf, "V", (char **args, int *numargs),
{
    float v = *numargs > 0 ? parsefloat(args[0]) : 0;
    for(int i = 1; i < *numargs; i++) v = max(v, parsefloat(args[i]));
    floatret(v);
});

#define MATHOP(name, op) ICOMMAND(name, "f", (float *a), floatret(op))
MATHOP(sin, sinf(*a * RAD));
MATHOP(cos, cosf(*a * RAD));
MATHOP(tan, tanf(*a * RAD));
MATHOP(asin, asinf(*a) / RAD);
MATHOP(acos, acosf(*a) / RAD);
MATHOP(atan, atanf(*a) / RAD);
MATHOP(sqrt, sqrtf(*a));
MATHOP(loge, logf(*a));
MATHOP(log2, logf(*a) / float(M_LN2));
MATHOP(log10, log10f(*a));
MATHOP(exp, expf(*a));
ICOMMAND(pow, "ff", (float *a, float *b), floatret(powf(*a, *b)));

// ---- texts and lists --------------------------------------------------------

// Where the text commands build their results; none of them runs a script meanwhile.
static vector<char> scratch;

#define STRCMP(name, op) ICOMMAND(name, "ss", (char *a, char *b), intret(int(strcmp(a, b) op 0)))
STRCMP(strcmp, ==);
STRCMP(=s, ==);
STRCMP(!=s, !=);
STRCMP(<s, <);
STRCMP(>s, >);
STRCMP(<=s, <=);
STRCMP(>=s, >=);

ICOMMAND(strstr, "ss", (char *a, char *b),
{
    char *s = strstr(a, b);
    intret(s ? int(s - a) : -1);
});
ICOMMAND(strlen, "s", (char *s), intret(int(strlen(s))));

ICOMMAND(strreplace, "sss", (char *s, char *oldval, char *newval),
{
    size_t oldlen = strlen(oldval);
    if(!oldlen) { result(s); return; }
    vector<char> &buf = scratch;
    buf.setsize(0);
    for(;;)
    {
        char *found = strstr(s, oldval);
        if(!found) break;
        buf.put(s, int(found - s));
        buf.put(newval, int(strlen(newval)));
        s = found + oldlen;
    }
    buf.put(s, int(strlen(s)));
    buf.add('\0');
    resultn(buf.getbuf(), buf.length() - 1);
});

ICOMMAND(substr, "sis", (char *s, int *start, char *count),
{
    int len = int(strlen(s)), offset = clamp(*start, 0, len);
    int n = count[0] ? clamp(parseint(count), 0, len - offset) : len - offset;
    resultn(&s[offset], n);
});

ICOMMAND(concat, "C", (char *s), result(s));
ICOMMAND(concatword, "V", (char **args, int *numargs),
{
    scratch.setsize(0);
    joinwords(scratch, args, *numargs, false);
    resultn(scratch.getbuf(), scratch.length() - 1);
});

ICOMMAND(format, "V", (char **args, int *numargs),
{
    vector<char> &s = scratch;
    s.setsize(0);
    const char *f = *numargs > 0 ? args[0] : "";
    while(*f)
    {
        int c = *f++;
        if(c != '%') { s.add(char(c)); continue; }
        int i = *f;
        if(!i) break;
        f++;
        if(i >= '1' && i <= '9')
        {
            i -= '0';
            const char *sub = i < *numargs ? args[i] : "";
            s.put(sub, int(strlen(sub)));
        }
        else s.add(char(i));
    }
    resultn(s.getbuf(), s.length());
});

// The element bounds of the last list at or listlen read from an alias's own
// text, so a loop indexing one list finds each element at once. The value is
// known by the alias, its text and a fresh stamp, which any change of the
// alias clears: a text freed and made again at the same place is never taken
// for the one indexed.
struct listindex
{
    ident *id = NULL;
    const char *text = NULL;
    ullong stamp = 0;
    bool built = false;
    // start and end offsets of each element
    vector<int> bounds;
};
static listindex lastlist;
static ullong liststamps = 0;

// The index of the list s, the value of the alias id; NULL at the first read of
// a value, as a list read once is not worth a whole pass.
static const listindex *findlistindex(ident *id, const char *s)
{
    listindex &x = lastlist;
    if(x.id != id || x.text != s || !id->valstamp || x.stamp != id->valstamp)
    {
        x.id = id;
        x.text = s;
        x.stamp = id->valstamp = ++liststamps;
        x.built = false;
        return NULL;
    }
    if(!x.built)
    {
        x.bounds.setsize(0);
        listelem e;
        for(const char *p = s; nextelem(p, e);)
        {
            x.bounds.add(int(e.start - s));
            x.bounds.add(int(e.end - s));
        }
        x.built = true;
    }
    return &x;
}

static const listindex *directindex(const char *list)
{
    return directlist && directlist->action == list ? findlistindex(directlist, list) : NULL;
}

static void atcmd(char *list, int *n)
{
    if(const listindex *x = directindex(list))
    {
        int pos = max(*n, 0);
        if(pos < x->bounds.length() / 2) resultn(list + x->bounds[2 * pos], x->bounds[2 * pos + 1] - x->bounds[2 * pos]);
        else result("");
        return;
    }
    listelem e;
    if(findelem(list, *n, e)) resultn(e.start, int(e.end - e.start));
    else result("");
}
COMMANDN(at, atcmd, "si");

static void listlencmd(char *list)
{
    const listindex *x = directindex(list);
    intret(x ? x->bounds.length() / 2 : listlen(list));
}
COMMANDN(listlen, listlencmd, "s");
ICOMMAND(indexof, "ss", (char *list, char *elem), intret(listincludes(list, elem, int(strlen(elem)))));

ICOMMAND(listdel, "ss", (char *list, char *del),
{
    vector<char> &s = scratch;
    s.setsize(0);
    listelem e;
    for(const char *p = list; nextelem(p, e);)
    {
        int len = int(e.end - e.start);
        if(listincludes(del, e.start, len) >= 0) continue;
        if(!s.empty()) s.add(' ');
        s.put(e.start, len);
    }
    resultn(s.getbuf(), s.length());
});

ICOMMAND(prettylist, "ss", (char *list, char *conj),
{
    vector<char> &s = scratch;
    s.setsize(0);
    int n = listlen(list), i = 0;
    listelem e;
    for(const char *p = list; nextelem(p, e); i++)
    {
        if(i > 0)
        {
            if(conj[0] && i == n - 1)
            {
                if(n > 2) s.add(',');
                s.add(' ');
                s.put(conj, int(strlen(conj)));
                s.add(' ');
            }
            else { s.add(','); s.add(' '); }
        }
        s.put(e.rawstart, int(e.rawend - e.rawstart));
    }
    resultn(s.getbuf(), s.length());
});

ICOMMAND(getalias, "s", (char *name), result(getalias(name)));

// ---- output and time --------------------------------------------------------

ICOMMAND(echo, "C", (char *s), conoutf("\f1%s", s));
ICOMMAND(error, "C", (char *s), conoutf(CONMSG_ERROR, "%s", s));
ICOMMAND(getmillis, "i", (int *real), intret(*real ? totalmillis : lastmillis));

// ---- saved configuration ----------------------------------------------------

// Whether the text reads back unchanged when written between [ and ]: brackets
// must balance outside quoted strings, strings must close on their line, and
// nothing the block reader drops or substitutes (carriage returns, "//"
// comments, "@" at its own depth) may occur.
bool blockreadsback(const char *s)
{
    int depth = 1;
    for(const char *p = s; *p;)
    {
        switch(*p)
        {
            case '\r': return false;
            case '"':
                p = parsestring(p + 1);
                if(*p != '"') return false;
                p++;
                continue;
            case '/':
                if(p[1] == '/') return false;
                break;
            case '@':
            {
                int n = 0;
                while(*p == '@') p++, n++;
                if(n >= depth) return false;
                continue;
            }
            case '[': depth++; break;
            case ']': if(--depth <= 0) return false; break;
        }
        p++;
    }
    return depth == 1;
}

void writescriptvalue(stream *f, const char *s)
{
    if(blockreadsback(s)) { f->putchar('['); f->putstring(s); f->putchar(']'); }
    else writeescapedstring(f, s);
}

static bool sortidents(ident *x, ident *y) { return strcmp(x->name, y->name) < 0; }

void writecfg(const char *name)
{
    if(!name || !*name) name = game::savedconfig();
    fixedstring fname;
    copystring(fname, name);
    path(fname);
    stream *f = openfile(fname, "w");
    if(!f)
    {
        conoutf(CONMSG_ERROR, "could not write \"%s\"", fname);
        return;
    }
    f->printf("// automatically written on exit, DO NOT MODIFY\n// delete this file to have %s overwrite these settings\n// modify settings in game, or put settings in %s to override anything\n\n",
              game::defaultconfig(), game::autoexec());
    game::writeclientinfo(f);
    f->printf("\n");
    writecrosshairs(f);
    vector<ident *> ids;
    enumerate(*idents, ident, id, ids.add(&id));
    ids.sort(sortidents);
    loopi(ids.length())
    {
        ident &id = *ids[i];
        if(!(id.flags & VARF_PERSIST)) continue;
        switch(id.type)
        {
            case IDK_INTVAR: f->printf("%s %d\n", id.name, *id.storage.i); break;
            case IDK_FLOATVAR: f->printf("%s %s\n", id.name, floatstr(*id.storage.f)); break;
            case IDK_STRVAR:
                f->printf("%s ", id.name);
                writeescapedstring(f, *id.storage.s);
                f->printf("\n");
                break;
        }
    }
    f->printf("\n");
    writebinds(f);
    f->printf("\n");
    loopi(ids.length())
    {
        ident &id = *ids[i];
        if(id.type != IDK_ALIAS || !(id.flags & VARF_PERSIST) || id.override != INT_MAX || !id.action[0]) continue;
        // the name is quoted with escapes so no name can end the statement early
        writeescapedstring(f, id.name);
        f->printf(" = ");
        writescriptvalue(f, id.action);
        f->printf("\n");
    }
    f->printf("\n");
    writecompletions(f);
    bool ok = f->close();
    delete f;
    if(!ok) conoutf(CONMSG_ERROR, "could not write \"%s\"", fname);
}

ICOMMAND(writecfg, "s", (char *name), writecfg(name));

void writeinitcfg()
{
    if(!restoredinits) return;
    stream *f = openfile("init.cfg", "w");
    if(!f) { conoutf(CONMSG_ERROR, "could not write \"%s\"", "init.cfg"); return; }
    f->printf("// automatically written on exit, DO NOT MODIFY\n// modify settings in game\n");
    static const char * const initvars[] =
    {
        "fullscreen", "scr_w", "scr_h", "colorbits", "depthbits", "stencilbits", "fsaa", "vsync",
        "shaders", "shaderprecision", "forceglsl",
        "soundchans", "soundfreq", "soundbufferlen"
    };
    loopi(ARRAY_LEN(initvars)) f->printf("%s %d\n", initvars[i], getvar(initvars[i]));
    if(!f->close()) conoutf(CONMSG_ERROR, "could not write \"%s\"", "init.cfg");
    delete f;
}
