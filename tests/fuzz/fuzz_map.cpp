// Hostile map files through load_world, the reader maps from peers take.
// Input that is not gzip data is compressed first, so mutations reach the
// map reader itself; gzip input goes to the file as it is.
#include "engine.h"

#include <sys/stat.h>
#include <unistd.h>

static fixedstring dir;

static void removescratch()
{
    if(chdir("/")) {}
    formatfixedstring(cmd)("rm -rf '%s'", dir);
    if(system(cmd)) {}
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    (void)argc; (void)argv;
    copystring(dir, "/tmp/brimfuzzmapXXXXXX");
    if(!mkdtemp(dir) || chdir(dir)) abort();
    mkdir("packages", 0777);
    mkdir("packages/base", 0777);
    atexit(removescratch);
    // load messages would drown the fuzzer's own output
    if(!freopen("/dev/null", "w", stdout)) abort();
    emptymap(10, true, NULL, false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    bool gz = size >= 2 && data[0] == 0x1F && data[1] == 0x8B;
    stream *f = gz ? openrawfile("packages/base/fuzz.ogz", "wb") : opengzfile("packages/base/fuzz.ogz", "wb");
    if(!f) return 0;
    if(size) f->write(data, int(size));
    f->close();
    delete f;
    load_world("fuzz");
    clearconsole();
    return 0;
}
