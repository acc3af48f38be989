// Stand-ins for the editor's blend painting and texture panel,
// and the record of the game's edit reports, until their issues land.
#ifndef BRIM_PENDING_EDIT_H
#define BRIM_PENDING_EDIT_H

#include "octaedit.h"

extern void compacteditvslots();
extern int texpaneltimer;
extern void renderblendbrush();
extern void rendertexturepanel(int w, int h);

// blend painting
extern int blendpaintmode;
extern void trypaintblendmap();
extern void stoppaintblendmap();

// what the editor reported to the game, for tests until edits are sent
struct edittriggercall { selinfo sel; int op, arg1, arg2, arg3; };
extern vector<edittriggercall> edittriggers;

namespace game
{
    extern void edittoggled(bool on);
}

#endif
