// Immediate-mode vertex builder: interleaved vertices collected in one byte
// buffer and drawn with a single array call per flush.
#ifndef BRIM_VARRAY_H
#define BRIM_VARRAY_H

#include "glexts.h"

enum { VATTR_POSITION = 1 << 0, VATTR_COLOR = 1 << 1, VATTR_NORMAL = 1 << 2, VATTR_TEXCOORD0 = 1 << 3, VATTR_TEXCOORD1 = 1 << 4 };

namespace varray
{
    enum { MAXATTRIBS = 5 };

    struct attribinfo
    {
        int type, size, bytesize;
        GLenum format;

        bool operator==(const attribinfo &a) const { return type == a.type && size == a.size && format == a.format; }
        bool operator!=(const attribinfo &a) const { return !(*this == a); }
    };

    extern vector<uchar> data;
    extern GLenum primtype;
    extern attribinfo attribs[MAXATTRIBS], lastattribs[MAXATTRIBS];
    extern int numattribs, numlastattribs, attribmask, lastattribmask, enabled, vertexsize;
    extern const uchar *lastbuf;
    extern bool changedattribs;
    // Array pointers handed to GL since start-up, so tests can see redundant set-ups.
    extern int pointersets;

    extern void enable();
    extern void begin(GLenum type);
    extern void defattrib(int type, int size, GLenum format);
    extern int end();
    extern void disable();

    template<class T> static inline void attrib(T x) { data.put((const uchar *)&x, sizeof(T)); }
    template<class T> static inline void attrib(T x, T y) { attrib(x); attrib(y); }
    template<class T> static inline void attrib(T x, T y, T z) { attrib(x); attrib(y); attrib(z); }
    template<class T> static inline void attrib(T x, T y, T z, T w) { attrib(x); attrib(y); attrib(z); attrib(w); }
}

#endif
