// Weapons: firing, hitscan, hits and weapon selection; and what a shot looks
// and sounds like.
#include "game.h"

namespace game
{
    VARP(blood, 0, 1, 1);
    VARP(muzzleflash, 0, 1, 1);
    VARP(muzzlelight, 0, 1, 1);

    // every weapon ray stops at geometry, clip material and map models
    static const int RAY_WEAPON = RAY_CLIPMAT | RAY_ALPHAPOLY;

    vec sg[SGRAYS];
    vector<hitmsg> hits;

    // ---- selection ----------------------------------------------------------------

    void gunselect(int gun, fpsent *d)
    {
        if(gun != d->gunselect)
        {
            addmsg(MSG_GUN_SELECT, "rci", d, gun);
            playsound(SND_WEAPONLOAD, &d->pos);
        }
        d->gunselect = gun;
    }

    void weaponswitch(fpsent *d)
    {
        if(d->state != ES_ALIVE) return;
        static const int order[] = { GUN_CHAINGUN, GUN_ROCKETLAUNCHER, GUN_SHOTGUN, GUN_RIFLE, GUN_GRENADELAUNCHER, GUN_PISTOL };
        int gun = GUN_FIST;
        for(int g : order) if(g != d->gunselect && d->ammo[g]) { gun = g; break; }
        gunselect(gun, d);
    }

    void nextweapon(int dir, bool force)
    {
        if(player1->state != ES_ALIVE) return;
        int step = dir < 0 ? NUMGUNS - 1 : 1, gun = player1->gunselect;
        loopi(NUMGUNS)
        {
            gun = (gun + step) % NUMGUNS;
            if(force || player1->ammo[gun]) break;
        }
        if(gun != player1->gunselect) gunselect(gun, player1);
        else playsound(SND_NOAMMO);
    }
    ICOMMAND(nextweapon, "ii", (int *dir, int *force), nextweapon(*dir, *force != 0));

    int getweapon(const char *name)
    {
        if(name[0] >= '0' && name[0] <= '9') return int(strtol(name, NULL, 0));
        static const char * const names[] = { "FI", "SG", "CG", "RL", "RI", "GL", "PI" };
        loopi(ARRAY_LEN(names)) if(!strcasecmp(names[i], name)) return i;
        return -1;
    }
    ICOMMAND(getweapon, "", (), intret(player1->gunselect));

    void setweapon(const char *name, bool force)
    {
        int gun = getweapon(name);
        if(player1->state != ES_ALIVE || gun < GUN_FIST || gun > GUN_PISTOL) return;
        if(!force && !player1->ammo[gun]) playsound(SND_NOAMMO);
        else gunselect(gun, player1);
    }
    ICOMMAND(setweapon, "si", (char *name, int *force), setweapon(name, *force != 0));

    void cycleweapon(int numguns, int *list, bool force)
    {
        if(numguns <= 0 || player1->state != ES_ALIVE) return;
        int offset = 0;
        loopi(numguns) if(list[i] == player1->gunselect) { offset = i + 1; break; }
        loopi(numguns)
        {
            int gun = list[(i + offset) % numguns];
            if(gun >= 0 && gun < NUMGUNS && (force || player1->ammo[gun]))
            {
                gunselect(gun, player1);
                return;
            }
        }
        playsound(SND_NOAMMO);
    }
    ICOMMAND(cycleweapon, "sssssss", (char *w1, char *w2, char *w3, char *w4, char *w5, char *w6, char *w7),
    {
        const char *names[] = { w1, w2, w3, w4, w5, w6, w7 };
        int list[7], n = 0;
        for(const char *w : names) if(w[0]) list[n++] = getweapon(w);
        cycleweapon(n, list);
    });

    ICOMMAND(weapon, "sssssss", (char *w1, char *w2, char *w3, char *w4, char *w5, char *w6, char *w7),
    {
        if(player1->state != ES_ALIVE) return;
        const char *names[] = { w1, w2, w3, w4, w5, w6, w7 };
        int i = 0;
        for(; i < 7 && names[i][0]; i++)
        {
            int gun = getweapon(names[i]);
            if(gun >= GUN_FIST && gun <= GUN_PISTOL && gun != player1->gunselect && player1->ammo[gun])
            {
                gunselect(gun, player1);
                return;
            }
        }
        if(i < 7) weaponswitch(player1);
        else playsound(SND_NOAMMO);
    });

