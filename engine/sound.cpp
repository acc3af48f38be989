// Sound effects on the mixer's channels (positioned ones fade with distance
// and pan with direction), map sound entities, music, the sound device and
// the positional-audio link.
#include "engine.h"

#include <SDL_mixer.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

bool nosound = true;

hashtable<const char *, soundsample> samples(1024);
vector<soundslot> gamesounds, mapsounds;
vector<soundchannel> channels;
int maxchannels = 0;

static Mix_Music *music = NULL;
char *musicfile = NULL, *musicdonecmd = NULL;
static SDL_RWops *musicrw = NULL;
static stream *musicstream = NULL;

void soundsample::cleanup()
{
    if(chunk) { Mix_FreeChunk(chunk); chunk = NULL; }
    failed = false;
}

void setmusicvol(int musicvol)
{
    if(nosound) return;
    if(music) Mix_VolumeMusic((musicvol * MIX_MAX_VOLUME) / 255);
}

static void stopchannel(int n);

VARFP(soundvol, 0, 255, 255,
{
    if(!soundvol)
    {
        stopchannels();
        setmusicvol(0);
    }
});
VARFP(musicvol, 0, 128, 255, setmusicvol(soundvol ? musicvol : 0));
VAR(stereo, 0, 1, 1);
VARP(maxsoundradius, 0, 340, 10000);
VARP(maxsoundsatonce, 0, 5, 100);
VAR(dbgsound, 0, 0, 1);

VARF(soundchans, 1, 32, 128, initwarning("sound configuration", INITSTAGE_CMDLINE, CHANGE_SOUND));
VARF(soundfreq, 0, 22050, 44100, initwarning("sound configuration", INITSTAGE_CMDLINE, CHANGE_SOUND));
VARF(soundbufferlen, 128, 1024, 4096, initwarning("sound configuration", INITSTAGE_CMDLINE, CHANGE_SOUND));

// ---- channels ---------------------------------------------------------------

static void freechannel(int n)
{
    // the mixer's finished callback, inside its audio lock
    if(!channels.inrange(n)) return;
    soundchannel &chan = channels[n];
    if(!chan.inuse) return;
    chan.inuse = false;
    if(chan.ent) chan.ent->visible = 0;
}

static void stopchannel(int n)
{
    Mix_HaltChannel(n);
    freechannel(n);
}

static soundchannel &newchannel(int n, soundslot *slot, const vec *loc, extentity *ent, int radius)
{
    if(ent)
    {
        loc = &ent->o;
        ent->visible = 1;
    }
    while(channels.length() <= n) channels.add().id = channels.length() - 1;
    soundchannel &chan = channels[n];
    chan.reset();
    chan.id = n;
    chan.inuse = true;
    if(loc) chan.loc = *loc;
    chan.slot = slot;
    chan.ent = ent;
    chan.radius = radius;
    return chan;
}

static bool updatechannel(soundchannel &chan)
{
    if(!chan.slot) return false;
    int vol = soundvol, pan = 127;
    if(chan.hasloc())
    {
        vec v = vec(chan.loc).sub(camera1->pos);
        float dist = v.magnitude();
        int rad;
        if(chan.ent)
        {
            rad = chan.ent->attr2 - chan.ent->attr3;
            if(chan.ent->attr3) dist -= chan.ent->attr3;
        }
        else rad = chan.radius > 0 && (!maxsoundradius || chan.radius <= maxsoundradius) ? chan.radius : maxsoundradius;
        if(rad > 0) vol -= int(clamp(dist / rad, 0.0f, 1.0f) * soundvol);
        if(stereo && (v.x != 0 || v.y != 0) && dist > 0)
        {
            float a = -camera1->yaw * 0.017453292f, c = cosf(a), s = sinf(a);
            float x = v.x * c - v.y * s, y = v.y * c + v.x * s;
            pan = int((0.5f - 0.5f * x / sqrtf(x * x + y * y)) * 255.9f);
        }
    }
    vol = (vol * MIX_MAX_VOLUME * chan.slot->volume) / 255 / 255;
    vol = min(vol, MIX_MAX_VOLUME);
    if(vol == chan.volume && pan == chan.pan) return false;
    chan.volume = vol;
    chan.pan = pan;
    chan.dirty = true;
    return true;
}

