// Console output: the line buffer, its scrolling, and the copy to standard output.
#include "engine.h"
#include <pthread.h>

vector<cline> conlines;
// destroyed before the vector, so the line texts are freed with it at exit
static struct conlinesfree { ~conlinesfree() { clearconsole(); } } freeconlines;
int conskip = 0, miniconskip = 0;

static void trimconlines()
{
    while(conlines.length() > maxcon) delete[] conlines.pop().line;
}

VARFP(maxcon, 10, 200, 1000, trimconlines());
VAR(fullconsole, 0, 0, 1);
HVARP(confilter, 0, 0x7FFFFFF, 0x7FFFFFF);
HVARP(fullconfilter, 0, 0x7FFFFFF, 0x7FFFFFF);
HVARP(miniconfilter, 0, 0, 0x7FFFFFF);

enum { CONLINELEN = 512, STDOUTLEN = 259 };

void conline(int type, const char *sf)
{
    // a full buffer reuses its oldest line, so a steady stream allocates nothing
    char *buf = conlines.length() >= maxcon ? conlines.pop().line : newstring(size_t(CONLINELEN - 1));
    cline cl;
    cl.line = buf;
    cl.type = type;
    cl.outtime = totalmillis;
    // newest first: the older lines move up by one in a single move
    conlines.add();
    memmove(&conlines[1], &conlines[0], size_t(conlines.length() - 1) * sizeof(cline));
    conlines[0] = cl;
    // only the text and its terminator: nothing reads a line past its end
    size_t len = strnlen(sf, CONLINELEN - 1);
    memcpy(buf, sf, len);
    buf[len] = '\0';
}

// The video encoder thread prints too; one lock covers the shared buffer and the lines.
static pthread_mutex_t conlock = PTHREAD_MUTEX_INITIALIZER;

void conoutfv(int type, const char *fmt, va_list args)
{
    static char buf[CONLINELEN];
    pthread_mutex_lock(&conlock);
    vformatstring(buf, fmt, args, CONLINELEN);
    conline(type, buf);
    // text the filter would keep as it is only needs cutting
    size_t plain = 0;
    for(uchar c; (c = uchar(buf[plain])) && ((c >= 0x20 && c <= 0x7E) || (c >= '\t' && c <= '\r' && c != '\f')); plain++);
    if(buf[plain]) filtertext(buf, buf, true, STDOUTLEN);
    else if(plain > STDOUTLEN) buf[STDOUTLEN] = '\0';
    puts(buf);
    pthread_mutex_unlock(&conlock);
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

void setconskip(int &skip, int filter, int n)
{
    int steps = abs(n), dir = n < 0 ? -1 : 1;
    skip = clamp(skip, 0, conlines.length() - 1);
    while(steps)
    {
        skip += dir;
        if(!conlines.inrange(skip))
        {
            skip = clamp(skip, 0, conlines.length() - 1);
            return;
        }
        if(conlines[skip].type & filter) --steps;
    }
}

void clearconsole()
{
    while(conlines.length()) delete[] conlines.pop().line;
}

ICOMMAND(toggleconsole, "", (), fullconsole ^= 1);
ICOMMAND(conskip, "i", (int *n), setconskip(conskip, fullconsole ? fullconfilter : confilter, *n));
ICOMMAND(miniconskip, "i", (int *n), setconskip(miniconskip, miniconfilter, *n));
COMMAND(clearconsole, "");
