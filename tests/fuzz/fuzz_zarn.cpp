// Legacy grid maps through the importer, over streams in memory. The input is
// the file's content, which the harness compresses as the importer reads it.
#include "engine.h"
#include "fuzzstreams.h"

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    (void)argc; (void)argv;
    // import messages would drown the fuzzer's own output
    if(!freopen("/dev/null", "w", stdout)) abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // grids past 16 squares a side run the same code for longer
    if(size >= 16 && data[12] > 4) return 0;
    static memsink packed;
    if(!gzipinto(packed, data, size)) return 0;
    memstream src(packed.buf.getbuf(), packed.buf.length());
    stream *gz = opengzfile(NULL, "rb", &src);
    if(!gz) return 0;
    load_zarn_world(gz, "fuzz");
    clearconsole();
    return 0;
}
