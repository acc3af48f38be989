// Player models and the HUD gun; for now only where shots start and the
// settings the shot effects read.
#include "game.h"

namespace game
{
    VARP(hudgun, 0, 1, 1);
    VARP(chainsawhudgun, 0, 1, 1);

    vec hudgunorigin(int gun, const vec &from, const vec &to, fpsent *d)
    {
        (void)gun;
        if(d->muzzle.x >= 0) return d->muzzle;
        vec offset(from);
        if(d != hudplayer() || isthirdperson())
        {
            vec front, right;
            vecfromyawpitch(d->yaw, d->pitch, 1, 0, front);
            offset.add(front.mul(d->radius));
            if(d->type != DYN_MONSTER)
            {
                offset.z += (d->aboveeye + d->eyeheight) * 0.75f - d->eyeheight;
                vecfromyawpitch(d->yaw, 0, 0, -1, right);
                offset.add(right.mul(0.5f * d->radius));
                offset.add(front);
            }
            return offset;
        }
        offset.add(vec(to).sub(from).normalize().mul(2));
        if(hudgun)
        {
            offset.sub(camup);
            offset.add(vec(camright).mul(0.8f));
        }
        else offset.sub(vec(camup).mul(0.8f));
        return offset;
    }

    // no player models are drawn yet
    void rendergame(bool mainpass)
    {
        // the debug display's particles live one frame: drawn once, not per pass
        if(mainpass) ai::render();
        entities::renderentities();
        renderprojectiles();
        renderbouncers();
        if(cmode) cmode->rendergame();
    }
    void renderavatar() {}
    void swayhudgun(int curtime) { (void)curtime; }
    void moveragdolls() {}
    void clearragdolls() {}
    void saveragdoll(fpsent *d) { (void)d; }
}
