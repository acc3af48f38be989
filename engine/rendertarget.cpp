/*
 * Draws an image into a texture, through a framebuffer object where hasFBO is set and otherwise in
 * the window's top right corner with a copy back, and can blur the result. render drives it: it
 * settles the size, releases what no longer fits, calls setup if there is no texture, empties the
 * scissor box and tile mask, then runs shouldrender, doclear and dorender in that order, and
 * doblur last. The box and mask, filled through extendscissor and markblurtiles, limit the area
 * worked on. Either way the finished image ends up in rendertexture.
 */
#include "engine.h"
#include "rendertarget.h"
#include <SDL.h>

#ifndef GL_TEXTURE_COMPARE_SGIX
#define GL_TEXTURE_COMPARE_SGIX 0x819A
#define GL_TEXTURE_COMPARE_OPERATOR_SGIX 0x819B
#define GL_TEXTURE_GEQUAL_R_SGIX 0x819D
#endif

rendertarget::rendertarget()
{
    // Clears all the members from texwidth to warnedincomplete in one go, so their order in the
    // class matters: the range may hold only plain data, and a member declared outside it is not
    // cleared.
    memset((void *)&texwidth, 0, (char *)&warnedincomplete + sizeof(warnedincomplete) - (char *)&texwidth);
    textarget = GL_TEXTURE_2D;
}

const GLenum *rendertarget::colorformats() const
{
    // Formats in order of preference, ended by GL_FALSE. setup uses the first entry before it
    // looks for the end, so a list needs at least one format.
    static const GLenum colorfmts[] = { GL_RGB, GL_RGB8, GL_FALSE };
    return colorfmts;
}

const GLenum *rendertarget::depthformats() const
{
    static const GLenum depthfmts[] = { GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT32, GL_FALSE };
    return depthfmts;
}

static bool fbcomplete() { return glCheckFramebufferStatus_(GL_FRAMEBUFFER_EXT) == GL_FRAMEBUFFER_COMPLETE_EXT; }

