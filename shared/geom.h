// Vector, plane, matrix and rotation types. World positions are float world
// units with z up; octree positions are integers.
#ifndef BRIM_GEOM_H
#define BRIM_GEOM_H

#include "tools.h"

#ifndef M_PI
#define M_PI 3.14159265358979323846
#endif
// Factor from degrees to radians. The rotation functions here take radians, while perspective
// takes degrees and applies this itself.
#define RAD (float(M_PI) / 180.0f)

// vec declares conversions from these two types before they are complete, so the bodies of those
// constructors come after the definitions of vec4 and ivec.
struct ivec;
struct vec4;

struct vec2
{
    float x, y;

    vec2() {}
    vec2(float x, float y) : x(x), y(y) {}

    // Steps from x to the member after it, so y must stay directly behind x and i must be 0 or 1.
    float &operator[](int i) { return (&x)[i]; }
    float operator[](int i) const { return (&x)[i]; }
    bool operator==(const vec2 &o) const { return x == o.x && y == o.y; }
    bool operator!=(const vec2 &o) const { return x != o.x || y != o.y; }

    bool iszero() const { return x == 0 && y == 0; }
    float dot(const vec2 &o) const { return x * o.x + y * o.y; }
    float squaredlen() const { return dot(*this); }
    float magnitude() const { return sqrtf(squaredlen()); }
    // Needs a non-zero length; a zero vector would be multiplied by infinity and turn into NaN.
    vec2 &normalize() { return mul(1 / magnitude()); }
    // The z part of the 3D cross product: positive when o lies counter-clockwise from this vector,
    // as (1,0) with (0,1) gives 1, and zero when the two are parallel.
    float cross(const vec2 &o) const { return x * o.y - y * o.x; }

    vec2 &mul(float f) { x *= f; y *= f; return *this; }
    vec2 &mul(const vec2 &o) { x *= o.x; y *= o.y; return *this; }
    vec2 &div(float f) { x /= f; y /= f; return *this; }
    vec2 &add(float f) { x += f; y += f; return *this; }
    vec2 &add(const vec2 &o) { x += o.x; y += o.y; return *this; }
    vec2 &sub(float f) { x -= f; y -= f; return *this; }
    vec2 &sub(const vec2 &o) { x -= o.x; y -= o.y; return *this; }
    vec2 &neg() { x = -x; y = -y; return *this; }
    vec2 &lerp(const vec2 &b, float t) { x += (b.x - x) * t; y += (b.y - y) * t; return *this; }
    vec2 &lerp(const vec2 &a, const vec2 &b, float t) { x = a.x + (b.x - a.x) * t; y = a.y + (b.y - a.y) * t; return *this; }
    float dist(const vec2 &o) const { return vec2(x - o.x, y - o.y).magnitude(); }
};

struct vec
{
    // The named members and v share storage, so code can loop over the axes by index and still use
    // x, y and z.
    union
    {
        struct { float x, y, z; };
        float v[3];
    };

    // Leaves the components unset. Expressions such as vec().cross(a, b) rely on the call
    // overwriting x, y and z before they are read.
    vec() {}
    explicit vec(int a) : x(float(a)), y(float(a)), z(float(a)) {}
    explicit vec(float a) : x(a), y(a), z(a) {}
    vec(float a, float b, float c) : x(a), y(b), z(c) {}
    explicit vec(const float *f) : x(f[0]), y(f[1]), z(f[2]) {}
    explicit vec(const ivec &o);
    explicit vec(const vec4 &o);
    vec(const vec2 &o, float z = 0) : x(o.x), y(o.y), z(z) {}
    // unit direction of a yaw and pitch in radians (yaw 0 looks along +y)
    vec(float yaw, float pitch) : x(-sinf(yaw) * cosf(pitch)), y(cosf(yaw) * cosf(pitch)), z(sinf(pitch)) {}

    float &operator[](int i) { return v[i]; }
    float operator[](int i) const { return v[i]; }
    bool operator==(const vec &o) const { return x == o.x && y == o.y && z == o.z; }
    bool operator!=(const vec &o) const { return x != o.x || y != o.y || z != o.z; }
    vec operator+(const vec &o) const { return vec(x + o.x, y + o.y, z + o.z); }
    vec operator-(const vec &o) const { return vec(x - o.x, y - o.y, z - o.z); }
    vec operator-() const { return vec(-x, -y, -z); }
    vec operator*(float f) const { return vec(x * f, y * f, z * f); }
    vec operator/(float f) const { return vec(x / f, y / f, z / f); }

    bool iszero() const { return x == 0 && y == 0 && z == 0; }
    float dot(const vec &o) const { return x * o.x + y * o.y + z * o.z; }
    float dot2(const vec &o) const { return x * o.x + y * o.y; }
    float squaredlen() const { return dot(*this); }
    float magnitude() const { return sqrtf(squaredlen()); }
    float magnitude2() const { return sqrtf(x * x + y * y); }
    // Needs a non-zero length: a zero vector divides 0 by 0 and becomes NaN.
    vec &normalize() { div(magnitude()); return *this; }
    // The tolerance is on the squared length, so lengths from about 0.995 to 1.005 pass and no
    // square root is taken.
    bool isnormalized() const { float m = squaredlen(); return m > 0.99f && m < 1.01f; }

