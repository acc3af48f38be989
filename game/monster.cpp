// Single-player monsters: sleepers placed by the map and the invasion of
// deathmatch single player, their small state machine, kills and the score
// summary. They live only here; the server knows nothing of them.
#include "monster.h"
#include <cmath>

namespace game
{
    // gun, speed, health, freq, lag, rate, pain, loyalty, scale, weight, sounds, names
    const monstertype monstertypes[NUMMONSTERTYPES] =
    {
        { GUN_FIREBALL, 15, 100, 3, 0, 100, 800, 1, 10, 90, 32, 23, "a husk", "husk", "vwep/rocket" },
        { GUN_CHAINGUN, 18, 70, 2, 70, 10, 400, 2, 10, 50, 33, 34, "a grinder", "monster/grinder", NULL },
        { GUN_SHOTGUN, 13, 120, 1, 100, 300, 400, 4, 14, 115, 35, 36, "a warden", "monster/warden", "vwep/shotg" },
        { GUN_RIFLE, 14, 200, 1, 80, 400, 300, 4, 18, 145, 37, 38, "a stalker", "monster/stalker", "vwep/rifle" },
        { GUN_ROCKETLAUNCHER, 12, 500, 1, 0, 200, 200, 6, 24, 210, 39, 40, "the colossus", "monster/colossus", "vwep/rocket" },
        { GUN_BITE, 24, 50, 3, 0, 100, 400, 1, 15, 75, 41, 42, "a gnasher", "monster/gnasher", NULL },
        { GUN_ICEBALL, 11, 250, 1, 0, 10, 400, 6, 18, 160, 43, 44, "a frost hulk", "monster/frosthulk", "vwep/rocket" },
        { GUN_SLIMEBALL, 15, 100, 1, 0, 200, 400, 2, 10, 60, 45, 46, "a bog crawler", "monster/bogcrawler", "vwep/gl" },
        { GUN_GRENADELAUNCHER, 22, 50, 1, 0, 200, 400, 1, 10, 40, 45, 46, "a sapper", "monster/sapper", NULL },
    };

    // Holds owning pointers: clearmonsters frees them, and the dead stay in the list until then.
    // That keeps an enemy pointer from one monster to another usable after the target dies.
    vector<monster *> monsters;
    // monstertotal counts the monsters a round is to have, including invasion monsters still to
    // come, which spawnremain counts down. nextmonster is the time in lastmillis terms after which
    // the next one may appear.
    int numkilled = 0, monstertotal = 0, spawnremain = 0, remain = 0, nextmonster = 0;
    // Set with monsterhurtpos when a player hurts a monster, so that sleepers near that spot can
    // wake.
    bool monsterhurt = false;
    vec monsterhurtpos(0, 0, 0);
    // Indices into entities::getents(), not pointers, gathered once by clearmonsters so that
    // moving monsters need not search the whole entity list.
    static vector<int> teleports;

    // Sets the invasion size (ten monsters per level) and the penalty in spsummary; it does not
    // alter the monsters' health, speed or timing here.
    VARP(skill, 1, 3, 10);
    VAR(killsendsp, 0, 1, 1);

    monster::monster(int kind, int yaw, int tag, int state, int triggerdelay, int moving)
        : monsterstate(state), tag(tag), stacked(NULL), stackpos(0, 0, 0)
    {
        type = DYN_MONSTER;
        if(kind < 0 || kind >= NUMMONSTERTYPES)
        {
            // An unknown kind from map data falls back to row 0, so mtype is a valid index into
            // monstertypes from here on.
            conoutf(CONMSG_WARN, "warning: unknown monster in spawn: %d", kind);
            kind = 0;
        }
        mtype = kind;
        const monstertype &t = monstertypes[mtype];
        weight = t.weight;
        // bscale is in tenths: 24 gives s = 2.4, so a radius of 9.84 and an eye height of 19.2.
        float s = t.bscale / 10.0f;
        radius = xradius = yradius = 4.1f * s;
        eyeheight = 8 * s;
        aboveeye = 7 * s;
        // Sleepers skip this because clearmonsters puts them at their map entity. The yaw and
        // pitch set further down replace any heading given here.
        if(state != MSTATE_SLEEP) spawnplayer(this);
        trigger = lastmillis + triggerdelay;
        move = moving;
        targetyaw = this->yaw = float(yaw);
        pitch = roll = 0;
        enemy = player1;
        anger = 0;
        maxspeed = float(t.speed) * 4;
        gunselect = t.gun;
        health = t.health;
        armour = 0;
        loopi(NUMGUNS) ammo[i] = 10000;
        state = ES_ALIVE;
        copystring(name, t.name);
    }