// Creates the texture and, with framebuffer objects, finds formats the driver accepts by attaching
// each one and checking for completeness. Formats already found are used again without a search.
// It leaves the window's framebuffer bound and records in incomplete whether render may go on.
void rendertarget::setup(int w, int h)
{
    if(hasFBO)
    {
        if(!renderframebuffer) glGenFramebuffers_(1, &renderframebuffer);
        glBindFramebuffer_(GL_FRAMEBUFFER_EXT, renderframebuffer);
    }
    if(!rendertexture) glGenTextures(1, &rendertexture);
    textarget = texrect() ? GL_TEXTURE_RECTANGLE_ARB : GL_TEXTURE_2D;
    GLenum attach = attachment();
    // A framebuffer with only a depth attachment does not count as complete while it still names a
    // colour buffer to draw to or read from.
    if(attach == GL_DEPTH_ATTACHMENT_EXT) { glDrawBuffer(GL_NONE); glReadBuffer(GL_NONE); }
    const GLenum *colorfmts = colorformats();
    int find = 0;
    do
    {
        createtexture(rendertexture, w, h, NULL, 3, filter() ? 1 : 0, colourformat ? colourformat : colorfmts[find], textarget);
        if(!hasFBO) break;
        glFramebufferTexture2D_(GL_FRAMEBUFFER_EXT, attach, textarget, rendertexture, 0);
        if(fbcomplete()) break;
    }
    while(!colourformat && colorfmts[++find]);
    // If no format worked, find has stopped on the GL_FALSE at the end and colourformat stays 0,
    // which marks the target incomplete. If GL_RGB fails and GL_RGB8 works, find is 1 and GL_RGB8
    // is kept.
    if(!colourformat && colorfmts[find]) colourformat = colorfmts[find];
    bool complete = !hasFBO || colourformat;

    if(attach == GL_DEPTH_ATTACHMENT_EXT && shadowcompare())
    {
        glBindTexture(textarget, rendertexture);
        if(hasDT && hasSH)
        {
            // Makes a lookup return the result of comparing the given depth with the stored one,
            // instead of the stored depth itself.
            glTexParameteri(textarget, GL_TEXTURE_COMPARE_MODE_ARB, GL_COMPARE_R_TO_TEXTURE_ARB);
            glTexParameteri(textarget, GL_TEXTURE_COMPARE_FUNC_ARB, GL_GEQUAL);
            glTexParameteri(textarget, GL_DEPTH_TEXTURE_MODE_ARB, GL_LUMINANCE);
        }
        else
        {
            glTexParameteri(textarget, GL_TEXTURE_COMPARE_SGIX, GL_TRUE);
            glTexParameteri(textarget, GL_TEXTURE_COMPARE_OPERATOR_SGIX, GL_TEXTURE_GEQUAL_R_SGIX);
        }
    }

    if(hasFBO && attach != GL_DEPTH_ATTACHMENT_EXT && depthtest())
    {
        // A new renderbuffer has no storage, and storage is allocated below only while depthformat
        // is 0, so the two are reset together.
        if(!renderdepthbuffer) { glGenRenderbuffers_(1, &renderdepthbuffer); depthformat = 0; }
        glBindRenderbuffer_(GL_RENDERBUFFER_EXT, renderdepthbuffer);
        const GLenum *depthfmts = depthformats();
        find = 0;
        do
        {
            if(!depthformat) glRenderbufferStorage_(GL_RENDERBUFFER_EXT, depthfmts[find], w, h);
            glFramebufferRenderbuffer_(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT, renderdepthbuffer);
            if(fbcomplete()) break;
        }
        while(!depthformat && depthfmts[++find]);
        if(!depthformat && depthfmts[find]) depthformat = depthfmts[find];
        if(!depthformat) complete = false;
        glBindRenderbuffer_(GL_RENDERBUFFER_EXT, 0);
    }

    if(hasFBO) glBindFramebuffer_(GL_FRAMEBUFFER_EXT, 0);
    // Nothing has been drawn into the new texture, so the next copy from the window has to cover
    // the whole view.
    initialised = false;
    incomplete = !complete;
    texwidth = w;
    texheight = h;
}

// Makes the second texture for the blur, with the size and format setup chose, so it must run
// after setup. A second framebuffer is added only when textures are swapped and rtsharefb is off.
// Otherwise one framebuffer has its attachment switched between the two.
void rendertarget::setupblur()
{
    if(!hasFBO) return;
    if(!blurtexture) glGenTextures(1, &blurtexture);
    createtexture(blurtexture, texwidth, texheight, NULL, 3, 1, colourformat, textarget);
    if(!swaptexs() || rtsharefb) return;
    if(!blurframebuffer) glGenFramebuffers_(1, &blurframebuffer);
    glBindFramebuffer_(GL_FRAMEBUFFER_EXT, blurframebuffer);
    glFramebufferTexture2D_(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, textarget, blurtexture, 0);
    if(depthtest())
    {
        if(!blurdepthbuffer)
        {
            glGenRenderbuffers_(1, &blurdepthbuffer);
            glBindRenderbuffer_(GL_RENDERBUFFER_EXT, blurdepthbuffer);
            glRenderbufferStorage_(GL_RENDERBUFFER_EXT, depthformat, texwidth, texheight);
            glBindRenderbuffer_(GL_RENDERBUFFER_EXT, 0);
        }
        glFramebufferRenderbuffer_(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT, blurdepthbuffer);
    }
    glBindFramebuffer_(GL_FRAMEBUFFER_EXT, 0);
}

void rendertarget::releaseblur()
{
    if(blurframebuffer) { glDeleteFramebuffers_(1, &blurframebuffer); blurframebuffer = 0; }
    if(blurtexture) { glDeleteTextures(1, &blurtexture); blurtexture = 0; }
    if(blurdepthbuffer) { glDeleteRenderbuffers_(1, &blurdepthbuffer); blurdepthbuffer = 0; }
    // Forgetting the radius and deviation makes the next doblur compute the kernel again.
    blurradius = 0;
    blurdeviation = 0;
}

