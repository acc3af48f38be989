// Hostile zip archives mounted and read the way addzip and openfile do.
#include "fuzzstreams.h"
#include <fcntl.h>

static fixedstring archive;
static int archivefd = -1;

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    (void)argc; (void)argv;
    formatstring(archive, "%s/f.zip", fuzzscratch("zip"));
    // one file rewritten in place: opening it truncated for every input cost more than the reading
    archivefd = open(archive, O_RDWR | O_CREAT, 0600);
    if(archivefd < 0) abort();
    // mount messages would drown the fuzzer's own output
    if(!freopen("/dev/null", "w", stdout)) abort();
    return 0;
}

static void readmember(const char *name)
{
    stream *f = openzipfile(name, "rb");
    if(!f) return;
    uchar buf[4096];
    int total = 0;
    for(int n; total < (1 << 20) && (n = f->read(buf, sizeof(buf))) > 0;) total += n;
    f->seek(0, SEEK_SET);
    f->read(buf, 100);
    f->seek(-10, SEEK_END);
    f->read(buf, sizeof(buf));
    f->seek(7, SEEK_SET);
    f->read(buf, 10);
    f->damaged();
    delete f;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if(pwrite(archivefd, data, size, 0) != ssize_t(size) || ftruncate(archivefd, off_t(size))) return 0;
    if(!addzip(archive)) return 0;
    static const char *dirs[] = { "", "packages", "packages/base", "data" };
    for(const char *dir : dirs)
    {
        vector<char *> files;
        listzipfiles(dir, NULL, files);
        loopi(files.length())
        {
            fixedstring name;
            if(dir[0]) formatstring(name, "%s/%s", dir, files[i]);
            else copystring(name, files[i]);
            readmember(name);
        }
        files.deletearrays();
    }
    removezip(archive);
    return 0;
}
