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

    // Pellet end points of the latest shotgun blast. createrays() fills them, raydamage() pulls
    // those that struck a body back to it, and shoteffects() draws them. The array is shared by
    // every shooter, so these steps must finish for one shot before the next shot starts.
    vec sg[SGRAYS];
    // Player hits waiting to be sent, added by hit() in multiplayer. Whatever causes damage
    // empties the list first and sends it afterwards with MSG_SHOOT or MSG_EXPLODE, so a report
    // carries the hits of its own shot or blast.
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

    // Picks a replacement from a fixed order of preference, skipping the gun in hand. Holding the
    // chaingun with ammo left for the rifle and pistol gives the rifle, as it comes earlier in the
    // order. With nothing loaded it falls back to the fist, whose ammo is not looked at.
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
        // Stepping back is done by adding NUMGUNS - 1, because the remainder of a negative number
        // is negative in C++ and would index outside ammo. From gun 0 a backward step gives
        // NUMGUNS - 1.
        int step = dir < 0 ? NUMGUNS - 1 : 1, gun = player1->gunselect;
        loopi(NUMGUNS)
        {
            gun = (gun + step) % NUMGUNS;
            if(force || player1->ammo[gun]) break;
        }
        // After NUMGUNS steps the search is back at the gun it began with, so an unchanged gun
        // means that no other one has ammo.
        if(gun != player1->gunselect) gunselect(gun, player1);
        else playsound(SND_NOAMMO);
    }
    ICOMMAND(nextweapon, "ii", (int *dir, int *force), nextweapon(*dir, *force != 0));

    // Turns a number or a two-letter name, in either case, into a gun number. The position in
    // names is the gun number, so the order of that table matters. An unknown name gives -1, and a
    // number is returned without a range check, so callers must check the result before they index
    // with it.
    int getweapon(const char *name)
    {
        // Base 0 lets strtol read prefixes: "0x5" gives 5, and "010" is octal and gives 8.
        if(name[0] >= '0' && name[0] <= '9') return int(strtol(name, NULL, 0));
        static const char * const names[] = { "FI", "SG", "CG", "RL", "RI", "GL", "PI" };
        loopi(ARRAY_LEN(names)) if(!strcasecmp(names[i], name)) return i;
        return -1;
    }
    ICOMMAND(getweapon, "", (), intret(player1->gunselect));

    void setweapon(const char *name, bool force)
    {
        int gun = getweapon(name);
        // The range test has to come before the ammo lookup below, since getweapon() can return -1
        // or a number that is too large.
        if(player1->state != ES_ALIVE || gun < GUN_FIST || gun > GUN_PISTOL) return;
        if(!force && !player1->ammo[gun]) playsound(SND_NOAMMO);
        else gunselect(gun, player1);
    }
    ICOMMAND(setweapon, "si", (char *name, int *force), setweapon(name, *force != 0));

    // Tries the listed guns in turn, starting after the one in hand and wrapping round. With the
    // list 1, 2, 3 and gun 2 in hand, offset is 2 and the order tried is 3, 1, 2. If the held gun
    // is not listed, the search starts at the first entry. Entries out of range are passed over,
    // so unknown names do no harm here.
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
                // When the held gun is the one listed gun with ammo, the search ends on it, and
                // gunselect() then changes nothing and no empty click is heard.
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

    // Takes the first listed gun that has ammo and is not in hand, so the arguments are in order
    // of preference. The list ends at the first empty argument. A list that ended early falls back
    // to weaponswitch(), while seven full arguments with none usable just play the empty sound.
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
        // Points outside the ball of radius 50 are drawn again. Keeping the whole cube would
        // scatter more shots towards its corners.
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

    // The position of a body is at eye height, so its cylinder runs from eyeheight below it to
    // aboveeye above it. On a hit, dist is a fraction of the way from from to to, not a length in
    // units; shorten() relies on this.
    bool intersect(dynent *d, const vec &from, const vec &to, float &dist)
    {
        vec bottom(d->pos), top(d->pos);
        bottom.z -= d->eyeheight;
        top.z += d->aboveeye;
        return linecylinderintersect(from, to, bottom, top, d->radius, dist);
    }

    // Finds the living body first met on the line, leaving out the shooter. Since bestdist is a
    // fraction of this line, it can't be compared with the result for another line. It stays at
    // 1e16 when NULL is returned. On a tie the body found first is kept.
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

    // Every hit, from a ray, a direct projectile or a blast, passes through here. Movables and
    // monsters are handed to their own code, and a player outside multiplayer is damaged at once.
    // In multiplayer a hit on a player is queued in hits for the caller to send, and no health is
    // taken here. vel is the direction of the push; info1 is the distance and info2 the number of
    // rays.
    void hit(int damage, dynent *d, fpsent *at, const vec &vel, int gun, float info1, int info2)
    {
        if(at == player1 && d != at)
        {
            // Several targets can be hit in the same frame, for example by one shotgun blast, and
            // lasthit keeps that to a single sound.
            if(hitsound && lasthit != lastmillis) playsound(SND_HIT);
            lasthit = lastmillis;
        }
        // This has to return before the cast to fpsent below, which does not hold for a movable.
        if(d->type == DYN_MOVABLE)
        {
            hitmovable(damage, d, at, vel, gun);
            return;
        }
        fpsent *f = (fpsent *)d;
        f->lastpain = lastmillis;
        if(at->type == DYN_PLAYER) at->totaldamage += damage;
        bool mp = m_multiplayer(gamemode);
        // The push is applied here to monsters, to oneself and outside multiplayer. Another player
        // in multiplayer is not moved here; the direction goes into the message instead.
        if(d->type == DYN_MONSTER || !mp || d == at)
        {
            int m = 1;
            if(gun == GUN_ROCKETLAUNCHER || gun == GUN_GRENADELAUNCHER) m = d == at ? 5 : (d->type == DYN_MONSTER ? 3 : 2);
            // For 120 damage and a weight of 100 the push is 9600 / 100 = 96. A rocket or grenade
            // multiplies that by 5 for the one who fired it, giving 480, by 3 for a monster and by
            // 2 for anyone else.
            d->vel.add(vec(vel).mul(float((damage * 80) / f->weight * m)));
        }
        if(d->type == DYN_MONSTER) hitmonster(damage, f, at, vel, gun);
        else if(!mp) damaged(damage, f, at);
        else
        {
            hitmsg &h = hits.add();
            h.target = f->clientnum;
            h.lifesequence = f->lifesequence;
            // The message holds whole numbers, so the distance is kept in sixteenths of a unit and
            // the direction in hundredths. A hit on oneself carries no direction, since the push
            // was already applied above.
            h.dist = int(info1 * 16);
            h.rays = info2;
            h.dir = f == at ? ivec(0, 0, 0) : ivec(int(vel.x * 100), int(vel.y * 100), int(vel.z * 100));
            // The player's own hits show their effects right away, without waiting for an answer
            // to the message.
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

    // Derives the push direction and the distance from the ends of the ray. For a single ray, to
    // must already have been shortened to the body, or the distance reported would reach past it.
    void hitpush(int damage, dynent *d, fpsent *at, vec &from, vec &to, int gun, int rays)
    {
        vec v;
        float dist = to.dist(from, v);
        v.div(dist);
        hit(damage, d, at, v, gun, dist, rays);
    }

    // Moves target back along the line to the fraction dist found by intersectclosest(). A
    // fraction above 1 is cut to 1, so the line can't grow.
    static void shorten(const vec &from, vec &target, float dist)
    {
        target.sub(from).mul(min(1.0f, dist)).add(from);
    }

    // Resolves a shot that lands at once. It changes what it is given: to or the sg entries are
    // pulled back to the bodies they struck, so the effects drawn afterwards, and for a single ray
    // the reported end point, stop there.
    void raydamage(vec &from, vec &to, fpsent *d)
    {
        int gun = d->gunselect;
        int qdam = guns[gun].damage;
        if(d->quadmillis) qdam *= 4;
        // Monsters deal a quarter, rounded down because this is integer division: 30 becomes 7.
        if(d->type == DYN_MONSTER) qdam /= 4;
        float dist;
        // Pellets are grouped so that each target takes one hit with the summed damage. Each pass
        // settles on the first body met by an unused pellet and collects all pellets that strike
        // it. With 12 pellets on A and 5 on B, the first pass hits A for 12 * qdam and the second
        // hits B for 5 * qdam.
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
                    // This pellet belongs to another target, so it stays unused and asks for a
                    // further pass. The loop does end, since a pass that asks for another has used
                    // up at least one pellet.
                    if(target && target != o) { raysleft = true; continue; }
                    target = o;
                    hitrays++;
                    done[i] = true;
                    shorten(from, sg[i], dist);
                }
                if(hitrays) hitpush(hitrays * qdam, target, d, from, to, gun, hitrays);
                if(!raysleft) break;
            }
            // Pellets still unused struck no body, so they leave their marks where the ray ended.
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

    // Fires the held gun if its delay has passed. It moves targ back to the gun's range or the
    // nearest obstacle, applies ray damage, shows the effects and reports the shot, in that order.
    // Guns with a projectile speed, and the grenade launcher, do their damage later, as their
    // projectiles or bouncers are updated.
    void shoot(fpsent *d, const vec &targ)
    {
        // Kept because lastaction is overwritten below, while shoteffects() needs the time of the
        // shot before this one for the quad sound.
        int prevaction = d->lastaction;
        if(lastmillis - prevaction < d->gunwait) return;
        d->gunwait = 0;
        // The player and bots must be holding the trigger. Any other shooter fires whenever this
        // is called and its delay has passed.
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
                // lastaction was set just above, so the player can't fire the replacement gun for
                // 600 ms.
                d->gunwait = 600;
                d->lastattackgun = -1;
                weaponswitch(d);
            }
            return;
        }
        // The fist does not use up its ammo, yet its ammo entry must be non-zero to get past the
        // test above.
        if(gun != GUN_FIST) d->ammo[gun]--;

        vec from = d->pos, to = targ, unitv;
        float dist = to.dist(from, unitv);
        unitv.div(dist);
        // Recoil pushes against the line of fire: a kick of 20 adds 50 to the velocity, backwards.
        d->vel.add(vec(unitv).mul(guns[gun].kick * -2.5f));

        // A limit of 0 means the target point stands, and a gun range of 0 means no range limit.
        // For a target 500 away and a wall at 300, an unlimited gun stops at 300. A gun with range
        // 14 stops at 14, as the wall is further off than that.
        float limit = guns[gun].range && dist > guns[gun].range ? float(guns[gun].range) : 0.0f;
        float barrier = raycube(d->pos, unitv, dist, RAY_WEAPON);
        if(barrier > 0 && barrier < dist && (!limit || barrier < limit)) limit = barrier;
        if(limit) to = vec(unitv).mul(limit).add(from);

        // Scatter is applied after the limit, since its width depends on the distance to the point
        // that will really be reached.
        if(gun == GUN_SHOTGUN) createrays(from, to);
        else if(gun == GUN_CHAINGUN) offsetray(from, to, 1, 1024, to);

        hits.setsize(0);
        if(!guns[gun].projectilespeed) raydamage(from, to, d);
        shoteffects(gun, from, to, d, true, 0, prevaction);

        // Shots by other kinds of shooter, such as monsters, are not reported. Positions go out in
        // sixteenths of a unit. The hits are sent as a plain run of ints, so hitmsg must hold
        // nothing but int-sized whole numbers.
        if(d == player1 || d->ai)
        {
            addmsg(MSG_SHOOT, "rci2i6iv", d, lastmillis - maptime, gun,
                   int(from.x * 16), int(from.y * 16), int(from.z * 16), int(to.x * 16), int(to.y * 16), int(to.z * 16),
                   hits.length(), hits.length() * int(sizeof(hitmsg) / sizeof(int)), (int *)hits.getbuf());
        }

        d->gunwait = guns[gun].attackdelay;
        // Bots wait longer between pistol shots the lower their skill. At skill 50 and a delay of
        // 500 ms, the extra is 51 to 111 percent, for a total wait of 755 to 1055 ms.
        if(gun == GUN_PISTOL && d->ai) d->gunwait += int(d->gunwait * ((101 - d->skill) + rnd(111 - d->skill)) / 100.0f);
        // Adds the damage the shot would do if every pellet struck, as a measure to set beside
        // totaldamage.
        d->totalshots += guns[gun].damage * (d->quadmillis ? 4 : 1) * (gun == GUN_SHOTGUN ? SGRAYS : 1);
    }

    // The order decides when a new shot first moves. Projectiles are stepped before the player
    // fires, so a new rocket waits until the next frame, while a new grenade is stepped in this
    // one.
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
            // The attack sound is settled first, because checkidlesound() starts the idle loop
            // only while attacksound is negative.
            checkattacksound(d, d == viewed);
            checkidlesound(d, d == viewed);
        }
    }

    // ---- what a shot looks and sounds like ------------------------------------------------

    static void muzzleflare(fpsent *d, int type, int fade, float size)
    {
        // A negative muzzle.x means that no muzzle position is known, and then no flash is drawn.
        // tracked() goes by the same sign.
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

    // Shows a shot, and for rockets, balls and grenades also creates the flying body. For a local
    // shot, raydamage() has already traced the pellets and left the bullet marks. For a reported
    // shot both are done here, and its pellets are scattered afresh by createrays().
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
                // Speed is in units per second. The gun's table value is multiplied by 4 for
                // players and by 2 for monsters, so a monster's projectile is slower.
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
                // The aim is raised by an eighth of the distance to make an arc: a point 80 units
                // away is aimed at 10 units higher.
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
        // Read before attacksound is set below. It tells whether the chainsaw was already running,
        // so that the quad sound is not repeated over a running loop.
        bool looped = d->attacksound == SND_CHAINSAW;
        if(d->idlesound >= 0)
        {
            stopsound(d->idlesound, d->idlechan, 100);
            d->idlesound = d->idlechan = -1;
        }
        // The player whose view is shown hears the sound without a position; for anyone else it
        // comes from the body.
        const vec *loc = d == hudplayer() ? NULL : &d->pos;
        if(sound == SND_CHAINSAW)
        {
            d->attacksound = SND_CHAINSAW;
            // Passing the old channel back in lets a running chainsaw loop go on instead of a
            // second one starting on top.
            d->attackchan = playsound(SND_CHAINSAW, loc, NULL, -1, 100, d->attackchan);
        }
        else if(sound >= 0) playsound(sound, loc);
        if(d->quadmillis && lastmillis - prevaction > 200 && !looped) playsound(SND_ITEMQUAD, loc);
    }

    void damageeffect(int damage, fpsent *d, bool thirdperson)
    {
        vec p = d->pos;
        // Places the effect at 60 percent of the body's height. With an eyeheight of 14 and an
        // aboveeye of 1, that is 9 above the feet, or 5 below the eyes.
        p.z += 0.6f * (d->eyeheight + d->aboveeye) - d->eyeheight;
        if(blood) particle_splash(PART_BLOOD, damage / 10, 1000, p, 0x60FFFF, 2.96f, 150, 2);
        if(thirdperson)
        {
            fixedstring ds;
            formatstring(ds, "%d", damage);
            particle_textcopy(d->abovehead(), ds, PART_TEXT, 2000, 0xFF4B19, 4.0f, -8);
        }
    }

    // Keeps the chainsaw loop going while its owner is alive and struck with the fist within the
    // last 300 ms; otherwise the loop is stopped. It must run every frame, as nothing else here
    // ends the loop when the attack simply stops.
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

    // Works out which idle sound should be playing, then starts, keeps or stops one to match.
    // Sound and channel are set and cleared together, with -1 for none.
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
                // The sound is noted only if it got a channel, so a failed start is tried again on
                // the next frame.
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
        // Effects stop following once the owner changes guns, as the muzzle position would then
        // belong to another weapon.
        return pl->muzzle.x >= 0 && pl->lastattackgun == pl->gunselect ? pl : NULL;
    }

    // Moves the start o to the muzzle and turns the end d to where the owner now looks, keeping
    // the old length unless something is in the way. The end is measured from the owner's
    // position, not from the muzzle, just as the shot was aimed.
    void particletrack(physent *owner, vec &o, vec &d)
    {
        fpsent *pl = tracked(owner);
        if(!pl) return;
        float dist = o.dist(d);
        o = pl->muzzle;
        // A muzzle flash has both ends at one point and must remain a point, so no direction is
        // worked out for it.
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

    // ---- projectiles ------------------------------------------------------------------

    VARP(maxdebris, 10, 25, 1000);
    VARP(maxbarreldebris, 5, 10, 1000);

    static const float EXP_DAMRAD = 40, EXP_FIREBALLRAD = 40, EXP_LIGHTRAD = 46, EXP_SCORCHRAD = 20, EXP_DEBRISOFFSET = 8;

    // Held by value, so a reference to an entry is good only until the list grows or an entry is
    // removed.
    vector<projectile> projs;
    // Held by pointer because explode() adds debris to this list while updatebouncers() still
    // works on the grenade that went off. The list may move as it grows, but the bouncer itself
    // does not. The list owns its bouncers, so taking one out must also delete it.
    vector<bouncer *> bouncers;

    // The array sizes must match the rnd() ranges that set variant in newbouncer() and the loop
    // counts in preloadbouncers().
    const char * const gibnames[3] = { "gibs/gib01", "gibs/gib02", "gibs/gib03" };
    const char * const debrisnames[4] = { "debris/debris01", "debris/debris02", "debris/debris03", "debris/debris04" };
    const char * const barreldebrisnames[4] = { "barreldebris/debris01", "barreldebris/debris02", "barreldebris/debris03", "barreldebris/debris04" };

    float intersectdist = 1e16f;

    static vec bodycentre(const dynent *o)
    {
        vec c = o->pos;
        c.z += (o->aboveeye - o->eyeheight) / 2;
        return c;
    }

    static int gundamage(const fpsent *owner, int gun)
    {
        int qdam = guns[gun].damage * (owner->quadmillis ? 4 : 1);
        if(owner->type == DYN_MONSTER) qdam /= 4;
        return qdam;
    }

    // A shot whose start is its end has no direction: such a body goes off where it starts.
    static bool hasdirection(const vec &from, const vec &to)
    {
        vec d = vec(to).sub(from);
        // A length of a millionth of a unit or less counts as none. An infinite or NaN coordinate
        // is refused too, so normalize() is not given one.
        return d.squaredlen() > 1e-12f && std::isfinite(d.x) && std::isfinite(d.y) && std::isfinite(d.z);
    }

    // The body flies from from, while offset is the gap to the gun it is seen to leave. drawnpos()
    // closes that gap over the first 500 ms. A local projectile takes the current time as its id,
    // and a reported one keeps the id it came with, which explodeeffects() uses to find it.
    void newprojectile(const vec &from, const vec &to, float speed, bool local, int id, fpsent *owner, int gun)
    {
        projectile &p = projs.add();
        p.o = from;
        p.to = to;
        p.dir = hasdirection(from, to) ? vec(to).sub(from).normalize() : vec(0, 0, 0);
        // a standing body explodes on its first step, as it has reached its target
        if(!hasdirection(from, to)) p.to = from;
        p.offset = hudgunorigin(gun, from, to, owner).sub(from);
        p.speed = speed;
        p.local = local;
        p.owner = owner;
        p.gun = gun;
        p.offsetmillis = 500;
        p.id = local ? lastmillis : id;
        p.light = entitylight();
    }

    static vec drawnpos(const vec &o, const vec &offset, int offsetmillis)
    {
        // With 250 ms left, half the offset remains; at 0 the drawn and real positions are the
        // same.
        return vec(offset).mul(offsetmillis / 500.0f).add(o);
    }

    // Damage falls off in a straight line but not to zero: just inside the radius of 40 about a
    // third is left. For qdam 120 at 30 units it is 120 * (1 - 30 / 60) = 60, and the one who
    // fired a rocket takes half of that, 30.
    void radialeffect(dynent *o, const vec &v, int qdam, fpsent *at, int gun)
    {
        if(o->state != ES_ALIVE) return;
        vec dir;
        float dist = projdist(o, dir, v);
        if(dist >= EXP_DAMRAD) return;
        int damage = int(qdam * (1 - dist / 1.5f / EXP_DAMRAD));
        if(gun == GUN_ROCKETLAUNCHER && o == at) damage /= 2;
        hit(damage, o, at, dir, gun, dist);
    }

    // Gives the distance from v to the middle of the body and sets dir to the unit vector pointing
    // that way, which becomes the push. If both points are the same, dir is zero, which avoids a
    // division by zero.
    float projdist(dynent *o, vec &dir, const vec &v)
    {
        vec middle = bodycentre(o);
        dir = vec(middle).sub(v);
        float dist = dir.magnitude();
        if(dist > 0) dir.div(dist);
        else dir = vec(0, 0, 0);
        return max(dist, 0.0f);
    }

    // Shows a blast and, if it is local, also damages what is near. The caller must empty hits
    // first and send it afterwards. safe is a body that has been dealt with separately, or NULL
    // for none.
    void explode(bool local, fpsent *owner, const vec &v, dynent *safe, int damage, int gun)
    {
        particle_splash(PART_SPARK, 200, 300, v, 0xB49B4B, 0.24f, 150, 2);
        playsound(SND_EXPLODE, &v);
        if(gun == GUN_GRENADELAUNCHER)
        {
            particle_fireball(v, EXP_FIREBALLRAD, PART_EXPLOSION_BLUE, -1, 0x80FFFF, 4.0f);
            adddynlight(v, EXP_LIGHTRAD, vec(0.5f, 1.5f, 2), 900, 100, 0, 8, vec(0.25f, 1, 1));
        }
        else
        {
            particle_fireball(v, EXP_FIREBALLRAD, PART_EXPLOSION, -1, 0xFF8080, 4.0f);
            if(gun == GUN_ROCKETLAUNCHER) adddynlight(v, EXP_LIGHTRAD, vec(2, 1.5f, 1), 900, 100, 0, 20, vec(1, 0.75f, 0.5f));
            else adddynlight(v, EXP_LIGHTRAD, vec(2, 1.5f, 1), 900, 100);
        }
        // With maxdebris at 25 this gives 5 to 24 pieces. For barrels the inner max keeps the
        // argument of rnd() at 1 or more even at the lowest setting of 5, which then gives exactly
        // 5 pieces.
        int numdebris = gun == GUN_BARREL ? rnd(max(maxbarreldebris - 5, 1)) + 5 : rnd(maxdebris - 5) + 5;
        vec debrisvel = owner->pos == v ? vec(0, 0, 0) : vec(owner->pos).sub(v).normalize(), debrisorigin(v);
        // Debris from a rocket starts 8 units from the impact point, on the owner's side.
        if(gun == GUN_ROCKETLAUNCHER) debrisorigin.add(vec(debrisvel).mul(EXP_DEBRISOFFSET));
        if(numdebris > 0)
        {
            entitylight light;
            // The light is worked out once for the blast and shared by all its pieces.
            lightreaching(debrisorigin, light.color, light.dir, false, NULL, 0.4f);
            loopi(numdebris) spawnbouncer(debrisorigin, debrisvel, owner, gun == GUN_BARREL ? BNC_BARRELDEBRIS : BNC_DEBRIS, &light);
        }
        if(!local) return;
        loopi(numdynents())
        {
            dynent *o = iterdynents(i);
            // The owner is not left out, so players can hurt and push themselves with their own
            // blasts.
            if(!o || o == safe || o->state != ES_ALIVE) continue;
            radialeffect(o, v, damage, owner, gun);
        }
    }

    // Guns with a particle of their own just splash and have no blast damage. The others explode
    // as a rocket, with safe left out of the blast.
    void projsplash(projectile &p, vec &v, dynent *safe, int qdam)
    {
        if(guns[p.gun].particle)
        {
            particle_splash(PART_SPARK, 100, 200, v, 0xB49B4B, 0.24f, 150, 2);
            playsound(SND_PROJSPLASH, &v);
            return;
        }
        explode(p.local, p.owner, v, safe, qdam, GUN_ROCKETLAUNCHER);
        // a rocket that never had a direction marks the floor
        adddecal(DECAL_SCORCH, v, p.dir.iszero() ? vec(0, 0, 1) : vec(p.dir).neg(), EXP_SCORCHRAD);
    }

    // Tests the stretch flown in this step, from p.o to v. The body struck is passed as safe to
    // the blast and then takes the full damage directly, so it is not hurt twice by one rocket.
    bool projdamage(dynent *o, projectile &p, vec &v, int qdam)
    {
        if(o->state != ES_ALIVE) return false;
        if(!intersect(o, p.o, v, intersectdist)) return false;
        projsplash(p, v, o, qdam);
        vec dir;
        projdist(o, dir, v);
        hit(qdam, o, p.owner, dir, p.gun, 0);
        return true;
    }

    static void sendexplode(fpsent *owner, int gun, int id)
    {
        addmsg(MSG_EXPLODE, "rci3iv", owner, lastmillis - maptime, gun, id - maptime,
               hits.length(), hits.length() * int(sizeof(hitmsg) / sizeof(int)), (int *)hits.getbuf());
    }

    // Moves each projectile along the line to its target and ends it on a body or at the target.
    // Bodies are tested for local projectiles only. A reported one hurts nobody, and it ends at
    // its target or when explodeeffects() is told of its explosion.
    void updateprojectiles(int time)
    {
        loopv(projs)
        {
            projectile &p = projs[i];
            p.offsetmillis = max(p.offsetmillis - time, 0);
            int qdam = gundamage(p.owner, p.gun);
            vec v = vec(p.to).sub(p.o);
            float dist = v.magnitude();
            // barrier is the flight time left in ms, but no less than this step, so the target
            // can't be overshot. At 100 units and speed 400 it is 250, and a step of 25 ms covers
            // 10 units. At 5 units it would be 12.5, so 25 is used and the step ends on the
            // target.
            float barrier = max(float(time), dist * 1000 / p.speed);
            v.mul(time / barrier).add(p.o);
            bool exploded = false;
            // Emptied for each projectile, so that hits from one do not go out with the explosion
            // of another.
            hits.setsize(0);
            if(p.local)
            {
                loopj(numdynents())
                {
                    dynent *o = iterdynents(j);
                    // A cheap test that drops bodies more than 10 units from the end of the step
                    // in x or y. It also keeps a projectile from striking its owner.
                    if(!o || p.owner == o || fabsf(o->pos.x - v.x) > 10 || fabsf(o->pos.y - v.y) > 10) continue;
                    if(projdamage(o, p, v, qdam)) { exploded = true; break; }
                }
            }
            if(!exploded)
            {
                if(dist < 4)
                {
                    if(p.o != p.to)
                    {
                        // the target traced at the shot may have moved or gone: trace again before exploding
                        vec pos;
                        // If the way ahead is clear for 4 units or more, the projectile gets a new
                        // target and flies on. The continue skips the move at the end of the loop,
                        // so it stays in place for this frame.
                        if(raycubepos(p.o, p.dir, pos, 0, RAY_CLIPMAT | RAY_ALPHAPOLY) >= 4) { p.to = pos; continue; }
                    }
                    projsplash(p, v, NULL, qdam);
                    exploded = true;
                }
                else
                {
                    vec pos = drawnpos(v, p.offset, p.offsetmillis);
                    if(guns[p.gun].particle)
                    {
                        regular_particle_splash(PART_SMOKE, 2, 300, pos, 0x404040, 0.6f, 150, -20);
                        int color = guns[p.gun].particle == PART_BALL1 ? 0xFFC8C8 : 0xFFFFFF;
                        particle_splash(guns[p.gun].particle, 1, 1, pos, color, 4.8f, 150, 20);
                    }
                    else regular_particle_splash(PART_SMOKE, 2, 300, pos, 0x404040, 2.4f, 50, -20);
                }
            }
            if(exploded)
            {
                // The message goes out before the removal, because p refers to the slot that is
                // about to be removed.
                if(p.local) sendexplode(p.owner, p.gun, p.id);
                projs.remove(i--);
            }
            else p.o = v;
        }
    }

    // ---- bouncers ----------------------------------------------------------------------

    void newbouncer(const vec &from, const vec &to, bool local, int id, fpsent *owner, int type, int lifetime, int speed, entitylight *light)
    {
        if(!hasdirection(from, to))
        {
            // nothing to throw along: a grenade goes off where it starts, anything else is not made
            if(type == BNC_GRENADE)
            {
                hits.setsize(0);
                // The damage is 75, or four times that with quad, the same as in updatebouncers();
                // change both together.
                explode(local, owner, from, NULL, owner->quadmillis ? 300 : 75, GUN_GRENADELAUNCHER);
                adddecal(DECAL_SCORCH, from, vec(0, 0, 1), EXP_SCORCHRAD);
                if(local) sendexplode(owner, GUN_GRENADELAUNCHER, lastmillis);
            }
            return;
        }
        bouncer &bnc = *bouncers.add(new bouncer);
        bnc.type = DYN_BOUNCER;
        bnc.pos = from;
        bnc.radius = bnc.xradius = bnc.yradius = bnc.eyeheight = bnc.aboveeye = type == BNC_DEBRIS ? 0.5f : 1.5f;
        bnc.lifetime = lifetime;
        bnc.local = local;
        bnc.owner = owner;
        bnc.bouncetype = type;
        bnc.id = local ? lastmillis : id;
        if(light) bnc.light = *light;
        switch(type)
        {
            case BNC_GIBS: bnc.variant = rnd(3); break;
            case BNC_DEBRIS: case BNC_BARRELDEBRIS: bnc.variant = rnd(4); break;
        }
        vec dir = vec(to).sub(from).normalize();
        bnc.vel = vec(dir).mul(float(speed));
        avoidcollision(&bnc, dir, owner, 0.1f);
        vec start = from;
        if(type == BNC_GRENADE)
        {
            start = hudgunorigin(GUN_GRENADELAUNCHER, from, to, owner);
            if(owner == hudplayer() && !isthirdperson())
            {
                vec pull = vec(start).sub(owner->pos);
                float dist = pull.magnitude();
                // In first person the grenade is drawn starting 16 units from the owner's
                // position, along the line to the gun. The length test avoids dividing by zero.
                if(dist > 1e-6f) start = pull.mul(16 / dist).add(owner->pos);
            }
        }
        bnc.offset = vec(start).sub(bnc.pos);
        bnc.offsetmillis = 500;
        bnc.newpos = bnc.pos;
        bnc.deltapos = vec(0, 0, 0);
    }

    // Throws a piece in a random direction, living 1000 to 1999 ms at a speed of 20 to 119. It
    // counts as local, but nothing is sent for it, since only grenades report their end.
    void spawnbouncer(const vec &p, const vec &vel, fpsent *d, int type, entitylight *light)
    {
        (void)vel;
        vec to(rnd(100) - 50, rnd(100) - 50, rnd(100) - 50);
        // All three random numbers can be 0, and a zero vector has no direction to normalise.
        if(to.iszero()) to.z += 1;
        to.normalize();
        to.add(p);
        newbouncer(p, to, true, 0, d, type, rnd(1000) + 1000, rnd(100) + 20, light);
    }

    void gibeffect(int damage, const vec &vel, fpsent *d)
    {
        if(!blood || damage <= 0) return;
        vec from = d->pos;
        from.z += d->aboveeye + 4;
        // One gib plus one for each full 25 damage, up to 41: 100 damage gives 5.
        int num = min(damage / 25, 40) + 1;
        loopi(num) spawnbouncer(from, vel, d, BNC_GIBS);
    }

    // the bouncer whose step runs: other bodies of the bouncer type (the physics' own
    // probes) are no bouncers of the game's
    static bouncer *stepping = NULL;

    // Lets a gib leave blood on its first two bounces. The count is raised before it is used as a
    // divisor, so the stains have sizes 2.96 and 1.48. Moving back by the radius puts the stain on
    // the surface and not at the gib's centre.
    void bounced(physent *d, const vec &surface)
    {
        if(!stepping || d != stepping) return;
        bouncer *b = stepping;
        if(b->bouncetype != BNC_GIBS || b->bounces >= 2) return;
        b->bounces++;
        adddecal(DECAL_BLOOD, vec(b->pos).sub(vec(surface).mul(b->radius)), surface, 2.96f / b->bounces, bvec(0x60, 0xFF, 0xFF), rnd(4));
    }

    // Moves every bouncer, and ends it when its time is up or bounce() reports a stop. A grenade
    // then explodes, while gibs and debris just vanish. Debris from a grenade is added to the end
    // of the list and so is moved in this same pass.
    void updatebouncers(int time)
    {
        loopv(bouncers)
        {
            bouncer &bnc = *bouncers[i];
            if(bnc.bouncetype == BNC_GRENADE && bnc.vel.magnitude() > 50.0f)
                regular_particle_splash(PART_SMOKE, 1, 150, drawnpos(bnc.pos, bnc.offset, bnc.offsetmillis), 0x404040, 2.4f, 50, -20);
            vec old(bnc.pos);
            bool stopped = false;
            // Set around the bounce() calls alone, so that bounced() can tell this body from
            // others and ignores calls made at other times.
            stepping = &bnc;
            if(bnc.bouncetype == BNC_GRENADE)
            {
                stopped = bounce(&bnc, 0.6f, 0.5f);
                bnc.lifetime -= time;
                if(bnc.lifetime < 0) stopped = true;
            }
            else
            {
                for(int rtime = time; rtime > 0;)
                {
                    // Long frames are split into steps of at most 30 ms: 70 ms becomes 30, 30 and
                    // 10. The lifetime is tested first, so a piece whose time is up is not moved
                    // again.
                    int qtime = min(30, rtime);
                    rtime -= qtime;
                    if((bnc.lifetime -= qtime) < 0 || bounce(&bnc, qtime / 1000.0f, 0.6f, 0.5f)) { stopped = true; break; }
                }
            }
            stepping = NULL;
            if(stopped)
            {
                if(bnc.bouncetype == BNC_GRENADE)
                {
                    hits.setsize(0);
                    explode(bnc.local, bnc.owner, bnc.pos, NULL, bnc.owner->quadmillis ? 300 : 75, GUN_GRENADELAUNCHER);
                    adddecal(DECAL_SCORCH, bnc.pos, vec(0, 0, 1), EXP_SCORCHRAD);
                    if(bnc.local) sendexplode(bnc.owner, GUN_GRENADELAUNCHER, bnc.id);
                }
                delete bouncers.remove(i--);
            }
            else
            {
                bnc.roll += old.sub(bnc.pos).magnitude() / (4 * RAD);
                bnc.offsetmillis = max(bnc.offsetmillis - time, 0);
            }
        }
    }

    // Handles a reported explosion by ending the matching projectile or grenade here. It must
    // agree in kind, owner and id and must not be local. The effects appear where the body was
    // drawn, with no damage. If no match is left, nothing happens, so a blast already shown is not
    // shown twice.
    void explodeeffects(int gun, fpsent *d, bool local, int id)
    {
        if(local) return;
        if(gun == GUN_ROCKETLAUNCHER)
        {
            loopv(projs)
            {
                projectile &p = projs[i];
                if(p.gun != gun || p.owner != d || p.id != id || p.local) continue;
                vec pos = drawnpos(p.o, p.offset, p.offsetmillis);
                explode(false, p.owner, pos, NULL, 0, GUN_ROCKETLAUNCHER);
                adddecal(DECAL_SCORCH, pos, vec(p.dir).neg(), EXP_SCORCHRAD);
                // The loop ends right after the removal, so the index needs no correction.
                projs.remove(i);
                break;
            }
        }
        else if(gun == GUN_GRENADELAUNCHER)
        {
            loopv(bouncers)
            {
                bouncer &b = *bouncers[i];
                if(b.bouncetype != BNC_GRENADE || b.owner != d || b.id != id || b.local) continue;
                vec pos = drawnpos(b.pos, b.offset, b.offsetmillis);
                explode(false, b.owner, pos, NULL, 0, GUN_GRENADELAUNCHER);
                adddecal(DECAL_SCORCH, pos, vec(0, 0, 1), EXP_SCORCHRAD);
                delete bouncers.remove(i);
                break;
            }
        }
    }

    // ---- drawing, lights, bots' avoidance, preloading, clearing ---------------------------

    void renderprojectiles()
    {
        loopv(projs)
        {
            projectile &p = projs[i];
            if(p.gun != GUN_ROCKETLAUNCHER) continue;
            vec pos = drawnpos(p.o, p.offset, p.offsetmillis);
            // At the target there is no direction left from which to turn the model.
            if(pos == p.to) continue;
            vec v = vec(p.to).sub(pos).normalize();
            float yaw, pitch;
            vectoyawpitch(v, yaw, pitch);
            v.mul(3).add(pos);
            rendermodel(&p.light, "projectiles/rocket", ANIM_MAPMODEL | ANIMF_LOOP, v, yaw + 90, pitch,
                        MDL_CULL_VIEW | MDL_CULL_OCCLUDED | MDL_LIGHT_WORLD);
        }
    }

    void renderbouncers()
    {
        loopv(bouncers)
        {
            bouncer &bnc = *bouncers[i];
            vec pos = drawnpos(bnc.pos, bnc.offset, bnc.offsetmillis);
            vec vel(bnc.vel);
            // Below this speed the last yaw is kept, since the direction of a nearly still body
            // would make the model jitter.
            if(vel.magnitude() <= 25.0f) bnc.yaw = bnc.lastyaw;
            else
            {
                vectoyawpitch(vel, bnc.yaw, bnc.pitch);
                bnc.yaw += 90;
                bnc.lastyaw = bnc.yaw;
            }
            // Replaces the pitch worked out from the velocity: the model tumbles by the distance
            // it has rolled.
            bnc.pitch = -bnc.roll;
            const char *mdl = "projectiles/grenade";
            int flags = MDL_CULL_VIEW | MDL_CULL_OCCLUDED | MDL_BLOBSHADOW_DYN | MDL_LIGHT_WORLD;
            float fade = 1;
            switch(bnc.bouncetype)
            {
                case BNC_GIBS:
                    mdl = gibnames[bnc.variant];
                    flags = MDL_CULL_VIEW | MDL_CULL_DISTANCE | MDL_CULL_OCCLUDED | MDL_BLOBSHADOW_DYN | MDL_LIGHT_WORLD | MDL_LIGHT_FAST;
                    break;
                case BNC_DEBRIS: case BNC_BARRELDEBRIS:
                    mdl = (bnc.bouncetype == BNC_DEBRIS ? debrisnames : barreldebrisnames)[bnc.variant];
                    flags = MDL_CULL_VIEW | MDL_CULL_DISTANCE | MDL_CULL_OCCLUDED;
                    break;
            }
            // Gibs and debris fade over their last 250 ms, so at 125 ms they are half visible.
            // Grenades stay solid until they explode.
            if(bnc.bouncetype != BNC_GRENADE && bnc.lifetime < 250) fade = bnc.lifetime / 250.0f;
            rendermodel(&bnc.light, mdl, ANIM_MAPMODEL | ANIMF_LOOP, pos, bnc.yaw, bnc.pitch, flags, NULL, NULL, 0, 0, fade);
        }
    }

    // Gives bots the spots to keep away from. The added 40 equals EXP_DAMRAD and should follow it
    // if the blast radius changes. Gibs and debris are left out, as they do no damage.
    void avoidweapons(ai::avoidset &obstacles, float radius)
    {
        loopv(projs) obstacles.avoidnear(NULL, projs[i].o.z + 41, projs[i].o, radius + 40);
        loopv(bouncers) if(bouncers[i]->bouncetype == BNC_GRENADE)
            obstacles.avoidnear(NULL, bouncers[i]->pos.z + 41, bouncers[i]->pos, radius + 40);
    }

    void adddynlights()
    {
        loopv(projs)
        {
            projectile &p = projs[i];
            if(p.gun != GUN_ROCKETLAUNCHER) continue;
            adddynlight(drawnpos(p.o, p.offset, p.offsetmillis), 20, vec(1, 0.75f, 0.5f));
        }
        loopv(bouncers)
        {
            bouncer &bnc = *bouncers[i];
            if(bnc.bouncetype != BNC_GRENADE) continue;
            adddynlight(drawnpos(bnc.pos, bnc.offset, bnc.offsetmillis), 8, vec(0.25f, 1, 1));
        }
    }

    void preloadbouncers()
    {
        preloadmodel("projectiles/grenade");
        preloadmodel("projectiles/rocket");
        loopi(3) preloadmodel(gibnames[i]);
        loopi(4) preloadmodel(debrisnames[i]);
        loopi(4) preloadmodel(barreldebrisnames[i]);
    }

    void removeprojectiles(fpsent *owner)
    {
        int len = projs.length();
        // Removing an entry shortens the list, so both the index and the stored length step back;
        // otherwise the next entry would be skipped and the loop would run past the end.
        loopi(len) if(projs[i].owner == owner) { projs.remove(i--); len--; }
    }

    void removebouncers(fpsent *owner)
    {
        loopv(bouncers) if(bouncers[i]->owner == owner) { delete bouncers.remove(i--); }
    }

    // Drops everything a player has in flight, without explosions or messages. Projectiles and
    // bouncers hold a plain pointer to their owner and read it every frame, so this must run
    // before the owner is deleted.
    void removeweapons(fpsent *owner)
    {
        removebouncers(owner);
        removeprojectiles(owner);
    }

    void clearprojectiles() { projs.setsize(0); }
    // Bouncers are allocated one by one and have to be deleted, unlike the projectiles above,
    // which live inside their list.
    void clearbouncers() { bouncers.deletecontents(); }
}
