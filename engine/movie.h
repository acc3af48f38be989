// Recording the screen and the mix into uncompressed AVI files.
#ifndef BRIM_MOVIE_H
#define BRIM_MOVIE_H

struct aviindexentry
{
    int type;
    uint size, offset;
};

struct aviwriter
{
    stream *f;
    uchar *yuv;
    uint videoframes;
    uint filesequence;
    const uint videow, videoh, videofps;
    fixedstring filename;
    uint totalvideochunks, totalsoundbytes;
    int soundfrequency, soundchannels;
    ushort soundformat;
    vector<aviindexentry> index;
    stream::offset fileframesoffset, fileaudiooffset, filevideooffset;
    stream::offset chunkoffsets[16];
    int chunkdepth;
    // a failed write: the file is damaged and the recording must stop
    bool failed;
    // the frame scaled to the video size, top-down BGRA
    uchar *scaled;

    aviwriter(const char *name, uint w, uint h, uint fps, bool sound);
    ~aviwriter();

    bool open();
    bool close();
    bool writesound(uchar *data, uint framesize);
    bool writevideoframe(const uchar *pixels, uint srcw, uint srch, int format, uint frame);

    void startchunk(const char *fcc, uint size = 0);
    void listchunk(const char *fcc, const char *lfcc);
    void endchunk();
    void endlistchunk() { endchunk(); }
    bool finish();
    void put(const char *fcc);
    void put32(uint v);
    void put16(ushort v);
    void putbytes(const void *data, int len);
    void scaleyuv(const uchar *pixels, uint srcw, uint srch);
    void encodeyuv(const uchar *pixels, bool flip);
    void compressyuv(const uchar *pixels);
};

extern int movieaccel, movieaccelyuv, movieaccelblit, moviesync;

// the largest a file grows before the recording goes on in the next one; tests lower it
extern stream::offset avimaxsize;

namespace recorder
{
    enum { REC_OK = 0, REC_USERHALT, REC_TOOSLOW, REC_FILERROR };
    extern bool isrecording();
    extern void start(const char *filename, int videofps, int videow, int videoh, bool sound);
    extern void stop();
    extern void capture();
    extern void cleanup();
    extern int status();
    extern uint repeats();
}

#endif