void rendertarget::releasegl(bool full)
{
    if(renderframebuffer) { glDeleteFramebuffers_(1, &renderframebuffer); renderframebuffer = 0; }
    if(renderdepthbuffer) { glDeleteRenderbuffers_(1, &renderdepthbuffer); renderdepthbuffer = 0; }
    if(rendertexture) { glDeleteTextures(1, &rendertexture); rendertexture = 0; }
    texwidth = texheight = 0;
    incomplete = warnedincomplete = false;
    releaseblur();
    // The formats outlive a normal release, so a later setup at another size can skip the search
    // for a colour format.
    if(full) colourformat = depthformat = 0;
}

// Grows the box, given in view coordinates from -1 to 1, to take in a rectangle cut to the view.
// render resets the box to 1, 1, -1, -1, so the first rectangle simply replaces it.
void rendertarget::extendscissor(float x1, float y1, float x2, float y2)
{
    scissorbox[0] = min(scissorbox[0], max(x1, -1.0f));
    scissorbox[1] = min(scissorbox[1], max(y1, -1.0f));
    scissorbox[2] = max(scissorbox[2], min(x2, 1.0f));
    scissorbox[3] = max(scissorbox[3], min(y2, 1.0f));
}

static inline bool emptybox(const float *box) { return box[0] >= box[2] || box[1] >= box[3]; }

void rendertarget::markblurtiles(float x1, float y1, float x2, float y2, int extra)
{
    // A blur spreads an object beyond its own outline, so the marked area is widened by twice the
    // radius plus extra, converted from pixels to view units. A radius of 3 in a view 256 wide
    // adds 12 / 256 on either side.
    float mx = (2 * blurradius + extra) * 2.0f / viewwidth, my = (2 * blurradius + extra) * 2.0f / viewheight;
    int tx1 = clamp(int((x1 - mx + 1) / 2 * BLURTILES), 0, BLURTILES - 1),
        ty1 = clamp(int((y1 - my + 1) / 2 * BLURTILES), 0, BLURTILES - 1),
        tx2 = clamp(int((x2 + mx + 1) / 2 * BLURTILES), 0, BLURTILES - 1),
        ty2 = clamp(int((y2 + my + 1) / 2 * BLURTILES), 0, BLURTILES - 1);
    // Sets the bits from tx1 to tx2 inclusive: tiles 2 to 4 give 0x1C.
    uint mask = (BLURTILEMASK >> (BLURTILES - (tx2 + 1))) & (BLURTILEMASK << tx1);
    for(int y = ty1; y <= ty2; y++) blurtilemask[y] |= mask;
}

// Turns the box into pixels, rounded outwards, widened by margin and cut to the view. In a view
// 256 wide, -0.5 to 0.5 with a margin of 6 gives x = 58 and w = 140. An empty box means the whole
// view. The result is false, with the outputs unset, if that view already fills the texture.
bool rendertarget::scissorfor(int &x, int &y, int &w, int &h, int margin) const
{
    if(emptybox(scissorbox))
    {
        if(viewwidth >= texwidth && viewheight >= texheight) return false;
        x = y = 0;
        w = viewwidth;
        h = viewheight;
        return true;
    }
    x = max(int(floor((scissorbox[0] + 1) / 2 * viewwidth)) - margin, 0);
    y = max(int(floor((scissorbox[1] + 1) / 2 * viewheight)) - margin, 0);
    w = min(int(ceil((scissorbox[2] + 1) / 2 * viewwidth)) + margin, viewwidth) - x;
    h = min(int(ceil((scissorbox[3] + 1) / 2 * viewheight)) + margin, viewheight) - y;
    return true;
}

// The blur reads pixels outside the area it writes, so drawing gets a margin that the blur itself
// does not.
bool rendertarget::scissorrender(int &x, int &y, int &w, int &h) { return scissorfor(x, y, w, h, 2 * blurradius); }
bool rendertarget::scissorblur(int &x, int &y, int &w, int &h) { return scissorfor(x, y, w, h, 0); }

