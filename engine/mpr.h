// Convex shapes seen through a centre and a support point, and the Minkowski
// portal refinement overlap test over any two of them. Templates, so each
// shape pair expands its supports inline.
#ifndef BRIM_MPR_H
#define BRIM_MPR_H

#include "physics.h"

namespace mpr
{
    // the positive side only for a strictly positive component
    static inline float side(float n, float pos, float neg) { return n > 0 ? pos : neg; }

    // Entity yaw is in degrees and turns about the vertical z axis, so the rotation leaves z
    // components as they are.
    static inline quat yawrotation(float yaw) { return quat(vec(0, 0, 1), yaw * RAD); }

    // Offers supports only. The collide functions also ask a shape for center(), which the other
    // shapes here provide.
    struct EntAABB
    {
        physent *body;

        vec supportpoint(const vec &n) const
        {
            // The position sits at eye level, so the box reaches aboveeye up and eyeheight down
            // from it. A zero component of n picks the negative side.
            return vec(body->pos).add(vec(side(n.x, body->xradius, -body->xradius), side(n.y, body->yradius, -body->yradius),
                                          side(n.z, body->aboveeye, -body->eyeheight)));
        }
    };

    // A box turned by the body's yaw. The margin lengthens it downwards only.
    struct EntOBB
    {
        physent *body;
        // Fixed at construction, while position and sizes are read from the body at each call: a
        // body that turns needs a new EntOBB.
        quat orientation;
        float margin;

        EntOBB(physent *body, float margin) : body(body), orientation(yawrotation(body->yaw)), margin(margin) {}

        // Midway between top and bottom: with aboveeye 2, eyeheight 14 and margin 0 the box spans
        // -14 to 2 around pos.z, and the centre is at -6.
        vec center() const { return vec(body->pos.x, body->pos.y, body->pos.z + (body->aboveeye - body->eyeheight - margin) * 0.5f); }

        vec supportpoint(const vec &n) const
        {
            // Corners are easy to choose in the box's own axes, so the direction is turned into
            // them and the chosen corner is turned back.
            vec l = orientation.invertedrotate(n);
            vec c(side(l.x, body->xradius, -body->xradius), side(l.y, body->yradius, -body->yradius),
                  side(l.z, body->aboveeye, -(body->eyeheight + margin)));
            return vec(body->pos).add(orientation.rotate(c));
        }

        // Gives the world-space normal of the face that offset lies nearest to, or zero when
        // direction does not move against that face.
        vec contactface(const vec &offset, const vec &direction) const
        {
            // Dividing by the half sizes puts every face at 1 or -1, so the largest component
            // names the face whatever the box's proportions.
            vec l = orientation.invertedrotate(offset);
            l.x /= body->xradius;
            l.y /= body->yradius;
            l.z /= (body->aboveeye + body->eyeheight + margin) * 0.5f;
            vec dl = orientation.invertedrotate(direction);
            // Without vertical movement the top and bottom cannot be the face hit, so z is kept
            // out of the comparison.
            float vz = dl.z != 0 ? fabsf(l.z) : 0;
            int k = -1;
            if(fabsf(l.x) > fabsf(l.y)) { if(fabsf(l.x) > vz) k = 0; }
            else if(fabsf(l.y) > vz) k = 1;
            if(k < 0 && vz > 0) k = 2;
            vec face(0, 0, 0);
            // Opposite signs mean moving inwards: a scaled offset of 0.9 on x with a direction of
            // -1 gives the face +x, while a direction of +1 gives zero.
            if(k >= 0 && l[k] * dl[k] < 0) face[k] = l[k] > 0 ? 1 : -1;
            return orientation.rotate(face);
        }
    };

    struct EntCylinder
    {
        physent *body;
        float margin;

        vec center() const { return vec(body->pos.x, body->pos.y, body->pos.z + (body->aboveeye - body->eyeheight - margin) * 0.5f); }