static void syncchannel(soundchannel &chan)
{
    if(!chan.dirty) return;
    if(!Mix_FadingChannel(chan.id)) Mix_Volume(chan.id, chan.volume);
    Mix_SetPanning(chan.id, 255 - chan.pan, chan.pan);
    chan.dirty = false;
}

void stopchannels()
{
    loopi(channels.length())
    {
        soundchannel &chan = channels[i];
        if(!chan.inuse) continue;
        stopchannel(i);
    }
}

void stopsounds() { stopchannels(); }

void resetchannels()
{
    loopi(channels.length()) if(channels[i].inuse) freechannel(i);
    channels.shrink(0);
}

void stopmapsound(extentity *e)
{
    loopi(channels.length())
    {
        soundchannel &chan = channels[i];
        if(chan.inuse && chan.ent == e) stopchannel(i);
    }
}

void clearmapsounds()
{
    loopi(channels.length()) if(channels[i].inuse && channels[i].ent) stopchannel(i);
    mapsounds.setsize(0);
}

static void checkmapsounds()
{
    const vector<extentity *> &ents = entities::getents();
    loopi(ents.length())
    {
        extentity &e = *ents[i];
        if(e.type != ET_SOUND) continue;
        if(camera1->pos.dist(e.o) < e.attr2)
        {
            if(!e.visible) playsound(e.attr1, NULL, &e, -1);
        }
        else if(e.visible) stopmapsound(&e);
    }
}

// ---- registering ------------------------------------------------------------

int addsound(const char *name, int vol, int maxuses, vector<soundslot> &sounds)
{
    soundsample *s = samples.access(name);
    if(!s)
    {
        char *n = newstring(name);
        s = &samples[n];
        s->name = n;
        s->chunk = NULL;
    }
    s->failed = false;
    soundslot *oldsounds = sounds.getbuf();
    int oldlen = sounds.length();
    soundslot &slot = sounds.add();
    // a grown array moves the slots: channels playing them follow
    if(sounds.getbuf() != oldsounds) loopi(channels.length())
    {
        soundchannel &chan = channels[i];
        if(chan.inuse && chan.slot >= oldsounds && chan.slot < &oldsounds[oldlen])
            chan.slot = &sounds[int(chan.slot - oldsounds)];
    }
    slot.sample = s;
    slot.volume = vol ? vol : 100;
    slot.maxuses = maxuses;
    return oldlen;
}

ICOMMAND(registersound, "si", (char *name, int *vol), intret(addsound(name, *vol, 0, gamesounds)));
ICOMMAND(mapsound, "sii", (char *name, int *vol, int *maxuses), intret(addsound(name, *vol, *maxuses < 0 ? 0 : max(1, *maxuses), mapsounds)));

int findsound(const char *name, int vol, vector<soundslot> &sounds)
{
    loopi(sounds.length())
        if(!strcmp(sounds[i].sample->name, name) && (!vol || sounds[i].volume == vol)) return i;
    return -1;
}

// ---- playing ----------------------------------------------------------------

// The mixer converts a sound to the device's rate and channels in at most ten
// steps, one for each halving or doubling: a rate far from the device's, none
// at all, or channels it halves or doubles without end run past them.
static bool soundformatok(llong rate, int channels)
{
    int freq = 0, chans = 0;
    Uint16 format = 0;
    if(!Mix_QuerySpec(&freq, &format, &chans) || freq <= 0) return false;
    return channels >= 1 && channels <= 8 && rate > 0 && rate < llong(freq) * 8 && rate * 8 > freq;
}

// An AIFF rate: an 80-bit extended float, whole hertz
static llong aiffrate(const uchar *p)
{
    int exponent = int((p[0] & 0x7F) << 8 | p[1]) - 16383 - 63;
    ullong mantissa = ullong(big32(p + 2)) << 32 | big32(p + 6);
    if(p[0] & 0x80 || exponent > 0) return -1;
    return exponent <= -64 ? 0 : llong(mantissa >> -exponent);
}

// The most a sample decodes to: a minute, and no more samples than a minute
// of 48 kHz stereo, 11 MB at 16 bits. No effect or ambient loop runs that long;
// longer tracks are music, which the mixer streams.
static const int MAXSAMPLESECS = 60, MAXSAMPLERATE = 48000;

