// Geometry helpers whose exact rules other modules rely on.
#include "geom.h"

// The normal is (b - a) x (c - a), so swapping b and c flips it. With a (0,0,5), b (1,0,5) and c
// (0,1,5) it is (0,0,1) and offset is -5. When the cross product has length 0 the call returns
// false with the normal already overwritten and offset untouched.
bool plane::toplane(const vec &a, const vec &b, const vec &c)
{
    cross(vec(b).sub(a), vec(c).sub(a));
    float mag = magnitude();
    if(!mag) return false;
    div(mag);
    offset = -dot(a);
    return true;
}

// 3x3 minor of the matrix from the given columns and rows
float glmatrixf::determinant3x3(int c0, int c1, int c2, int r0, int r1, int r2) const
{
#define M(c, r) v[4 * (c) + (r)]
    return M(c0, r0) * (M(c1, r1) * M(c2, r2) - M(c2, r1) * M(c1, r2))
         - M(c1, r0) * (M(c0, r1) * M(c2, r2) - M(c2, r1) * M(c0, r2))
         + M(c2, r0) * (M(c0, r1) * M(c1, r2) - M(c1, r1) * M(c0, r2));
#undef M
}

// m must be another matrix, since v is filled while minors of m are still being read.
void glmatrixf::adjoint(const glmatrixf &m)
{
    // adjoint(row r, column c) is the cofactor of m at (row c, column r)
    loop(r, 4) loop(c, 4)
    {
        int cols[3], rows[3], nc = 0, nr = 0;
        loopi(4) { if(i != r) cols[nc++] = i; if(i != c) rows[nr++] = i; }
        float minor = m.determinant3x3(cols[0], cols[1], cols[2], rows[0], rows[1], rows[2]);
        v[4 * c + r] = ((r + c) & 1) ? -minor : minor;
    }
}

bool glmatrixf::invert(const glmatrixf &m, float mindet)
{
    adjoint(m);
    // Row 0 of m times column 0 of the adjoint, which holds the cofactors of that row, gives the
    // determinant without further minors.
    float det = m.v[0] * v[0] + m.v[4] * v[1] + m.v[8] * v[2] + m.v[12] * v[3];
    // A refused matrix leaves the unscaled adjoint in v.
    if(fabsf(det) < mindet) return false;
    float invdet = 1 / det;
    loopi(16) v[i] *= invdet;
    return true;
}

bool rayrectintersect(const vec &b, const vec &s, const vec &o, const vec &ray, float &dist, int &orient)
{
    loop(d, 3) if(ray[d])
    {
        int dc = (d + 1) % 3, dr = (d + 2) % 3;
        float face = ray[d] < 0 ? b[d] + s[d] : b[d];
        float t = (face - o[d]) / ray[d];
        float pc = o[dc] + t * ray[dc], pr = o[dr] + t * ray[dr];
        if(pc >= b[dc] && pc <= b[dc] + s[dc] && pr >= b[dr] && pr <= b[dr] + s[dr])
        {
            dist = t;
            // Axis times two, plus one for the upper face: a ray going down z that hits the top
            // gives 5.
            orient = 2 * d + (ray[d] < 0 ? 1 : 0);
            return true;
        }
    }
    return false;
}

bool linecylinderintersect(const vec &from, const vec &to, const vec &start, const vec &end, float radius, float &dist)
{
    vec d = vec(end).sub(start), m = vec(from).sub(start), n = vec(to).sub(from);
    float md = m.dot(d), nd = n.dot(d), dd = d.dot(d);
    if((md < 0 && md + nd < 0) || (md > dd && md + nd > dd)) return false;
    float nn = n.dot(n), mn = m.dot(n), a = dd * nn - nd * nd, k = m.dot(m) - radius * radius, c = dd * k - md * md;
    // a is the squared length of d x n, so near zero the segment runs parallel to the axis and the
    // quadratic below would divide by almost nothing.
    if(fabsf(a) < 0.005f)
    {
        if(c > 0) return false;
        if(md < 0) dist = -mn / nn;
        else if(md > dd) dist = (nd - mn) / nn;
        else dist = 0;
        return true;
    }
    float t;
    if(c <= 0) t = 0;
    else
    {
        float b = dd * mn - nd * md, disc = b * b - a * c;
        if(disc < 0) return false;
        t = (-b - sqrtf(disc)) / a;
    }
    dist = t;
    if(md + t * nd < 0)
    {
        if(nd <= 0) return false;
        t = -md / nd;
        dist = t;
        // t now lies on the start cap's plane; the left side is the squared distance from start
        // there, less the squared radius.
        if(k + t * (2 * mn + t * nn) > 0) return false;
    }
    else if(md + t * nd > dd)
    {
        if(nd >= 0) return false;
        t = (dd - md) / nd;
        dist = t;
        if(k + dd - 2 * md + t * (2 * (mn - nd) + t * nn) > 0) return false;
    }
    return t >= 0 && t <= 1;
}
