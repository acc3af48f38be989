// Containers, bounded strings and small helpers shared by every module.
#ifndef BRIM_TOOLS_H
#define BRIM_TOOLS_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <stdarg.h>
#include <limits.h>
#include <math.h>
#include <new>
#include <type_traits>

// Shared low-level building blocks: bounded string copies, a flagged cursor over fixed memory, a
// growable array, chained hash tables and byte-order readers. The cursor works on memory it does
// not own, and the growable array hands out its spare room through that same cursor, taking back
// the count actually written. The hash tables keep their nodes in chunks, so an element stays at
// one address until it is removed or the table is cleared. Ownership is manual throughout:
// containers destroy their elements, but memory behind stored pointers has to be freed by whoever
// put them there.
typedef unsigned char uchar;
typedef unsigned short ushort;
typedef unsigned int uint;
typedef signed long long int llong;
typedef unsigned long long int ullong;

#ifdef __GNUC__
#define PRINTFARGS(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define PRINTFARGS(fmt, args)
#endif

// Clearing the pointer makes a second call on it harmless, which cleanup routines that can run
// twice rely on. The argument is evaluated several times and must be assignable.
#define DELETEP(p) do { if(p) { delete (p); (p) = NULL; } } while(0)
#define DELETEA(p) do { if(p) { delete[] (p); (p) = NULL; } } while(0)

// The bound is evaluated again on each pass, so a body that shrinks the container also shortens
// the loop.
#define loop(v, m) for(int v = 0; v < int(m); ++v)
#define loopi(m) loop(i, m)
#define loopj(m) loop(j, m)
#define loopk(m) loop(k, m)
#define loopl(m) loop(l, m)
// The bound is read once and the index counts down to 0, so the body may remove the current
// element without skipping another.
#define looprev(v, m) for(int v = int(m); --v >= 0;)
#define loopirev(m) looprev(i, m)
#define loopjrev(m) looprev(j, m)

template<class T> static inline T max(T a, T b) { return a > b ? a : b; }
template<class T> static inline T min(T a, T b) { return a < b ? a : b; }
// When lo is greater than hi the result is lo, because the lower bound is applied last.
template<class T, class U> static inline T clamp(T a, U lo, U hi) { return max(T(lo), min(a, T(hi))); }
template<class T> static inline void swap(T &a, T &b) { T t = a; a = b; b = t; }

// Works on a real array whose size is visible here; a pointer would give the ratio of pointer size
// to element size.
#define ARRAY_LEN(a) (int(sizeof(a) / sizeof((a)[0])))

// Random numbers: one Mersenne twister for the whole program.
extern uint randomMT();
extern void seedMT(uint seed);
// Keeping 24 bits makes the cast to int non-negative, so the result runs from 0 to x - 1. x must
// be above 0.
#define rnd(x) ((int)(randomMT() & 0xFFFFFF) % (x))
// Both ends can occur: a draw of 0 gives 0 and a draw of 0xFFFFFF gives x itself.
#define rndscale(x) (float((randomMT() & 0xFFFFFF) * double(x) / double(0xFFFFFF)))

// ---- bounded text --------------------------------------------------------

enum { MAXSTRLEN = 260 };
typedef char fixedstring[MAXSTRLEN];

// Zero-fills the unused tail and cuts text that is too long. With len 4, "packages" is first
// copied as "pack", then the last byte is overwritten, leaving "pac". len must be at least 1,
// since d[len - 1] is written unconditionally.
static inline char *copystring(char *d, const char *s, size_t len = MAXSTRLEN)
{
    size_t i = 0;
    for(; i < len && s[i]; i++) d[i] = s[i];
    for(; i < len; i++) d[i] = '\0';
    d[len - 1] = '\0';
    return d;
}