// How long a file decodes to at most: sample frames at its lowest rate, in its most channels
struct soundlength { llong frames, rate, channels; };

static void notelength(soundlength &len, llong frames, llong rate, int channels)
{
    len.frames = max(len.frames, frames);
    if(rate > 0) len.rate = len.rate ? min(len.rate, rate) : rate;
    len.channels = max(len.channels, llong(channels));
}

// an Ogg page's checksum, taken with its own field as zeros
static uint oggcrc(const uchar *page, int len)
{
    static uint table[256];
    if(!table[1]) loopi(256)
    {
        uint r = uint(i) << 24;
        loopj(8) r = r & 0x80000000u ? (r << 1) ^ 0x04C11DB7u : r << 1;
        table[i] = r;
    }
    uint crc = 0;
    loopi(len) crc = (crc << 8) ^ table[((crc >> 24) ^ (i >= 22 && i < 26 ? 0 : page[i])) & 0xFF];
    return crc;
}

// The most frames the mixer may size its buffer for when it loads an Ogg file
// whole: the Vorbis reader adds up the last granule positions of the file's
// chained streams, from pages it may find at any offset as it seeks. So every
// page with a valid checksum counts, wherever it starts, and a file chains at
// most as many streams as it has first pages. Pages that overlap, which no
// encoder writes, give -1 once twice the file has been checked.
static llong oggframes(stream *f)
{
    const int PAGEMAX = 27 + 255 + 255 * 255, WINDOW = 2 * PAGEMAX;
    static uchar buf[WINDOW];
    llong size = f->size(), budget = 2 * size + (1 << 20), firsts = 0, most = 0;
    if(size < 0 || !f->seek(0, SEEK_SET)) return -1;
    int len = 0, at = 0;
    bool eof = false;
    for(;;)
    {
        // a whole page past the scan stays in the window
        if(!eof && len - at < PAGEMAX)
        {
            memmove(buf, buf + at, len - at);
            len -= at;
            at = 0;
            while(len < WINDOW)
            {
                int n = f->read(buf + len, WINDOW - len);
                if(n <= 0) { eof = true; break; }
                len += n;
            }
        }
        const uchar *page = (const uchar *)memmem(buf + at, len - at, "OggS", 4);
        if(!page)
        {
            if(eof) break;
            at = max(at, len - 3);
            continue;
        }
        at = int(page - buf);
        if(!eof && len - at < PAGEMAX) continue;
        int room = len - at;
        if(room >= 27 && room >= 27 + page[26])
        {
            int pagelen = 27 + page[26];
            loopi(page[26]) pagelen += page[27 + i];
            llong granule = llong(ullong(lil32(page + 6)) | ullong(lil32(page + 10)) << 32);
            bool first = (page[5] & 2) != 0;
            if(pagelen <= room && (first || granule > most))
            {
                budget -= pagelen;
                if(budget < 0) return -1;
                if(oggcrc(page, pagelen) == lil32(page + 22))
                {
                    if(first) firsts++;
                    most = max(most, granule);
                }
            }
        }
        at++;
    }
    return firsts && most > LLONG_MAX / firsts ? LLONG_MAX : firsts * most;
}