        vec supportpoint(const vec &n) const
        {
            vec p(body->pos);
            p.z += side(n.z, body->aboveeye, -(body->eyeheight + margin));
            // A vertical direction has no horizontal part to scale and would divide by zero; the
            // centre of the cap is returned, which is as far along n as its rim.
            if(n.x || n.y)
            {
                // Scales the horizontal part to the radius, so n need not be unit length: (3, 4)
                // with radius 10 gives k = 2 and the rim point (6, 8).
                float k = body->radius / sqrtf(n.x * n.x + n.y * n.y);
                p.x += n.x * k;
                p.y += n.y * k;
            }
            return p;
        }

        vec contactface(const vec &offset, const vec &direction) const
        {
            float zw = 4 * offset.z * offset.z / (body->aboveeye + body->eyeheight + margin);
            float hw = (offset.x * offset.x + offset.y * offset.y) / (body->radius * body->radius);
            if(zw > hw && direction.z != 0)
                return vec(0, 0, offset.z * direction.z < 0 ? (offset.z > 0 ? 1 : -1) : 0);
            // A negative dot product implies a non-zero horizontal offset, so normalize has a
            // length to divide by.
            if(offset.x * direction.x + offset.y * direction.y < 0) return vec(offset.x, offset.y, 0).normalize();
            return vec(0, 0, 0);
        }
    };

    struct EntCapsule
    {
        physent *body;

        vec center() const { return vec(body->pos.x, body->pos.y, body->pos.z + (body->aboveeye - body->eyeheight) * 0.5f); }

        vec supportpoint(const vec &n) const
        {
            vec p(body->pos);
            // The axis ends lie one radius inside the top and bottom; adding the radius along n
            // then reaches exactly aboveeye or eyeheight.
            p.z += side(n.z, body->aboveeye - body->radius, -(body->eyeheight - body->radius));
            float len = n.magnitude();
            // a degenerate portal may ask for no direction: the axis end then
            if(len > 0) p.madd(n, body->radius / len);
            return p;
        }
    };

    struct SolidCube
    {
        vec origin;
        int size;

        vec center() const { return vec(origin).add(float(size / 2)); }
        vec supportpoint(const vec &n) const { return vec(origin).add(vec(side(n.x, size, 0), side(n.y, size, 0), side(n.z, size, 0))); }
    };

    struct CubePlanes
    {
        // Held by reference, so the planes must outlive this shape.
        const clipplanes &planes;

        // The corners' mean: the box centre of a cell cut down to a corner
        // wedge lies outside the hull, and the search must start inside it.
        vec center() const
        {
            vec c(0, 0, 0);
            loopi(8) c.add(planes.v[i]);
            return c.mul(0.125f);
        }

        vec supportpoint(const vec &n) const
        {
            // Starting from the last corner lets the loop cover just the other seven. Corners that
            // coincide do no harm, as a tie keeps the one already held.
            int best = 7;
            float bestdot = planes.v[7].dot(n);
            loopi(7)
            {
                float d = planes.v[i].dot(n);
                if(d > bestdot) { best = i; bestdot = d; }
            }
            return planes.v[best];
        }
    };

    struct ModelOBB
    {
        // The extents are half sizes, measured from the centre along the box's own axes.
        vec boxcenter, extent;
        quat orientation;

        vec center() const { return boxcenter; }

        vec supportpoint(const vec &n) const
        {
            vec l = orientation.invertedrotate(n);
            vec c(side(l.x, extent.x, -extent.x), side(l.y, extent.y, -extent.y), side(l.z, extent.z, -extent.z));
            return vec(boxcenter).add(orientation.rotate(c));
        }
    };

    struct ModelEllipse
    {
        vec boxcenter, extent;
        quat orientation;

        vec center() const { return boxcenter; }

        // the horizontal part is the ellipse point at the direction's polar angle
        vec supportpoint(const vec &n) const
        {
            vec l = orientation.invertedrotate(n);
            vec c(0, 0, side(l.z, extent.z, -extent.z));
            if(l.x || l.y)
            {
                float m = sqrtf(n.x * n.x + n.y * n.y);
                c.x = l.x * extent.x / m;
                c.y = l.y * extent.y / m;
            }
            return vec(boxcenter).add(orientation.rotate(c));
        }
    };

    // Both loops are bounded because rounding could keep them swapping vertices without end.
    enum { MAXDISCOVERY = 100, LASTPASS = 101 };
    const float CENTERNUDGE = 0.00001f, SURFACETOLERANCE = 0.001f;

