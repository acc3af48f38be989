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
    VARP(ragdollmillis, 0, 10000, 300000);
    VARP(ragdollfade, 0, 1000, 300000);
    VAR(swaystep, 1, 35, 100);
    FVAR(swayside, 0, 0.04f, 1);
    FVAR(swayup, 0, 0.05f, 1);

    int chooserandomplayermodel(int seed)
    {
        static const int allrows[] = { 0, 1, 2, 3, 4 }, ownrow[] = { 0, 1, 2, 3, 4 }, others[] = { 0, 1, 3, 4 };
        const int *list = allplayermodels ? allrows : playermodel == 2 ? ownrow : others;
        int n = allplayermodels || playermodel == 2 ? 5 : 4;
        return list[(seed & 0xFFFF) % n];
    }

    vec swaydir(0, 0, 0);
    float swaydist = 0, swayspeed = 0, swayfade = 0;

    void swayhudgun(int curtime)
    {
        fpsent *d = hudplayer();
        if(d->state == ES_SPECTATOR) return;
        if(d->physstate >= MS_SLOPE)
        {
            swayspeed = min(sqrtf(d->vel.x * d->vel.x + d->vel.y * d->vel.y), d->maxspeed);
            swaydist += curtime * swayspeed / 1000.0f;
            swaydist = fmod(swaydist, 2 * swaystep);
            swayfade = 1;
        }
        else if(swayfade > 0)
        {
            swaydist += curtime * swayfade * swayspeed / 1000.0f;
            swaydist = fmod(swaydist, 2 * swaystep);
            swayfade -= 0.5f * (curtime * d->maxspeed) / (swaystep * 1000.0f);
        }
        float k = powf(0.7f, curtime / 10.0f);
        swaydir.mul(k);
        vec vel = vec(d->vel).add(d->falling);
        swaydir.add(vec(vel).mul((1 - k) / (15 * max(vel.magnitude(), d->maxspeed))));
    }

    vector<fpsent *> ragdolls;

    void saveragdoll(fpsent *d)
    {
        if(!d->ragdoll || !ragdollmillis || (!ragdollfade && lastmillis > d->lastpain + ragdollmillis)) return;
        fpsent *r = new fpsent(*d);
        r->lastupdate = ragdollfade ? max(d->lastpain, lastmillis - max(ragdollmillis - ragdollfade, 0)) : d->lastpain;
        r->edit = NULL;
        r->ai = NULL;
        r->attackchan = r->idlechan = -1;
        if(d == player1) r->playermodel = playermodel;
        ragdolls.add(r);
        d->ragdoll = NULL;
    }

    // how much of a ragdoll copy still shows: whole until its fade begins, none at its end
    float ragdollopacity(const fpsent *d)
    {
        if(!ragdollmillis || !ragdollfade) return 1;
        float f = float(lastmillis - d->lastupdate - max(ragdollmillis - ragdollfade, 0)) / min(ragdollmillis, ragdollfade);
        return f < 0 ? 1 : f <= 1 ? 1 - f : 0;
    }

    void clearragdolls() { ragdolls.deletecontents(); }

    void moveragdolls()
    {
        loopv(ragdolls)
        {
            fpsent *d = ragdolls[i];
            if(lastmillis > d->lastupdate + ragdollmillis)
            {
                delete ragdolls.remove(i--);
                continue;
            }
            moveragdoll(d);
        }
    }
}
