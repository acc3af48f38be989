// md5anim files as the animation command reads them, on a three-joint
// skeleton, then every frame posed.
#include "engine.h"
#include "md5.h"
#include "walkskel.h"

// A chain of three joints under one triangle: vertex 1 starts at weight 1 and takes two, half from
// joint 1 and half from joint 2, so posing meets a blended vertex too.
static const char skeleton[] =
    "MD5Version 10\nnumJoints 3\nnumMeshes 1\njoints {\n"
    "\t\"root\"\t-1 ( 0 0 0 ) ( 0 0 0 )\n\t\"mid\"\t0 ( 0 0 4 ) ( 0.1 0 0 )\n\t\"tip\"\t1 ( 0 1 8 ) ( 0 0.2 0 )\n}\n"
    "mesh {\n\tnumverts 3\n\tvert 0 ( 0 0 ) 0 1\n\tvert 1 ( 1 0 ) 1 2\n\tvert 2 ( 0 1 ) 3 1\n"
    "\tnumtris 1\n\ttri 0 0 1 2\n\tnumweights 4\n\tweight 0 0 1 ( 1 0 0 )\n\tweight 1 1 0.5 ( 0 1 0 )\n"
    "\tweight 2 2 0.5 ( 0 0 1 )\n\tweight 3 2 1 ( 1 1 0 )\n}\n";

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    int len = int(min(size, size_t(1) << 20));
    md5::md5meshgroup g;
    g.shareskeleton(NULL);
    // This text never varies with the input, so a refusal aborts, while a refused animation just
    // ends the run; the length leaves out the literal's closing zero.
    if(!loadmd5meshdata(g, skeleton, int(sizeof(skeleton) - 1), "fuzz.md5mesh", 2)) abort();
    if(!loadmd5animdata(g, (const char *)data, len, "fuzz.md5anim")) return 0;
    walkskel(g);
    return 0;
}