    vec &mul(float f) { x *= f; y *= f; z *= f; return *this; }
    vec &mul(const vec &o) { x *= o.x; y *= o.y; z *= o.z; return *this; }
    vec &div(float f) { x /= f; y /= f; z /= f; return *this; }
    vec &div(const vec &o) { x /= o.x; y /= o.y; z /= o.z; return *this; }
    vec &add(float f) { x += f; y += f; z += f; return *this; }
    vec &add(const vec &o) { x += o.x; y += o.y; z += o.z; return *this; }
    vec &sub(float f) { x -= f; y -= f; z -= f; return *this; }
    vec &sub(const vec &o) { x -= o.x; y -= o.y; z -= o.z; return *this; }
    vec &neg() { x = -x; y = -y; z = -z; return *this; }
    // The :: prefix is needed because the member functions named min, max and clamp hide the
    // global ones inside this struct.
    vec &min(const vec &o) { x = ::min(x, o.x); y = ::min(y, o.y); z = ::min(z, o.z); return *this; }
    vec &max(const vec &o) { x = ::max(x, o.x); y = ::max(y, o.y); z = ::max(z, o.z); return *this; }
    vec &min(float f) { x = ::min(x, f); y = ::min(y, f); z = ::min(z, f); return *this; }
    vec &max(float f) { x = ::max(x, f); y = ::max(y, f); z = ::max(z, f); return *this; }
    vec &clamp(float lo, float hi) { x = ::clamp(x, lo, hi); y = ::clamp(y, lo, hi); z = ::clamp(z, lo, hi); return *this; }
    vec &madd(const vec &a, float f) { x += a.x * f; y += a.y * f; z += a.z * f; return *this; }

    float squaredist(const vec &e) const { return vec(*this).sub(e).squaredlen(); }
    float dist(const vec &e) const { return vec(*this).sub(e).magnitude(); }
    // Also hands back the difference in t, pointing from e to this vector, so a caller that needs
    // both does not subtract twice.
    float dist(const vec &e, vec &t) const { t = *this; t.sub(e); return t.magnitude(); }
    float dist2(const vec &o) const { float dx = x - o.x, dy = y - o.y; return sqrtf(dx * dx + dy * dy); }

    // The three results are held in locals until the end, so a or b may be this vector itself.
    vec &cross(const vec &a, const vec &b) { float cx = a.y * b.z - a.z * b.y, cy = a.z * b.x - a.x * b.z, cz = a.x * b.y - a.y * b.x; x = cx; y = cy; z = cz; return *this; }
    // Normal of the triangle o, a, b, not normalised; its length is twice the triangle's area, and
    // swapping a and b flips it.
    vec &cross(const vec &o, const vec &a, const vec &b) { return cross(vec(a).sub(o), vec(b).sub(o)); }

    // true when this point lies outside the square of half-edge r around o (x and y only)
    bool reject(const vec &o, float r) const { return x > o.x + r || x < o.x - r || y > o.y + r || y < o.y - r; }

    vec &lerp(const vec &b, float t) { x += (b.x - x) * t; y += (b.y - y) * t; z += (b.z - z) * t; return *this; }
    vec &lerp(const vec &a, const vec &b, float t) { x = a.x + (b.x - a.x) * t; y = a.y + (b.y - a.y) * t; z = a.z + (b.z - a.z) * t; return *this; }

    // A positive angle turns +x toward +y, so (1,0,0) by a quarter turn becomes (0,1,0). The x
    // version turns +y toward +z and the y version +z toward +x. The new values go through locals
    // because both formulas need the old pair.
    vec &rotate_around_z(float angle) { float c = cosf(angle), s = sinf(angle), rx = x * c - y * s, ry = x * s + y * c; x = rx; y = ry; return *this; }
    vec &rotate_around_x(float angle) { float c = cosf(angle), s = sinf(angle), ry = y * c - z * s, rz = y * s + z * c; y = ry; z = rz; return *this; }
    vec &rotate_around_y(float angle) { float c = cosf(angle), s = sinf(angle), rz = z * c - x * s, rx = z * s + x * c; x = rx; z = rz; return *this; }

    // Rodrigues: v cos + (k x v) sin + k (k . v)(1 - cos), axis k of unit length
    vec &rotate(float c, float s, const vec &k)
    {
        // The dot and cross products are taken before x changes, because the three lines below
        // overwrite the vector they were computed from.
        float kv = k.dot(*this);
        vec kxv = vec().cross(k, *this);
        x = x * c + kxv.x * s + k.x * kv * (1 - c);
        y = y * c + kxv.y * s + k.y * kv * (1 - c);
        z = z * c + kxv.z * s + k.z * kv * (1 - c);
        return *this;
    }
    vec &rotate(float angle, const vec &k) { return rotate(cosf(angle), sinf(angle), k); }

    // any unit-free vector perpendicular to d
    vec &orthogonal(const vec &d)
    {
        // Picks the component of d with the largest magnitude, so the result is zero only when d
        // is. For d = (3,1,2), i is 0 and the result is (1,-3,0), whose dot product with d is 3 -
        // 3 = 0. d must be another vector: v[i] is written before d[i] is read again.
        int i = fabsf(d.x) > fabsf(d.y) ? (fabsf(d.x) > fabsf(d.z) ? 0 : 2) : (fabsf(d.y) > fabsf(d.z) ? 1 : 2);
        v[i] = d[(i + 1) % 3];
        v[(i + 1) % 3] = -d[i];
        v[(i + 2) % 3] = 0;
        return *this;
    }

    // Both ends are inclusive, so a point on a face shared by two boxes is inside both.
    bool insidebb(const vec &bbmin, const vec &bbmax) const { return x >= bbmin.x && x <= bbmax.x && y >= bbmin.y && y <= bbmax.y && z >= bbmin.z && z <= bbmax.z; }
    bool insidebb(const ivec &o, int size) const;
};

static inline bool htcmp(const vec &x, const vec &y) { return x == y; }
static inline uint hthash(const vec &k)
{
    // The union reads the floats' bit patterns, so nearby fractional values hash differently where
    // a conversion to int would merge them.
    union { float f; uint i; } a, b, c;
    a.f = k.x; b.f = k.y; c.f = k.z;
    uint h = a.i ^ b.i ^ c.i;
    // Round floats have zeros in their low bits: 1.0f is 0x3F800000. Adding the value shifted down
    // by 12 gives 0x3F83F800 for (1,0,0), which brings high bits into lower positions. The XOR
    // above ignores order, so permuted components collide.
    return h + (h >> 12);
}