void rendertarget::rendertiles()
{
    float wsize = viewwidth, hsize = viewheight;
    // Rectangle textures are addressed in pixels. Others run from 0 to 1, and the view may fill
    // only part of them.
    if(textarget != GL_TEXTURE_RECTANGLE_ARB) { wsize /= texwidth; hsize /= texheight; }
    varray::enable();
    varray::defattrib(VATTR_POSITION, 2, GL_FLOAT);
    varray::defattrib(VATTR_TEXCOORD0, 2, GL_FLOAT);
    varray::begin(GL_QUADS);
    if(blurtile && !emptybox(scissorbox))
    {
        uint tiles[sizeof(blurtilemask) / sizeof(uint)];
        // Works on a copy, because merging clears bits and doblur calls this twice with the same
        // mask.
        memcpy(tiles, blurtilemask, sizeof(tiles));
        float tsz = 1.0f / BLURTILES;
        for(int y = 0; y <= BLURTILES; y++)
        {
            uint mask = tiles[y];
            int x = 0;
            while(mask)
            {
                while(!(mask & 0xFF)) { mask >>= 8; x += 8; }
                while(!(mask & 1)) { mask >>= 1; x++; }
                int xstart = x;
                do { mask >>= 1; x++; } while(mask & 1);
                // The run of set tiles from xstart to x - 1 is extended over following rows that
                // have all of its bits, and those bits are cleared there so that no tile is drawn
                // twice. If row 3 has tiles 2 to 4 and row 4 has 2 to 5, one quad covers 2 to 4 in
                // both rows and tile 5 gets its own. The look-ahead can reach row BLURTILES, which
                // markblurtiles never sets.
                uint strip = (BLURTILEMASK >> (BLURTILES - x)) & (BLURTILEMASK << xstart);
                int yend = y;
                while(yend < BLURTILES && (tiles[yend + 1] & strip) == strip) { tiles[yend + 1] &= ~strip; yend++; }
                float tx = xstart * tsz, ty = y * tsz, tw = (x - xstart) * tsz, th = (yend + 1 - y) * tsz,
                      vx = 2 * tx - 1, vy = 2 * ty - 1, vw = 2 * tw, vh = 2 * th;
                tx *= wsize; ty *= hsize; tw *= wsize; th *= hsize;
                varray::attrib<float>(vx, vy); varray::attrib<float>(tx, ty);
                varray::attrib<float>(vx + vw, vy); varray::attrib<float>(tx + tw, ty);
                varray::attrib<float>(vx + vw, vy + vh); varray::attrib<float>(tx + tw, ty + th);
                varray::attrib<float>(vx, vy + vh); varray::attrib<float>(tx, ty + th);
            }
        }
    }
    else
    {
        varray::attrib<float>(-1, -1); varray::attrib<float>(0, 0);
        varray::attrib<float>(1, -1); varray::attrib<float>(wsize, 0);
        varray::attrib<float>(1, 1); varray::attrib<float>(wsize, hsize);
        varray::attrib<float>(-1, 1); varray::attrib<float>(0, hsize);
    }
    xtraverts += varray::end();
    varray::disable();
}

