// Stand-in for sound until it lands: the game's sound calls are recorded.
#ifndef BRIM_PENDING_SOUND_H
#define BRIM_PENDING_SOUND_H

struct soundcall
{
    int n;
    bool positional, stop;
    vec loc;
    int loops, fade, chan, radius;
};
// every playsound and stopsound in order
extern vector<soundcall> soundcalls;
// the file names "registersound" was given, in order
extern vector<char *> gamesounds;

extern int playsound(int n, const vec *loc = NULL, extentity *ent = NULL, int loops = 0, int fade = 0, int chanid = -1, int radius = 0, int expire = -1);
extern void stopsound(int n, int chanid, int fade = 0);

#endif