// len is the size of the whole buffer, not of the room left. With 257 characters in a 260-byte
// buffer, ".zip" gets 3 bytes and is cut to ".z".
static inline char *concatstring(char *d, const char *s, size_t len = MAXSTRLEN)
{
    size_t used = strlen(d);
    // Keeps copystring from being called with a length of zero.
    if(used >= len) return d;
    return copystring(d + used, s, len - used);
}

extern void vformatstring(char *d, const char *fmt, va_list v, int len = MAXSTRLEN);
extern void formatstring(char *d, const char *fmt, ...) PRINTFARGS(2, 3);

// Formats into one fixedstring, cutting at its size.
struct stringformatter
{
    char *buf;
    stringformatter(char *buf) : buf(buf) {}
    void operator()(const char *fmt, ...) PRINTFARGS(2, 3)
    {
        va_list v;
        va_start(v, fmt);
        vformatstring(buf, fmt, v, MAXSTRLEN);
        va_end(v);
    }
};
// Declares d and ends in a temporary formatter, so the format and its arguments follow in their
// own parentheses, as in formatfixedstring(msg)("%d", n). It expands to two statements and cannot
// be the sole body of an if.
#define formatfixedstring(d) fixedstring d; stringformatter((char *)d)

// l excludes the terminator. Only the first byte is set; the caller fills in the rest.
static inline char *newstring(size_t l)
{
    char *s = new char[l + 1];
    s[0] = '\0';
    return s;
}
// Copies up to l characters or to the terminator, whichever comes first; the rest is zero.
static inline char *newstring(const char *s, size_t l)
{
    char *d = new char[l + 1];
    // memchr stops at l, so s need not be terminated when it holds at least l characters.
    const char *end = (const char *)memchr(s, '\0', l);
    size_t n = end ? size_t(end - s) : l;
    memcpy(d, s, n);
    memset(d + n, 0, l + 1 - n);
    return d;
}
static inline char *newstring(const char *s) { size_t l = strlen(s); char *d = new char[l + 1]; memcpy(d, s, l + 1); return d; }
// The old string is freed before the new one is copied, so n must not point into o.
static inline char *exchangestr(char *o, const char *n) { delete[] o; return newstring(n); }

// ---- bounded cursor -------------------------------------------------------

template<class T> struct databuf
{
    enum { OVERREAD = 1 << 0, OVERWROTE = 1 << 1 };

    T *buf;
    // One cursor, len, serves both reading and writing, and 0 <= len <= maxlen holds as long as
    // maxlen is not negative. Both count elements, not bytes.
    int len, maxlen;
    uchar flags;

    databuf() : buf(NULL), len(0), maxlen(0), flags(0) {}
    template<class U> databuf(T *buf, U maxlen) : buf(buf), len(0), maxlen(int(maxlen)), flags(0) {}

    // Past the end this returns a shared default value and sets a flag, so a parser can run
    // through a whole message and test overread() once afterwards.
    const T &get()
    {
        static const T overreadval = T();
        if(len < maxlen) return buf[len++];
        flags |= OVERREAD;
        return overreadval;
    }

    // Splits off the next sz elements as a cursor of their own and steps past them here. A request
    // that is too large is cut to what remains, without setting a flag; both cursors share the
    // same memory.
    databuf subbuf(int sz)
    {
        sz = clamp(sz, 0, maxlen - len);
        len += sz;
        return databuf(&buf[len - sz], sz);
    }

    // Hands out slots to be filled in place. Near the end it advances by fewer than numvals
    // without setting a flag, so the caller has to know the room beforehand.
    T *pad(int numvals)
    {
        T *vals = &buf[len];
        len += min(numvals, maxlen - len);
        return vals;
    }

    void put(const T &val)
    {
        if(len < maxlen) buf[len++] = val;
        else flags |= OVERWROTE;
    }

    // Writes the part that fits and flags the rest as lost. The copy is bytewise, so T must be a
    // plain type.
    void put(const T *vals, int numvals)
    {
        if(maxlen - len < numvals) flags |= OVERWROTE;
        numvals = min(numvals, maxlen - len);
        if(numvals > 0) { memcpy(&buf[len], vals, numvals * sizeof(T)); len += numvals; }
    }

    int get(T *vals, int numvals)
    {
        int read = min(maxlen - len, numvals);
        if(read < numvals) flags |= OVERREAD;
        if(read > 0) { memcpy(vals, &buf[len], read * sizeof(T)); len += read; }
        return max(read, 0);
    }

    // Drops the first n elements from view and keeps the cursor on the same element: with maxlen
    // 10 and len 6, offset(4) leaves maxlen 6 and len 2. A cursor inside the dropped part moves to
    // the new start.
    void offset(int n) { n = min(n, maxlen); buf += n; maxlen -= n; len = max(len - n, 0); }

    T *getbuf() const { return buf; }
    bool empty() const { return len == 0; }
    int length() const { return len; }
    int remaining() const { return maxlen - len; }
    bool overread() const { return (flags & OVERREAD) != 0; }
    bool overwrote() const { return (flags & OVERWROTE) != 0; }

    // Lets a parser reject a message by its contents: nothing remains to be read, and the failure
    // shows in overread() like a real one.
    void forceoverread() { len = maxlen; flags |= OVERREAD; }
};
typedef databuf<char> charbuf;
typedef databuf<uchar> ucharbuf;

