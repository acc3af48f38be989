// Shader texts as a map configuration may give them: the directive searches
// and the text generators that need no GL.
#include "engine.h"

static void generate(const char *vs, const char *ps, int texcoord, int component)
{
    findglslmain(vs);
    int tc, comp;
    findunusedtexcoordcomponent(vs, tc, comp);
    vector<char> vsbuf, psbuf, vsfog, psfog;
    genuniformdefs(vsbuf, psbuf, vs, ps);
    genfogshader(vsfog, psfog, vsbuf.length() ? vsbuf.getbuf() : vs, psbuf.length() ? psbuf.getbuf() : ps);
    vector<char> vsemu, psemu;
    vsemu.put(vs, int(strlen(vs)) + 1);
    psemu.put(ps, int(strlen(ps)) + 1);
    genemufog(vsemu, psemu, texcoord, component);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if(size < 1 || size > 4096) return 0;
    // the first byte picks the coordinate, the rest is the two texts split at a NUL
    vector<char> text;
    text.put((const char *)data + 1, int(size - 1));
    text.add('\0');
    text.add('\0');
    const char *vs = text.getbuf(), *ps = vs + strlen(vs) + 1;
    if(curparams.empty()) addshaderparam("fuzzparam", PARAMKIND_UNIFORM, -1, 1, 2, 3, 4);
    generate(vs, ps, data[0] & 15, (data[0] >> 4) & 3);
    return 0;
}