// Whether the mixer may be given a sound file. A WAVE or AIFF file's chunks up
// to its sound data lie inside the file, since the mixer allocates what a chunk
// declares before it reads it; a WAVE file's format chunk comes before any
// chunk but its fact and list chunks, since the mixer's track reader frees a
// file's first other chunk twice; the rate and channels of WAVE, AIFF, 8SVX,
// Ogg Vorbis and FLAC files are ones the mixer converts, an ADPCM file names
// its block's size and samples, and voice files are refused. With len, also
// how long the mixer's sample loader may decode it to, which it allocates
// before it decodes. Leaves the stream at its start.
static bool soundfilesafe(stream *f, soundlength *len = NULL)
{
    uchar hdr[64];
    int got = f->read(hdr, sizeof(hdr));
    bool safe = true;
    soundlength found = { 0, 0, 0 };
    bool riff = got >= 12 && !memcmp(hdr, "RIFF", 4) && !memcmp(hdr + 8, "WAVE", 4);
    bool form = got >= 12 && !memcmp(hdr, "FORM", 4), svx = form && !memcmp(hdr + 8, "8SVX", 4),
         aiff = form && (!memcmp(hdr + 8, "AIFF", 4) || !memcmp(hdr + 8, "AIFC", 4));
    // the mixer also takes a WAVE file whose RIFF header lacks its length, and trusts its chunks
    if(got >= 8 && !memcmp(hdr + 4, "WAVE", 4) && (!memcmp(hdr, "RIFF", 4) || !memcmp(hdr, "WAVE", 4))) safe = false;
    else if(riff || aiff || svx)
    {
        // an AIFF or 8SVX file's chunks come in any order, a WAVE file's format first;
        // the chunks are walked as the mixer walks them, without padding, or a data chunk
        // found here may be one it never finds, and it searches on past the end for ever
        llong size = f->size(), pos = 12, frames = 0, datastart = 0;
        bool format = false, data = false, adpcm = false;
        int chans = 0, bits = 0, align = 0, blocksamples = 0;
        const char *formatid = riff ? "fmt " : (aiff ? "COMM" : "VHDR"), *dataid = riff ? "data" : (aiff ? "SSND" : "BODY");
        int formatlen = riff ? 16 : (aiff ? 18 : 14);
        for(safe = false; !safe && pos + 8 <= size && f->seek(pos, SEEK_SET) && f->read(hdr, 8) == 8;)
        {
            llong clen = riff ? lil32(hdr + 4) : big32(hdr + 4);
            if(clen > size - pos - 8) break;
            bool isformat = !memcmp(hdr, formatid, 4);
            if(riff && !format && !isformat && memcmp(hdr, "fact", 4) && memcmp(hdr, "LIST", 4)) break;
            if(isformat)
            {
                int have = f->read(hdr + 8, 20);
                if(clen < formatlen || have < formatlen) break;
                if(riff)
                {
                    // the mixer decodes by the first format chunk; its ADPCM decoders divide by the block size
                    int tag = lil16(hdr + 8);
                    bool blocks = tag == 2 || tag == 0x11;
                    if(!soundformatok(lil32(hdr + 12), lil16(hdr + 10)) || (blocks && (!lil16(hdr + 20) || clen < 20 || have < 20))) break;
                    if(!format)
                    {
                        adpcm = blocks;
                        chans = lil16(hdr + 10);
                        align = lil16(hdr + 20);
                        bits = lil16(hdr + 22);
                        blocksamples = lil16(hdr + 26);
                        notelength(found, 0, lil32(hdr + 12), chans);
                    }
                }
                else if(aiff)
                {
                    // the mixer reads by the last format chunk
                    if(!soundformatok(aiffrate(hdr + 16), big16(hdr + 8))) break;
                    chans = big16(hdr + 8);
                    frames = big32(hdr + 10);
                    bits = big16(hdr + 14);
                    notelength(found, frames, aiffrate(hdr + 16), chans);
                }
                else
                {
                    if(!soundformatok(big16(hdr + 20), 1)) break;
                    notelength(found, 0, big16(hdr + 20), 1);
                }
                format = true;
            }
            if(!memcmp(hdr, dataid, 4))
            {
                data = true;
                // a WAVE file's frames by its format; an 8SVX body's bytes are its frames
                if(riff && format) notelength(found, adpcm ? (clen / align + 1) * blocksamples : clen / (chans * (max(bits, 8) / 8)), 0, 0);
                else if(svx) notelength(found, clen, 0, 0);
                // an AIFF file's data starts past an offset; the mixer's sample loader
                // leaks what it allocated for frames it then fails to read
                else if(f->read(hdr + 8, 4) == 4) datastart = pos + 16 + big32(hdr + 8);
                else break;
            }
            safe = format && data;
            pos += 8 + clen;
        }
        if(safe && aiff && len) safe = datastart + frames * chans * (max(bits, 8) / 8) <= size;
    }
    else if(got >= 4 && !memcmp(hdr, "OggS", 4))
    {
        // the first packet of the first page names the rate
        const uchar *packet = hdr + 27 + (got >= 27 ? hdr[26] : 0);
        safe = got >= 27 && packet + 16 <= hdr + got && packet[0] == 1 && !memcmp(packet + 1, "vorbis", 6) &&
               soundformatok(lil32(packet + 12), packet[11]);
        if(safe && len)
        {
            llong frames = oggframes(f);
            safe = frames >= 0;
            notelength(found, frames, lil32(packet + 12), packet[11]);
        }
    }
    else if(got >= 4 && !memcmp(hdr, "fLaC", 4))
    {
        // the stream information comes first, and the mixer takes any later copy's too
        llong size = f->size(), pos = 4;
        safe = got >= 8 && (hdr[4] & 0x7F) == 0;
        for(bool last = false; safe && !last && pos + 4 <= size && f->seek(pos, SEEK_SET) && f->read(hdr, 4) == 4;)
        {
            last = (hdr[0] & 0x80) != 0;
            llong blen = big32(hdr) & 0xFFFFFF;
            if((hdr[0] & 0x7F) == 0)
            {
                const uchar *info = hdr + 4;
                if(blen < 34 || f->read(hdr + 4, 18) != 18) { safe = false; break; }
                llong rate = llong(info[10]) << 12 | info[11] << 4 | info[12] >> 4;
                safe = soundformatok(rate, ((info[12] >> 1) & 7) + 1);
                notelength(found, llong(info[13] & 0x0F) << 32 | big32(info + 14), rate, ((info[12] >> 1) & 7) + 1);
            }
            pos += 4 + blen;
        }
    }
    // a voice file's blocks set and reset the rate, down to none: no sound of the game's is one
    else if(got >= 19 && !memcmp(hdr, "Creative Voice File", 19)) safe = false;
    f->seek(0, SEEK_SET);
    if(len) *len = found;
    return safe;
}