// ---- growable array -------------------------------------------------------

template<class T> struct vector
{
    static const int MINSIZE = 8;

    // Allocated as raw bytes, so the slots from ulen up to alen hold no constructed objects. That
    // is why adding uses placement new and the destructor frees the block as uchar.
    T *buf;
    // alen is the number of slots allocated and ulen the number in use.
    int alen, ulen;

    vector() : buf(NULL), alen(0), ulen(0) {}
    vector(const vector &v) : buf(NULL), alen(0), ulen(0) { *this = v; }
    ~vector() { shrink(0); if(buf) delete[] (uchar *)buf; }

    vector &operator=(const vector &v)
    {
        if(&v == this) return *this;
        shrink(0);
        if(v.length() > alen) growbuf(v.length());
        loopi(v.length()) add(v[i]);
        return *this;
    }

    T &add(const T &x)
    {
        if(ulen == alen) growbuf(ulen + 1);
        new (&buf[ulen]) T(x);
        return buf[ulen++];
    }
    // A plain T is left uninitialised here, so the caller must set each field.
    T &add()
    {
        if(ulen == alen) growbuf(ulen + 1);
        new (&buf[ulen]) T;
        return buf[ulen++];
    }
    // Grows first and reads the last element afterwards, so the source is taken from the new
    // block. The vector must not be empty.
    T &dup() { if(ulen == alen) growbuf(ulen + 1); new (&buf[ulen]) T(buf[ulen - 1]); return buf[ulen++]; }

    bool inrange(size_t i) const { return i < size_t(ulen); }
    bool inrange(int i) const { return i >= 0 && i < ulen; }

    // The element is not destroyed; the reference points at the vacated slot and holds good until
    // the next add or growth. drop() is the variant that runs the destructor.
    T &pop() { return buf[--ulen]; }
    T &last() { return buf[ulen - 1]; }
    const T &last() const { return buf[ulen - 1]; }
    void drop() { ulen--; buf[ulen].~T(); }
    bool empty() const { return ulen == 0; }

    int capacity() const { return alen; }
    int length() const { return ulen; }
    T &operator[](int i) { return buf[i]; }
    const T &operator[](int i) const { return buf[i]; }

    // Forgets the block without freeing it, for a caller that has taken the pointer over. Such a
    // caller must release it as a uchar array.
    void disown() { buf = NULL; alen = ulen = 0; }

    // Destroys elements above i, last first.
    void shrink(int i)
    {
        // plain elements need no step each, which instrumented builds would take one by one
        if constexpr(std::is_trivially_destructible<T>::value) { if(ulen > i) ulen = i; }
        else while(ulen > i) drop();
    }
    // Changes the count alone: nothing is constructed, destroyed or allocated, so i must not
    // exceed the capacity.
    void setsize(int i) { ulen = i; }

    // For vectors that own what their pointers refer to; the vector's own destructor leaves those
    // objects alone.
    void deletecontents() { while(!empty()) delete pop(); }
    void deletearrays() { while(!empty()) delete[] pop(); }

    T *getbuf() { return buf; }
    const T *getbuf() const { return buf; }
    bool inbuf(const T *e) const { return e >= buf && e < &buf[ulen]; }

    template<class F> void sort(F fun, int i = 0, int n = -1) { quicksort(&buf[i], n < 0 ? ulen - i : n, fun); }
    void sort() { sort(sortless()); }

    // Doubles the capacity until sz fits: from 8 slots, a request for 40 goes through 16 and 32 to
    // 64. Elements are moved with memcpy and no constructor runs, so T must not hold pointers into
    // itself. Growth invalidates earlier pointers and references to elements.
    void growbuf(int sz)
    {
        int olen = alen;
        if(!buf) alen = max(MINSIZE, sz);
        else while(alen < sz) alen += alen;
        if(alen <= olen && buf) return;
        uchar *newbuf = new uchar[alen * sizeof(T)];
        if(olen > 0)
        {
            memcpy(newbuf, (void *)buf, olen * sizeof(T));
            delete[] (uchar *)buf;
        }
        buf = (T *)newbuf;
    }

    // Gives a cursor over spare room without changing the length. Write through it, then pass it
    // to addbuf, which counts just the elements written; nothing may grow the vector in between.
    databuf<T> reserve(int sz)
    {
        if(!buf || alen - ulen < sz) growbuf(ulen + sz);
        return databuf<T>(&buf[ulen], sz);
    }
    void advance(int sz) { ulen += sz; }
    void addbuf(const databuf<T> &p) { advance(p.length()); }

    // The n new elements count as present at once but hold whatever was in memory until the caller
    // fills them.
    T *pad(int n) { T *b = reserve(n).buf; advance(n); return b; }

    void put(const T &v) { add(v); }
    void put(const T *v, int n)
    {
        databuf<T> b = reserve(n);
        b.put(v, n);
        addbuf(b);
    }

    // Closes the gap in order: remove(1, 2) on a b c d e leaves a d e. The range must lie inside
    // the vector.
    void remove(int i, int n)
    {
        for(int p = i + n; p < ulen; p++) buf[p - n] = buf[p];
        ulen -= n;
    }
    T remove(int i)
    {
        T e = buf[i];
        for(int p = i + 1; p < ulen; p++) buf[p - 1] = buf[p];
        ulen--;
        return e;
    }
    // Constant time, since the last element moves into the hole, at the price of the order.
    T removeunordered(int i)
    {
        T e = buf[i];
        ulen--;
        if(ulen > 0) buf[i] = buf[ulen];
        return e;
    }

    template<class U> int find(const U &o) const { loopi(ulen) if(buf[i] == o) return i; return -1; }
    template<class U> bool haselement(const U &o) const { return find(o) >= 0; }
    // Removes all equal elements in one pass. For 1 2 1 3 and the value 1, the first match sets
    // dst to 0, then 2 and 3 are moved down and the length becomes 2.
    void removeobj(const T &o) { loopi(ulen) if(buf[i] == o) { int dst = i; for(int j = i + 1; j < ulen; j++) if(!(buf[j] == o)) buf[dst++] = buf[j]; setsize(dst); break; } }

    // A default element is added first so that each slot shifted into is already constructed and
    // can be assigned.
    T *insert(int i, const T &e)
    {
        add(T());
        for(int p = ulen - 1; p > i; p--) buf[p] = buf[p - 1];
        buf[i] = e;
        return &buf[i];
    }
    T *insert(int i, const T *e, int n)
    {
        if(alen - ulen < n) growbuf(ulen + n);
        loopj(n) add(T());
        for(int p = ulen - 1; p >= i + n; p--) buf[p] = buf[p - n];
        loopj(n) buf[i + j] = e[j];
        return &buf[i];
    }

    void reverse() { loopi(ulen / 2) swap(buf[i], buf[ulen - 1 - i]); }

    struct sortless { template<class U> bool operator()(const U &x, const U &y) const { return x < y; } };

    template<class U, class F> static void insertionsort(U *start, U *end, F fun)
    {
        // an empty vector has no buffer, and stepping past null is undefined
        if(end - start < 2) return;
        for(U *i = start + 1; i < end; i++)
        {
            if(fun(*i, i[-1]))
            {
                U tmp = *i;
                *i = i[-1];
                U *j = i - 1;
                for(; j > start && fun(tmp, j[-1]); --j) *j = j[-1];
                *j = tmp;
            }
        }
    }
    // fun must be a strict "comes before" test that is false for equal elements. Runs of 10 or
    // fewer are left to insertionsort; equal elements may change their order.
    template<class U, class F> static void quicksort(U *start, U *end, F fun)
    {
        while(end - start > 10)
        {
            U *mid = &start[(end - start) / 2];
            // median of three, then Hoare partition around *start
            if(fun(*mid, *start)) swap(*mid, *start);
            if(fun(end[-1], *start)) swap(end[-1], *start);
            if(fun(end[-1], *mid)) swap(end[-1], *mid);
            // The median becomes the pivot at the front. The two other samples act as stops for
            // the scans below, which have no bounds checks of their own.
            swap(*start, *mid);
            U pivot = *start, *i = start + 1, *j = end - 1;
            for(;;)
            {
                while(fun(*i, pivot)) i++;
                while(fun(pivot, *j)) j--;
                if(i >= j) break;
                swap(*i, *j);
                ++i; --j;
            }
            // j ends on the last element not above the pivot, so this swap puts the pivot in its
            // final place and both sides can leave it out.
            swap(*start, *j);
            // recurse into the smaller half keeps the stack shallow
            if(j - start < end - (j + 1)) { quicksort(start, j, fun); start = j + 1; }
            else { quicksort(j + 1, end, fun); end = j; }
        }
        insertionsort(start, end, fun);
    }
    template<class U, class F> static void quicksort(U *buf, int n, F fun) { quicksort(buf, buf + n, fun); }
};