    // ---- rays and hits ---------------------------------------------------------------

    void offsetray(const vec &from, const vec &to, int spread, float range, vec &dest)
    {
        float f = to.dist(from) * spread / 1000;
        vec v;
        do v = vec(float(rnd(101) - 50), float(rnd(101) - 50), float(rnd(101) - 50));
        while(v.magnitude() > 50);
        v.mul(f);
        v.z /= 2;
        dest = vec(to).add(v);
        vec dir = vec(dest).sub(from).normalize();
        raycubepos(from, dir, dest, range, RAY_WEAPON);
    }

    void createrays(const vec &from, const vec &to)
    {
        loopi(SGRAYS) offsetray(from, to, 4, 1024, sg[i]);
    }

    bool intersect(dynent *d, const vec &from, const vec &to, float &dist)
    {
        vec bottom(d->pos), top(d->pos);
        bottom.z -= d->eyeheight;
        top.z += d->aboveeye;
        return linecylinderintersect(from, to, bottom, top, d->radius, dist);
    }

    dynent *intersectclosest(const vec &from, const vec &to, fpsent *at, float &bestdist)
    {
        dynent *best = NULL;
        bestdist = 1e16f;
        loopi(numdynents())
        {
            dynent *o = iterdynents(i);
            if(!o || o == at || o->state != ES_ALIVE) continue;
            float dist;
            if(!intersect(o, from, to, dist) || dist >= bestdist) continue;
            best = o;
            bestdist = dist;
        }
        return best;
    }

    void hit(int damage, dynent *d, fpsent *at, const vec &vel, int gun, float info1, int info2)
    {
        if(at == player1 && d != at)
        {
            if(hitsound && lasthit != lastmillis) playsound(SND_HIT);
            lasthit = lastmillis;
        }
        if(d->type == DYN_MOVABLE)
        {
            hitmovable(damage, d, at, vel, gun);
            return;
        }
        fpsent *f = (fpsent *)d;
        f->lastpain = lastmillis;
        if(at->type == DYN_PLAYER) at->totaldamage += damage;
        bool mp = m_multiplayer(gamemode);
        if(d->type == DYN_MONSTER || !mp || d == at)
        {
            int m = 1;
            if(gun == GUN_ROCKETLAUNCHER || gun == GUN_GRENADELAUNCHER) m = d == at ? 5 : (d->type == DYN_MONSTER ? 3 : 2);
            d->vel.add(vec(vel).mul(float((damage * 80) / f->weight * m)));
        }
        if(d->type == DYN_MONSTER) hitmonster(damage, f, at, vel, gun);
        else if(!mp) damaged(damage, f, at);
        else
        {
            hitmsg &h = hits.add();
            h.target = f->clientnum;
            h.lifesequence = f->lifesequence;
            h.dist = int(info1 * 16);
            h.rays = info2;
            h.dir = f == at ? ivec(0, 0, 0) : ivec(int(vel.x * 100), int(vel.y * 100), int(vel.z * 100));
            if(at == player1)
            {
                damageeffect(damage, f);
                if(f == player1)
                {
                    damageblend(damage);
                    damagecompass(damage, at->pos);
                    playsound(SND_PAINSELF);
                }
                else playsound(SND_PAIN1 + rnd(5), &f->pos);
            }
        }
    }

    void hitpush(int damage, dynent *d, fpsent *at, vec &from, vec &to, int gun, int rays)
    {
        vec v;
        float dist = to.dist(from, v);
        v.div(dist);
        hit(damage, d, at, v, gun, dist, rays);
    }

    static void shorten(const vec &from, vec &target, float dist)
    {
        target.sub(from).mul(min(1.0f, dist)).add(from);
    }

