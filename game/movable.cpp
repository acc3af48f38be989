// Movable objects of the single-player modes: boxes and barrels the shots
// push (barrels blow up, setting off their neighbours), and platforms and
// elevators that shuttle or move on command, carrying what stands on them.
#include "monster.h"

namespace game
{
    // Builds objects from the map's entities, moves them each frame and answers hits, triggers and
    // drawing. clearmovables fills this list, which owns its objects; updatemovables then slides
    // platforms along and hands boxes and barrels to the player physics. hitmovable blows a barrel
    // up at once or sets a fuse that updatemovables fires later. Dead objects stay listed until
    // the next clearmovables, so the update, trigger and draw loops test the state first.
    vector<movable *> movables;

    static bool isplatform(int etype) { return etype == ET_PLATFORM || etype == ET_ELEVATOR; }

    movable::movable(const entity &e)
        : etype(e.type), mapmodel(e.attr2), health(0), weight(0), exploding(0), tag(0), dir(0), stacked(NULL), stackpos(0, 0, 0)
    {
        type = DYN_MOVABLE;
        state = ES_ALIVE;
        // Integer division rounds the angle to a multiple of 15: 20 gives 27 / 15 * 15 = 15, while
        // 23 gives 30.
        yaw = float((e.attr1 + 7) / 15 * 15);
        if(isplatform(etype))
        {
            weight = 1000;
            tag = e.attr3;
            dir = e.attr4 < 0 ? -1 : 1;
            int speed = abs(e.attr4);
            maxspeed = float(speed ? speed : 8);
            // Without a tag the object sets off at once; with one it waits for triggerplatform.
            if(!tag)
            {
                if(etype == ET_PLATFORM)
                {
                    vecfromyawpitch(yaw, 0, 1, 0, vel);
                    vel.mul(dir * maxspeed);
                }
                else vel = vec(0, 0, dir * maxspeed);
            }
        }
        else
        {
            weight = e.attr3 ? e.attr3 : 25;
            if(etype == ET_BARREL) health = e.attr4 ? e.attr4 : 50;
        }
    }

    static void barrelexplode(movable *m, fpsent *source)
    {
        // Dead before the blast goes off, so a hit the explosion deals back to this barrel stops
        // at hitmovable's state test and cannot set it off again.
        m->state = ES_DEAD;
        m->exploding = 0;
        explode(true, source, m->pos, m, 120, GUN_BARREL);
    }

    void clearmovables()
    {
        loopv(movables) if(movables[i]->ragdoll) cleanragdoll(movables[i]);
        movables.deletecontents();
        cleardynentcache();
        if(!m_sp(gamemode)) return;
        const vector<extentity *> &ents = entities::getents();
        loopv(ents)
        {
            const extentity &e = *ents[i];
            if(e.type < ET_BOX || e.type > ET_ELEVATOR) continue;
            movable *m = new movable(e);
            const char *mdl = mapmodelname(m->mapmodel);
            if(mdl && mdl[0]) setbbfrommodel(m, mdl);
            movables.add(m);
            // Size and position must both be set before entinmap looks for room, and the cache is
            // updated last so that it sees the final place.
            m->pos = e.o;
            entinmap(m);
            updatedynentcache(m);
        }
    }

    static void moveplatformframe(movable *m, int curtime)
    {
        // A 50 ms frame is moved as 20, 20 and 10 ms. When a slice is blocked, a tagged platform
        // stops until triggered again, while an untagged one turns round and uses the remaining
        // slices to go back.
        const int slice = 20;
        for(int left = curtime; left > 0 && !m->vel.iszero(); left -= slice)
        {
            int ms = min(left, slice);
            if(!moveplatform(m, vec(m->vel).mul(ms / 1000.0f)))
            {
                if(m->tag) { m->vel = vec(0, 0, 0); break; }
                m->vel.neg();
            }
        }
    }