// ---- hash tables -----------------------------------------------------------

static inline uint hthash(const char *key)
{
    // The signed cast gives the same hash whether or not plain char is signed. For "a", 5381 * 33
    // is 177573, and XOR with 97 gives 177604; in a table of 1024 chains that is chain 452.
    uint h = 5381;
    for(int i = 0, k; (k = (signed char)key[i]); i++) h = ((h << 5) + h) ^ uint(k);
    return h;
}
static inline bool htcmp(const char *x, const char *y) { return !strcmp(x, y); }
static inline uint hthash(int key) { return uint(key); }
static inline bool htcmp(int x, int y) { return x == y; }
static inline uint hthash(uint key) { return key; }
static inline bool htcmp(uint x, uint y) { return x == y; }

template<class K, class T> struct hashtableentry
{
    K key;
    T data;
};

template<class T> struct hashset
{
    static const int CHUNKSIZE = 64;

    struct chain { T elem; chain *next; };
    struct chainchunk { chain chains[CHUNKSIZE]; chainchunk *next; };

    // Must be a power of two, because chains are chosen with hash & (size - 1). It never changes,
    // so a table filled well past it gets longer chains.
    int size;
    int numelems;
    chain **chains;
    chainchunk *chunks;
    // Free nodes, linked through next; remove returns nodes here and insert takes them before
    // allocating a new chunk.
    chain *unused;

    explicit hashset(int size = 1 << 10) : size(size), numelems(0), chunks(NULL), unused(NULL)
    {
        chains = new chain *[size];
        memset(chains, 0, size * sizeof(chain *));
    }
    ~hashset() { DELETEA(chains); deletechunks(); }

    // h is the chain index, already masked. There is no test for an existing key, so callers
    // search first, as HTFIND does.
    chain *insert(uint h)
    {
        if(!unused)
        {
            chainchunk *chunk = new chainchunk();
            chunk->next = chunks;
            chunks = chunk;
            loopi(CHUNKSIZE - 1) chunk->chains[i].next = &chunk->chains[i + 1];
            chunk->chains[CHUNKSIZE - 1].next = unused;
            unused = chunk->chains;
        }
        chain *c = unused;
        unused = unused->next;
        c->next = chains[h];
        chains[h] = c;
        numelems++;
        return c;
    }

    template<class U> T &insert(uint h, const U &key)
    {
        chain *c = insert(h);
        setkey(c->elem, key);
        return c->elem;
    }

    // Leaves h in scope for the fail expression, which is evaluated only after the search misses,
    // so an insert placed there reuses the chain index already worked out.
    #define HTFIND(success, fail) \
        uint h = hthash(key) & (this->size - 1); \
        for(chain *c = this->chains[h]; c; c = c->next) \
        { \
            if(htcmp(key, getkey(c->elem))) return success; \
        } \
        return (fail);

    template<class K> static const K &getkey(const K &elem) { return elem; }
    template<class K> static void setkey(K &elem, const K &key) { elem = key; }

    template<class K> T *access(const K &key) { HTFIND(&c->elem, NULL); }
    template<class K, class E> T &access(const K &key, const E &elem)
    {
        HTFIND(c->elem, insert(h, key) = elem);
    }
    template<class K> T &operator[](const K &key) { HTFIND(c->elem, insert(h, key)); }
    template<class K> T &find(const K &key, T &notfound) { HTFIND(c->elem, notfound); }
    template<class K> const T &find(const K &key, const T &notfound) { HTFIND(c->elem, notfound); }

    template<class K> bool remove(const K &key)
    {
        uint h = hthash(key) & (size - 1);
        // p follows the link that leads to c, so unlinking works alike for the head of a chain and
        // for later nodes.
        for(chain **p = &chains[h], *c = chains[h]; c; p = &c->next, c = c->next)
        {
            if(htcmp(key, getkey(c->elem)))
            {
                *p = c->next;
                c->elem.~T();
                // The node stays inside its chunk, and deleting the chunk destroys all its
                // elements, so a freed node must hold a constructed one again.
                new (&c->elem) T;
                c->next = unused;
                unused = c;
                numelems--;
                return true;
            }
        }
        return false;
    }

    void deletechunks()
    {
        for(chainchunk *nextchunk; chunks; chunks = nextchunk)
        {
            nextchunk = chunks->next;
            delete chunks;
        }
    }

    // Deleting the chunks destroys the elements, and pointers to them become invalid. Memory that
    // elements merely point to must be freed beforehand.
    void clear()
    {
        if(!numelems && !chunks) return;
        memset(chains, 0, size * sizeof(chain *));
        numelems = 0;
        unused = NULL;
        deletechunks();
    }

    static inline chain *enumnext(void *i) { return ((chain *)i)->next; }
    static inline T &enumdata(void *i) { return ((chain *)i)->elem; }
};