    // one vertex of the Minkowski difference with the two support points it came from
    struct mvert
    {
        // a lies on the first shape, b on the second, and v is b - a. Shapes overlap when the
        // origin lies within the set of all such differences.
        vec a, b, v;
    };

    template<class T, class U> static inline mvert support(const T &p1, const U &p2, const vec &n)
    {
        mvert m;
        // The farthest b - a along n takes the second shape's farthest point along n and the first
        // shape's farthest point the opposite way.
        m.a = p1.supportpoint(vec(n).neg());
        m.b = p2.supportpoint(n);
        m.v = vec(m.b).sub(m.a);
        return m;
    }

    // Portal discovery from v0 over the first two supports; 1 when the portal
    // v1, v2, v3 is found, 0 when the shapes are apart (n holds the
    // separating direction), -1 when the replacements ran out.
    template<class T, class U> static inline int discoverportal(const T &p1, const U &p2, const vec &v0, mvert &m1, mvert &m2, mvert &m3, vec &n)
    {
        // The plane through v0, v1 and v2. Its normal must face the origin; swapping the two
        // vertices along with negating n keeps winding and normal in agreement.
        n.cross(v0, m1.v, m2.v);
        if(n.dot(v0) > 0)
        {
            swap(m1, m2);
            n.neg();
        }
        for(int replaced = 0;;)
        {
            m3 = support(p1, p2, n);
            // Even the farthest point along n does not pass the origin, so n separates the shapes.
            // Mere touching counts as apart.
            if(m3.v.dot(n) <= 0) return 0;
            // The sign against t tells on which side of the plane through v0, v3 and the origin a
            // vertex lies. If the line from v0 to the origin misses the triangle, the vertex on
            // the wrong side gives way to v3.
            vec t = vec().cross(m3.v, v0);
            if(m1.v.dot(t) < 0)
            {
                m2 = m3;
                n.cross(v0, m1.v, m3.v);
            }
            else if(m2.v.dot(t) > 0)
            {
                m1 = m3;
                n.cross(v0, m3.v, m2.v);
            }
            else return 1;
            if(++replaced >= MAXDISCOVERY) return -1;
        }
    }

    // Swaps exactly one portal vertex for v4, chosen by the sides of the plane through v4, v0 and
    // the origin, so the line from v0 to the origin still passes through the new portal.
    static inline void replacevertex(const vec &v0, mvert &m1, mvert &m2, mvert &m3, const mvert &m4)
    {
        vec t = vec().cross(m4.v, v0);
        if(m1.v.dot(t) > 0)
        {
            if(m2.v.dot(t) > 0) m1 = m4;
            else m3 = m4;
        }
        else if(m3.v.dot(t) > 0) m2 = m4;
        else m1 = m4;
    }

    template<class T, class U> bool collide(const T &p1, const U &p2)
    {
        vec v0 = p2.center().sub(p1.center());
        if(v0.iszero()) return true;
        vec n = vec(v0).neg();
        mvert m1 = support(p1, p2, n);
        // Cubes of size 4 at x = 0 and x = 10 give v0.x = 10, n.x = -10 and v1.x = 10 - 4 = 6; the
        // dot product is -60, so they are apart.
        if(m1.v.dot(n) <= 0) return false;
        n.cross(m1.v, v0);
        // v0, the origin and v1 are in line, and v1 is already known to lie past the origin, so
        // the origin is between them and inside.
        if(n.iszero()) return true;
        mvert m2 = support(p1, p2, n), m3;
        if(m2.v.dot(n) <= 0) return false;
        if(discoverportal(p1, p2, v0, m1, m2, m3, n) <= 0) return false;
        for(int pass = 0;; pass++)
        {
            n.cross(m1.v, m2.v, m3.v);
            // The origin is on v0's side of the portal, hence inside. A collapsed portal gives n =
            // 0 and also returns here, before normalize.
            if(n.dot(m1.v) >= 0) return true;
            n.normalize();
            mvert m4 = support(p1, p2, n);
            // The tolerance is a distance along n, which is why n was normalized. When the surface
            // is hardly farther out than the portal, refining cannot bring the origin inside.
            if(m4.v.dot(n) <= 0 || vec(m4.v).sub(m3.v).dot(n) <= SURFACETOLERANCE || pass >= LASTPASS) return false;
            replacevertex(v0, m1, m2, m3, m4);
        }
    }