    // Enters a state and sets the time it runs out. n is stretched by 30 percent and up to r
    // milliseconds are added at random: n = 100 and r = 200 give 130 to 330 ms. With r = 0 the
    // delay is fixed, as rnd(1) can only be 0.
    void monster::transition(int newstate, int moving, int n, int r)
    {
        monsterstate = newstate;
        move = moving;
        n = n * 130 / 100;
        trigger = lastmillis + n + rnd(r + 1);
    }

    // asin of a ratio that rounding may push past 1; at distance 0 the pitch stays
    static bool pitchto(const vec &from, const vec &to, float dist, float &pitch)
    {
        // Returning early avoids a division by zero and leaves pitch as it was.
        if(dist <= 0) return false;
        pitch = asinf(clamp((to.z - from.z) / dist, -1.0f, 1.0f)) / RAD;
        return true;
    }

    void monster::monsteraction(int curtime)
    {
        // A dead target gives way to the player, and the grudge count starts afresh. This comes
        // first because the aiming below reads enemy.
        if(enemy->state == ES_DEAD) { enemy = player1; anger = 0; }
        while(yaw < targetyaw - 180.0f) yaw += 360.0f;
        while(yaw > targetyaw + 180.0f) yaw -= 360.0f;
        // yaw is now within half a turn of targetyaw, so the monster turns the short way: from 350
        // towards 10, yaw becomes -10 and rises by 20. The rate is half a degree per millisecond,
        // 10 degrees in a 20 ms frame, and the checks below stop it overshooting.
        float turn = curtime * 0.5f;
        if(targetyaw > yaw) { yaw += turn; if(targetyaw < yaw) yaw = targetyaw; }
        else { yaw -= turn; if(targetyaw > yaw) yaw = targetyaw; }

        float dist = enemy->pos.dist(pos);
        if(monsterstate != MSTATE_SLEEP) pitchto(pos, enemy->pos, dist, pitch);

        const monstertype &t = monstertypes[mtype];
        if(blocked)
        {
            blocked = false;
            // Faster kinds jump more readily: speed 15 gives one chance in 1333, speed 24 one in
            // 833.
            if(!rnd(20000 / t.speed)) jumping = true;
            else if(trigger < lastmillis && (monsterstate != MSTATE_HOME || !rnd(5)))
            {
                // Turns away by 90 to 269 degrees and walks that way for a while. A monster
                // heading for its enemy does so only one time in five, so it mostly keeps pushing
                // towards the target.
                targetyaw += 90 + rnd(180);
                transition(MSTATE_SEARCH, 1, 100, 1000);
            }
        }

        // Yaw is 0 along +y and turns negative towards +x, so an enemy straight along +x gives
        // -90.
        float enemyyaw = -atan2f(enemy->pos.x - pos.x, enemy->pos.y - pos.y) / RAD;
        switch(monsterstate)
        {
            case MSTATE_PAIN:
            case MSTATE_ATTACKING:
            case MSTATE_SEARCH:
                // These three states just wait for their timer, then go back to the chase.
                if(trigger < lastmillis) transition(MSTATE_HOME, 1, 100, 200);
                break;

            case MSTATE_SLEEP:
            {
                if(editmode) break;
                while(yaw < enemyyaw - 180.0f) yaw += 360.0f;
                while(yaw > enemyyaw + 180.0f) yaw -= 360.0f;
                float angle = fabsf(enemyyaw - yaw);
                // The closer the enemy, the wider the view: at distance 100 an angle of 80 is
                // noticed, but 100 is not. Within 10 degrees of straight ahead distance does not
                // matter. A recent player hit within 128 units also counts, but each case still
                // needs the clear line of sight tested next.
                if(dist < 32 || (dist < 64 && angle < 135) || (dist < 128 && angle < 90) || (dist < 256 && angle < 45) || angle < 10 ||
                   (monsterhurt && pos.dist(monsterhurtpos) < 128))
                {
                    vec target;
                    if(raycubelos(pos, enemy->pos, target))
                    {
                        // The first decision to attack comes 650 to 850 ms after waking.
                        transition(MSTATE_HOME, 1, 500, 200);
                        playsound(SND_MONSTERALERT1 + rnd(2), &pos);
                    }
                }
                break;
            }

            case MSTATE_AIMING:
                if(trigger < lastmillis)
                {
                    lastaction = 0;
                    attacking = true;
                    // attacktarget was stored when the attack was chosen, not refreshed here, so
                    // an enemy who has moved since then may be missed.
                    shoot(this, attacktarget);
                    transition(MSTATE_ATTACKING, 0, 600, 0);
                }
                break;

            case MSTATE_HOME:
                // Faces the enemy on every update, while the choice to attack waits for the timer.
                targetyaw = enemyyaw;
                if(trigger < lastmillis)
                {
                    vec target;
                    if(!raycubelos(pos, enemy->pos, target))
                    {
                        // With no clear line it keeps walking for 1040 to 1540 ms before looking
                        // again.
                        transition(MSTATE_HOME, 1, 800, 500);
                    }
                    else
                    {
                        bool melee = false, longrange = false;
                        switch(t.gun)
                        {
                            case GUN_BITE:
                            case GUN_FIST: melee = true; break;
                            case GUN_RIFLE: longrange = true; break;
                        }
                        // the closer the enemy, the likelier an attack
                        if(!melee || dist < 20)
                        {
                            // The odds are one in n. Distance 30 gives n = 3, and under 12 gives n
                            // = 1, a certain attack. The cap of 6 keeps far enemies under fire,
                            // except for the rifle, whose odds go on falling: distance 240 gives n
                            // = 21.
                            int n = int(dist) / 12 + 1;
                            if(!longrange) n = min(n, 6);
                            if(!rnd(n) && enemy->state == ES_ALIVE)
                            {
                                attacktarget = target;
                                transition(MSTATE_AIMING, 0, t.lag, 10);
                                // Leaves the outer switch, as the inner one is already closed.
                                // Without it the transition below would at once replace the aiming
                                // state.
                                break;
                            }
                        }
                        transition(MSTATE_HOME, 1, t.rate, 0);
                    }
                }
                break;
        }

        // A monster at rest skips the physics and teleport checks. One standing on something must
        // move again when that support dies or shifts from the position saved in stackpos.
        if(move || timeinair || physstate <= MS_SLOPE || vel.squaredlen() > 1e-4f || deltapos.squaredlen() > 1e-4f ||
           (stacked && (stacked->state != ES_ALIVE || stackpos != stacked->pos)))
        {
            vec feet = feetpos();
            loopv(teleports)
            {
                extentity &e = *entities::getents()[teleports[i]];
                if(e.o.dist(feet) < 16) entities::teleport(teleports[i], this);
            }
            // Forgets the old support before moving, so that a collision during the move can
            // record the current one through stackmonster.
            if(physsteps > 0) stacked = NULL;
            moveplayer(this, 1, true);
        }
    }