// Keys are stored as given. With const char * keys just the pointer is kept, so the text must
// outlive the entry and must not change while it is in the table.
template<class K, class T> struct hashtable : hashset<hashtableentry<K, T> >
{
    typedef hashset<hashtableentry<K, T> > basetype;
    typedef hashtableentry<K, T> entry;
    typedef typename basetype::chain chain;

    explicit hashtable(int size = 1 << 10) : basetype(size) {}

    static inline const K &getkey(const entry &elem) { return elem.key; }
    static inline void setkey(entry &elem, const K &key) { elem.key = key; }

    T *access(const K &key) { HTFIND(&c->elem.data, NULL); }
    template<class V> T &access(const K &key, const V &data)
    {
        HTFIND(c->elem.data, insert(h, key, data));
    }
    // Inserts the key when it is absent; use access for a lookup that must not add anything.
    T &operator[](const K &key) { HTFIND(c->elem.data, insert(h, key).data); }
    T &find(const K &key, T &notfound) { HTFIND(c->elem.data, notfound); }
    const T &find(const K &key, const T &notfound) { HTFIND(c->elem.data, notfound); }

    entry &insert(uint h, const K &key)
    {
        chain *c = basetype::insert(h);
        c->elem.key = key;
        return c->elem;
    }
    template<class V> T &insert(uint h, const K &key, const V &data)
    {
        entry &e = insert(h, key);
        e.data = data;
        return e.data;
    }

    bool remove(const K &key)
    {
        uint h = hthash(key) & (this->size - 1);
        for(chain **p = &this->chains[h], *c = this->chains[h]; c; p = &c->next, c = c->next)
        {
            if(htcmp(key, c->elem.key))
            {
                *p = c->next;
                c->elem.~entry();
                new (&c->elem) entry;
                c->next = this->unused;
                this->unused = c;
                this->numelems--;
                return true;
            }
        }
        return false;
    }

    static inline chain *enumnext(void *i) { return ((chain *)i)->next; }
    static inline K &enumkey(void *i) { return ((chain *)i)->elem.key; }
    static inline T &enumdata(void *i) { return ((chain *)i)->elem.data; }
};

