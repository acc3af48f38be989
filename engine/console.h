// The console's line buffer: every conoutf line, newest first.
#ifndef BRIM_CONSOLE_H
#define BRIM_CONSOLE_H

struct cline
{
    char *line;
    int type, outtime;
};

extern vector<cline> conlines;
extern int maxcon, fullconsole, confilter, fullconfilter, miniconfilter;
extern int conskip, miniconskip;

extern void conline(int type, const char *sf);
extern void setconskip(int &skip, int filter, int n);
extern void clearconsole();

#endif