struct vec4
{
    union
    {
        struct { float x, y, z, w; };
        float v[4];
    };

    vec4() {}
    vec4(float a, float b, float c, float d) : x(a), y(b), z(c), w(d) {}
    // The default w of 0 makes a direction, which a 4x4 matrix does not translate; pass 1 for a
    // point.
    explicit vec4(const vec &p, float w = 0) : x(p.x), y(p.y), z(p.z), w(w) {}
    explicit vec4(const float *f) : x(f[0]), y(f[1]), z(f[2]), w(f[3]) {}

    float &operator[](int i) { return v[i]; }
    float operator[](int i) const { return v[i]; }
    bool operator==(const vec4 &o) const { return x == o.x && y == o.y && z == o.z && w == o.w; }
    bool operator!=(const vec4 &o) const { return !(*this == o); }

    float dot3(const vec4 &o) const { return x * o.x + y * o.y + z * o.z; }
    float dot3(const vec &o) const { return x * o.x + y * o.y + z * o.z; }
    float dot(const vec4 &o) const { return dot3(o) + w * o.w; }
    // Treats o as a point with w = 1, so this vector's w is added whole. matrix3x4::transform
    // depends on this to add the translation, while dot3 leaves w out for directions.
    float dot(const vec &o) const { return dot3(o) + w; }
    // Includes w, unlike magnitude3, so normalize on a vec4 scales by the four-component length,
    // which is what quat needs.
    float squaredlen() const { return dot(*this); }
    float magnitude() const { return sqrtf(squaredlen()); }
    float magnitude3() const { return sqrtf(dot3(*this)); }
    vec4 &normalize() { return mul(1 / magnitude()); }

    vec4 &mul(float f) { x *= f; y *= f; z *= f; w *= f; return *this; }
    vec4 &mul3(float f) { x *= f; y *= f; z *= f; return *this; }
    vec4 &div(float f) { x /= f; y /= f; z /= f; w /= f; return *this; }
    vec4 &add(const vec4 &o) { x += o.x; y += o.y; z += o.z; w += o.w; return *this; }
    vec4 &addw(float f) { w += f; return *this; }
    vec4 &sub(const vec4 &o) { x -= o.x; y -= o.y; z -= o.z; w -= o.w; return *this; }
    // Leaves w alone; quat builds its conjugate on this.
    vec4 &neg3() { x = -x; y = -y; z = -z; return *this; }
    vec4 &neg() { neg3(); w = -w; return *this; }
    vec4 &madd(const vec4 &a, float f) { x += a.x * f; y += a.y * f; z += a.z * f; w += a.w * f; return *this; }
    vec4 &lerp(const vec4 &b, float t) { x += (b.x - x) * t; y += (b.y - y) * t; z += (b.z - z) * t; w += (b.w - w) * t; return *this; }
    vec4 &lerp(const vec4 &a, const vec4 &b, float t) { x = a.x + (b.x - a.x) * t; y = a.y + (b.y - a.y) * t; z = a.z + (b.z - a.z) * t; w = a.w + (b.w - a.w) * t; return *this; }
};

inline vec::vec(const vec4 &o) : x(o.x), y(o.y), z(o.z) {}

struct ivec
{
    union
    {
        struct { int x, y, z; };
        int v[3];
    };

    ivec() {}
    ivec(int a, int b, int c) : x(a), y(b), z(c) {}
    // The casts cut toward zero, so both 0.5 and -0.5 become 0; coordinates below zero are not
    // rounded down.
    explicit ivec(const vec &o) : x(int(o.x)), y(int(o.y)), z(int(o.z)) {}
    // origin of child i (octant bits x, y, z) of a block at co whose children have edge size
    ivec(int i, int cx, int cy, int cz, int size) : x(cx + ((i & 1) ? size : 0)), y(cy + ((i & 2) ? size : 0)), z(cz + ((i & 4) ? size : 0)) {}
    // With i = 5 (bits 101), co = (0,0,0) and size 8 the origin is (8,0,8): bit 0 moves x, bit 1
    // moves y and bit 2 moves z.
    ivec(int i, const ivec &co, int size) : x(co.x + ((i & 1) ? size : 0)), y(co.y + ((i & 2) ? size : 0)), z(co.z + ((i & 4) ? size : 0)) {}

    int &operator[](int i) { return v[i]; }
    int operator[](int i) const { return v[i]; }
    bool operator==(const ivec &o) const { return x == o.x && y == o.y && z == o.z; }
    bool operator!=(const ivec &o) const { return x != o.x || y != o.y || z != o.z; }

    bool iszero() const { return x == 0 && y == 0 && z == 0; }
    ivec &shl(int n) { x <<= n; y <<= n; z <<= n; return *this; }
    // With an arithmetic shift negative values round down, so -3 shifted by 1 is -2, whereas
    // div(2) cuts toward zero and gives -1.
    ivec &shr(int n) { x >>= n; y >>= n; z >>= n; return *this; }
    ivec &mul(int n) { x *= n; y *= n; z *= n; return *this; }
    ivec &div(int n) { x /= n; y /= n; z /= n; return *this; }
    ivec &add(int n) { x += n; y += n; z += n; return *this; }
    ivec &add(const ivec &o) { x += o.x; y += o.y; z += o.z; return *this; }
    ivec &sub(const ivec &o) { x -= o.x; y -= o.y; z -= o.z; return *this; }
    // Keeps the bits set in n. For a power of two size, ~(size - 1) snaps down to the grid: 13
    // with ~7 gives 8.
    ivec &mask(int n) { x &= n; y &= n; z &= n; return *this; }
    ivec &neg() { x = -x; y = -y; z = -z; return *this; }
    ivec &min(const ivec &o) { x = ::min(x, o.x); y = ::min(y, o.y); z = ::min(z, o.z); return *this; }
    ivec &max(const ivec &o) { x = ::max(x, o.x); y = ::max(y, o.y); z = ::max(z, o.z); return *this; }
    // Integer products, so large coordinates can overflow; the locals let a or b be this vector.
    ivec &cross(const ivec &a, const ivec &b) { int cx = a.y * b.z - a.z * b.y, cy = a.z * b.x - a.x * b.z, cz = a.x * b.y - a.y * b.x; x = cx; y = cy; z = cz; return *this; }
    int dot(const ivec &o) const { return x * o.x + y * o.y + z * o.z; }
    ivec operator+(const ivec &o) const { return ivec(x + o.x, y + o.y, z + o.z); }
    ivec operator-(const ivec &o) const { return ivec(x - o.x, y - o.y, z - o.z); }
};