    void raydamage(vec &from, vec &to, fpsent *d)
    {
        int gun = d->gunselect;
        int qdam = guns[gun].damage;
        if(d->quadmillis) qdam *= 4;
        if(d->type == DYN_MONSTER) qdam /= 4;
        float dist;
        if(gun == GUN_SHOTGUN)
        {
            bool done[SGRAYS];
            loopi(SGRAYS) done[i] = false;
            for(;;)
            {
                bool raysleft = false;
                int hitrays = 0;
                dynent *target = NULL;
                loopi(SGRAYS) if(!done[i])
                {
                    dynent *o = intersectclosest(from, sg[i], d, dist);
                    if(!o) continue;
                    if(target && target != o) { raysleft = true; continue; }
                    target = o;
                    hitrays++;
                    done[i] = true;
                    shorten(from, sg[i], dist);
                }
                if(hitrays) hitpush(hitrays * qdam, target, d, from, to, gun, hitrays);
                if(!raysleft) break;
            }
            loopi(SGRAYS) if(!done[i]) adddecal(DECAL_BULLET, sg[i], vec(from).sub(sg[i]).normalize(), 2.0f);
            return;
        }
        dynent *o = intersectclosest(from, to, d, dist);
        if(o)
        {
            shorten(from, to, dist);
            hitpush(qdam, o, d, from, to, gun, 1);
        }
        else if(gun != GUN_FIST && gun != GUN_BITE) adddecal(DECAL_BULLET, to, vec(from).sub(to).normalize(), gun == GUN_RIFLE ? 3.0f : 2.0f);
    }

    void shoot(fpsent *d, const vec &targ)
    {
        int prevaction = d->lastaction;
        if(lastmillis - prevaction < d->gunwait) return;
        d->gunwait = 0;
        if((d == player1 || d->ai) && !d->attacking) return;
        int gun = d->gunselect;
        if(gun < 0 || gun >= NUMGUNS) return;
        d->lastaction = lastmillis;
        d->lastattackgun = gun;
        if(!d->ammo[gun])
        {
            if(d == player1)
            {
                msgsound(SND_NOAMMO, d);
                d->gunwait = 600;
                d->lastattackgun = -1;
                weaponswitch(d);
            }
            return;
        }
        if(gun != GUN_FIST) d->ammo[gun]--;

        vec from = d->pos, to = targ, unitv;
        float dist = to.dist(from, unitv);
        unitv.div(dist);
        d->vel.add(vec(unitv).mul(guns[gun].kick * -2.5f));

        float limit = guns[gun].range && dist > guns[gun].range ? float(guns[gun].range) : 0.0f;
        float barrier = raycube(d->pos, unitv, dist, RAY_WEAPON);
        if(barrier > 0 && barrier < dist && (!limit || barrier < limit)) limit = barrier;
        if(limit) to = vec(unitv).mul(limit).add(from);

        if(gun == GUN_SHOTGUN) createrays(from, to);
        else if(gun == GUN_CHAINGUN) offsetray(from, to, 1, 1024, to);

        hits.setsize(0);
        if(!guns[gun].projectilespeed) raydamage(from, to, d);
        shoteffects(gun, from, to, d, true, 0, prevaction);

        if(d == player1 || d->ai)
        {
            addmsg(MSG_SHOOT, "rci2i6iv", d, lastmillis - maptime, gun,
                   int(from.x * 16), int(from.y * 16), int(from.z * 16), int(to.x * 16), int(to.y * 16), int(to.z * 16),
                   hits.length(), hits.length() * int(sizeof(hitmsg) / sizeof(int)), (int *)hits.getbuf());
        }

        d->gunwait = guns[gun].attackdelay;
        if(gun == GUN_PISTOL && d->ai) d->gunwait += int(d->gunwait * ((101 - d->skill) + rnd(111 - d->skill)) / 100.0f);
        d->totalshots += guns[gun].damage * (d->quadmillis ? 4 : 1) * (gun == GUN_SHOTGUN ? SGRAYS : 1);
    }

    void updateweapons(int curtime)
    {
        updateprojectiles(curtime);
        if(player1->clientnum >= 0 && player1->state == ES_ALIVE) shoot(player1, worldpos);
        updatebouncers(curtime);
        fpsent *viewed = followingplayer();
        if(!viewed) viewed = player1;
        loopv(players)
        {
            fpsent *d = players[i];
            checkattacksound(d, d == viewed);
            checkidlesound(d, d == viewed);
        }
    }

    // ---- what a shot looks and sounds like ------------------------------------------------

    static void muzzleflare(fpsent *d, int type, int fade, float size)
    {
        if(muzzleflash && d->muzzle.x >= 0) particle_flare(d->muzzle, d->muzzle, fade, type, 0xFFFFFF, size, d);
    }