    // Applies damage and decides whom to blame. Hits from other monsters build anger until they
    // reach loyalty and the target changes; a player's hit changes it at once.
    void monster::monsterpain(int damage, fpsent *d)
    {
        if(d->type == DYN_MONSTER)
        {
            // A monster hurt by its own shot must not become its own enemy.
            if(d != this)
            {
                // turning on its own kind takes twice as many hits
                int a = ++anger;
                // With loyalty 4, another kind's fourth hit turns it, but its own kind's eighth.
                // The halving is local, so the stored anger keeps counting each hit.
                if(((monster *)d)->mtype == mtype) a /= 2;
                if(a >= monstertypes[mtype].loyalty) enemy = d;
            }
        }
        else if(d->type == DYN_PLAYER)
        {
            anger = 0;
            enemy = d;
            monsterhurt = true;
            monsterhurtpos = pos;
        }
        damageeffect(damage, this, true);
        health -= damage;
        if(health > 0)
        {
            // Being hit breaks off whatever it was doing, including sleep or aiming, and holds it
            // still.
            transition(MSTATE_PAIN, 0, monstertypes[mtype].pain, 200);
            playsound(monstertypes[mtype].painsound, &pos);
        }
        else
        {
            state = ES_DEAD;
            // From here on lastpain serves as the time of death: updatemonsters and rendermonsters
            // measure the corpse's age from it.
            lastpain = lastmillis;
            playsound(monstertypes[mtype].diesound, &pos);
            monsterkilled();
            // health is now zero or below, so its negation is the excess damage: 80 damage at 50
            // health passes 30.
            gibeffect(max(-health, 0), vel, this);
            // Lets a map script react to the death of a tag. It runs after the state and the
            // counters have changed, so nummonsters already counts this monster as dead. Invasion
            // monsters all have tag 0.
            fixedstring id; formatstring(id, "monster_dead_%d", tag);
            if(identexists(id)) execute(id);
        }
    }