inline vec::vec(const ivec &o) : x(float(o.x)), y(float(o.y)), z(float(o.z)) {}
// The upper faces count as inside too, so a point on the boundary between two neighbouring cubes
// belongs to both.
inline bool vec::insidebb(const ivec &o, int size) const { return x >= o.x && x <= o.x + size && y >= o.y && y <= o.y + size && z >= o.z && z <= o.z + size; }

static inline bool htcmp(const ivec &x, const ivec &y) { return x == y; }
// Order does not matter to the XOR, so permutations of the same coordinates share a hash and htcmp
// has to tell them apart.
static inline uint hthash(const ivec &k) { return uint(k.x ^ k.y ^ k.z); }

// Byte vector, mostly a unit normal packed as 0..255 with 128 standing for 0.
struct bvec
{
    union
    {
        struct { uchar x, y, z; };
        uchar v[3];
    };

    bvec() {}
    bvec(uchar x, uchar y, uchar z) : x(x), y(y), z(z) {}
    explicit bvec(const vec &n) : x(pack(n.x)), y(pack(n.y)), z(pack(n.z)) {}

    // 0 gives 128, 1 gives 255.5 cut to 255, and -1 gives 0.5 cut to 0. The clamp keeps values
    // outside -1..1 from wrapping around in the byte.
    static uchar pack(float f) { return uchar(::clamp(int(f * 127.5f + 128.0f), 0, 255)); }

    uchar &operator[](int i) { return v[i]; }
    uchar operator[](int i) const { return v[i]; }
    bool operator==(const bvec &o) const { return x == o.x && y == o.y && z == o.z; }
    bool operator!=(const bvec &o) const { return !(*this == o); }
    // Tests the raw bytes. Three zero bytes unpack to about (-1,-1,-1), while the packed zero
    // vector is (128,128,128).
    bool iszero() const { return x == 0 && y == 0 && z == 0; }

    // Not an exact inverse of pack: 255 unpacks to 127 / 127.5, about 0.996, and 0 to about
    // -1.004, so a unit normal comes back only nearly unit length.
    vec tovec() const { return vec((x - 128) / 127.5f, (y - 128) / 127.5f, (z - 128) / 127.5f); }
    // (128,128,128) unpacks to length 0 and is left as it is, which avoids the division by zero.
    bvec &normalize() { vec n = tovec(); float m = n.magnitude(); if(m > 0) *this = bvec(n.div(m)); return *this; }
    // The bytes are promoted to int before subtracting, so b may be below a. Results are cut, not
    // rounded: 10 to 15 at t = 0.5 gives 12. t must stay within 0..1 for the result to fit a byte.
    bvec &lerp(const bvec &a, const bvec &b, float t) { x = uchar(a.x + (b.x - a.x) * t); y = uchar(a.y + (b.y - a.y) * t); z = uchar(a.z + (b.z - a.z) * t); return *this; }
};

// A point p lies on the plane when normal . p + offset = 0.
struct plane : vec
{
    // For a unit normal this is minus the plane's signed distance from the world origin: the plane
    // z = 5 with normal (0,0,1) has offset -5.
    float offset;

    plane() {}
    plane(const vec &n, float off) : vec(n), offset(off) {}
    plane(float a, float b, float c, float d) : vec(a, b, c), offset(d) {}

    bool operator==(const plane &p) const { return x == p.x && y == p.y && z == p.z && offset == p.offset; }
    bool operator!=(const plane &p) const { return !(*this == p); }

    // Signed: positive on the side the normal points to. It is a true distance only when the
    // normal has unit length.
    float dist(const vec &p) const { return dot(p) + offset; }
    // Homogeneous form: the offset is weighted by p.w, so w = 1 matches the vec version and w = 0
    // measures a direction against the normal alone.
    float dist(const vec4 &p) const { return p.dot3(*this) + p.w * offset; }

    bool toplane(const vec &a, const vec &b, const vec &c);
    // The normal must be stored before offset is computed, since dot(p) reads it. n is taken as
    // given, not normalised, and there is no failing case.
    bool toplane(const vec &n, const vec &p) { x = n.x; y = n.y; z = n.z; offset = -dot(p); return true; }
    // Same set of points, with the positive side swapped; offset must change sign along with the
    // normal.
    plane &invert() { neg(); offset = -offset; return *this; }
    // offset is divided by the same length, or the plane would move: (0,0,2) with offset -10
    // becomes (0,0,1) with -5, still z = 5.
    plane &normalize() { float m = magnitude(); div(m); offset /= m; return *this; }

    // distance t along ray from o to the plane; false when parallel
    bool rayintersect(const vec &o, const vec &ray, float &dist) const
    {
        // A real cosine only if both vectors are unit length; otherwise the result is counted in
        // lengths of ray. For the plane z = 5, o at z = 9 and ray (0,0,-2), this is -2, deltac is
        // 4 and dist is 2. A plane behind o gives a negative dist.
        float cosalpha = dot(ray);
        if(cosalpha == 0) return false;
        float deltac = offset + dot(o);
        dist = -deltac / cosalpha;
        return true;
    }
};