// Blurs in two passes, from rendertexture to blurtexture and back, so the result is again in
// rendertexture, attached to renderframebuffer. Without framebuffer objects both passes draw in
// the window and copy into rendertexture. Depth testing and culling are switched on at the end,
// whatever they were before.
void rendertarget::doblur(int blursize, float blursigma)
{
    int sx, sy, sw, sh;
    bool scissoring = rtscissor && scissorblur(sx, sy, sw, sh) && sw > 0 && sh > 0;
    if(!scissoring) { sx = sy = 0; sw = viewwidth; sh = viewheight; }
    if(!hasFBO) { sx += screen->w - viewwidth; sy += screen->h - viewheight; }
    else if(!blurtexture) setupblur();
    // The kernel depends only on the radius and the deviation, and with a radius of 0 a change of
    // deviation does not matter.
    if(blursize != blurradius || (blursize && blurdeviation != blursigma))
    {
        setupblurkernel(blursize, blursigma, blurweights, bluroffsets);
        blurradius = blursize;
        blurdeviation = blursigma;
    }
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    if(scissoring) { glScissor(sx, sy, sw, sh); glEnable(GL_SCISSOR_TEST); }
    bool ownfb = swaptexs() && !rtsharefb;
    loopi(2)
    {
        setblurshader(i, textarget == GL_TEXTURE_RECTANGLE_ARB ? 1 : (i ? texheight : texwidth), blursize, blurweights, bluroffsets, textarget);
        GLuint in = i ? blurtexture : rendertexture, out = i ? rendertexture : blurtexture;
        if(hasFBO)
        {
            if(ownfb) glBindFramebuffer_(GL_FRAMEBUFFER_EXT, i ? renderframebuffer : blurframebuffer);
            else glFramebufferTexture2D_(GL_FRAMEBUFFER_EXT, attachment(), textarget, out, 0);
            glBindTexture(textarget, in);
        }
        else glBindTexture(textarget, rendertexture);
        rendertiles();
        if(!hasFBO) glCopyTexSubImage2D(textarget, 0, sx - (screen->w - viewwidth), sy - (screen->h - viewheight), sx, sy, sw, sh);
    }
    if(scissoring) glDisable(GL_SCISSOR_TEST);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
}

