// obj: a one-frame text subset; "g" lines start named meshes.
#ifndef BRIM_OBJ_H
#define BRIM_OBJ_H

#include "vertmodel.h"

// The class body is compiled only where BRIM_RENDERMODEL is defined, while the declarations are
// visible everywhere. An obj does not parse anything itself: loadmeshes creates an objmeshgroup,
// which reads the file and fills its own mesh list.
struct obj : vertmodel
{
    struct objmeshgroup : vertmeshgroup
    {
        bool load(const char *filename, float smooth);
        // Appends exactly one entry to out however short the line is, since face lines refer to
        // entries by position and a skipped one would shift all that follow.
        static void parsevert(char *s, vector<vec> &out);
    };

    obj(const char *name) : vertmodel(name) {}

    int type() const { return MDL_OBJ; }
    meshgroup *loadmeshes(const char *name, va_list args);
    bool loaddefaultparts();
    bool load();
};

extern obj *loadingobj;
extern fixedstring objdir;

// the reader on a file already in memory, as the loader calls it
extern bool loadobjdata(vertmodel::vertmeshgroup &g, const char *data, int len, const char *name, float smooth);

#ifdef BRIM_RENDERMODEL
// the code, compiled once in rendermodel.cpp

// ---- obj ---------------------------------------------------------------------

void obj::objmeshgroup::parsevert(char *s, vector<vec> &out)
{
    vec &v = out.add(vec(0, 0, 0));
    while(isalpha((uchar)*s)) s++;
    loopi(3)
    {
        // strtod moves s past the number it read. On text it can't read, s stays put and the
        // result is 0, so "v 1 x 3" gives (1, 0, 0).
        v[i] = float(strtod(s, &s));
        while(isspace((uchar)*s)) s++;
        if(!*s) break;
    }
}

// Position, texture coordinate and normal index of one face corner, zero-based, with -1 for an
// absent one. Corners share a vertex when all three agree: {4, 2, -1} and {4, 3, -1} become two
// vertices at one position.
struct objvertkey
{
    int v[3];
    bool operator==(const objvertkey &o) const { return v[0] == o.v[0] && v[1] == o.v[1] && v[2] == o.v[2]; }
};
static inline bool htcmp(const objvertkey &x, const objvertkey &y) { return x == y; }
static inline uint hthash(const objvertkey &k) { return uint(k.v[0]) ^ (uint(k.v[1]) << 10) ^ (uint(k.v[2]) << 20); }

// Gathers one mesh at a time. The vectors and the table are reused from mesh to mesh; total and
// hasnormals run on through the whole file.
struct objbuilder
{
    vertmodel::vertmeshgroup &g;
    float smooth;
    bool hasnormals;
    // Mesh being filled, or NULL between a finish() and the next face line. It is already in
    // g.meshes, so the builder must not delete it.
    vertmodel::vertmesh *cur;
    hashtable<objvertkey, int> table;
    vector<vertmodel::vert> verts;
    vector<vertmodel::tcvert> tcverts;
    vector<vertmodel::tri> tris;
    int total;

    objbuilder(vertmodel::vertmeshgroup &g, float smooth) : g(g), smooth(smooth), hasnormals(false), cur(NULL), table(1 << 10), total(0) {}

    // Copies the gathered data into arrays of exact size and closes the mesh. Without a face line
    // since the last call there is nothing to close. The vectors keep their contents until the
    // next mesh starts.
    void finish()
    {
        if(!cur) return;
        vertmodel::vertmesh &m = *cur;
        m.numverts = verts.length();
        m.numtris = tris.length();
        // A bare "f" line opens a mesh with no vertices. Allocating at least one element still
        // gives it real arrays, and the length test keeps memcpy away from an empty buffer.
        m.verts = new vertmodel::vert[max(m.numverts, 1)];
        if(m.numverts) memcpy(m.verts, verts.getbuf(), m.numverts * sizeof(vertmodel::vert));
        m.tcverts = new vertmodel::tcvert[max(m.numverts, 1)];
        if(m.numverts) memcpy(m.tcverts, tcverts.getbuf(), m.numverts * sizeof(vertmodel::tcvert));
        m.tris = new vertmodel::tri[max(m.numtris, 1)];
        if(m.numtris) memcpy(m.tris, tris.getbuf(), m.numtris * sizeof(vertmodel::tri));
        if(!hasnormals)
        {
            if(smooth <= 1) m.smoothnorms(smooth, true);
            else m.buildnorms(true);
        }
        cur = NULL;
    }
};