// 4x4 matrix in OpenGL column-major order: element (row r, column c) at index 4c + r.
struct glmatrixf
{
    float v[16];

    float operator[](int i) const { return v[i]; }
    float &operator[](int i) { return v[i]; }

    glmatrixf &identity() { static const float m[16] = { 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1 }; memcpy(v, m, sizeof(v)); return *this; }

    // this = x * y
    void mul(const glmatrixf &x, const glmatrixf &y)
    {
        // The product is built in r first, so x or y may be this matrix. Applied to a column
        // vector, y acts first and x second.
        float r[16];
        loopi(4) loopj(4) r[4 * i + j] = x.v[j] * y.v[4 * i] + x.v[4 + j] * y.v[4 * i + 1] + x.v[8 + j] * y.v[4 * i + 2] + x.v[12 + j] * y.v[4 * i + 3];
        memcpy(v, r, sizeof(v));
    }
    void mul(const glmatrixf &y) { glmatrixf x = *this; mul(x, y); }

    void translate(float x, float y, float z)
    {
        // Post-multiplies a translation: the offset is taken in the matrix's local axes and goes
        // through its existing rotation and scale. Only the last column changes.
        v[12] += v[0] * x + v[4] * y + v[8] * z;
        v[13] += v[1] * x + v[5] * y + v[9] * z;
        v[14] += v[2] * x + v[6] * y + v[10] * z;
        v[15] += v[3] * x + v[7] * y + v[11] * z;
    }
    void translate(const vec &o) { translate(o.x, o.y, o.z); }
    // Scales the first three columns and leaves the translation column alone, so the scale acts
    // before what the matrix already does.
    void scale(float x, float y, float z) { loopi(4) { v[i] *= x; v[4 + i] *= y; v[8 + i] *= z; } }
    void scale(float s) { scale(s, s, s); }

    // post-multiplies a rotation of angle radians about the unit axis
    void rotate(float c, float s, const vec &d)
    {
        // For axis (0,0,1) this gives columns (c,s,0) and (-s,c,0), turning +x toward +y. An axis
        // that is not unit length would bring in scale and skew.
        glmatrixf r;
        r.v[0] = d.x * d.x * (1 - c) + c; r.v[1] = d.y * d.x * (1 - c) + d.z * s; r.v[2] = d.x * d.z * (1 - c) - d.y * s; r.v[3] = 0;
        r.v[4] = d.x * d.y * (1 - c) - d.z * s; r.v[5] = d.y * d.y * (1 - c) + c; r.v[6] = d.y * d.z * (1 - c) + d.x * s; r.v[7] = 0;
        r.v[8] = d.x * d.z * (1 - c) + d.y * s; r.v[9] = d.y * d.z * (1 - c) - d.x * s; r.v[10] = d.z * d.z * (1 - c) + c; r.v[11] = 0;
        r.v[12] = 0; r.v[13] = 0; r.v[14] = 0; r.v[15] = 1;
        mul(r);
    }
    void rotate(float angle, const vec &d) { rotate(cosf(angle), sinf(angle), d); }

    // j starts at i + 1 so that an off-diagonal pair is swapped once; a full loop would swap it
    // back.
    void transpose() { loopi(4) for(int j = i + 1; j < 4; j++) swap(v[4 * i + j], v[4 * j + i]); }

    void ortho(float left, float right, float bottom, float top, float znear, float zfar)
    {
        // Maps the box to -1..1 on the three axes, looking down -z: z = -znear lands on -1 and z =
        // -zfar on 1. Opposite bounds must differ, or a division by zero follows.
        memset(v, 0, sizeof(v));
        v[0] = 2 / (right - left);
        v[5] = 2 / (top - bottom);
        v[10] = -2 / (zfar - znear);
        v[12] = -(right + left) / (right - left);
        v[13] = -(top + bottom) / (top - bottom);
        v[14] = -(zfar + znear) / (zfar - znear);
        v[15] = 1;
    }
    void perspective(float fovy, float aspect, float znear, float zfar)
    {
        // fovy is the full vertical angle: 90 degrees gives tan 45 = 1 and so f = 1. The
        // horizontal scale then follows from aspect, width over height.
        float f = 1 / tanf(fovy * 0.5f * RAD);
        memset(v, 0, sizeof(v));
        v[0] = f / aspect;
        v[5] = f;
        v[10] = (zfar + znear) / (znear - zfar);
        // Makes clip w equal to -z, so the later divide shrinks distant points. With the z terms
        // around it, z = -znear ends at -1 and z = -zfar at 1 after that divide.
        v[11] = -1;
        v[14] = 2 * zfar * znear / (znear - zfar);
    }

    float transformx(const vec &p) const { return p.x * v[0] + p.y * v[4] + p.z * v[8] + v[12]; }
    float transformy(const vec &p) const { return p.x * v[1] + p.y * v[5] + p.z * v[9] + v[13]; }
    float transformz(const vec &p) const { return p.x * v[2] + p.y * v[6] + p.z * v[10] + v[14]; }
    float transformw(const vec &p) const { return p.x * v[3] + p.y * v[7] + p.z * v[11] + v[15]; }
    // Drops w without dividing by it, so this overload suits affine matrices; use a vec4 output
    // when the matrix projects.
    void transform(const vec &in, vec &out) const { out = vec(transformx(in), transformy(in), transformz(in)); }
    void transform(const vec &in, vec4 &out) const { out = vec4(transformx(in), transformy(in), transformz(in), transformw(in)); }
    void transform(const vec4 &in, vec4 &out) const
    {
        // out is written while in is still being read, so the two must be different objects.
        loopi(4) out[i] = in.x * v[i] + in.y * v[4 + i] + in.z * v[8 + i] + in.w * v[12 + i];
    }
    // Uses the upper 3x3 part only, leaving out translation. The result is not renormalised, and
    // under uneven scale a normal would no longer be perpendicular to its surface.
    void transformnormal(const vec &in, vec &out) const { out = vec(in.x * v[0] + in.y * v[4] + in.z * v[8], in.x * v[1] + in.y * v[5] + in.z * v[9], in.x * v[2] + in.y * v[6] + in.z * v[10]); }

