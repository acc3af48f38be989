// Hostile demo files through the game server's playback, played to the local
// client's message parser. The input is the file before compression; it is
// compressed as the file on disk would be. Its map changes load the few small
// maps of a scratch folder, or an empty world.
#include "game.h"
#include "fuzzclient.h"
#include "fuzzstreams.h"
#include <string.h>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    (void)argc; (void)argv;
    fuzzclientsetup("demo");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzzjoin();
    static memsink gz;
    if(!gzipinto(gz, data, size)) return 0;
    memstream src(gz.buf.getbuf(), gz.buf.length());
    stream *f = opengzfile(NULL, "rb", &src);
    if(!f) return 0;
    // the welcome that ends the playback names a demo map, which loads nothing
    server::gamemode = game::gamemode = -1;
    copystring(server::smapname, "fuzz");
    server::startdemoplayback(f, "fuzz.dmo");
    // a bounded stretch of server time; what is left is stopped as a player would
    for(int i = 0; i < 200 && server::demoplayback; i++)
    {
        curtime = 1 + i * 37 % 500;
        server::serverupdate();
    }
    curtime = 0;
    server::stopdemo();
    if(!server::getinfo(0) || !server::getinfo(0)->connected) abort();
    fuzzcleanup();
    return 0;
}