    void monsterkilled()
    {
        numkilled++;
        player1->frags = numkilled;
        remain = monstertotal - numkilled;
        if(remain > 0 && remain <= 5) conoutf(CONMSG_GAMEINFO, "\f2only %d monster(s) remaining", remain);
    }

    void spawnmonster()
    {
        // 14 is the sum of the freq column and must change with it; were the sum larger, the last
        // rows would come up too seldom or not at all. A roll of 4 goes to 1 after the first row
        // and to -1 after the second, which picks row 1.
        int n = rnd(14), kind = 0;
        loopi(NUMMONSTERTYPES)
        {
            n -= monstertypes[i].freq;
            if(n < 0) { kind = i; break; }
        }
        monsters.add(new monster(kind, rnd(360), 0, MSTATE_SEARCH, 1000, 1));
    }

    void clearmonsters()
    {
        // Tracked particles and lights are removed before the monsters they may refer to are
        // freed.
        removetrackedparticles();
        removetrackeddynlights();
        monsters.deletecontents();
        cleardynentcache();
        numkilled = monstertotal = spawnremain = remain = 0;
        monsterhurt = false;
        teleports.setsize(0);
        if(m_dmsp(gamemode))
        {
            // Gives ten seconds before the first arrival. Skill 3 makes an invasion of 30.
            nextmonster = lastmillis + 10000;
            monstertotal = spawnremain = skill * 10;
        }
        else if(m_classicsp(gamemode))
        {
            const vector<extentity *> &ents = entities::getents();
            loopv(ents) if(ents[i]->type == ET_MONSTER)
            {
                extentity &e = *ents[i];
                // The entity's attr2 is the kind, attr1 the yaw and attr3 the tag.
                monster *m = new monster(e.attr2, e.attr1, e.attr3, MSTATE_SLEEP, 100, 0);
                monsters.add(m);
                // The position must be set before entinmap and the cache update, since the
                // constructor gave a sleeper none.
                m->pos = e.o;
                entinmap(m);
                updatedynentcache(m);
                monstertotal++;
            }
        }
        if(m_sp(gamemode))
        {
            const vector<extentity *> &ents = entities::getents();
            loopv(ents) if(ents[i]->type == ET_TELEPORT) teleports.add(i);
        }
    }

    void endsp(bool allkilled)
    {
        conoutf(CONMSG_GAMEINFO, allkilled ? "\f2you have cleared the map!" : "\f2you reached the exit!");
        // Makes the test in updatemonsters fail, so the ending is not announced again on the next
        // frame.
        monstertotal = 0;
        addmsg(MSG_FORCE_INTERMISSION, "r");
    }
    ICOMMAND(endsp, "", (), endsp(false));

    void updatemonsters(int curtime)
    {
        if(m_dmsp(gamemode) && spawnremain && nextmonster < lastmillis)
        {
            // Equal only before the first spawn, so the announcement is made once.
            if(spawnremain == monstertotal)
            {
                conoutf(CONMSG_GAMEINFO, "\f2The invasion has begun!");
                playsound(SND_INVASION);
            }
            nextmonster = lastmillis + 1000;
            spawnremain--;
            spawnmonster();
        }
        // The monstertotal test keeps a map without monsters from ending at once, as 0 kills would
        // equal 0 monsters.
        if(killsendsp && monstertotal && !spawnremain && numkilled == monstertotal) endsp(true);

        // Remembers whether the alarm was up before the loop. One first raised during the loop
        // then lasts through the next pass, so sleepers earlier in the list can notice it too.
        bool hurt = monsterhurt;
        loopv(monsters)
        {
            monster *m = monsters[i];
            // Corpses keep physics for two seconds, with no movement input, so they can fall and
            // settle.
            if(m->state == ES_ALIVE) m->monsteraction(curtime);
            else if(m->state == ES_DEAD && lastmillis - m->lastpain < 2000)
            {
                m->move = m->strafe = 0;
                moveplayer(m, 1, true);
            }
        }
        if(hurt) monsterhurt = false;
    }