    // Also reports the contact. The normal points roughly from the second shape towards the first,
    // and any output pointer may be NULL. A miss may still write the normal, as a separating
    // direction that is not always unit length.
    template<class T, class U> bool collide(const T &p1, const U &p2, vec *contactnormal, vec *contactpoint1, vec *contactpoint2)
    {
        vec c1 = p1.center(), c2 = p2.center(), v0 = vec(c2).sub(c1);
        // Coinciding centres still need a direction to search in, so a tiny upward offset stands
        // in.
        if(v0.iszero()) v0 = vec(0, 0, CENTERNUDGE);
        vec n = vec(v0).neg();
        mvert m1 = support(p1, p2, n);
        if(m1.v.dot(n) <= 0)
        {
            if(contactnormal) *contactnormal = n;
            return false;
        }
        n.cross(m1.v, v0);
        if(n.iszero())
        {
            if(contactnormal) *contactnormal = vec(m1.v).sub(v0).normalize();
            if(contactpoint1) *contactpoint1 = m1.a;
            if(contactpoint2) *contactpoint2 = m1.b;
            return true;
        }
        mvert m2 = support(p1, p2, n), m3;
        if(m2.v.dot(n) <= 0)
        {
            if(contactnormal) *contactnormal = n;
            return false;
        }
        int found = discoverportal(p1, p2, v0, m1, m2, m3, n);
        if(found <= 0)
        {
            // Only a proven separation has a direction to report; when discovery ran out, the
            // output stays untouched.
            if(!found && contactnormal) *contactnormal = n;
            return false;
        }
        // Overlap does not end the loop: the portal is pushed on to the surface so the final
        // normal is the surface's, while the contact points stay those of the first hit.
        bool hit = false;
        for(int pass = 0;; pass++)
        {
            n.cross(m1.v, m2.v, m3.v);
            if(n.iszero()) return true;
            n.normalize();
            if(!hit && n.dot(m1.v) >= 0)
            {
                hit = true;
                if(contactnormal) *contactnormal = n;
                if(contactpoint1 || contactpoint2)
                {
                    const vec &v1 = m1.v, &v2 = m2.v, &v3 = m3.v;
                    // Signed volumes that weigh v0 to v3 so that they sum to the origin. The same
                    // weights on each shape's own points give the matching contact point on either
                    // shape.
                    float w0 = vec().cross(v1, v2).dot(v3), w1 = vec().cross(v3, v2).dot(v0),
                          w2 = vec().cross(v0, v1).dot(v3), w3 = vec().cross(v2, v1).dot(v0);
                    float sum = w0 + w1 + w2 + w3;
                    // The tetrahedron has no usable volume, so v0 is dropped and the weights come
                    // from the triangle's areas seen along n.
                    if(sum <= 0)
                    {
                        w0 = 0;
                        w1 = vec().cross(v2, v3).dot(n);
                        w2 = vec().cross(v3, v1).dot(n);
                        w3 = vec().cross(v1, v2).dot(n);
                        sum = w1 + w2 + w3;
                    }
                    float inv = 1 / sum;
                    if(contactpoint1) *contactpoint1 = vec(c1).mul(w0).madd(m1.a, w1).madd(m2.a, w2).madd(m3.a, w3).mul(inv);
                    if(contactpoint2) *contactpoint2 = vec(c2).mul(w0).madd(m1.b, w1).madd(m2.b, w2).madd(m3.b, w3).mul(inv);
                }
            }
            mvert m4 = support(p1, p2, n);
            if(m4.v.dot(n) <= 0 || vec(m4.v).sub(m3.v).dot(n) <= SURFACETOLERANCE || pass >= LASTPASS)
            {
                // Replaces the normal stored at the hit with the one of the last, outermost
                // portal.
                if(contactnormal) *contactnormal = n;
                return hit;
            }
            replacevertex(v0, m1, m2, m3, m4);
        }
    }
}

#endif