    vec4 getrow(int r) const { return vec4(v[r], v[4 + r], v[8 + r], v[12 + r]); }
    vec4 getcolumn(int c) const { return vec4(&v[4 * c]); }

    float determinant3x3(int c0, int c1, int c2, int r0, int r1, int r2) const;
    void adjoint(const glmatrixf &m);
    // m must not be this matrix, as adjoint writes while reading it. After a false return the
    // contents are not an inverse.
    bool invert(const glmatrixf &m, float mindet = 1.0e-10f);
};

struct matrix3x4;

// Unit quaternion (x, y, z imaginary, w real).
struct quat : vec4
{
    quat() {}
    quat(float x, float y, float z, float w) : vec4(x, y, z, w) {}
    quat(const vec &axis, float angle)
    {
        // Half the angle, because rotating applies the quaternion on both sides of the vector. The
        // axis must have unit length. A quarter turn about z gives z = w = 0.7071.
        float s = sinf(angle / 2);
        x = axis.x * s; y = axis.y * s; z = axis.z * s;
        w = cosf(angle / 2);
    }
    explicit quat(const vec4 &v) : vec4(v) {}
    explicit quat(const matrix3x4 &m);

    // w from a unit quaternion's imaginary part: the negative root, +0 when
    // the imaginary part is already longer than 1
    void restorew() { float r = 1.0f - x * x - y * y - z * z; w = r < 0 ? 0.0f : -sqrtf(r); }

    quat &mul(const quat &p, const quat &o)
    {
        // The product p * o, which rotates by o first and then by p. The locals allow p or o to be
        // this quaternion.
        float nx = p.w * o.x + p.x * o.w + p.y * o.z - p.z * o.y;
        float ny = p.w * o.y - p.x * o.z + p.y * o.w + p.z * o.x;
        float nz = p.w * o.z + p.x * o.y - p.y * o.x + p.z * o.w;
        float nw = p.w * o.w - p.x * o.x - p.y * o.y - p.z * o.z;
        x = nx; y = ny; z = nz; w = nw;
        return *this;
    }
    quat &mul(const quat &o) { quat p = *this; return mul(p, o); }
    quat &mul(float f) { vec4::mul(f); return *this; }
    // The conjugate is the inverse only at unit length; the length is not divided out here.
    quat &invert() { neg3(); return *this; }
    quat &conjugate() { neg3(); return *this; }
    quat &normalize() { vec4::normalize(); return *this; }

    // rotates v by this unit quaternion
    vec rotate(const vec &v) const
    {
        // Expands q v q* into two cross products. For a quarter turn about z and v = (1,0,0), t is
        // (0,1.414,0), v + w t is (1,1,0) and q x t is (-1,0,0), which add up to (0,1,0).
        vec q(x, y, z);
        vec t = vec().cross(q, v).mul(2);
        return vec(v).madd(t, w).add(vec().cross(q, t));
    }
    vec invertedrotate(const vec &v) const
    {
        // Negating the imaginary part gives the conjugate, so this undoes rotate for a unit
        // quaternion.
        vec q(-x, -y, -z);
        vec t = vec().cross(q, v).mul(2);
        return vec(v).madd(t, w).add(vec().cross(q, t));
    }
};

// Rigid transform as a real rotation part and a dual part carrying translation.
struct dualquat
{
    quat real, dual;

    dualquat() {}
    dualquat(const quat &q, const vec &p) : real(q)
    {
        // dual is half the product of p, taken as a quaternion with w = 0, and q. The transform
        // rotates by q first and then moves by p.
        dual.x = 0.5f * (p.x * q.w + p.y * q.z - p.z * q.y);
        dual.y = 0.5f * (-p.x * q.z + p.y * q.w + p.z * q.x);
        dual.z = 0.5f * (p.x * q.y - p.y * q.x + p.z * q.w);
        dual.w = -0.5f * (p.x * q.x + p.y * q.y + p.z * q.z);
    }
    explicit dualquat(const quat &q) : real(q), dual(0, 0, 0, 0) {}
    explicit dualquat(const matrix3x4 &m);

    // Weights both parts for blending. The sum of such terms is generally not unit length and
    // needs normalize, or the dividing matrix3x4 constructor, before transform is used.
    dualquat &mul(float k) { real.mul(k); dual.mul(k); return *this; }
    dualquat &add(const dualquat &d) { real.add(d.real); dual.add(d.dual); return *this; }
    // Blends the components directly with no sign check, so call fixantipodal beforehand when the
    // two may lie in opposite hemispheres.
    dualquat &lerp(const dualquat &to, float t) { real.lerp(to.real, t); dual.lerp(to.dual, t); return *this; }
    dualquat &lerp(const dualquat &from, const dualquat &to, float t) { real.lerp(from.real, to.real, t); dual.lerp(from.dual, to.dual, t); return *this; }

    // both parts conjugated, less the non-rigid part a blend may have left
    dualquat &invert()
    {
        // In a rigid transform real and dual are perpendicular, so k is 0 and the conjugates alone
        // are the inverse. Otherwise the -k term corrects dual. real must have unit length.
        float k = 2 * real.dot(dual);
        real.conjugate();
        dual.conjugate();
        dual.madd(real, -k);
        return *this;
    }

    // followed by a translation by p
    dualquat &translate(const vec &p)
    {
        quat t;
        // Adds half of p * real to dual, which adds p to the translation in outer axes, unturned
        // by the rotation. matrix3x4::translate differs: it takes p in local axes.
        t.mul(quat(p.x, p.y, p.z, 0), real);
        dual.madd(t, 0.5f);
        return *this;
    }