void rendertarget::render(int w, int h, int blursize, float blursigma)
{
    w = min(w, hwtexsize);
    h = min(h, hwtexsize);
    if(texrect())
    {
        w = min(w, screen->w);
        h = min(h, screen->h);
        viewwidth = w;
        viewheight = h;
    }
    else if(screenview())
    {
        while(screen->w < (w * 3) / 4 && w > 1) w /= 2;
        while(screen->h < (h * 3) / 4 && h > 1) h /= 2;
        // With the screen 700 wide a width of 1024 is halved to 512, as 700 is under three
        // quarters of it. With 800 it stays 1024 and the view uses 800 of it.
        viewwidth = min(w, screen->w);
        viewheight = min(h, screen->h);
    }
    else
    {
        // Without framebuffer objects the image is first drawn in the window, so it has to fit
        // there.
        if(!hasFBO)
        {
            while(w > screen->w) w /= 2;
            while(h > screen->h) h /= 2;
        }
        viewwidth = w;
        viewheight = h;
    }

    bool wantblurfb = swaptexs() && !rtsharefb;
    // Besides a new size or texture type, a change in whether the blur needs its own framebuffer
    // forces a release. That covers one that is no longer wanted, and a blur texture made without
    // one that is now needed.
    if(w != texwidth || h != texheight || (texrect() ? textarget != GL_TEXTURE_RECTANGLE_ARB : textarget != GL_TEXTURE_2D) ||
       (hasFBO && (blurframebuffer ? !wantblurfb : wantblurfb && blurtexture)))
        releasegl();
    if(!filter())
    {
        if(blurtexture) releaseblur();
        blursize = 0;
    }
    if(!rendertexture) setup(w, h);

    // An inverted box counts as empty. What shouldrender or doclear adds to it limits both drawing
    // and blur. What dorender adds comes too late for the drawing scissor and counts only for the
    // blur.
    scissorbox[0] = scissorbox[1] = 1;
    scissorbox[2] = scissorbox[3] = -1;
    memset(blurtilemask, 0, sizeof(blurtilemask));

    if(incomplete)
    {
        if(!warnedincomplete) { conoutf(CONMSG_WARN, "WARNING: no framebuffer format works for a %dx%d render target", texwidth, texheight); warnedincomplete = true; }
        return;
    }
    if(!shouldrender()) return;

    if(hasFBO)
    {
        if(blursize && !blurtexture) setupblur();
        if(swaptexs() && blursize)
        {
            // The new image goes into the other texture, and the previous one stays in blurtexture
            // until the blur writes over it. Separate framebuffers and depth buffers are swapped
            // as well, to stay with their textures. A shared framebuffer has the new texture
            // attached further down instead.
            swap(rendertexture, blurtexture);
            if(!rtsharefb)
            {
                swap(renderframebuffer, blurframebuffer);
                swap(renderdepthbuffer, blurdepthbuffer);
            }
        }
        glBindFramebuffer_(GL_FRAMEBUFFER_EXT, renderframebuffer);
        if(swaptexs() && blursize && rtsharefb) glFramebufferTexture2D_(GL_FRAMEBUFFER_EXT, attachment(), textarget, rendertexture, 0);
        glViewport(0, 0, viewwidth, viewheight);
    }
    else glViewport(screen->w - viewwidth, screen->h - viewheight, viewwidth, viewheight);

    // Runs before the scissor is switched on here, so a clear is not confined to the box.
    doclear();

    int sx, sy, sw, sh;
    bool scissoring = rtscissor && scissorrender(sx, sy, sw, sh) && sw > 0 && sh > 0;
    if(scissoring)
    {
        if(!hasFBO) { sx += screen->w - viewwidth; sy += screen->h - viewheight; }
        glScissor(sx, sy, sw, sh);
        glEnable(GL_SCISSOR_TEST);
    }
    else
    {
        sx = hasFBO ? 0 : screen->w - viewwidth;
        sy = hasFBO ? 0 : screen->h - viewheight;
        sw = viewwidth;
        sh = viewheight;
    }

    if(!depthtest()) glDisable(GL_DEPTH_TEST);
    bool succeeded = dorender();
    if(!depthtest()) glEnable(GL_DEPTH_TEST);
    if(scissoring) glDisable(GL_SCISSOR_TEST);

    if(succeeded)
    {
        if(!hasFBO)
        {
            glBindTexture(textarget, rendertexture);
            // The first copy takes the whole view, since the texture was created without data and
            // its pixels outside the scissor area would be undefined.
            if(!initialised) { sx = screen->w - viewwidth; sy = screen->h - viewheight; sw = viewwidth; sh = viewheight; }
            glCopyTexSubImage2D(textarget, 0, sx - (screen->w - viewwidth), sy - (screen->h - viewheight), sx, sy, sw, sh);
        }
        initialised = true;
        if(blursize) doblur(blursize, blursigma);
    }

    if(hasFBO) glBindFramebuffer_(GL_FRAMEBUFFER_EXT, 0);
    glViewport(0, 0, screen->w, screen->h);
}

void rendertarget::debugview()
{
    // Half the shorter screen side wide, with the height in the screen's proportions: 1280x720
    // gives 360x202.
    int w = min(screen->w, screen->h) / 2, h = (w * screen->h) / screen->w;
    (textarget == GL_TEXTURE_RECTANGLE_ARB ? rectshader : defaultshader)->set();
    glColor3f(1, 1, 1);
    glEnable(textarget);
    glBindTexture(textarget, rendertexture);
    float tx = viewwidth, ty = viewheight;
    if(textarget != GL_TEXTURE_RECTANGLE_ARB) { tx /= texwidth; ty /= texheight; }
    float y1 = flipdebug() ? ty : 0, y2 = flipdebug() ? 0 : ty;
    varray::enable();
    varray::defattrib(VATTR_POSITION, 2, GL_FLOAT);
    varray::defattrib(VATTR_TEXCOORD0, 2, GL_FLOAT);
    varray::begin(GL_TRIANGLE_STRIP);
    varray::attrib<float>(0, 0); varray::attrib<float>(0, y1);
    varray::attrib<float>(w, 0); varray::attrib<float>(tx, y1);
    varray::attrib<float>(0, h); varray::attrib<float>(0, y2);
    varray::attrib<float>(w, h); varray::attrib<float>(tx, y2);
    xtraverts += varray::end();
    varray::disable();
    glDisable(textarget);
    dodebug(w, h);
}
