// Stand-in for the frame loop and loading screen until they land.
#ifndef BRIM_PENDING_PROGRAM_H
#define BRIM_PENDING_PROGRAM_H

extern float loadprogress;
extern bool initwarning(const char *desc, int level, int type);
extern void renderprogress(float bar, const char *text, uint tex = 0, bool background = false);

#endif
