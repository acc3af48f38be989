// Placeholder for menus, the apply-changes list and the video recorder until
// they land: no menu is ever stacked, changes are not collected.
#include "engine.h"

int mainmenu = 0;

void addchange(const char *desc, int type) { (void)desc; (void)type; }
void clearchanges(int type) { (void)type; }
void menuprocess() {}
// Until the script menus land no menu is stacked: the top menu queues no
// window and closing closes nothing. The texture browser and the game's own
// windows are not built yet either.
void g3d_mainmenu() {}
int cleargui(int n) { (void)n; return 0; }
void g3d_texturemenu() {}
namespace game { void g3d_gamemenus() {} }

VARP(menudistance, 16, 40, 256);

vec menuinfrontofplayer()
{
    vec dir;
    vecfromyawpitch(camera1->yaw, 0, 1, 0, dir);
    dir.mul(menudistance).add(camera1->pos);
    if(player) dir.z -= player->eyeheight - 1;
    return dir;
}

namespace recorder
{
    void capture() {}
    void stop() {}
    void cleanup() {}
}

void clearmainmenu() { mainmenu = 0; }
