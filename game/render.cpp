// Player models and the HUD gun: the players' models with their attachments,
// the dead players' ragdoll copies, the first-person gun with its sway, the
// game's render pass and the models preloaded with a map.
#include "monster.h"

namespace game
{
    // Draws players, ragdoll copies and the first-person gun, choosing models and skins from one
    // table through getplayermodelinfo. rendergame is the entry for the world pass: at
    // intermission it refreshes the winners first, because renderplayer reads them to pick the win
    // or lose animation. swayhudgun advances the sway state that drawhudmodel turns into an
    // offset. Both drawing paths hand the renderer the address of the player's muzzle, which
    // hudgunorigin prefers as the start of a shot; a negative x there means no position is known.
    VARP(hudgun, 0, 1, 1);
    VARP(hudgunsway, 0, 1, 1);
    VARP(teamhudguns, 0, 1, 1);
    VARP(chainsawhudgun, 0, 1, 1);
    SVARP(hudgunsdir, "");
    VARP(forceplayermodels, 0, 0, 1);
    VARP(allplayermodels, 0, 0, 1);
    VARP(teamskins, 0, 0, 1);
    VARP(ragdoll, 0, 1, 1);
    VAR(testquad, 0, 0, 1);
    VAR(testarmour, 0, 0, 1);
    VAR(testteam, 0, 0, 3);
    VAR(testhudgun, 0, 0, 1);

    // Indexed directly by gun number, so the entries must follow the order of the gun enum,
    // starting at zero.
    const char * const vweps[GUN_PISTOL - GUN_FIST + 1] =
    {
        "vwep/fist", "vwep/shotg", "vwep/chaing", "vwep/rocket", "vwep/rifle", "vwep/gl", "vwep/pistol"
    };

    // Filled by rendergame during intermission only; renderplayer looks players and teams up here
    // to tell winners from losers.
    vector<fpsent *> bestplayers;
    vector<const char *> bestteams;

