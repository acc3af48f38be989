// Placeholder for the GL probe, the texture table and the vertex builder
// until they land: plain uploads of whole images, client-array drawing.
#include "engine.h"
#include <SDL.h>
#include <SDL_image.h>

// Loads image files into GL textures and draws vertices from client memory. A texture is looked up
// by its normalised path in one table, and on a miss the file is found, converted to RGBA,
// uploaded and entered. Cleanup drops the GL names but keeps the entries, so reloadtexture can
// fill them again. In varray the caller defines a layout, fills data with matching bytes, and
// end() draws and empties it. All GL calls need a current context.
Texture *notexture = NULL;
int hwtexsize = 0, maxtexsize = 0;
int renderpath = RENDERPATH_FIXEDFUNCTION, sdl_backingstore_bug = 0;
static hashtable<const char *, Texture> textures(1 << 10);

// Expects t.name to be a readable file path and leaves t unchanged on failure. A GL name is made
// only when t.id is 0, so an existing one is reused.
static bool uploadfile(Texture &t)
{
    SDL_Surface *s = IMG_Load(t.name);
    if(!s) return false;
    // On a little-endian machine these masks lay the bytes out as R, G, B, A, the order the upload
    // below names.
    SDL_Surface *rgba = SDL_CreateRGBSurface(SDL_SWSURFACE, s->w, s->h, 32, 0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000);
    if(!rgba) { SDL_FreeSurface(s); return false; }
    // Turns off blending for the source, so the blit copies its alpha instead of mixing colours
    // into the blank surface.
    SDL_SetAlpha(s, 0, 0);
    SDL_BlitSurface(s, NULL, rgba, NULL);
    t.xs = t.w = s->w;
    t.ys = t.h = s->h;
    t.bpp = 4;
    if(!t.id) glGenTextures(1, &t.id);
    glBindTexture(GL_TEXTURE_2D, t.id);
    // Bit 1 of clamp covers S and bit 2 covers T: 3 clamps both ways, 0 repeats both ways.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, t.clamp & 1 ? GL_CLAMP_TO_EDGE : GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, t.clamp & 2 ? GL_CLAMP_TO_EDGE : GL_REPEAT);
    // Only level 0 is uploaded, and GL's default minifying filter would need the full mipmap
    // chain.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // GL counts the row length in pixels, SDL the pitch in bytes: a pitch of 1024 gives 256.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, rgba->pitch / 4);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, t.w, t.h, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba->pixels);
    // This is global GL state, so a later upload would read its rows wrongly if it stayed set.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    SDL_FreeSurface(rgba);
    SDL_FreeSurface(s);
    return true;
}

Texture *textureload(const char *name, int clamp, bool mipmap, bool msg)
{
    fixedstring tname;
    copystring(tname, name);
    path(tname);
    Texture *t = textures.access(tname);
    // A hit ignores clamp and mipmap; the values of the first load stand.
    if(t) return t;
    const char *found = findfile(tname, "rb");
    Texture tmp;
    memset(&tmp, 0, sizeof(tmp));
    tmp.name = (char *)found;
    tmp.clamp = clamp;
    tmp.mipmap = mipmap;
    if(!uploadfile(tmp))
    {
        if(msg) conoutf(CONMSG_ERROR, "could not load texture %s", tname);
        // The failure is not entered in the table, so the next request tries the file again.
        return notexture;
    }
    char *key = newstring(tname);
    t = &textures[key];
    *t = tmp;
    // The found path served only for loading. The entry's name and its table key share one heap
    // string, which must live as long as the entry.
    t->name = key;
    return t;
}

bool settexture(const char *name, int clamp)
{
    Texture *t = textureload(name, clamp, true, false);
    glBindTexture(GL_TEXTURE_2D, t ? t->id : 0);
    return t && t != notexture;
}

bool reloadtexture(Texture &t)
{
    if(t.id) return true;
    fixedstring name;
    copystring(name, t.name);
    char *key = t.name;
    t.name = (char *)findfile(name, "rb");
    bool ok = uploadfile(t);
    // Puts the table's key back whether or not the upload worked.
    t.name = key;
    return ok;
}

bool reloadtexture(const char *name)
{
    fixedstring tname;
    copystring(tname, name);
    Texture *t = textures.access(path(tname));
    // A name that was never loaded counts as success, as there is nothing to reload.
    return !t || reloadtexture(*t);
}

void reloadtextures() {}

void cleanuptextures()
{
    // Zeroing the id marks the entry for reloadtexture, and Texture pointers already handed out
    // stay valid.
    enumerate(textures, Texture, t, { if(t.id) { glDeleteTextures(1, &t.id); t.id = 0; } });
}

void gl_checkextensions()
{
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &hwtexsize);
}

void gl_init(int w, int h, int bpp, int depth, int fsaa)
{
    (void)bpp; (void)depth; (void)fsaa;
    glViewport(0, 0, w, h);
    glClearColor(0, 0, 0, 0);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
}

void cleanupgl() {}

namespace varray
{
    vector<uchar> data;
    static GLenum primtype = GL_TRIANGLES;
    static int attribmask = 0, vertexsize = 0, numattribs = 0;
    static struct { int type, size; GLenum format; } attribs[5];

    void enable() {}
    void begin(GLenum type) { primtype = type; }

    void defattrib(int type, int size, GLenum format)
    {
        // The position starts a new layout, so it must be defined first. Three floats, then two
        // floats and four bytes, give a vertexsize of 12 + 8 + 4 = 24.
        if(type == VATTR_POSITION) { numattribs = 0; vertexsize = 0; attribmask = 0; }
        if(numattribs >= 5) return;
        attribmask |= type;
        attribs[numattribs].type = type;
        attribs[numattribs].size = size;
        attribs[numattribs].format = format;
        numattribs++;
        vertexsize += size * (format == GL_FLOAT || format == GL_INT || format == GL_UNSIGNED_INT ? 4 : format == GL_SHORT || format == GL_UNSIGNED_SHORT ? 2 : 1);
    }

    int end()
    {
        if(data.empty() || vertexsize <= 0) return 0;
        // The GL pointers refer straight into this buffer, so data must not change before the
        // draw.
        const uchar *buf = data.getbuf();
        int offset = 0;
        loopi(numattribs)
        {
            switch(attribs[i].type)
            {
                case VATTR_POSITION: glEnableClientState(GL_VERTEX_ARRAY); glVertexPointer(attribs[i].size, attribs[i].format, vertexsize, buf + offset); break;
                case VATTR_TEXCOORD0: glEnableClientState(GL_TEXTURE_COORD_ARRAY); glTexCoordPointer(attribs[i].size, attribs[i].format, vertexsize, buf + offset); break;
                case VATTR_COLOR: glEnableClientState(GL_COLOR_ARRAY); glColorPointer(attribs[i].size, attribs[i].format, vertexsize, buf + offset); break;
            }
            offset += attribs[i].size * (attribs[i].format == GL_FLOAT ? 4 : 1);
        }
        // Whole division leaves out an incomplete last vertex: 100 bytes at 24 each draw 4.
        int numverts = data.length() / vertexsize;
        glDrawArrays(primtype, 0, numverts);
        data.setsize(0);
        return numverts;
    }

    // end() leaves its client arrays enabled, so this must follow before other code draws with a
    // different set.
    void disable()
    {
        glDisableClientState(GL_VERTEX_ARRAY);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        glDisableClientState(GL_COLOR_ARRAY);
    }
}