// The mixer decodes a sample whole, into a buffer it allocates first: a file
// that may decode to more than a sample may hold is refused before it does.
static Mix_Chunk *decodechunk(stream *f, const char *name)
{
    soundlength len;
    bool safe = soundfilesafe(f, &len);
    if(len.rate > 0 && len.frames > MAXSAMPLESECS * len.rate)
    {
        conoutf(CONMSG_ERROR, "sample too long: %s (over %d seconds)", name, MAXSAMPLESECS);
        return NULL;
    }
    if(len.channels > 0 && len.frames > llong(MAXSAMPLESECS) * MAXSAMPLERATE * 2 / len.channels)
    {
        conoutf(CONMSG_ERROR, "sample too long: %s (more samples than %d seconds of 48 kHz stereo)", name, MAXSAMPLESECS);
        return NULL;
    }
    if(!safe) return NULL;
    SDL_RWops *rw = f->rwops();
    Mix_Chunk *c = rw ? Mix_LoadWAV_RW(rw, 0) : NULL;
    if(rw) SDL_FreeRW(rw);
    return c;
}

static Mix_Chunk *loadchunk(const char *name)
{
    stream *z = openzipfile(name, "rb");
    if(z)
    {
        Mix_Chunk *c = decodechunk(z, name);
        delete z;
        if(c) return c;
    }
    stream *f = openrawfile(name, "rb");
    if(!f) return NULL;
    Mix_Chunk *c = decodechunk(f, name);
    delete f;
    return c;
}

static bool loadsample(soundsample &s)
{
    static const char * const exts[] = { "", ".wav", ".ogg" };
    fixedstring filename;
    loopi(sizeof(exts) / sizeof(exts[0]))
    {
        formatstring(filename, "packages/sounds/%s%s", s.name, exts[i]);
        path(filename);
        s.chunk = loadchunk(filename);
        if(s.chunk) return true;
    }
    conoutf(CONMSG_ERROR, "failed to load sample: %s", filename);
    s.failed = true;
    return false;
}