    int nummonsters(int tag, int state)
    {
        int n = 0;
        loopv(monsters) if(monsters[i]->tag == tag)
        {
            bool dead = monsters[i]->state == ES_DEAD;
            // A state of 0 or less counts the living, 1 the dead, and anything higher both.
            if(state <= 0 ? !dead : state == 1 ? dead : true) n++;
        }
        return n;
    }
    ICOMMAND(nummonsters, "ii", (int *tag, int *state), intret(nummonsters(*tag, *state)));

    void spsummary(int accuracy)
    {
        conoutf(CONMSG_GAMEINFO, "\f2--- single player time score: ---");
        int pen, score = 0;
        int speed = max(getvar("gamespeed"), 1);
        // Converts game time to real seconds: 60000 ms at gamespeed 200 gives 30. The lower bound
        // of 1 on speed prevents a division by zero.
        pen = ((lastmillis - maptime) * 100) / (speed * 1000);
        score += pen;
        if(pen) conoutf(CONMSG_GAMEINFO, "\f2time taken: %d seconds (%d simulated seconds)", pen, (lastmillis - maptime) / 1000);
        pen = player1->deaths * 60;
        score += pen;
        if(pen) conoutf(CONMSG_GAMEINFO, "\f2time penalty for %d deaths (1 minute each): %d seconds", player1->deaths, pen);
        pen = remain * 10;
        score += pen;
        if(pen) conoutf(CONMSG_GAMEINFO, "\f2time penalty for %d monsters remaining (10 seconds each): %d seconds", remain, pen);
        // Skill 10 costs nothing; skill 3 costs 140 seconds.
        pen = (10 - skill) * 20;
        score += pen;
        if(pen) conoutf(CONMSG_GAMEINFO, "\f2time penalty for lower skill level (20 seconds each): %d seconds", pen);
        pen = 100 - accuracy;
        score += pen;
        if(pen) conoutf(CONMSG_GAMEINFO, "\f2time penalty for missed shots (1 second each %%): %d seconds", pen);
        fixedstring aname; formatstring(aname, "bestscore_%s", getclientmap());
        const char *bestsc = getalias(aname);
        // Lower is better. With no stored score for this map, the current one becomes the best.
        int best = bestsc && bestsc[0] ? min(atoi(bestsc), score) : score;
        fixedstring nscore; formatstring(nscore, "%d", best);
        alias(aname, nscore);
        conoutf(CONMSG_GAMEINFO, "\f2TOTAL SCORE (time + time penalties): %d seconds (best so far: %d seconds)", score, best);
    }

    // the hooks the weapons, the world-death check and collisions call
    void hitmonster(int damage, fpsent *m, fpsent *at, const vec &vel, int gun)
    {
        (void)vel; (void)gun;
        ((monster *)m)->monsterpain(damage, at);
    }

    // Blames player1, so this also clears anger and raises the alarm for nearby sleepers. The cast
    // is unchecked: m must be a monster.
    void suicidemonster(fpsent *m) { ((monster *)m)->monsterpain(400, player1); }

    void stackmonster(fpsent *d, physent *o)
    {
        monster *m = (monster *)d;
        m->stacked = o;
        // Saves where the support stood, so monsteraction can tell later that it has moved.
        m->stackpos = o->pos;
    }

    int nummonsters() { return monsters.length(); }
    dynent *getmonster(int i) { return monsters.inrange(i) ? monsters[i] : NULL; }

    void rendermonsters()
    {
        loopv(monsters)
        {
            monster &m = *monsters[i];
            if(m.state != ES_DEAD || lastmillis - m.lastpain < 10000)
            {
                const monstertype &t = monstertypes[m.mtype];
                modelattach vwep[2];
                vwep[0] = modelattach("tag_weapon", t.vwepname, ANIM_VWEP_IDLE | ANIMF_LOOP, 0);
                float fade = 1;
                // Full opacity for nine seconds after death, then a fade over the tenth: at 9500
                // ms fade is 0.5.
                if(m.state == ES_DEAD) fade -= clamp(float(lastmillis - (m.lastpain + 9000)) / 1000, 0.0f, 1.0f);
                renderclient(&m, t.mdlname, vwep, 0, m.monsterstate == MSTATE_ATTACKING ? -ANIM_ATTACK1 : 0, 300, m.lastaction, m.lastpain, fade, false);
            }
        }
    }

    void preloadmonsters()
    {
        // Loads the body model of each kind, since an invasion can draw any row of the table.
        loopi(NUMMONSTERTYPES) preloadmodel(monstertypes[i].mdlname);
    }
}