    hudent guninterp;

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
        // Our own player, and everybody when models are forced, uses the playermodel setting
        // instead of the number stored in the record.
        const playermodelinfo *mdl = getplayermodelinfo(d == player1 || forceplayermodels ? playermodel : d->playermodel);
        // a server may send any number, and rows others may not take fall back to our own
        if(!mdl || (!mdl->selectable && !allplayermodels)) mdl = getplayermodelinfo(playermodel);
        // The playermodel setting can itself be out of range, so the first row is the last resort
        // and the reference is always valid.
        return mdl ? *mdl : playermodels[0];
    }

    vec hudgunorigin(int gun, const vec &from, const vec &to, fpsent *d)
    {
        (void)gun;
        // A muzzle position found while drawing wins; everything below estimates one from the
        // player's position and view.
        if(d->muzzle.x >= 0) return d->muzzle;
        vec offset(from);
        if(d != hudplayer() || isthirdperson())
        {
            vec front, right;
            vecfromyawpitch(d->yaw, d->pitch, 1, 0, front);
            offset.add(front.mul(d->radius));
            if(d->type != DYN_MONSTER)
            {
                // from is at eye level, so this moves the origin to three quarters of the full
                // height. With eyeheight 14 and aboveeye 1 that is 11.25 above the feet, a change
                // of -2.75.
                offset.z += (d->aboveeye + d->eyeheight) * 0.75f - d->eyeheight;
                vecfromyawpitch(d->yaw, 0, 0, -1, right);
                offset.add(right.mul(0.5f * d->radius));
                // front was scaled in place above, so this second add puts the origin two radii
                // ahead; monsters stop at one.
                offset.add(front);
            }
            return offset;
        }
        // a shot whose ends meet has no direction to lean the origin along
        vec dir = vec(to).sub(from);
        if(!dir.iszero()) offset.add(dir.normalize().mul(2));
        if(hudgun)
        {
            // With the gun shown, the origin drops by 1 and shifts 0.8 to the right to sit near
            // the model; without it, it only drops by 0.8.
            offset.sub(camup);
            offset.add(vec(camright).mul(0.8f));
        }
        else offset.sub(vec(camup).mul(0.8f));
        return offset;
    }

    VARP(ragdollmillis, 0, 10000, 300000);
    VARP(ragdollfade, 0, 1000, 300000);
    VAR(swaystep, 1, 35, 100);
    FVAR(swayside, 0, 0.04f, 1);
    FVAR(swayup, 0, 0.05f, 1);

    int chooserandomplayermodel(int seed)
    {
        static const int allrows[] = { 0, 1, 2, 3, 4 }, ownrow[] = { 0, 1, 2, 3, 4 }, others[] = { 0, 1, 3, 4 };
        const int *list = allplayermodels ? allrows : playermodel == 2 ? ownrow : others;
        // n must match the length of the list chosen above. The mask keeps the index from going
        // negative: seed 7 gives 7 % 4 = 3, which is row 4 in the short list, while seed -1
        // becomes 65535 and also gives 3.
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
            // drawhudmodel turns swaystep into half a turn, so wrapping at twice that is a full
            // cycle and causes no jump. It also keeps the float small.
            swaydist = fmod(swaydist, 2 * swaystep);
            swayfade = 1;
        }
        else if(swayfade > 0)
        {
            // In the air the bob runs on at the last ground speed, slowed by swayfade. With
            // maxspeed 100 and swaystep 35 the fade falls from 1 to 0 in about 700 ms, after which
            // the phase stands still until landing.
            swaydist += curtime * swayfade * swayspeed / 1000.0f;
            swaydist = fmod(swaydist, 2 * swaystep);
            swayfade -= 0.5f * (curtime * d->maxspeed) / (swaystep * 1000.0f);
        }
        // The decay is 0.7 for every 10 ms, so one 20 ms frame gives 0.49, the same as two of 10
        // ms, and the sway does not depend on the frame rate.
        float k = powf(0.7f, curtime / 10.0f);
        swaydir.mul(k);
        vec vel = vec(d->vel).add(d->falling);
        // The old sway keeps the share k and the new velocity gets 1 - k. Dividing by the larger
        // of speed and maxspeed limits the added pull to 1/15 of a unit, however fast the player
        // falls.
        swaydir.add(vec(vel).mul((1 - k) / (15 * max(vel.magnitude(), d->maxspeed))));
    }

    vector<fpsent *> ragdolls;

    // Leaves a copy of a dead player behind so that the body can stay while the player's own
    // record is used again. The ragdoll itself is handed to the copy, not duplicated.
    void saveragdoll(fpsent *d)
    {
        if(!d->ragdoll || !ragdollmillis || (!ragdollfade && lastmillis > d->lastpain + ragdollmillis)) return;
        fpsent *r = new fpsent(*d);
        // lastupdate serves as the copy's start time. With the defaults, a body already 20 seconds
        // old is treated as 9 seconds old, so it still gets its full one-second fade instead of
        // vanishing at once.
        r->lastupdate = ragdollfade ? max(d->lastpain, lastmillis - max(ragdollmillis - ragdollfade, 0)) : d->lastpain;
        // The copy took these pointers from the player, who still uses them, so they are cleared
        // here to leave a single holder.
        r->edit = NULL;
        r->ai = NULL;
        r->attackchan = r->idlechan = -1;
        // Our own record may hold another number than the setting we are drawn with, so the copy
        // stores the setting.
        if(d == player1) r->playermodel = playermodel;
        ragdolls.add(r);
        // The copy holds the ragdoll now; clearing the player's pointer keeps the two from both
        // releasing it.
        d->ragdoll = NULL;
    }

    // how much of a ragdoll copy still shows: whole until its fade begins, none at its end
    float ragdollopacity(const fpsent *d)
    {
        if(!ragdollmillis || !ragdollfade) return 1;
        // With 10000 and 1000 the fade starts 9000 ms after lastupdate, so at 9500 ms f is 0.5 and
        // half the opacity is left. The early return rules out a zero divisor.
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
                // The index steps back because the next ragdoll moves into the freed slot and
                // would be skipped otherwise.
                delete ragdolls.remove(i--);
                continue;
            }
            moveragdoll(d);
        }
    }

    static bool heldgun(int gun) { return gun >= GUN_FIST && gun <= GUN_PISTOL; }

    void renderplayer(fpsent *d, const playermodelinfo &mdl, int team, float fade, bool mainpass)
    {
        // a server may send any gun number: the anims and models cover the seven guns only
        int gun = clamp(d->gunselect, int(GUN_FIST), int(GUN_PISTOL));
        int lastaction = d->lastaction, hold = 0, attack = ANIM_ATTACK1 + gun, delay = 300;
        if(!mdl.vwepmodel)
        {
            delay = guns[gun].attackdelay + 50;
            // The pistol sets no hold animation, so hold stays 0.
            if(gun != GUN_PISTOL) hold = (ANIM_HOLD1 + gun) | ANIMF_LOOP;
        }
        if(intermission)
        {
            if(d->state != ES_DEAD)
            {
                bool win = false;
                if(m_teammode(gamemode)) { loopvj(bestteams) if(!strcmp(bestteams[j], d->team)) win = true; }
                else win = bestplayers.find(d) >= 0;
                hold = attack = (win ? ANIM_WIN : ANIM_LOSE) | ANIMF_LOOP;
                delay = 0;
                // With no last action, the weapon below is drawn idle during the win or lose
                // animation.
                lastaction = 0;
            }
        }
        else if(d->state == ES_ALIVE && lastmillis - d->lasttaunt < 1000 && lastmillis - d->lastaction > delay)
        {
            hold = attack = ANIM_TAUNT;
            delay = 1000;
            lastaction = d->lasttaunt;
        }

        // At most four entries are filled: weapon, powerup, shield and muzzle. Raise the size
        // along with any new attachment.
        modelattach a[5];
        int n = 0;
        // The unclamped number is tested, so an unknown gun is animated as the nearest known one
        // but shows no weapon model. Rows with their own weapon model show nothing for the fist.
        if(heldgun(d->gunselect) && (d->gunselect != GUN_FIST || !mdl.vwepmodel))
        {
            bool shooting = lastaction && d->lastattackgun == d->gunselect && lastmillis < lastaction + delay;
            a[n++] = modelattach("tag_weapon", mdl.vwepmodel ? mdl.vwepmodel : vweps[d->gunselect],
                                 shooting ? ANIM_VWEP_SHOOT : ANIM_VWEP_IDLE | ANIMF_LOOP, shooting ? lastaction : 0);
        }
        if(d->state == ES_ALIVE)
        {
            if((d->quadmillis || testquad) && mdl.powerupmodel) a[n++] = modelattach("tag_powerup", mdl.powerupmodel, ANIM_POWERUP | ANIMF_LOOP);
            if(d->armour || testarmour)
            {
                const char *shield = mdl.armourmodels[clamp(d->armourtype, 0, 2)];
                if(shield) a[n++] = modelattach("tag_shield", shield, ANIM_SHIELD | ANIMF_LOOP);
            }
        }
        if(mainpass)
        {
            // Reset in the main pass only, so that other passes leave the position it found
            // untouched.
            d->muzzle = vec(-1, -1, -1);
            a[n++] = modelattach("tag_muzzle", &d->muzzle);
        }
        // testteam is shifted by one so that 0 can mean off: 1 forces the plain skin, 2 the blue
        // and 3 the red.
        if(testteam) team = testteam - 1;
        const char *name = team == 1 ? mdl.bluemodel : team == 2 ? mdl.redmodel : mdl.ffamodel;
        renderclient(d, name, n ? a : NULL, hold, attack, delay, lastaction,
                     intermission && d->state != ES_DEAD ? 0 : d->lastpain, fade, ragdoll && mdl.ragdollok);
    }

    // the skin another player is drawn with: 1 for our team, 2 for the others, 0 without teams
    static int playerteam(const fpsent *d)
    {
        bool teams = m_teammode(gamemode);
        if(!teams && !teamskins) return 0;
        // With teamskins outside team modes every other player counts as an opponent and gets 2.
        // The result also indexes namecolours, so it must stay between 0 and 2.
        return teams && !strcmp(d->team, player1->team) ? 1 : 2;
    }

    static const int namecolours[3] = { 0x1EC850, 0x6496FF, 0xFF4B19 };

    void rendergame(bool mainpass)
    {
        // the debug display's particles live one frame: drawn once, not per pass
        if(mainpass) ai::render();
        if(intermission)
        {
            bestteams.setsize(0);
            bestplayers.setsize(0);
            if(m_teammode(gamemode)) getbestteams(bestteams);
            else getbestplayers(bestplayers);
        }
        startmodelbatches();
        // The player we watch in first person is skipped below, as the camera sits inside that
        // model.
        fpsent *followed = isthirdperson() ? NULL : followingplayer();
        loopv(players)
        {
            fpsent *d = players[i];
            if(d == player1 || d->state == ES_SPECTATOR || d->state == ES_SPAWNING || d->lifesequence < 0 || d == followed) continue;
            int team = playerteam(d);
            renderplayer(d, getplayermodelinfo(d), team, 1, mainpass);
            copystring(d->info, colorname(d));
            if(d->maxhealth > 100)
            {
                fixedstring bonus;
                formatstring(bonus, " +%d", d->maxhealth - 100);
                // The strict comparison leaves room for the terminator; a bonus that does not fit
                // is left out whole rather than cut off.
                if(strlen(d->info) + strlen(bonus) < sizeof(d->info)) concatstring(d->info, bonus);
            }
            if(d->state != ES_DEAD) particle_text(d->abovehead(), d->info, PART_TEXT, 1, namecolours[team], 2.0f);
        }
        loopv(ragdolls)
        {
            fpsent *d = ragdolls[i];
            // Copies of our own bodies carry our client number and follow our current model choice
            // rather than the copied one.
            const playermodelinfo &mdl = d->clientnum == player1->clientnum ? getplayermodelinfo(player1) : getplayermodelinfo(d);
            renderplayer(d, mdl, playerteam(d), ragdollopacity(d), mainpass);
        }
        if(isthirdperson() && !followingplayer())
            renderplayer(player1, getplayermodelinfo(player1), teamskins || m_teammode(gamemode) ? 1 : 0, 1, mainpass);
        rendermonsters();
        rendermovables();
        entities::renderentities();
        renderbouncers();
        renderprojectiles();
        if(cmode) cmode->rendergame();
        endmodelbatches();
    }

    void drawhudmodel(fpsent *d, int anim, float speed, int base)
    {
        if(!heldgun(d->gunselect)) return;
        vec pos = d->pos;
        if(hudgunsway)
        {
            vec side;
            vecfromyawpitch(d->yaw, 0, 0, 1, side);
            // One swaystep is half a turn. At swaydist 0 the gun is fully to one side and 0.05
            // low; at 17.5 of 35 it is centred and at its highest.
            float steps = swaydist / swaystep * M_PI;
            pos.x += side.x * swayside * cosf(steps) + swaydir.x;
            pos.y += side.y * swayside * cosf(steps) + swaydir.y;
            pos.z += (fabsf(sinf(steps)) - 1) * swayup + swaydir.z;
        }
        const playermodelinfo &mdl = getplayermodelinfo(d);
        fixedstring name;
        formatstring(name, "%s/%s", hudgunsdir[0] ? (const char *)hudgunsdir : mdl.hudgundir, guns[d->gunselect].modeldir);
        const char *variant = NULL;
        if((m_teammode(gamemode) || teamskins) && teamhudguns)
            variant = d == player1 || (m_teammode(gamemode) && !strcmp(d->team, player1->team)) ? "/blue" : "/red";
        else if(testteam > 1) variant = testteam == 2 ? "/blue" : "/red";
        if(variant && strlen(name) + strlen(variant) < sizeof(name)) concatstring(name, variant);

        // Cleared before drawing so that a model without the tag leaves no position from an
        // earlier frame.
        d->muzzle = vec(-1, -1, -1);
        modelattach a[2];
        a[0] = modelattach("tag_muzzle", &d->muzzle);
        dynent *interp = NULL;
        // The chainsaw runs without a break: its animation loops from a fixed base and keeps its
        // blending state in guninterp between frames.
        if(d->gunselect == GUN_FIST && chainsawhudgun)
        {
            anim |= ANIMF_LOOP;
            base = 0;
            interp = &guninterp;
        }
        rendermodel(NULL, name, anim, pos, testhudgun ? 0 : d->yaw + 90, testhudgun ? 0 : d->pitch, MDL_LIGHT_WORLD, interp, a, base, int(ceilf(speed)));
        // The tag is found in the space of the gun view, so it is converted before hudgunorigin
        // uses it as a world position.
        if(d->muzzle.x >= 0) d->muzzle = calcavatarpos(d->muzzle, 12);
    }

    void drawhudgun()
    {
        fpsent *d = hudplayer();
        // The gun number is range-checked here because it indexes guns just below. With no gun
        // drawn both muzzles are cleared, which sends hudgunorigin to its estimate.
        if(d->state == ES_SPECTATOR || d->state == ES_EDITING || !hudgun || editmode || d->gunselect < 0 || d->gunselect >= NUMGUNS)
        {
            d->muzzle = player1->muzzle = vec(-1, -1, -1);
            return;
        }
        int rtime = guns[d->gunselect].attackdelay;
        if(d->lastaction && d->lastattackgun == d->gunselect && lastmillis - d->lastaction < rtime)
            drawhudmodel(d, ANIM_GUN_SHOOT | ANIMF_SPEEDGIVEN, rtime / 17.0f, d->lastaction);
        else drawhudmodel(d, ANIM_GUN_IDLE | ANIMF_LOOP, 0, 0);
    }

    void renderavatar() { drawhudgun(); }

    // drops the ragdolls that would be drawn with another model than they were made with
    void changedplayermodel()
    {
        if(player1->clientnum < 0) player1->playermodel = playermodel;
        if(player1->ragdoll) cleanragdoll(player1);
        loopv(ragdolls)
        {
            fpsent *d = ragdolls[i];
            if(!d->ragdoll) continue;
            if(!forceplayermodels)
            {
                const playermodelinfo *mdl = getplayermodelinfo(d->playermodel);
                // A player whose own row is allowed keeps the ragdoll, since the same row would be
                // chosen again. With forced models nobody gets this exemption.
                if(mdl && (mdl->selectable || allplayermodels)) continue;
            }
            cleanragdoll(d);
        }
        loopv(players)
        {
            fpsent *d = players[i];
            if(d == player1 || !d->ragdoll) continue;
            if(!forceplayermodels)
            {
                const playermodelinfo *mdl = getplayermodelinfo(d->playermodel);
                if(mdl && (mdl->selectable || allplayermodels)) continue;
            }
            cleanragdoll(d);
        }
    }

    void preloadweapons()
    {
        const playermodelinfo &mdl = getplayermodelinfo(player1);
        const char *dir = hudgunsdir[0] ? (const char *)hudgunsdir : mdl.hudgundir;
        // Only the blue variant is loaded because our own gun is always drawn blue when team guns
        // are on.
        bool blue = (m_teammode(gamemode) || teamskins) && teamhudguns;
        loopi(NUMGUNS)
        {
            const char *file = guns[i].modeldir;
            if(!file) continue;
            fixedstring name;
            formatstring(name, blue ? "%s/%s/blue" : "%s/%s", dir, file);
            preloadmodel(name);
            formatstring(name, "vwep/%s", file);
            preloadmodel(name);
        }
    }

    // the first three rows only: the others load when first drawn
    void preloadplayermodel()
    {
        loopi(3)
        {
            const playermodelinfo *mdl = getplayermodelinfo(i);
            if(!mdl) break;
            // Our own model is always loaded. Others are loaded only in multiplayer, and only if
            // they could be drawn: not when everyone is forced to ours, nor when the row may not
            // be chosen.
            if(i != playermodel && (!multiplayer(false) || forceplayermodels || (!mdl->selectable && !allplayermodels))) continue;
            if(m_teammode(gamemode))
            {
                preloadmodel(mdl->bluemodel);
                preloadmodel(mdl->redmodel);
            }
            else preloadmodel(mdl->ffamodel);
            preloadmodel(mdl->vwepmodel);
            preloadmodel(mdl->powerupmodel);
            loopj(3) preloadmodel(mdl->armourmodels[j]);
        }
    }

    void preload()
    {
        if(hudgun) preloadweapons();
        preloadbouncers();
        preloadplayermodel();
        if(m_sp(gamemode)) preloadmonsters();
        entities::preloadentities();
    }
}
