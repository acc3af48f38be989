// The sky box, cloud box, cloud layer, fog dome and sky limits.
#ifndef BRIM_RENDERSKY_H
#define BRIM_RENDERSKY_H

// the sky box the sky environment map is made from
extern char *skybox, *cloudbox, *cloudlayer;
extern Texture *sky[6], *clouds[6], *cloudoverlay;
extern int skyboxcolour, spinsky, yawsky, cloudboxcolour, spinclouds, yawclouds, spincloudlayer, yawcloudlayer,
           cloudsubdiv, cloudcolour, useskytexture, sparklyfix, showsky, clipsky, clampsky, fogdomecap, fogdomeclouds,
           fogdomecolour;
extern float cloudboxalpha, cloudclip, cloudscrollx, cloudscrolly, cloudscale, cloudheight, cloudfade, cloudalpha,
             fogdomeheight, fogdomemin, fogdomemax, fogdomeclip;

extern void loadsky(const char *basename, Texture *tex[6]);
extern Texture *loadskyoverlay(const char *basename);
extern bool limitsky();
extern int yawskyfaces(int faces, int yaw, float spin);
extern void draw_envbox(int w, float zclip, float zclipmax, int faces, Texture **tex);
extern void draw_env_overlay(int w, Texture *overlay, float tx, float ty);
extern bool drawskylimits(bool explicitonly);
extern void drawskyoutline();
extern void drawskybox(int farplane, bool limited);
extern void drawfogdome(int farplane);
extern void cleanupsky();

extern int sortdomecap(const ushort *a, const ushort *b);

// the fog dome's mesh as last built: counts, how often it was built, its buffers
struct fogdomeinfo
{
    int numverts, numindices, capindices, builds;
    GLuint vbuf, ebuf;
};
extern fogdomeinfo fogdomemesh();

#endif