int playsound(int n, const vec *loc, extentity *ent, int loops, int fade, int chanid, int radius, int expire)
{
    if(nosound || !soundvol) return -1;

    vector<soundslot> &sounds = ent ? mapsounds : gamesounds;
    if(!sounds.inrange(n)) { conoutf(CONMSG_WARN, "unregistered sound: %d", n); return -1; }
    soundslot &slot = sounds[n];

    if(loc && (maxsoundradius || radius > 0))
    {
        // cull sounds that cannot be heard
        int rad = radius > 0 ? (maxsoundradius ? min(maxsoundradius, radius) : radius) : maxsoundradius;
        if(camera1->pos.dist(*loc) > 1.5f * rad)
        {
            if(channels.inrange(chanid) && channels[chanid].inuse && channels[chanid].slot == &slot)
            {
                Mix_HaltChannel(chanid);
                freechannel(chanid);
            }
            return -1;
        }
    }

    if(chanid < 0)
    {
        if(slot.maxuses)
        {
            int uses = 0;
            loopi(channels.length()) if(channels[i].inuse && channels[i].slot == &slot && ++uses >= slot.maxuses) return -1;
        }

        // avoid bursts of sounds with heavy packetloss and in sp
        static int soundsatonce = 0, lastsoundmillis = 0;
        if(totalmillis == lastsoundmillis) soundsatonce++; else soundsatonce = 1;
        lastsoundmillis = totalmillis;
        if(maxsoundsatonce && soundsatonce > maxsoundsatonce) return -1;
    }

    if(!slot.sample->chunk)
    {
        // a map's sound entity asks again every frame while the player is near
        if(!slot.sample->name[0] || slot.sample->failed || !loadsample(*slot.sample)) return -1;
    }

    if(channels.inrange(chanid))
    {
        soundchannel &chan = channels[chanid];
        if(chan.inuse && chan.slot == &slot)
        {
            if(loc) chan.loc = *loc;
            else if(chan.hasloc()) chan.clearloc();
            return chanid;
        }
    }
    if(fade < 0) return -1;

    if(dbgsound) conoutf("sound: %s", slot.sample->name);

    chanid = -1;
    loopi(channels.length()) if(!channels[i].inuse) { chanid = i; break; }
    if(chanid < 0 && channels.length() < maxchannels) chanid = channels.length();
    if(chanid < 0) loopi(channels.length()) if(!channels[i].volume) { chanid = i; break; }
    if(chanid < 0) return -1;

    SDL_LockAudio();
    if(channels.inrange(chanid) && channels[chanid].inuse)
    {
        Mix_HaltChannel(chanid);
        freechannel(chanid);
    }
    soundchannel &chan = newchannel(chanid, &slot, loc, ent, radius);
    updatechannel(chan);
    int playing = -1;
    if(fade > 0)
    {
        Mix_Volume(chanid, chan.volume);
        playing = Mix_FadeInChannelTimed(chanid, slot.sample->chunk, loops, fade, expire < 0 ? -1 : expire);
    }
    else playing = Mix_PlayChannelTimed(chanid, slot.sample->chunk, loops, expire < 0 ? -1 : expire);
    if(playing >= 0) syncchannel(chan);
    else freechannel(chanid);
    SDL_UnlockAudio();
    return playing;
}

int playsoundname(const char *s, const vec *loc, int vol, int loops, int fade, int chanid, int radius, int expire)
{
    if(!vol) vol = 100;
    int id = findsound(s, vol, gamesounds);
    if(id < 0) id = addsound(s, vol, 0, gamesounds);
    return playsound(id, loc, NULL, loops, fade, chanid, radius, expire);
}

ICOMMAND(sound, "i", (int *n), playsound(*n));

bool stopsound(int n, int chanid, int fade)
{
    if(!gamesounds.inrange(n) || !channels.inrange(chanid) || !channels[chanid].inuse || channels[chanid].slot != &gamesounds[n]) return false;
    if(dbgsound) conoutf("stopsound: %s", channels[chanid].slot->sample->name);
    // a fading channel stays in use until the mixer reports it finished
    if(!fade || !Mix_FadeOutChannel(chanid, fade))
    {
        Mix_HaltChannel(chanid);
        freechannel(chanid);
    }
    return true;
}

static void musicdone();

void updatesounds()
{
    updatemumble();
    if(nosound) return;
    checkmapsounds();
    int dirty = 0;
    loopi(channels.length())
    {
        soundchannel &chan = channels[i];
        if(chan.inuse && chan.hasloc() && updatechannel(chan)) dirty++;
    }
    if(dirty)
    {
        SDL_LockAudio();
        loopi(channels.length())
        {
            soundchannel &chan = channels[i];
            if(chan.inuse && chan.dirty) syncchannel(chan);
        }
        SDL_UnlockAudio();
    }
    if(music)
    {
        if(!Mix_PlayingMusic()) musicdone();
        else if(Mix_PausedMusic()) Mix_ResumeMusic();
    }
}

