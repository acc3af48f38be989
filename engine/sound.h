// Sound effects on the mixer's channels, map sounds, music, the sound device
// and the positional-audio link.
#ifndef BRIM_SOUND_H
#define BRIM_SOUND_H

#include <atomic>

struct Mix_Chunk;

struct soundsample
{
    char *name;
    Mix_Chunk *chunk;
    // a load failed: not tried again, nor reported, until the sample is registered again
    bool failed;

    soundsample() : name(NULL), chunk(NULL), failed(false) {}
    // The sample owns its name, so the string must come from new[]. Copying the struct with the
    // implicit copy would leave two destructors deleting the same array.
    ~soundsample() { delete[] name; }
    void cleanup();
};

struct soundslot
{
    soundsample *sample;
    int volume, maxuses;
};

// Because of the atomic member a channel has no implicit copy constructor or assignment. Code that
// fills or reuses one has to work on it in place, through a reference or pointer.
struct soundchannel
{
    int id;
    // cleared by the mixer's finished callback on the audio thread
    std::atomic<bool> inuse;
    vec loc;
    soundslot *slot;
    extentity *ent;
    int radius, volume, pan;
    bool dirty;

    soundchannel(int id = 0) : id(id) { reset(); }
    // clearloc writes -1e16 and the test compares with -1e15, so float rounding cannot blur the
    // two. A sound placed at x = -5000 counts as having a position.
    bool hasloc() const { return loc.x >= -1e15f; }
    void clearloc() { loc = vec(-1e16f, -1e16f, -1e16f); }
    // Everything but id goes back to its idle value. A channel therefore keeps its number through
    // any number of resets, and the constructor sets id first and leaves the rest to this method.
    void reset()
    {
        inuse = false;
        clearloc();
        slot = NULL;
        ent = NULL;
        radius = 0;
        volume = -1;
        pan = -1;
        dirty = false;
    }
};

extern hashtable<const char *, soundsample> samples;
extern vector<soundslot> gamesounds, mapsounds;
extern vector<soundchannel> channels;
extern int maxchannels;
extern bool nosound;
extern int soundvol, musicvol, stereo, maxsoundradius, maxsoundsatonce, dbgsound, mumble;
extern int soundchans, soundfreq, soundbufferlen;
extern char *musicfile, *musicdonecmd;

extern int addsound(const char *name, int vol, int maxuses, vector<soundslot> &sounds);
extern int findsound(const char *name, int vol, vector<soundslot> &sounds);
extern int playsound(int n, const vec *loc = NULL, extentity *ent = NULL, int loops = 0, int fade = 0, int chanid = -1, int radius = 0, int expire = -1);
extern int playsoundname(const char *s, const vec *loc = NULL, int vol = 0, int loops = 0, int fade = 0, int chanid = -1, int radius = 0, int expire = -1);
extern bool stopsound(int n, int chanid, int fade = 0);
extern void stopmapsound(extentity *e);
extern void clearmapsounds();
extern void stopsounds();
extern void stopchannels();
extern void resetchannels();
extern void updatesounds();

extern void initsound();
extern void resetsound();
extern void clear_sound();
extern void startmusic(char *name, char *cmd);
extern void stopmusic();
extern void setmusicvol(int musicvol);
extern bool musicformatok(stream *f);

extern void initmumble();
extern void closemumble();
extern void updatemumble();

#endif