    void updatemovables(int curtime)
    {
        if(!curtime) return;
        loopv(movables)
        {
            movable *m = movables[i];
            if(m->state != ES_ALIVE) continue;
            if(isplatform(m->etype)) { moveplatformframe(m, curtime); continue; }
            if(m->etype == ET_BARREL && m->exploding && m->exploding <= lastmillis)
            {
                // a chain explosion: no attacker was recorded, the local player stands in
                barrelexplode(m, player1);
                adddecal(DECAL_SCORCH, m->pos, vec(0, 0, 1), 20);
                continue;
            }
            // An object at rest skips physics while whatever it is stacked with is alive and
            // exactly where stackmovable saw it; once that moves or dies, physics runs again.
            bool resting = !m->timeinair && m->physstate > MS_SLOPE && m->vel.squaredlen() <= 1e-4f && m->deltapos.squaredlen() <= 1e-4f &&
                (!m->stacked || (m->stacked->state == ES_ALIVE && m->stacked->pos == m->stackpos));
            if(resting) continue;
            if(physsteps > 0) m->stacked = NULL;
            moveplayer(m, 1, true);
        }
    }

    void hitmovable(int damage, dynent *d, fpsent *at, const vec &vel, int gun)
    {
        movable *m = (movable *)d;
        // The factor is an integer: 10 damage on the default weight of 25 gives 800 / 25 = 32. The
        // constructor replaces a zero weight, which keeps this division valid.
        if(!isplatform(m->etype)) m->vel.add(vec(vel).mul(float((damage * 80) / m->weight)));
        if(m->etype != ET_BARREL || m->state != ES_ALIVE || m->exploding) return;
        m->health -= damage;
        if(m->health > 0) return;
        // A barrel finished off by another barrel waits 200 ms, so a chain spreads over later
        // frames instead of nesting explosions in one call.
        if(gun == GUN_BARREL) m->exploding = lastmillis + 200;
        else barrelexplode(m, at);
    }

    void suicidemovable(dynent *d)
    {
        movable *m = (movable *)d;
        m->state = ES_DEAD;
        if(m->etype == ET_BARREL) barrelexplode(m, player1);
    }

    void stackmovable(dynent *d, physent *o)
    {
        movable *m = (movable *)d;
        m->stacked = o;
        m->stackpos = o->pos;
    }

    // 1 moves along the direction set in the map and -1 against it. 0 stops a tagged platform but
    // reverses an untagged one, which is reached with tag 0.
    void triggerplatform(int tag, int newdir)
    {
        newdir = clamp(newdir, -1, 1);
        loopv(movables)
        {
            movable *m = movables[i];
            if(m->state != ES_ALIVE || !isplatform(m->etype) || m->tag != tag) continue;
            if(newdir)
            {
                if(m->etype == ET_PLATFORM) vecfromyawpitch(m->yaw, 0, 1, 0, m->vel);
                else m->vel = vec(0, 0, 1);
                m->vel.mul(newdir * m->dir * m->maxspeed);
            }
            else if(m->tag) m->vel = vec(0, 0, 0);
            else m->vel.neg();
        }
    }
    ICOMMAND(platform, "ii", (int *tag, int *newdir), triggerplatform(*tag, *newdir));

    int nummovables() { return movables.length(); }
    dynent *getmovable(int i) { return movables.inrange(i) ? movables[i] : NULL; }

    void rendermovables()
    {
        loopv(movables)
        {
            movable &m = *movables[i];
            if(m.state != ES_ALIVE) continue;
            const char *mdl = mapmodelname(m.mapmodel);
            if(!mdl || !mdl[0]) continue;
            rendermodel(NULL, mdl, ANIM_MAPMODEL | ANIMF_LOOP, vec(m.pos).sub(vec(0, 0, m.eyeheight)), m.yaw, 0,
                        MDL_CULL_VIEW | MDL_CULL_DISTANCE | MDL_CULL_OCCLUDED | MDL_BLOBSHADOW | MDL_LIGHT_WORLD, &m, NULL, 0, 0, 1);
        }
    }
}