// ---- the device and music ---------------------------------------------------

void initsound()
{
    if(Mix_OpenAudio(soundfreq, MIX_DEFAULT_FORMAT, 2, soundbufferlen) < 0)
    {
        nosound = true;
        conoutf(CONMSG_ERROR, "sound init failed (SDL_mixer): %s", Mix_GetError());
        return;
    }
    Mix_AllocateChannels(soundchans);
    Mix_ChannelFinished(freechannel);
    maxchannels = soundchans;
    nosound = false;
}

static void freemusic()
{
    if(music)
    {
        Mix_HaltMusic();
        Mix_FreeMusic(music);
        music = NULL;
    }
    if(musicrw) { SDL_FreeRW(musicrw); musicrw = NULL; }
    DELETEP(musicstream);
}

void stopmusic()
{
    if(nosound) return;
    DELETEA(musicfile);
    DELETEA(musicdonecmd);
    freemusic();
}

static void musicdone()
{
    freemusic();
    DELETEA(musicfile);
    if(!musicdonecmd) return;
    // the script may start the next track
    char *cmd = musicdonecmd;
    musicdonecmd = NULL;
    execute(cmd);
    delete[] cmd;
}

// Whether a track is one the mixer streams safely, WAVE or Ogg Vorbis, by its
// header whatever its name: the mixer's FLAC reader spins in the audio thread
// holding the lock for good, and it takes any file it does not know for a
// module. Leaves the stream at its start.
bool musicformatok(stream *f)
{
    uchar hdr[64];
    int got = f->read(hdr, sizeof(hdr));
    f->seek(0, SEEK_SET);
    if(got >= 12 && !memcmp(hdr, "RIFF", 4) && !memcmp(hdr + 8, "WAVE", 4)) return true;
    // the first packet of the first page is the Vorbis identification header
    if(got < 27 || memcmp(hdr, "OggS", 4)) return false;
    int packet = 27 + hdr[26];
    return packet + 7 <= got && hdr[packet] == 1 && !memcmp(hdr + packet + 1, "vorbis", 6);
}

// The track is read through a stream of ours, from a zip archive or a file:
// the mixer's own file loading leaks its reader when a track does not load.
// refused: the file is there but not a format the mixer may stream.
static bool loadmusic(const char *name, bool *refused = NULL)
{
    if(!musicstream) musicstream = openfile(name, "rb");
    bool format = musicstream && musicformatok(musicstream);
    if(refused) *refused = musicstream && !format;
    if(format && !musicrw && soundfilesafe(musicstream)) musicrw = musicstream->rwops();
    music = musicrw ? Mix_LoadMUS_RW(musicrw) : NULL;
    if(!music)
    {
        if(musicrw) { SDL_FreeRW(musicrw); musicrw = NULL; }
        DELETEP(musicstream);
    }
    return music != NULL;
}

static void playmusic()
{
    Mix_PlayMusic(music, musicdonecmd ? 0 : -1);
    Mix_VolumeMusic((musicvol * MIX_MAX_VOLUME) / 255);
}

void startmusic(char *name, char *cmd)
{
    if(nosound) return;
    stopmusic();
    if(!soundvol || !musicvol || !*name) return;
    fixedstring file;
    formatstring(file, "packages/%s", name);
    path(file);
    bool refused = false;
    if(!loadmusic(file, &refused))
    {
        if(refused) conoutf(CONMSG_ERROR, "could not play music: %s (not WAV or Ogg Vorbis)", file);
        else conoutf(CONMSG_ERROR, "could not play music: %s", file);
        intret(0);
        return;
    }
    musicfile = newstring(file);
    if(cmd[0]) musicdonecmd = newstring(cmd);
    playmusic();
    intret(1);
}
COMMANDN(music, startmusic, "ss");

// the mixer version as major * 1000 + minor * 100 + patch; tests replace it
static int mixerversion()
{
    const SDL_version *v = Mix_Linked_Version();
    return v->major * 1000 + v->minor * 100 + v->patch;
}
int (*soundmixerversion)() = mixerversion;