    dualquat &mulorient(const quat &q)
    {
        quat r, d;
        r.mul(q, real);
        d.mul(quat(-q.x, -q.y, -q.z, q.w), dual);
        real = r;
        dual = d;
        return *this;
    }

    // this = p * o: o applied first
    dualquat &mul(const dualquat &p, const dualquat &o)
    {
        // The dual part is p.real * o.dual + p.dual * o.real, as the product of two dual parts
        // vanishes. The locals keep p and o intact until both parts are ready, so either may be
        // this object.
        quat r, d1, d2;
        r.mul(p.real, o.real);
        d1.mul(p.real, o.dual);
        d2.mul(p.dual, o.real);
        real = r;
        dual = quat(d1.add(d2));
        return *this;
    }
    dualquat &mul(const dualquat &o) { dualquat p = *this; return mul(p, o); }

    void normalize()
    {
        // dual is divided by the length of real, not its own, which keeps the ratio between them
        // and with it the translation. real must not be zero.
        float invlen = 1 / real.magnitude();
        real.mul(invlen);
        dual.mul(invlen);
    }

    // blending needs both in the same hemisphere
    void fixantipodal(const dualquat &d) { if(real.dot(d.real) < 0) { real.neg(); dual.neg(); } }
    // q and -q are the same rotation, so an opposite sign would cancel in the sum instead of
    // adding; flipping the weight prevents that. A zeroed sum gives dot 0 and takes the first term
    // with its own sign.
    void accumulate(const dualquat &d, float k) { if(real.dot(d.real) < 0) k = -k; real.madd(d.real, k); dual.madd(d.dual, k); }

    vec transform(const vec &v) const
    {
        vec r(real.x, real.y, real.z), d(dual.x, dual.y, dual.z);
        // Merges the rotation with the cross product part of the translation, so one outer cross
        // product serves both. Needs a unit real part.
        vec c = vec().cross(r, v).madd(v, real.w).add(d);
        return vec(v).add(vec().cross(r, c).mul(2)).madd(d, 2 * real.w).madd(r, -2 * dual.w);
    }
    vec transformnormal(const vec &v) const { return real.rotate(v); }
    vec translation() const
    {
        vec r(real.x, real.y, real.z), d(dual.x, dual.y, dual.z);
        // The vector part of 2 * dual * conjugate(real). With real (0,0,0,1) and dual (p / 2, 0)
        // it gives back p. Divide out the length first if real is not unit.
        return vec().cross(r, d).madd(d, real.w).madd(r, -dual.w).mul(2);
    }
};

// Affine transform as three rows (rotation/scale in xyz, translation in w).
struct matrix3x4
{
    // The fourth row is implied as (0,0,0,1), which is why mul adds the left matrix's translation
    // in the w column only.
    vec4 a, b, c;

    matrix3x4() {}
    matrix3x4(const vec4 &a, const vec4 &b, const vec4 &c) : a(a), b(b), c(c) {}
    // The order matters: setrotation zeroes the w column, so the translation has to be set after
    // it.
    matrix3x4(const quat &q, const vec &p) { setrotation(q); settranslation(p); }
    // divides by the squared length, so a blended, unnormalised sum still
    // gives a rotation and translation
    explicit matrix3x4(const dualquat &d)
    {
        float x = d.real.x, y = d.real.y, z = d.real.z, w = d.real.w,
              dx = d.dual.x, dy = d.dual.y, dz = d.dual.z, dw = d.dual.w,
              n = 1 / (x * x + y * y + z * z + w * w), n2 = 2 * n;
        a = vec4(n * (x * x + w * w - y * y - z * z), n2 * (x * y - z * w), n2 * (x * z + y * w), n2 * (w * dx - x * dw + y * dz - z * dy));
        b = vec4(n2 * (x * y + z * w), n * (y * y + w * w - x * x - z * z), n2 * (y * z - x * w), n2 * (w * dy - y * dw + z * dx - x * dz));
        c = vec4(n2 * (x * z - y * w), n2 * (y * z + x * w), n * (z * z + w * w - x * x - y * y), n2 * (w * dz - z * dw + x * dy - y * dx));
    }

    void identity() { a = vec4(1, 0, 0, 0); b = vec4(0, 1, 0, 0); c = vec4(0, 0, 1, 0); }

    void setrotation(const quat &q)
    {
        // Needs a unit quaternion, as no length is divided out. A quarter turn about z has tzz =
        // twz = 1, giving rows (0,-1,0) and (1,0,0), so (1,0,0) maps to (0,1,0).
        float x = q.x, y = q.y, z = q.z, w = q.w,
              tx = 2 * x, ty = 2 * y, tz = 2 * z,
              txx = tx * x, tyy = ty * y, tzz = tz * z,
              txy = tx * y, txz = tx * z, tyz = ty * z,
              twx = w * tx, twy = w * ty, twz = w * tz;
        a = vec4(1 - (tyy + tzz), txy - twz, txz + twy, 0);
        b = vec4(txy + twz, 1 - (txx + tzz), tyz - twx, 0);
        c = vec4(txz - twy, tyz + twx, 1 - (txx + tyy), 0);
    }
    void settranslation(const vec &p) { a.w = p.x; b.w = p.y; c.w = p.z; }
    vec gettranslation() const { return vec(a.w, b.w, c.w); }

    // Scales whole rows, translation included, so it acts after the transform. The three-argument
    // version scales columns and leaves w alone, so it acts before.
    void scale(float k) { a.mul(k); b.mul(k); c.mul(k); }
    void scale(float x, float y, float z) { a.x *= x; a.y *= y; a.z *= z; b.x *= x; b.y *= y; b.z *= z; c.x *= x; c.y *= y; c.z *= z; }
    // p is in local axes: the rows rotate and scale it before it is added to the translation.
    void translate(const vec &p) { a.w += a.dot3(p); b.w += b.dot3(p); c.w += c.dot3(p); }