// ec moves on before the body runs, so the body may remove the current entry or use continue.
// break leaves just the current chain, and commas in the body must stand inside parentheses.
#define enumeratekt(ht, k, e, t, f, b) loopi((ht).size) for(void *ec = (ht).chains[i]; ec;) { k &e = (ht).enumkey(ec); t &f = (ht).enumdata(ec); ec = (ht).enumnext(ec); b; }
#define enumerate(ht, t, e, b) loopi((ht).size) for(void *ec = (ht).chains[i]; ec;) { t &e = (ht).enumdata(ec); ec = (ht).enumnext(ec); b; }

// ---- byte order (files and network are little-endian) --------------------

static inline ushort endianswap(ushort n) { return (n << 8) | (n >> 8); }
static inline short endianswap(short n) { return (short)endianswap((ushort)n); }
static inline uint endianswap(uint n) { return (n << 24) | (n >> 24) | ((n >> 8) & 0xFF00) | ((n << 8) & 0xFF0000); }
static inline int endianswap(int n) { return (int)endianswap((uint)n); }
static inline float endianswap(float n) { union { float f; uint i; } u; u.f = n; u.i = endianswap(u.i); return u.f; }
// Values are returned unchanged, which is right on a little-endian host; bigswap does the
// reversing.
template<class T> static inline T lilswap(T n) { return n; }
template<class T> static inline void lilswap(T *buf, size_t len) { (void)buf; (void)len; }
template<class T> static inline T bigswap(T n) { return endianswap(n); }
template<class T> static inline void bigswap(T *buf, size_t len) { for(T *end = &buf[len]; buf < end; buf++) *buf = endianswap(*buf); }

// unsigned fields of a byte buffer, whatever its alignment: file headers are read so
static inline uint lil16(const uchar *p) { return uint(p[0]) | uint(p[1]) << 8; }
static inline uint lil32(const uchar *p) { return lil16(p) | lil16(p + 2) << 16; }
static inline uint big16(const uchar *p) { return uint(p[0]) << 8 | uint(p[1]); }
static inline uint big32(const uchar *p) { return big16(p) << 16 | big16(p + 2); }

#endif