    static void muzzlelit(int gun, const vec &to, fpsent *d, float radius, int fade, int peak)
    {
        if(!muzzlelight) return;
        adddynlight(hudgunorigin(gun, d->pos, to, d), radius, vec(0.5f, 0.375f, 0.25f), fade, peak, DL_FLASH, 0, vec(0, 0, 0), d);
    }

    static void bullethole(const vec &from, const vec &to, float radius)
    {
        adddecal(DECAL_BULLET, to, vec(from).sub(to).normalize(), radius);
    }

    void shoteffects(int gun, const vec &from, const vec &to, fpsent *d, bool local, int id, int prevaction)
    {
        // a reported gun is a number off the wire
        if(gun < 0 || gun >= NUMGUNS) return;
        vec origin = hudgunorigin(gun, from, to, d);
        switch(gun)
        {
            case GUN_SHOTGUN:
                if(!local) createrays(from, to);
                muzzleflare(d, PART_MUZZLE_FLASH3, 200, 2.75f);
                loopi(SGRAYS)
                {
                    particle_splash(PART_SPARK, 20, 250, sg[i], 0xB49B4B, 0.24f, 150, 2);
                    particle_flare(origin, sg[i], 300, PART_STREAK, 0xFFC864, 0.28f);
                    if(!local) bullethole(from, sg[i], 2.0f);
                }
                muzzlelit(gun, to, d, 30, 100, 100);
                break;
            case GUN_CHAINGUN:
            case GUN_PISTOL:
                particle_splash(PART_SPARK, 200, 250, to, 0xB49B4B, 0.24f, 150, 2);
                particle_flare(origin, to, 600, PART_STREAK, 0xFFC864, 0.28f);
                if(gun == GUN_CHAINGUN) muzzleflare(d, PART_MUZZLE_FLASH1, 100, 2.25f);
                else muzzleflare(d, PART_MUZZLE_FLASH1, 200, 1.25f);
                if(!local) bullethole(from, to, 2.0f);
                if(gun == GUN_CHAINGUN) muzzlelit(gun, to, d, 30, 50, 50);
                else muzzlelit(gun, to, d, 15, 100, 100);
                break;
            case GUN_ROCKETLAUNCHER:
            case GUN_FIREBALL:
            case GUN_ICEBALL:
            case GUN_SLIMEBALL:
                if(gun == GUN_ROCKETLAUNCHER) muzzleflare(d, PART_MUZZLE_FLASH2, 250, 3.0f);
                newprojectile(from, to, guns[gun].projectilespeed * (d->type == DYN_MONSTER ? 2.0f : 4.0f), local, id, d, gun);
                break;
            case GUN_RIFLE:
                particle_splash(PART_SPARK, 200, 250, to, 0xB49B4B, 0.24f, 150, 2);
                particle_trail(PART_SMOKE, 500, origin, to, 0x404040, 0.6f, 20);
                muzzleflare(d, PART_MUZZLE_FLASH3, 150, 1.25f);
                if(!local) bullethole(from, to, 3.0f);
                muzzlelit(gun, to, d, 25, 75, 75);
                break;
            case GUN_GRENADELAUNCHER:
            {
                muzzleflare(d, PART_MUZZLE_FLASH2, 200, 1.5f);
                muzzlelit(gun, to, d, 20, 100, 100);
                vec up = to;
                up.z += from.dist(to) / 8;
                newbouncer(from, up, local, id, d, BNC_GRENADE, 2000, 200);
                break;
            }
        }

        int sound = guns[gun].sound;
        if(gun == GUN_FIST && d->type == DYN_PLAYER && chainsawhudgun) sound = SND_CHAINSAW;
        if(d->attacksound >= 0 && d->attacksound != sound)
        {
            stopsound(d->attacksound, d->attackchan, 250);
            d->attacksound = d->attackchan = -1;
        }
        bool looped = d->attacksound == SND_CHAINSAW;
        if(d->idlesound >= 0)
        {
            stopsound(d->idlesound, d->idlechan, 100);
            d->idlesound = d->idlechan = -1;
        }
        const vec *loc = d == hudplayer() ? NULL : &d->pos;
        if(sound == SND_CHAINSAW)
        {
            d->attacksound = SND_CHAINSAW;
            d->attackchan = playsound(SND_CHAINSAW, loc, NULL, -1, 100, d->attackchan);
        }
        else if(sound >= 0) playsound(sound, loc);
        if(d->quadmillis && lastmillis - prevaction > 200 && !looped) playsound(SND_ITEMQUAD, loc);
    }

