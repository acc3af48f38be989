// Outside names through path normalisation, the name check and relative names.
#include "stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fixedstring in, s;
    size_t len = min(size, size_t(MAXSTRLEN - 1));
    memcpy(in, data, len);
    in[len] = '\0';
    copystring(s, in);
    path(s);
    // normalising only ever removes text
    if(strlen(s) > strlen(in)) abort();
    if(strcmp(path(in, true), s)) abort();
    validfilename(in);
    validfilename(s);
    parentdir(in);
    makerelpath("models/x", in, "<p>", "<c>");
    makerelpath(NULL, in);
    fixedstring dir;
    copystring(dir, in);
    if(fixpackagedir(dir) > MAXSTRLEN - 2 || strlen(dir) > MAXSTRLEN - 1) abort();
    return 0;
}