void resetsound()
{
    if(soundmixerversion() < 1209)
    {
        conoutf(CONMSG_ERROR, "Sound reset not available in-game due to SDL_mixer-1.2.8 bug. Please restart for changes to take effect.");
        return;
    }
    clearchanges(CHANGE_SOUND);
    bool hadmusic = false;
    if(!nosound)
    {
        enumerate(samples, soundsample, s, s.cleanup());
        if(music)
        {
            Mix_HaltMusic();
            Mix_FreeMusic(music);
            music = NULL;
            hadmusic = true;
        }
        if(musicstream) musicstream->seek(0, SEEK_SET);
        Mix_CloseAudio();
    }
    initsound();
    resetchannels();
    if(nosound)
    {
        // keep the registered sounds: the scripts that made them do not run again
        DELETEA(musicfile);
        DELETEA(musicdonecmd);
        music = NULL;
        if(musicrw) { SDL_FreeRW(musicrw); musicrw = NULL; }
        DELETEP(musicstream);
        return;
    }
    if(hadmusic && musicfile && loadmusic(musicfile)) playmusic();
    else
    {
        DELETEA(musicfile);
        DELETEA(musicdonecmd);
    }
}
COMMAND(resetsound, "");

void clear_sound()
{
    closemumble();
    if(nosound) return;
    stopmusic();
    Mix_CloseAudio();
    resetchannels();
    gamesounds.setsize(0);
    mapsounds.setsize(0);
    samples.clear();
    nosound = true;
}

// ---- the positional-audio link ----------------------------------------------

static const int MUMBLESIZE = 1068;
static int mumblelink = -1;
static void *mumbleinfo = MAP_FAILED;

VARFP(mumble, 0, 1, 1, { if(mumble) initmumble(); else closemumble(); });

void initmumble()
{
    if(!mumble || mumblelink >= 0) return;
    fixedstring shm;
    formatstring(shm, "/MumbleLink.%d", int(getuid()));
    mumblelink = shm_open(shm, O_RDWR, 0);
    if(mumblelink >= 0)
    {
        // a short object would fault on the first write
        struct stat st;
        if(fstat(mumblelink, &st) == 0 && st.st_size >= MUMBLESIZE)
            mumbleinfo = mmap(NULL, MUMBLESIZE, PROT_READ | PROT_WRITE, MAP_SHARED, mumblelink, 0);
        if(mumbleinfo != MAP_FAILED)
        {
            uchar *name = (uchar *)mumbleinfo + 44;
            memset(name, 0, 1024);
            const char *text = "Brimvolance";
            for(int i = 0; text[i]; i++)
            {
                uint c = lilswap(uint(uchar(text[i])));
                memcpy(name + 4 * i, &c, 4);
            }
        }
    }
    if(mumbleinfo == MAP_FAILED) closemumble();
}

void closemumble()
{
    if(mumbleinfo != MAP_FAILED) { munmap(mumbleinfo, MUMBLESIZE); mumbleinfo = MAP_FAILED; }
    if(mumblelink >= 0) { close(mumblelink); mumblelink = -1; }
}

static void putmumble(int offset, const vec &v)
{
    float f[3] = { lilswap(v.x), lilswap(v.y), lilswap(v.z) };
    memcpy((uchar *)mumbleinfo + offset, f, sizeof(f));
}

void updatemumble()
{
    if(mumbleinfo == MAP_FAILED) return;
    static uint tick = 0;
    uint head[2] = { lilswap(1u), lilswap(++tick) };
    memcpy(mumbleinfo, head, sizeof(head));
    const physent *d = player ? (const physent *)player : camera1;
    if(!d) return;
    float yaw = d->yaw * 0.017453292f, pitch = d->pitch * 0.017453292f, up = (d->pitch + 90) * 0.017453292f;
    putmumble(8, vec(-d->pos.x, d->pos.z, d->pos.y).mul(0.125f));
    putmumble(20, vec(sinf(yaw) * cosf(pitch), sinf(pitch), cosf(yaw) * cosf(pitch)));
    putmumble(32, vec(sinf(yaw) * cosf(up), sinf(up), cosf(yaw) * cosf(up)));
}
