// Immediate-mode vertex builder: tracks which client arrays are on so that
// consecutive draws change as little GL state as possible.
#include "engine.h"

namespace varray
{
    // Pending vertices as raw interleaved bytes. attrib() appends without checking against the
    // layout, so values must arrive in defattrib() order; end() empties the buffer whether or not
    // it draws.
    vector<uchar> data;
    GLenum primtype = GL_TRIANGLES;
    // attribs is the layout being declared; lastattribs is the one the GL pointers were last set
    // from, valid for its first numlastattribs entries.
    attribinfo attribs[MAXATTRIBS], lastattribs[MAXATTRIBS];
    // The masks and enabled hold VATTR_ bits; enabled tracks the client arrays switched on, and
    // vertexsize is the stride in bytes.
    int numattribs = 0, numlastattribs = 0, attribmask = 0, lastattribmask = 0, enabled = 0, vertexsize = 0;
    const uchar *lastbuf = NULL;
    static int lastvertexsize = 0;
    bool changedattribs = false;
    int pointersets = 0;

    static int formatsize(GLenum format)
    {
        switch(format)
        {
            case GL_UNSIGNED_BYTE: case GL_BYTE: return 1;
            case GL_UNSIGNED_SHORT: case GL_SHORT: return 2;
            case GL_UNSIGNED_INT: case GL_INT: case GL_FLOAT: return 4;
            case GL_DOUBLE: return 8;
            default: return 0;
        }
    }

    void enable()
    {
        // Forgetting the last layout and buffer makes the next end() set every pointer again. This
        // has to run after disable(): otherwise an unchanged layout would skip the set-up and draw
        // with its arrays still off.
        enabled = 0;
        lastattribmask = 0;
        numlastattribs = 0;
        lastbuf = NULL;
        lastvertexsize = 0;
    }

    void begin(GLenum type)
    {
        primtype = type;
    }

    void defattrib(int type, int size, GLenum format)
    {
        // Position starts a new layout, so it must be declared first. Three floats of position,
        // then two of texture coordinates, give byte sizes 12 and 8 and a vertexsize of 20.
        if(type == VATTR_POSITION)
        {
            numattribs = 0;
            vertexsize = 0;
            attribmask = 0;
        }
        // a sixth attribute has no client array to feed
        if(numattribs >= MAXATTRIBS) return;
        attribmask |= type;
        changedattribs = true;
        attribinfo &a = attribs[numattribs++];
        a.type = type;
        a.size = size;
        a.format = format;
        a.bytesize = size * formatsize(format);
        vertexsize += a.bytesize;
    }

    static void setclientstate(int type, bool on)
    {
        GLenum arr;
        switch(type)
        {
            case VATTR_POSITION: arr = GL_VERTEX_ARRAY; break;
            case VATTR_COLOR: arr = GL_COLOR_ARRAY; break;
            case VATTR_NORMAL: arr = GL_NORMAL_ARRAY; break;
            case VATTR_TEXCOORD0: arr = GL_TEXTURE_COORD_ARRAY; break;
            case VATTR_TEXCOORD1:
                // The second texture unit shares one array enum with the first, so the client unit
                // is switched for the call and put back; without multitexture support nothing is
                // changed.
                if(!glClientActiveTexture_) return;
                glClientActiveTexture_(GL_TEXTURE1_ARB);
                if(on) glEnableClientState(GL_TEXTURE_COORD_ARRAY); else glDisableClientState(GL_TEXTURE_COORD_ARRAY);
                glClientActiveTexture_(GL_TEXTURE0_ARB);
                return;
            default: return;
        }
        if(on) glEnableClientState(arr); else glDisableClientState(arr);
    }

    static void setpointer(const attribinfo &a, const uchar *buf)
    {
        pointersets++;
        switch(a.type)
        {
            case VATTR_POSITION: glVertexPointer(a.size, a.format, vertexsize, buf); break;
            case VATTR_COLOR: glColorPointer(a.size, a.format, vertexsize, buf); break;
            case VATTR_NORMAL: glNormalPointer(a.format, vertexsize, buf); break;
            case VATTR_TEXCOORD0: glTexCoordPointer(a.size, a.format, vertexsize, buf); break;
            case VATTR_TEXCOORD1:
                if(!glClientActiveTexture_) break;
                glClientActiveTexture_(GL_TEXTURE1_ARB);
                glTexCoordPointer(a.size, a.format, vertexsize, buf);
                glClientActiveTexture_(GL_TEXTURE0_ARB);
                break;
        }
    }

    int end()
    {
        if(data.empty() || vertexsize <= 0) { data.setsize(0); return 0; }
        const uchar *buf = data.getbuf();
        // every pointer carries the stride, so a new vertex size resets them all
        bool forced = numattribs != numlastattribs || buf != lastbuf || vertexsize != lastvertexsize;
        if(forced || changedattribs)
        {
            // Arrays the new layout lacks are turned off before the loop below overwrites
            // lastattribs, which still holds their types.
            int diff = lastattribmask & enabled & ~attribmask;
            if(diff) loopi(numlastattribs) if(diff & lastattribs[i].type)
            {
                setclientstate(lastattribs[i].type, false);
                enabled &= ~lastattribs[i].type;
            }
            const uchar *src = buf;
            loopi(numattribs)
            {
                const attribinfo &a = attribs[i];
                // With the same buffer, stride and count, an attribute equal to its predecessor in
                // the same slot has a valid pointer already.
                if(forced || i >= numlastattribs || a != lastattribs[i])
                {
                    if(!(enabled & a.type)) { setclientstate(a.type, true); enabled |= a.type; }
                    setpointer(a, src);
                    lastattribs[i] = a;
                }
                // Skipped attributes advance src too, since each offset is the sum of the sizes
                // before it.
                src += a.bytesize;
            }
            lastbuf = buf;
            lastvertexsize = vertexsize;
            numlastattribs = numattribs;
            lastattribmask = attribmask;
            changedattribs = false;
        }
        // Integer division drops an incomplete last vertex: 50 bytes at a stride of 20 draw 2
        // vertices.
        int numvertexes = data.length() / vertexsize;
        glDrawArrays(primtype, 0, numvertexes);
        data.setsize(0);
        return numvertexes;
    }

    void disable()
    {
        // Only arrays recorded in enabled are touched, so a second call does nothing.
        if(!enabled) return;
        if(enabled & VATTR_POSITION) glDisableClientState(GL_VERTEX_ARRAY);
        if(enabled & VATTR_COLOR) glDisableClientState(GL_COLOR_ARRAY);
        if(enabled & VATTR_NORMAL) glDisableClientState(GL_NORMAL_ARRAY);
        if(enabled & VATTR_TEXCOORD0) glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        if(enabled & VATTR_TEXCOORD1) setclientstate(VATTR_TEXCOORD1, false);
        enabled = 0;
    }
}
