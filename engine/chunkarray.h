// An array that grows by whole chunks that never move: a large array of the
// world build would otherwise be copied, and fresh pages touched twice, each
// time it doubled.
#ifndef BRIM_CHUNKARRAY_H
#define BRIM_CHUNKARRAY_H

#include "tools.h"

template<class T> struct chunkarray
{
    enum { BITS = 16, SIZE = 1 << BITS };
    vector<T *> chunks;
    int len;

    chunkarray() : len(0) {}
    ~chunkarray() { release(); }

    int length() const { return len; }
    T &operator[](int i) { return chunks[i >> BITS][i & (SIZE - 1)]; }
    const T &operator[](int i) const { return chunks[i >> BITS][i & (SIZE - 1)]; }
    T &add()
    {
        if(len >> BITS >= chunks.length()) chunks.add(new T[SIZE]);
        return (*this)[len++];
    }
    T &add(const T &v) { return add() = v; }
    // empty, with the chunks kept for the next pass
    void clear() { len = 0; }
    // empty, with the chunks freed
    void release()
    {
        chunks.deletearrays();
        len = 0;
    }
};

#endif
