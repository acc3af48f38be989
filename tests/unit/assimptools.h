// Models read back through assimp, an independent reader of the same
// published formats, and compared as sets of points and triangles.
#ifndef BRIM_TEST_ASSIMPTOOLS_H
#define BRIM_TEST_ASSIMPTOOLS_H

#include "engine.h"

namespace assimptools {

struct corner { int pos, norm; };
struct assimptri { corner c[3]; };
struct assimpmesh
{
    vector<vec> pos, norms;
    vector<assimptri> tris;
};

// "assimp export in out.obj -tri", read back
inline bool assimpread(const char *file, assimpmesh &out)
{
    formatfixedstring(cmd)("assimp export '%s' assimp.obj -tri >/dev/null 2>&1", file);
    if(system(cmd)) return false;
    FILE *f = fopen("assimp.obj", "r");
    if(!f) return false;
    char line[1024];
    while(fgets(line, sizeof(line), f))
    {
        vec v;
        if(sscanf(line, "v %f %f %f", &v.x, &v.y, &v.z) == 3) out.pos.add(v);
        else if(sscanf(line, "vn %f %f %f", &v.x, &v.y, &v.z) == 3) out.norms.add(v);
        else if(line[0] == 'f' && line[1] == ' ')
        {
            assimptri t;
            char *p = line + 1;
            loopi(3)
            {
                t.c[i].pos = int(strtol(p, &p, 10)) - 1;
                t.c[i].norm = -1;
                if(*p == '/') { p++; strtol(p, &p, 10); }
                if(*p == '/') { p++; t.c[i].norm = int(strtol(p, &p, 10)) - 1; }
            }
            out.tris.add(t);
        }
    }
    fclose(f);
    return true;
}

struct ourmesh
{
    vector<vec> pos, norms;
    vector<assimptri> tris;
    vec bbmin, bbmax;
};

// every point of a lies within eps of some point of b
inline bool covered(const vector<vec> &a, const vector<vec> &b, float eps)
{
    loopi(a.length())
    {
        bool found = false;
        loopj(b.length()) if(a[i].dist(b[j]) <= eps) { found = true; break; }
        if(!found) return false;
    }
    return true;
}

// triangles as unordered corner positions, compared both ways
inline bool sametriangles(const ourmesh &ours, const assimpmesh &theirs, float eps)
{
    vector<bool> used;
    loopi(theirs.tris.length()) used.add(false);
    loopi(ours.tris.length())
    {
        bool found = false;
        loopj(theirs.tris.length())
        {
            if(used[j]) continue;
            bool match[3] = { false, false, false };
            int hits = 0;
            loopk(3) loopl(3) if(!match[l] && ours.pos[ours.tris[i].c[k].pos].dist(theirs.pos[theirs.tris[j].c[l].pos]) <= eps) { match[l] = true; hits++; break; }
            if(hits == 3) { used[j] = true; found = true; break; }
        }
        if(!found) return false;
    }
    return true;
}

} // namespace assimptools

#endif
