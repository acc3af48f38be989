// Player models and the HUD gun; for now only where shots start and the
// settings the shot effects read.
#include "game.h"

namespace game
{
    VARP(hudgun, 0, 1, 1);
    VARP(chainsawhudgun, 0, 1, 1);
    VARP(forceplayermodels, 0, 0, 1);
    VARP(allplayermodels, 0, 0, 1);

    // the third row carries its own weapon model and borrows the first row's HUD guns
    const playermodelinfo playermodels[NUMPLAYERMODELS] =
    {
        { "brim/rook", "brim/rook/blue", "brim/rook/red", "brim/hudguns", NULL, "brim/rook/quad", { "brim/rook/armour/blue", "brim/rook/armour/green", "brim/rook/armour/yellow" }, "rook", "rook_blue", "rook_red", true, true },
        { "brim/wren", "brim/wren/blue", "brim/wren/red", "brim/hudguns", NULL, "brim/wren/quad", { "brim/wren/armour/blue", "brim/wren/armour/green", "brim/wren/armour/yellow" }, "wren", "wren_blue", "wren_red", true, true },
        { "brim/tinker", "brim/tinker/blue", "brim/tinker/red", "brim/hudguns", "brim/tinker/vwep", NULL, { NULL, NULL, NULL }, "tinker", "tinker_blue", "tinker_red", false, false },
        { "brim/marl", "brim/marl/blue", "brim/marl/red", "brim/hudguns", NULL, "brim/marl/quad", { "brim/marl/armour/blue", "brim/marl/armour/green", "brim/marl/armour/yellow" }, "marl", "marl_blue", "marl_red", true, true },
        { "brim/quill", "brim/quill/blue", "brim/quill/red", "brim/hudguns", NULL, "brim/quill/quad", { "brim/quill/armour/blue", "brim/quill/armour/green", "brim/quill/armour/yellow" }, "quill", "quill_blue", "quill_red", true, true },
    };

    const playermodelinfo *getplayermodelinfo(int n)
    {
        return n >= 0 && n < NUMPLAYERMODELS ? &playermodels[n] : NULL;
    }

    const playermodelinfo &getplayermodelinfo(fpsent *d)
    {
        const playermodelinfo *mdl = getplayermodelinfo(d == player1 || forceplayermodels ? playermodel : d->playermodel);
        // a server may send any number, and rows others may not take fall back to our own
        if(!mdl || (!mdl->selectable && !allplayermodels)) mdl = getplayermodelinfo(playermodel);
        return mdl ? *mdl : playermodels[0];
    }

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
