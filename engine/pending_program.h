// Stand-in for the frame loop and loading screen until they land.
#ifndef BRIM_PENDING_PROGRAM_H
#define BRIM_PENDING_PROGRAM_H

extern int totalmillis;
extern void renderprogress(float bar, const char *text, uint tex = 0, bool background = false);

#endif