// Turns the file's 1-based or from-the-end index into a zero-based one. With count 8, "3" gives 2,
// "-1" gives 7, and "0" or "9" give -1. s moves past the digits even when the index is out of
// range.
static int objindex(const char *&s, int count)
{
    // strtol skips leading blanks, so without this test the empty field in "1/ 2/" would swallow
    // the 2 of the next corner.
    if(!isdigit((uchar)*s) && *s != '-' && *s != '+') return -1;
    char *end;
    long n = strtol(s, &end, 10);
    s = end;
    if(n > 0 && n <= count) return int(n - 1);
    if(n < 0 && n >= -llong(count)) return int(count + n);
    return -1;
}

// Meshes are added to g as the text is read, so on a false return g is partly filled and the
// caller has to discard it, as loadmeshes does.
static bool parseobj(vertmodel::vertmeshgroup &g, const char *text, int len, const char *filename, float smooth)
{
    g.name = newstring(filename);
    g.numframes = 1;
    objbuilder b(g, smooth);
    // In the order of a corner's slash-separated fields, so field i indexes attrib[i]. The lists
    // last for the whole file because indices count across groups.
    vector<vec> attrib[3];
    fixedstring meshname = "";
    for(int pos = 0; pos < len;)
    {
        // lines as a 512-character reader sees them
        char line[512];
        int n = 0;
        while(pos < len && n < 511) { char c = text[pos++]; line[n++] = c; if(c == '\n') break; }
        line[n] = '\0';
        char *c = line;
        while(isspace((uchar)*c)) c++;
        switch(*c)
        {
            case '#': continue;
            case 'v':
                if(isspace((uchar)c[1])) obj::objmeshgroup::parsevert(c, attrib[0]);
                else if(c[1] == 't') obj::objmeshgroup::parsevert(c, attrib[1]);
                else if(c[1] == 'n') { obj::objmeshgroup::parsevert(c, attrib[2]); b.hasnormals = true; }
                break;
            case 'g':
            {
                while(isalpha((uchar)*c)) c++;
                while(isspace((uchar)*c)) c++;
                char *name = c;
                size_t namelen = strlen(name);
                while(namelen > 0 && isspace((uchar)name[namelen - 1])) namelen--;
                // The limit counts the terminator: "g wheel" has a name of 5 characters and a
                // limit of 6. The open mesh copied its name at its first face, so overwriting
                // meshname before finish() does not rename it.
                copystring(meshname, name, min(namelen + 1, sizeof(meshname)));
                b.finish();
                break;
            }
            case 'f':
            {
                // A mesh starts at its first face, so a "g" line with no faces adds none, and
                // faces before any "g" line go into an unnamed one.
                if(!b.cur)
                {
                    b.cur = new vertmodel::vertmesh;
                    b.cur->group = &g;
                    if(meshname[0]) b.cur->name = newstring(meshname);
                    g.meshes.add(b.cur);
                    // Vertex numbers restart at 0 in each mesh, so entries of the previous mesh
                    // would point at the wrong vertices.
                    b.table.clear();
                    b.verts.setsize(0);
                    b.tcverts.setsize(0);
                    b.tris.setsize(0);
                }
                int first = -1, prev = -1;
                while(isalpha((uchar)*c)) c++;
                for(;;)
                {
                    while(isspace((uchar)*c)) c++;
                    if(!*c) break;
                    objvertkey key = { { -1, -1, -1 } };
                    const char *s = c;
                    // "7//3" gives {6, -1, 2} and a plain "7" gives {6, -1, -1}, provided the
                    // lists are long enough.
                    loopi(3)
                    {
                        key.v[i] = objindex(s, attrib[i].length());
                        while(*s && !isspace((uchar)*s) && *s != '/') s++;
                        if(*s != '/') break;
                        s++;
                    }
                    while(*s && !isspace((uchar)*s)) s++;
                    c = (char *)s;
                    int *found = b.table.access(key);
                    int idx;
                    if(found) idx = *found;
                    else
                    {
                        if(++b.total > MAXMODELVERTS) return toomanyverts(filename);
                        idx = b.verts.length();
                        b.table[key] = idx;
                        vertmodel::vert &v = b.verts.add();
                        vec p = key.v[0] >= 0 ? attrib[0][key.v[0]] : vec(0, 0, 0);
                        // File axes (x, y, z) become (z, -x, y), so (1, 2, 3) turns into (3, -1,
                        // 2). This mapping mirrors the model, which the corner order of the
                        // triangles below makes up for.
                        v.pos = vec(p.z, -p.x, p.y);
                        // strtod also accepts "inf" and "nan", so the position has to be tested
                        // after parsing.
                        if(!finitepos(v.pos)) return corrupt("obj", filename);
                        vec nr = key.v[2] >= 0 ? attrib[2][key.v[2]] : vec(0, 0, 0);
                        v.norm = vec(nr.z, -nr.x, nr.y);
                        vertmodel::tcvert &tc = b.tcverts.add();
                        if(key.v[1] >= 0) { tc.u = attrib[1][key.v[1]].x; tc.v = 1 - attrib[1][key.v[1]].y; }
                        else tc.u = tc.v = 0;
                    }
                    // A polygon becomes a fan around its first corner: corners 0 1 2 3 give
                    // triangles (2, 1, 0) and (3, 2, 0). Fewer than three corners give no
                    // triangle.
                    if(first < 0) first = idx;
                    else if(prev < 0) prev = idx;
                    else
                    {
                        vertmodel::tri &t = b.tris.add();
                        // Written in reverse of the file's order to undo the mirroring above, so
                        // the winding still agrees with the converted normals. The ushort casts
                        // are exact as long as indices stay below 65536.
                        t.vert[0] = ushort(idx);
                        t.vert[1] = ushort(prev);
                        t.vert[2] = ushort(first);
                        prev = idx;
                    }
                }
                break;
            }
        }
    }
    // The last mesh has no "g" line after it to close it.
    b.finish();
    return true;
}