    // this = m * n: n applied first
    void mul(const matrix3x4 &m, const matrix3x4 &n)
    {
        vec4 ra = vec4(m.a.x * n.a.x + m.a.y * n.b.x + m.a.z * n.c.x, m.a.x * n.a.y + m.a.y * n.b.y + m.a.z * n.c.y, m.a.x * n.a.z + m.a.y * n.b.z + m.a.z * n.c.z, m.a.x * n.a.w + m.a.y * n.b.w + m.a.z * n.c.w + m.a.w);
        vec4 rb = vec4(m.b.x * n.a.x + m.b.y * n.b.x + m.b.z * n.c.x, m.b.x * n.a.y + m.b.y * n.b.y + m.b.z * n.c.y, m.b.x * n.a.z + m.b.y * n.b.z + m.b.z * n.c.z, m.b.x * n.a.w + m.b.y * n.b.w + m.b.z * n.c.w + m.b.w);
        vec4 rc = vec4(m.c.x * n.a.x + m.c.y * n.b.x + m.c.z * n.c.x, m.c.x * n.a.y + m.c.y * n.b.y + m.c.z * n.c.y, m.c.x * n.a.z + m.c.y * n.b.z + m.c.z * n.c.z, m.c.x * n.a.w + m.c.y * n.b.w + m.c.z * n.c.w + m.c.w);
        // Stored only after the three rows are computed, so m or n may be this matrix.
        a = ra; b = rb; c = rc;
    }
    void mul(const matrix3x4 &n) { matrix3x4 m = *this; mul(m, n); }

    // this += k * m, element by element
    void accumulate(const matrix3x4 &m, float k) { a.madd(m.a, k); b.madd(m.b, k); c.madd(m.c, k); }

    // inverse of a rotation plus translation (no scale)
    void invert(const matrix3x4 &o)
    {
        vec trans(o.a.w, o.b.w, o.c.w);
        // The transpose of a rotation is its inverse, so the columns of o become the rows. o must
        // be another matrix, since a is overwritten before o.a.y is read; the version without
        // arguments makes a copy for this reason.
        a = vec4(o.a.x, o.b.x, o.c.x, 0);
        b = vec4(o.a.y, o.b.y, o.c.y, 0);
        c = vec4(o.a.z, o.b.z, o.c.z, 0);
        // The inverse translation is the old one turned by the new rotation and negated, so these
        // lines need the rows above to be in place.
        a.w = -a.dot3(trans);
        b.w = -b.dot3(trans);
        c.w = -c.dot3(trans);
    }
    void invert() { matrix3x4 o = *this; invert(o); }

    vec transform(const vec &o) const { return vec(a.dot(o), b.dot(o), c.dot(o)); }
    vec transformnormal(const vec &o) const { return vec(a.dot3(o), b.dot3(o), c.dot3(o)); }
    // Multiplies by the transposed 3x3 part, which for a pure rotation undoes transformnormal
    // without building an inverse.
    vec transposedtransformnormal(const vec &o) const { return vec(a.x * o.x + b.x * o.y + c.x * o.z, a.y * o.x + b.y * o.y + c.y * o.z, a.z * o.x + b.z * o.y + c.z * o.z); }
};

// Expects a rotation without scale. The branches pick a component that is not near zero to take
// the square root for, since the other three are divided by it.
inline quat::quat(const matrix3x4 &m)
{
    float trace = m.a.x + m.b.y + m.c.z;
    if(trace > 0)
    {
        // 1 + trace equals 4 w squared, so r is 2 w. The identity has trace 3, giving r = 2 and w
        // = 1.
        float r = sqrtf(1 + trace), inv = 0.5f / r;
        w = 0.5f * r;
        x = (m.c.y - m.b.z) * inv;
        y = (m.a.z - m.c.x) * inv;
        z = (m.b.x - m.a.y) * inv;
    }
    else if(m.a.x > m.b.y && m.a.x > m.c.z)
    {
        // r is 2 x here. A half turn about x has diagonal (1,-1,-1) and trace -1, so it comes this
        // way with r = 2, x = 1 and w = 0, where dividing by w would fail.
        float r = sqrtf(1 + m.a.x - m.b.y - m.c.z), inv = 0.5f / r;
        x = 0.5f * r;
        y = (m.b.x + m.a.y) * inv;
        z = (m.a.z + m.c.x) * inv;
        w = (m.c.y - m.b.z) * inv;
    }
    else if(m.b.y > m.c.z)
    {
        float r = sqrtf(1 + m.b.y - m.a.x - m.c.z), inv = 0.5f / r;
        x = (m.b.x + m.a.y) * inv;
        y = 0.5f * r;
        z = (m.c.y + m.b.z) * inv;
        w = (m.a.z - m.c.x) * inv;
    }
    else
    {
        float r = sqrtf(1 + m.c.z - m.a.x - m.b.y), inv = 0.5f / r;
        x = (m.a.z + m.c.x) * inv;
        y = (m.c.y + m.b.z) * inv;
        z = 0.5f * r;
        w = (m.b.x - m.a.y) * inv;
    }
}

// real is extracted first because the dual part is half the translation times that rotation; the
// two-argument constructor then fills both.
inline dualquat::dualquat(const matrix3x4 &m) : real(m)
{
    *this = dualquat(real, m.gettranslation());
}

// Where a ray from o hits the faces of the box b .. b + s facing it; t may be negative.
extern bool rayrectintersect(const vec &b, const vec &s, const vec &o, const vec &ray, float &dist, int &orient);
// Whether the segment from -> to meets the capped cylinder around start -> end; dist is the parameter along the segment.
extern bool linecylinderintersect(const vec &from, const vec &to, const vec &start, const vec &end, float radius, float &dist);

#endif
