// Models read back through assimp, an independent reader of the same
// published formats, and compared as sets of points and triangles.
#ifndef BRIM_TEST_ASSIMPTOOLS_H
#define BRIM_TEST_ASSIMPTOOLS_H

#include "engine.h"
#include <math.h>
#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace assimptools {

// Both are zero-based indices into the mesh's pos and norms; norm is -1 when the face line names
// no normal.
struct corner { int pos, norm; };
struct assimptri { corner c[3]; };
struct assimpmesh
{
    // assimpread appends to these without clearing them, while the face indices count from the
    // start of the file, so a mesh has to be empty when it is passed in.
    vector<vec> pos, norms;
    vector<assimptri> tris;
};

// "assimp export in out.obj -tri", read back
inline bool assimpread(const char *file, assimpmesh &out)
{
    // The output name is fixed and relative to the current directory, so each call overwrites the
    // last one's file.
    formatfixedstring(cmd)("assimp export '%s' assimp.obj -tri >/dev/null 2>&1", file);
    if(system(cmd)) return false;
    FILE *f = fopen("assimp.obj", "r");
    if(!f) return false;
    char line[1024];
    while(fgets(line, sizeof(line), f))
    {
        vec v;
        // A "vn" line fails here because %f cannot start at the n, and so falls through to the
        // next test.
        if(sscanf(line, "v %f %f %f", &v.x, &v.y, &v.z) == 3) out.pos.add(v);
        else if(sscanf(line, "vn %f %f %f", &v.x, &v.y, &v.z) == 3) out.norms.add(v);
        else if(line[0] == 'f' && line[1] == ' ')
        {
            assimptri t;
            char *p = line + 1;
            loopi(3)
            {
                // OBJ indices count from 1. strtol also moves p past the number, so "3/1/2" stores
                // pos 2 here and norm 1 below.
                t.c[i].pos = int(strtol(p, &p, 10)) - 1;
                t.c[i].norm = -1;
                // The texture index is read only to step over it. In "3//2" strtol finds no digits
                // and leaves p on the second slash, which the next line needs.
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
    // This checks one direction only: an empty a passes against anything, and points of b far from
    // a go unnoticed unless the call is repeated with the two swapped.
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
    // A triangle of theirs is spent once matched, so a triangle that occurs twice in ours needs
    // two partners.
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
            // Each corner of ours takes the first free corner of theirs within eps, so A B C
            // matches C A B and also C B A: winding is not compared. The break leaves only the
            // inner loop.
            loopk(3) loopl(3) if(!match[l] && ours.pos[ours.tris[i].c[k].pos].dist(theirs.pos[theirs.tris[j].c[l].pos]) <= eps) { match[l] = true; hits++; break; }
            if(hits == 3) { used[j] = true; found = true; break; }
        }
        if(!found) return false;
    }
    return true;
}

// A double-precision rigid transform and assimp's scene dump: node tree and animation keys.

struct dmat
{
    // Rows of a 3x4 matrix: rotation in the first three columns, translation in the last, with a
    // bottom row of 0 0 0 1 implied.
    double m[3][4];

    static dmat identity()
    {
        dmat r;
        loopi(3) loopj(4) r.m[i][j] = i == j ? 1 : 0;
        return r;
    }
    static dmat fromquat(double x, double y, double z, double w, double tx, double ty, double tz)
    {
        // The formulas below give a pure rotation only for a unit quaternion, and inverse()
        // depends on that. A zero quaternion would divide by zero. For example, x = y = 0 with z =
        // w turns +x to +y.
        double n = sqrt(x * x + y * y + z * z + w * w);
        x /= n; y /= n; z /= n; w /= n;
        dmat r;
        r.m[0][0] = 1 - 2 * (y * y + z * z); r.m[0][1] = 2 * (x * y - z * w); r.m[0][2] = 2 * (x * z + y * w); r.m[0][3] = tx;
        r.m[1][0] = 2 * (x * y + z * w); r.m[1][1] = 1 - 2 * (x * x + z * z); r.m[1][2] = 2 * (y * z - x * w); r.m[1][3] = ty;
        r.m[2][0] = 2 * (x * z - y * w); r.m[2][1] = 2 * (y * z + x * w); r.m[2][2] = 1 - 2 * (x * x + y * y); r.m[2][3] = tz;
        return r;
    }
    dmat operator*(const dmat &o) const
    {
        dmat r;
        loopi(3) loopj(4)
        {
            // The implied bottom row of o adds this matrix's own translation to the last column.
            // The product applies o first, then this.
            double v = j == 3 ? m[i][3] : 0;
            loopk(3) v += m[i][k] * o.m[k][j];
            r.m[i][j] = v;
        }
        return r;
    }
    dmat inverse() const
    {
        dmat r;
        // The transpose inverts a rotation but not a scale, so this holds for rigid transforms
        // only. The translation after it uses the transposed rows, so they must be filled first.
        loopi(3) loopj(3) r.m[i][j] = m[j][i];
        loopi(3) r.m[i][3] = -(r.m[i][0] * m[0][3] + r.m[i][1] * m[1][3] + r.m[i][2] * m[2][3]);
        return r;
    }
    // the mirror the readers apply, y negated on both sides
    dmat mirrored() const
    {
        dmat r = *this;
        // Entries with exactly one index on y change sign; m[1][1] would flip twice and stays. Of
        // the translation, only its y is negated.
        loopi(3) loopj(4) if((i == 1) != (j == 1)) r.m[i][j] = -r.m[i][j];
        return r;
    }
};

inline dmat frommatrix(const matrix3x4 &t)
{
    dmat r;
    const vec4 *rows[3] = { &t.a, &t.b, &t.c };
    loopi(3) { r.m[i][0] = rows[i]->x; r.m[i][1] = rows[i]->y; r.m[i][2] = rows[i]->z; r.m[i][3] = rows[i]->w; }
    return r;
}

inline double maxdiff(const dmat &a, const dmat &b)
{
    double d = 0;
    // Rotation entries and translations share one maximum, so a caller's tolerance covers both.
    loopi(3) loopj(4) d = std::max(d, fabs(a.m[i][j] - b.m[i][j]));
    return d;
}

// parent is an index into the dump's nodes, or -1 for a root.
struct dumpnode { std::string name; int parent; dmat local; };
struct dumpkeys { vector<vec> pos; vector<vec4> rot; };

// the node tree and animation keys of "assimp dump in out.assxml"
struct assimpdump
{
    std::vector<dumpnode> nodes;
    // Keyed by node name, so nodes with the same name share their keys.
    std::map<std::string, dumpkeys> keys;

    int find(const char *name) const
    {
        loopi(int(nodes.size())) if(nodes[i].name == name) return i;
        return -1;
    }
    // out: where the dump is written
    bool read(const char *file, const char *out = "assimp.assxml")
    {
        formatfixedstring(cmd)("assimp dump '%s' '%s' >/dev/null 2>&1", file, out);
        if(system(cmd)) return false;
        FILE *f = fopen(out, "r");
        if(!f) return false;
        char line[1024], name[256];
        // Indices of the nodes still open; the top one is the parent of the next node met.
        std::vector<int> stack;
        dumpkeys *cur = NULL;
        // Set from a node's opening tag until its matrix is read, so other matrices in the dump
        // are passed over.
        int pending = 0;
        while(fgets(line, sizeof(line), f))
        {
            if(sscanf(line, " <Node name=\"%255[^\"]\">", name) == 1)
            {
                dumpnode n;
                n.name = name;
                n.parent = stack.empty() ? -1 : stack.back();
                n.local = dmat::identity();
                stack.push_back(int(nodes.size()));
                nodes.push_back(n);
                pending = 1;
            }
            else if(strstr(line, "</Node>")) stack.pop_back();
            else if(pending == 1 && strstr(line, "<Matrix4>"))
            {
                dmat &m = nodes.back().local;
                double row[4];
                loopi(4)
                {
                    if(!fgets(line, sizeof(line), f) || sscanf(line, "%lf %lf %lf %lf", &row[0], &row[1], &row[2], &row[3]) != 4) { fclose(f); return false; }
                    // The fourth row must parse too, but is dropped, as dmat implies it.
                    if(i < 3) loopj(4) m.m[i][j] = row[j];
                }
                pending = 0;
            }
            else if(sscanf(line, " <NodeAnim node=\"%255[^\"]\">", name) == 1) cur = &keys[name];
            else if(cur && strstr(line, "<PositionKey "))
            {
                vec v;
                if(!fgets(line, sizeof(line), f) || sscanf(line, "%f %f %f", &v.x, &v.y, &v.z) != 3) { fclose(f); return false; }
                cur->pos.add(v);
            }
            else if(cur && strstr(line, "<RotationKey "))
            {
                vec4 q;
                if(!fgets(line, sizeof(line), f) || sscanf(line, "%f %f %f %f", &q.x, &q.y, &q.z, &q.w) != 4) { fclose(f); return false; }
                cur->rot.add(q);
            }
        }
        fclose(f);
        return true;
    }
    // a node's parent-relative transform in a frame, from the keys where the animation has them
    dmat local(int n, int frame) const
    {
        auto k = keys.find(nodes[n].name);
        if(k == keys.end()) return nodes[n].local;
        const dumpkeys &dk = k->second;
        // Keys are picked by position in the list, not by time, and the last one holds: frame 12
        // of 10 keys reads key 9. A node with an entry needs at least one key of both kinds, or
        // the index becomes -1.
        const vec &p = dk.pos[min(frame, dk.pos.length() - 1)];
        const vec4 &q = dk.rot[min(frame, dk.rot.length() - 1)];
        return dmat::fromquat(q.x, q.y, q.z, q.w, p.x, p.y, p.z);
    }
    // a node's model-space transform in a frame
    dmat global(int n, int frame) const
    {
        // Recursion climbs to the root, giving root * child * grandchild, so the node's own
        // transform applies first.
        return nodes[n].parent < 0 ? local(n, frame) : global(nodes[n].parent, frame) * local(n, frame);
    }
};

} // namespace assimptools

#endif