    void damageeffect(int damage, fpsent *d, bool thirdperson)
    {
        vec p = d->pos;
        p.z += 0.6f * (d->eyeheight + d->aboveeye) - d->eyeheight;
        if(blood) particle_splash(PART_BLOOD, damage / 10, 1000, p, 0x60FFFF, 2.96f, 150, 2);
        if(thirdperson)
        {
            fixedstring ds;
            formatstring(ds, "%d", damage);
            particle_textcopy(d->abovehead(), ds, PART_TEXT, 2000, 0xFF4B19, 4.0f, -8);
        }
    }

    void checkattacksound(fpsent *d, bool local)
    {
        if(d->attacksound != SND_CHAINSAW) return;
        if(chainsawhudgun && d->clientnum >= 0 && d->state == ES_ALIVE && d->lastattackgun == GUN_FIST && lastmillis - d->lastaction < 300)
        {
            d->attackchan = playsound(SND_CHAINSAW, local ? NULL : &d->pos, NULL, -1, 0, d->attackchan);
            if(d->attackchan < 0) d->attacksound = -1;
        }
        else
        {
            stopsound(d->attacksound, d->attackchan, 250);
            d->attacksound = d->attackchan = -1;
        }
    }

    void checkidlesound(fpsent *d, bool local)
    {
        int sound = -1, radius = 0;
        if(d->clientnum >= 0 && d->state == ES_ALIVE && d->gunselect == GUN_FIST && chainsawhudgun && d->attacksound < 0)
        {
            sound = SND_CHAINSAWIDLE;
            radius = 50;
        }
        const vec *loc = local ? NULL : &d->pos;
        if(d->idlesound != sound)
        {
            if(d->idlesound >= 0)
            {
                stopsound(d->idlesound, d->idlechan, 100);
                d->idlesound = d->idlechan = -1;
            }
            if(sound >= 0)
            {
                d->idlechan = playsound(sound, loc, NULL, -1, 100, d->idlechan, radius);
                if(d->idlechan >= 0) d->idlesound = sound;
            }
        }
        else if(sound >= 0)
        {
            d->idlechan = playsound(sound, loc, NULL, -1, 0, d->idlechan, radius);
            if(d->idlechan < 0) d->idlesound = -1;
        }
    }

    // tracked particles and lights stay on the gun and follow where the owner looks
    static fpsent *tracked(physent *owner)
    {
        if(owner->type != DYN_PLAYER && owner->type != DYN_MONSTER) return NULL;
        fpsent *pl = (fpsent *)owner;
        return pl->muzzle.x >= 0 && pl->lastattackgun == pl->gunselect ? pl : NULL;
    }

    void particletrack(physent *owner, vec &o, vec &d)
    {
        fpsent *pl = tracked(owner);
        if(!pl) return;
        float dist = o.dist(d);
        o = pl->muzzle;
        if(dist <= 0) { d = o; return; }
        vecfromyawpitch(owner->yaw, owner->pitch, 1, 0, d);
        float newdist = raycube(owner->pos, d, dist, RAY_WEAPON);
        d.mul(min(newdist, dist)).add(owner->pos);
    }

    void dynlighttrack(physent *owner, vec &o)
    {
        fpsent *pl = tracked(owner);
        if(pl) o = pl->muzzle;
    }

    // ---- projectiles and bouncers: none fly until they are built ---------------------

    void updateprojectiles(int curtime) { (void)curtime; }
    void updatebouncers(int curtime) { (void)curtime; }
    void newprojectile(const vec &from, const vec &to, float speed, bool local, int id, fpsent *owner, int gun)
    {
        (void)from; (void)to; (void)speed; (void)local; (void)id; (void)owner; (void)gun;
    }
    void newbouncer(const vec &from, const vec &to, bool local, int id, fpsent *owner, int type, int lifetime, int speed, entitylight *light)
    {
        (void)from; (void)to; (void)local; (void)id; (void)owner; (void)type; (void)lifetime; (void)speed; (void)light;
    }
    void removeweapons(fpsent *owner) { (void)owner; }
    void clearprojectiles() {}
    void clearbouncers() {}
    void gibeffect(int damage, const vec &vel, fpsent *d) { (void)damage; (void)vel; (void)d; }
}
