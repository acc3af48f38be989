// Placeholder for sound and the positional-audio link until they land: the
// game's sounds are registered by name and every call is recorded.
#include "engine.h"

VAR(soundchans, 1, 32, 128);
VAR(soundfreq, 0, 22050, 44100);
VAR(soundbufferlen, 128, 1024, 4096);

void initsound() {}
void initmumble() {}
void updatesounds() {}
void stopsounds() {}
void clear_sound() {}
void stopmapsounds() {}

vector<soundcall> soundcalls;
// the record is for tests; a long game starts it afresh rather than grow without end
static const int MAXRECORDED = 4096;

static soundcall &record()
{
    if(soundcalls.length() >= MAXRECORDED) soundcalls.setsize(0);
    return soundcalls.add();
}
vector<char *> gamesounds;

ICOMMAND(registersound, "si", (char *name, int *vol),
{
    (void)vol;
    gamesounds.add(newstring(name));
    intret(gamesounds.length() - 1);
});

// a channel the caller holds stays its own; a new sound takes the next channel round the ring
int playsound(int n, const vec *loc, extentity *ent, int loops, int fade, int chanid, int radius, int expire)
{
    (void)ent; (void)expire;
    static int nextchan = 0;
    soundcall &s = record();
    s.n = n;
    s.positional = loc != NULL;
    s.stop = false;
    s.loc = loc ? *loc : vec(0, 0, 0);
    s.loops = loops;
    s.fade = fade;
    s.radius = radius;
    if(chanid < 0)
    {
        chanid = nextchan;
        nextchan = (nextchan + 1) % soundchans;
    }
    s.chan = chanid;
    return chanid;
}

void stopsound(int n, int chanid, int fade)
{
    soundcall &s = record();
    s.n = n;
    s.positional = false;
    s.stop = true;
    s.loc = vec(0, 0, 0);
    s.loops = 0;
    s.fade = fade;
    s.chan = chanid;
    s.radius = 0;
}

// until the mixer lands a sound reset only settles the pending sound changes
ICOMMAND(resetsound, "", (), clearchanges(CHANGE_SOUND));
