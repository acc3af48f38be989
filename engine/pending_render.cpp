// Placeholder for the renderers that come later: the damage effects, alpha
// geometry, map models, the outline, motion blur, the fog overlay and the
// minimap draw nothing yet.
#include "engine.h"

int xtraverts = 0;
VAR(outline, 0, 0, 1);

void renderalphageom(bool fogpass) { (void)fogpass; }
void rendermapmodels() {}
void renderoutline() {}
void addmotionblur() {}
void drawfogoverlay(int fogmat, float fogblend, int abovemat) { (void)fogmat; (void)fogblend; (void)abovemat; }
// no damage is taken yet
void drawdamagescreen(int w, int h) { (void)w; (void)h; }
void drawdamagecompass(int w, int h) { (void)w; (void)h; }

// no minimap exists yet
void drawminimap() {}

// settings the GL probe adjusts and clean-ups it calls

int reflectclip = 6;

void cleanupmotionblur() {}
void clearminimap() {}