bool obj::objmeshgroup::load(const char *filename, float smooth)
{
    int namelen = int(strlen(filename));
    // The length test comes first so that stepping back four characters stays inside the string.
    if(namelen <= 3 || strcasecmp(filename + namelen - 4, ".obj")) return false;
    int len = 0;
    char *data = loadfile(filename, &len);
    if(!data) return false;
    bool ok = parseobj(*this, data, len, filename, smooth);
    delete[] data;
    return ok;
}

// the reader on a file already in memory, as the fuzz targets and tests drive it
bool loadobjdata(vertmodel::vertmeshgroup &g, const char *data, int len, const char *name, float smooth) { return parseobj(g, data, len, name, smooth); }

animmodel::meshgroup *obj::loadmeshes(const char *name, va_list args)
{
    // A float passed through an ellipsis arrives as a double, so reading it as a float would be
    // undefined.
    float smooth = float(va_arg(args, double));
    objmeshgroup *group = new objmeshgroup;
    if(!group->load(name, smooth)) { delete group; return NULL; }
    return group;
}

obj *loadingobj = NULL;
fixedstring objdir;

bool obj::loaddefaultparts() { return defaultpart(*this, "tris.obj", true); }

bool obj::load() { return loadscripted(*this, loadingobj, objdir, "obj"); }

template<> obj *&meshcommands<obj>::loading() { return loadingobj; }
template<> char *meshcommands<obj>::dir() { return objdir; }
template<> const char *meshcommands<obj>::format() { return "obj"; }

// The bitwise | evaluates both operands, so each registration runs whatever the other returns; ||
// could skip the second.
static bool objcommands = MESHCOMMANDS(obj) | MESHCOMMAND(obj, pitch, "ffff");

ICOMMAND(objload, "sf", (char *file, float *smooth), loadpart(loadingobj, "obj", objdir, file, *smooth, true));

#endif // BRIM_RENDERMODEL

#endif
