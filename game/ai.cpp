// The bots' brain: each bot's record and state stack, the scheduler that
// lets one bot think fully per frame, the decisions, sight and aim, the walk
// along routes, the interests and the debug display. Only the bot's owner
// keeps a record; every other client sees a bot as an ordinary player.
#include "game.h"

namespace ai
{
    // At 0 no bot thinks fully; from 1 up, updateiteration is the number of the bot whose turn it
    // is in update. updatemillis holds the start of the last round, and forcegun follows
    // aiforcegun outside multiplayer and is -1 in it.
    int updatemillis = 0, updateiteration = 0, forcegun = -1;
    vec aitarget(0, 0, 0);
    vector<int> targets;

    // Level 1 prints assignments to the console, 2 draws the top state of each living bot, 3 adds
    // the whole stack, gun and enemy, 4 the routes, 5 lines to the spot and nodes in use, 6 the
    // waypoints.
    VAR(aidebug, 0, 0, 6);
    VAR(aiforcegun, -1, -1, NUMGUNS - 1);

    static const char * const statenames[] = { "wait", "defend", "pursue", "interest" };
    static const char * const targetnames[] = { "none", "node", "player", "affinity", "entity" };

    // a bot's feet, where routes and items are measured from
    static vec feet(const fpsent *d) { return d->feetpos(); }

    // the state's slot in the stack, so a push that moves the array can be followed
    static int stateindex(fpsent *d, const aistate &c)
    {
        ptrdiff_t i = &c - d->ai->states.getbuf();
        return i >= 0 && i < d->ai->states.length() ? int(i) : -1;
    }
    // Handlers take the index before a call that may push a state and fetch the reference again
    // after it. An index of -1, from a state that is not in the stack, or one removed since gives
    // c back.
    static aistate &restate(fpsent *d, int i, aistate &c) { return i >= 0 && d->ai->states.inrange(i) ? d->ai->states[i] : c; }

    static bool isgun(int gun) { return gun >= 0 && gun < NUMGUNS; }
    static bool hasammo(fpsent *d, int gun) { return isgun(gun) && d->ammo[gun] > 0; }
    static bool isitemtype(int type) { return type >= ET_SHELLS && type <= ET_QUADDAMAGE; }
    static bool isammotype(int type) { return type >= ET_SHELLS && type <= ET_CARTRIDGES; }
    static const itemstat &itemof(int type) { return itemstats[type - ET_SHELLS]; }
    static fpsent *player(int cn) { return cn >= 0 ? game::getclient(cn) : NULL; }
    static bool teammates(fpsent *a, fpsent *b) { return m_teammode(game::gamemode) && !strcmp(a->team, b->team); }

    // ---- the record ----------------------------------------------------------------------

    aiinfo::aiinfo()
    {
        holdstill = careful = false;
        clearsetup();
        reset(false);
        fieldx = fieldy = sightrange = 0;
    }

    // Sets the clocks to now and not to 0, so that timeouts and the turn speed in process do not
    // see the whole running time as one long delay. The first random jump is five seconds off.
    void aiinfo::clearsetup()
    {
        preferredgun = GUN_PISTOL;
        aimtarget = movespot = vec(0, 0, 0);
        enemycn = -1;
        lastenemysight = enemysince = 0;
        goalnode = prevgoalnode = -1;
        goaltime = goalescalation = 0;
        lastthink = lastrouted = lastmillis;
        lastattack = 0;
        nextjump = lastmillis;
        randomjump = lastmillis + 5000;
        blockedtime = routeescalation = blockedescalation = nextaimjitter = 0;
        loopk(3) aimjitter[k] = 0;
    }

    void aiinfo::clear(bool forgetrecent)
    {
        routenodes.setsize(0);
        if(forgetrecent) loopi(NUMPREVNODES) recentnodes[i] = -1;
    }

    // The reference points into the array of states, so it is good until the next push or removal.
    // The last entry is the top of the stack, the state think runs first.
    aistate &aiinfo::addstate(int kind, int targetkind, int target)
    {
        return states.add(aistate(kind, lastmillis, targetkind, target));
    }

    // With the same kind and target kind, the state is retargeted in place and its clock
    // restarted. Any other combination is pushed on top and leaves the old state below, to be
    // resumed once think drops the new one.
    aistate &aiinfo::switchstate(aistate &state, int kind, int targetkind, int target)
    {
        if(state.kind == kind && state.targetkind == targetkind)
        {
            state.since = lastmillis;
            state.idlemode = 0;
            state.detour = false;
            state.target = target;
            return state;
        }
        return addstate(kind, targetkind, target);
    }

    void aiinfo::removestate(int i)
    {
        if(states.inrange(i)) states.remove(i);
        if(states.empty()) addstate(BOTSTATE_WAIT);
    }

    // Drops the route and the states but leaves the enemy, the gun and the clocks, which
    // clearsetup handles. The escalation counters in timeouts therefore survive a reset and go on
    // climbing.
    void aiinfo::reset(bool keepflags)
    {
        wipe();
        if(!keepflags) holdstill = careful = false;
        wantyaw = float(randomMT() % 360);
        wantpitch = 0;
    }

    void aiinfo::wipe()
    {
        clear(true);
        states.setsize(0);
        addstate(BOTSTATE_WAIT);
        wipepending = false;
    }

    // ---- life cycle --------------------------------------------------------------------------

    float viewfieldx(int skill) { return skill <= 100 ? clamp(skill * 1.8f, 90.f, 180.f) : 180.f; }
    // Skill 80 gives 144 degrees for the one and 108 for the other.
    float viewfieldy(int skill) { return viewfieldx(skill) * 0.75f; }
    float viewdist(int skill) { return skill <= 100 ? max(min(skill * 10.24f, float(fog)), 64.f) : float(fog); }

    void create(fpsent *d)
    {
        if(d->ai) return;
        d->ai = new aiinfo;
    }

    void destroy(fpsent *d)
    {
        DELETEP(d->ai);
    }

    // Runs both for a new bot, known by its empty name, and for one that is handed on or changed.
    // The record is kept only where the local player is the owner, so a handover creates it on the
    // new owner's client and destroys it on the old one's.
    void init(fpsent *d, int aitype, int ownercn, int skill, int botcn, int playermodel, const char *name, const char *team)
    {
        (void)botcn;
        loadwaypoints();
        fpsent *o = ownercn >= 0 && ownercn <= 255 ? game::newclient(ownercn) : NULL;
        d->aitype = aitype;
        bool resetthisguy = false;
        if(d->name[0])
        {
            if(d->ownernum != ownercn)
            {
                if(aidebug) conoutf("%s reassigned to %s", game::colorname(d, name, ""), o ? game::colorname(o, NULL, "") : "?");
                resetthisguy = true;
            }
            if(d->skill != skill && aidebug) conoutf("%s changed skill to %d", game::colorname(d, name, ""), skill);
        }
        else
        {
            if(aidebug) conoutf("%s assigned to %s at skill %d", game::colorname(d, name, ""), o ? game::colorname(o, NULL, "") : "?", skill);
            else conoutf("connected: %s", game::colorname(d, name, ""));
            resetthisguy = true;
        }
        copystring(d->name, name, 16);
        copystring(d->team, team, 5);
        d->ownernum = ownercn;
        d->skill = skill;
        d->playermodel = game::chooserandomplayermodel(playermodel);
        if(resetthisguy) game::removeweapons(d);
        if(d->ownernum >= 0 && game::player1->clientnum == d->ownernum)
        {
            create(d);
            d->ai->fieldx = viewfieldx(d->skill);
            d->ai->fieldy = viewfieldy(d->skill);
            d->ai->sightrange = viewdist(d->skill);
        }
        else if(d->ai) destroy(d);
    }

    // clearsetup puts the pistol back as the preferred gun, so the choice must come after it.
    // Instagib takes the rifle, then a forced gun counts, then none where ammo plays no part, and
    // otherwise one of the guns 1 to 5 is drawn at random.
    void setup(fpsent *d, bool keepflags)
    {
        aiinfo &b = *d->ai;
        b.clearsetup();
        b.reset(keepflags);
        b.lastthink = lastmillis;
        if(m_insta(game::gamemode)) b.preferredgun = GUN_RIFLE;
        else if(isgun(forcegun)) b.preferredgun = forcegun;
        else if(m_noammo(game::gamemode)) b.preferredgun = -1;
        else b.preferredgun = int(randomMT() % 5) + 1;
        findorientation(d->pos, d->yaw, d->pitch, b.aimtarget);
    }

    void spawned(fpsent *d)
    {
        if(d->ai) setup(d, false);
    }

    void killed(fpsent *d, fpsent *actor)
    {
        (void)actor;
        if(d->ai) d->ai->reset(false);
    }

    bool canmove(fpsent *d) { return d->state != ES_DEAD && !game::intermission; }

    static void stopmoving(fpsent *d)
    {
        d->jumping = false;
        d->keyleft = d->keyright = d->keyforward = d->keybackward = false;
        d->move = d->strafe = 0;
    }

    // A round starts at most once a second and gives one bot per frame a full think, while the
    // others just move and aim. With 3 bots the turn goes 1, 2, 3 on successive frames, then 4
    // exceeds the count and it returns to 0. With many bots a round may outlast the second; the
    // next one waits for its end.
    void update()
    {
        vector<fpsent *> &players = game::players;
        if(game::intermission)
        {
            loopv(players) if(players[i]->ai) stopmoving(players[i]);
            return;
        }
        if(!updateiteration && lastmillis - updatemillis > 1000)
        {
            avoid();
            updateiteration = 1;
            forcegun = multiplayer(false) ? -1 : aiforcegun;
            updatemillis = lastmillis;
        }
        int count = 0;
        loopv(players) if(players[i]->ai) think(players[i], ++count == updateiteration);
        // between cycles it stays 0, so no bot thinks fully until the next one starts
        if(updateiteration && ++updateiteration > count) updateiteration = 0;
    }

    static bool runstate(fpsent *d, aistate &c)
    {
        switch(c.kind)
        {
            case BOTSTATE_WAIT: return dowait(d, c);
            case BOTSTATE_DEFEND: return dodefend(d, c);
            case BOTSTATE_PURSUE: return dopursue(d, c);
            case BOTSTATE_INTEREST: return dointerest(d, c);
        }
        return false;
    }

    // Tries the states from the top down until a handler accepts one, and drops those that fail. A
    // bot that does not have its turn runs logic for the top state and stops there.
    void think(fpsent *d, bool run)
    {
        if(d->ai->states.empty()) setup(d, false);
        // Without a valid last waypoint no route can start, so planning would fail and pop states
        // that are still good.
        if(run && !iswaypoint(d->lastnode)) run = false;
        bool cleannext = false;
        for(int i = d->ai->states.length() - 1; i >= 0; i--)
        {
            aistate &c = d->ai->states[i];
            if(cleannext)
            {
                c.since = lastmillis;
                c.detour = false;
                cleannext = false;
            }
            // respawned remembers the life the request was sent for, so one death sends one
            // request. It waits half a second after the last hit and for the delay the game mode
            // asks for.
            if(d->state == ES_DEAD && d->respawned != d->lifesequence && (!game::cmode || game::cmode->respawnwait(d) <= 0) && lastmillis - d->lastpain >= 500)
            {
                game::addmsg(MSG_TRY_SPAWN, "rc", d);
                d->respawned = d->lifesequence;
                logic(d, c, run);
                break;
            }
            if(d->state != ES_ALIVE || !run)
            {
                logic(d, c, run);
                break;
            }
            // Cleared on each full think, and the handler sets it again if the bot should stand.
            // Between turns the value stays in force.
            c.idlemode = 0;
            bool result = runstate(d, c);
            // the handler may have pushed a state and moved the array
            aistate &s = d->ai->states[i];
            if(result)
            {
                logic(d, s, run);
                break;
            }
            d->ai->clear(true);
            if(s.kind == BOTSTATE_WAIT)
            {
                logic(d, s, run);
                break;
            }
            d->ai->removestate(i);
            cleannext = true;
        }
        // Done after the loop, because wiping empties the array the loop's references point into.
        if(d->ai->wipepending) d->ai->wipe();
        d->ai->lastthink = lastmillis;
    }

    // The step a bot takes each frame, whether or not it has its turn: choose gun and aim, shoot,
    // move, then check whether it is stuck. In the wait state a bot gets its physics but neither
    // aims nor steers.
    void logic(fpsent *d, aistate &c, bool run)
    {
        (void)run;
        int ci = stateindex(d, c);
        bool allowmove = canmove(d) && c.kind != BOTSTATE_WAIT;
        if(d->state != ES_ALIVE || !allowmove) stopmoving(d);
        if(d->state == ES_ALIVE)
        {
            if(allowmove)
            {
                // request answers true while an enemy is seen or was a moment ago. Otherwise
                // another target is sought: with the fist it is also pursued, and an idle bot
                // accepts one it cannot see.
                if(!request(d, c))
                {
                    aistate &s = restate(d, ci, c);
                    target(d, s, d->gunselect == GUN_FIST, s.idlemode != 0, 0);
                }
                game::shoot(d, d->ai->aimtarget);
            }
            if(!game::intermission)
            {
                if(d->ragdoll) cleanragdoll(d);
                moveplayer(d, 10, true);
                aistate &s = restate(d, ci, c);
                // Standing by choice is not being stuck. timeouts may end the bot's life, so the
                // state is tested again before items are picked up.
                if(allowmove && !s.idlemode) timeouts(d, s);
                if(d->state == ES_ALIVE)
                {
                    entities::checkitems(d);
                    if(game::cmode) game::cmode->checkitems(d);
                }
            }
        }
        else if(d->state == ES_DEAD)
        {
            if(d->ragdoll) moveragdoll(d);
            else if(lastmillis - d->lastpain < 2000)
            {
                d->move = d->strafe = 0;
                moveplayer(d, 10, false);
            }
        }
        // Both are wishes for one frame. Left set, they would make the bot go on jumping and
        // firing without a new decision.
        d->jumping = false;
        d->attacking = false;
    }

    // Without an argument skill -1 is sent. Otherwise the number is clamped to 1 to 101, so 150
    // sends 101, and text that is no number sends 1.
    ICOMMAND(addbot, "s", (char *s),
    {
        int skill = -1;
        if(*s) skill = int(clamp(strtol(s, NULL, 0), 1L, 101L));
        game::addmsg(MSG_ADD_BOT, "ri", skill);
    });
    ICOMMAND(delbot, "", (), game::addmsg(MSG_DELETE_BOT, "r"));
    ICOMMAND(botlimit, "i", (int *n), game::addmsg(MSG_BOT_LIMIT, "ri", *n));
    ICOMMAND(botbalance, "i", (int *n), game::addmsg(MSG_BOT_BALANCE, "ri", *n));

    // ---- decisions -----------------------------------------------------------------------------

    bool check(fpsent *d, aistate &c) { return game::cmode && game::cmode->aicheck(d, c); }

    // Tries in order the game mode, items and team mates, an enemy, and a walk to a random node at
    // least 64 units off. The enemy search is forced because cansee is false in the wait state.
    bool dowait(fpsent *d, aistate &c)
    {
        int ci = stateindex(d, c);
        if(check(d, c)) return true;
        if(find(d, restate(d, ci, c), false)) return true;
        if(target(d, restate(d, ci, c), true, true, 0)) return true;
        if(randomnode(d, restate(d, ci, c), feet(d), 64, 1e16f))
        {
            aistate &s = restate(d, ci, c);
            // Routes are stored goal first, so entry 0 is the node the bot is heading for.
            d->ai->switchstate(s, BOTSTATE_INTEREST, BOTTARGET_NODE, d->ai->routenodes[0]);
            return true;
        }
        return false;
    }

    // Resolves the target to a position and hands it to defend. A target that is gone, such as a
    // dead player or an invalid node, returns false, and think then drops the state.
    bool dodefend(fpsent *d, aistate &c)
    {
        if(d->state != ES_ALIVE) return false;
        vec pos;
        switch(c.targetkind)
        {
            case BOTTARGET_NODE:
                if(check(d, c)) return true;
                if(!iswaypoint(c.target)) return false;
                pos = waypoints[c.target].o;
                break;
            case BOTTARGET_PLAYER:
            {
                if(check(d, c)) return true;
                fpsent *e = player(c.target);
                if(!e || e->state != ES_ALIVE) return false;
                pos = feet(e);
                break;
            }
            case BOTTARGET_AFFINITY:
                return game::cmode && game::cmode->aidefend(d, c);
            case BOTTARGET_ENTITY:
            {
                if(check(d, c)) return true;
                vector<extentity *> &ents = entities::getents();
                if(!ents.inrange(c.target)) return false;
                pos = ents[c.target]->o;
                break;
            }
            default: return false;
        }
        return defend(d, c, pos, 64, 1024, 1);
    }

    bool dopursue(fpsent *d, aistate &c)
    {
        if(d->state != ES_ALIVE) return false;
        switch(c.targetkind)
        {
            case BOTTARGET_PLAYER:
            {
                fpsent *e = player(c.target);
                if(!e || e->state != ES_ALIVE) return false;
                bool fist = d->gunselect == GUN_FIST;
                // With the fist a guard of 0 brings the bot right up to the enemy. With other guns
                // it closes in to 64 units and then roams between that and the gun's range.
                return patrol(d, c, feet(e), fist ? 0 : 64, guns[clamp(d->gunselect, 0, NUMGUNS - 1)].range, 1, false);
            }
            case BOTTARGET_AFFINITY:
                return game::cmode && game::cmode->aipursue(d, c);
        }
        return false;
    }

    bool dointerest(fpsent *d, aistate &c)
    {
        if(d->state != ES_ALIVE) return false;
        switch(c.targetkind)
        {
            case BOTTARGET_NODE:
                if(check(d, c)) return true;
                if(iswaypoint(c.target) && c.target != d->lastnode) return makeroute(d, c, c.target, true, false);
                return false;
            case BOTTARGET_ENTITY:
            {
                vector<extentity *> &ents = entities::getents();
                if(!ents.inrange(c.target)) return false;
                extentity &e = *ents[c.target];
                if(!e.spawned || !isammotype(e.type)) return false;
                if(d->ammo[e.type - ET_SHELLS + GUN_SHOTGUN] >= itemof(e.type).maximum) return false;
                if(feet(d).squaredist(e.o) <= 16 * 16)
                {
                    c.idlemode = 1;
                    return true;
                }
                return makeroute(d, c, e.o, true, false);
            }
        }
        return false;
    }

    // Looks for an enemy first; with the fist that may push a pursuit and move c, hence the fresh
    // reference. With walk 0 the bot stays put inside the guard radius, at idle mode 2 with an
    // enemy and 1 without. process stands still for mode 1 alone, yet both modes suspend the stuck
    // checks.
    bool defend(fpsent *d, aistate &c, const vec &pos, float guard, float wander, int walk)
    {
        int ci = stateindex(d, c);
        bool found = enemy(d, c, wander, d->gunselect == GUN_FIST);
        aistate &s = restate(d, ci, c);
        if(!walk)
        {
            if(feet(d).squaredist(pos) <= guard * guard)
            {
                s.idlemode = found ? 2 : 1;
                return true;
            }
            walk = 1;
        }
        return patrol(d, s, pos, guard, wander, walk, false);
    }

    // Outside the guard radius the bot routes to pos; inside it, or when that fails, it picks a
    // random node between guard and wander. Walk 2 goes straight to the random choice, and walk 0
    // heads for pos at any distance. retry marks the second and last attempt, so the recursion is
    // one level deep.
    bool patrol(fpsent *d, aistate &c, const vec &pos, float guard, float wander, int walk, bool retry)
    {
        aiinfo &b = *d->ai;
        int ci = stateindex(d, c);
        if(walk == 2) goto random;
        // A detour that still has a route is kept for this turn. The success path then clears the
        // mark, so the next turn tries pos again.
        if(c.detour) goto keep;
        if(!walk || feet(d).squaredist(pos) > guard * guard)
        {
            int n = closestwaypoint(pos, CLOSESTRADIUS, true);
            if(iswaypoint(d->lastnode))
            {
                if(b.routenodes.length() > 1 && b.routenodes[0] == n) goto success;
                if(route(d, d->lastnode, n, b.routenodes, obstacles, false)) goto success;
                b.clear(true);
                if(makeroute(d, restate(d, ci, c), n, false, true)) goto success;
            }
            if(restate(d, ci, c).detour) goto keep;
        }
    random:
        if(!restate(d, ci, c).detour && randomnode(d, restate(d, ci, c), pos, guard, wander))
        {
            // Set after the call, because randomnode itself clears the mark when it finds a route.
            restate(d, ci, c).detour = true;
            return true;
        }
    keep:
        if(!b.routenodes.empty()) goto success;
        restate(d, ci, c).detour = false;
        if(retry) return false;
        return patrol(d, restate(d, ci, c), pos, guard, wander, walk, true);
    success:
        restate(d, ci, c).detour = false;
        return true;
    }

    static bool avoided(fpsent *d, int n)
    {
        return obstacles.find(n, d);
    }

    // Draws candidates at random, each once, until one can be reached. The last node, recently
    // visited ones and those listed as obstacles are passed over, so the bot does not walk back
    // and forth. The list is static and shared by all bots, so nothing called in the loop may come
    // back in here.
    bool randomnode(fpsent *d, aistate &c, const vec &pos, float guard, float wander)
    {
        static vector<int> candidates;
        aiinfo &b = *d->ai;
        int ci = stateindex(d, c);
        candidates.setsize(0);
        findwaypointswithin(pos, guard, wander, candidates);
        while(!candidates.empty())
        {
            int r = int(randomMT() % uint(candidates.length())), n = candidates[r];
            candidates[r] = candidates.last();
            candidates.pop();
            if(n == d->lastnode) continue;
            bool recent = false;
            loopi(NUMPREVNODES) if(b.recentnodes[i] == n) recent = true;
            if(recent || avoided(d, n)) continue;
            if(!iswaypoint(d->lastnode)) continue;
            if(b.routenodes.length() > 1 && b.routenodes[0] == n) return true;
            if(route(d, d->lastnode, n, b.routenodes, obstacles, false))
            {
                restate(d, ci, c).detour = false;
                return true;
            }
            b.clear(true);
            if(makeroute(d, restate(d, ci, c), n, false, true)) return true;
        }
        return false;
    }

    bool randomnode(fpsent *d, aistate &c, float guard, float wander) { return randomnode(d, c, feet(d), guard, wander); }

    // Makes up to two attempts: the second sets retry for route, after the old route and the
    // recent nodes are forgotten. With changed set, a route that already leads to node is kept.
    // Called with retry true, it tries once.
    bool makeroute(fpsent *d, aistate &c, int node, bool changed, bool retry)
    {
        aiinfo &b = *d->ai;
        for(;;)
        {
            if(!iswaypoint(d->lastnode)) return false;
            if(changed && b.routenodes.length() > 1 && b.routenodes[0] == node) return true;
            if(route(d, d->lastnode, node, b.routenodes, obstacles, retry))
            {
                c.detour = false;
                return true;
            }
            b.clear(true);
            if(retry) return false;
            changed = false;
            retry = true;
        }
    }

    bool makeroute(fpsent *d, aistate &c, const vec &pos, bool changed, bool retry)
    {
        return makeroute(d, c, closestwaypoint(pos, CLOSESTRADIUS, true), changed, retry);
    }

    // Makes e the enemy. The clocks restart for a new enemy and not on each call, since hastarget
    // widens its tolerance with the time since enemysince and would otherwise stay at its
    // strictest.
    bool violence(fpsent *d, aistate &c, fpsent *e, bool pursue)
    {
        if(!e || !targetable(d, e)) return false;
        if(pursue && iswaypoint(d->lastnode)) d->ai->switchstate(c, BOTSTATE_PURSUE, BOTTARGET_PLAYER, e->clientnum);
        if(d->ai->enemycn != e->clientnum)
        {
            d->ai->enemycn = e->clientnum;
            d->ai->enemysince = d->ai->lastenemysight = lastmillis;
        }
        return true;
    }

    // Takes the nearest enemy that is visible or within guard, where walls do not matter. The
    // distance is compared first, so the costlier sight test is made just for players nearer than
    // the best so far.
    bool enemy(fpsent *d, aistate &c, float guard, bool pursue)
    {
        fpsent *t = NULL;
        float bestdist = 1e16f;
        vec dp = d->pos;
        loopv(game::players)
        {
            fpsent *e = game::players[i];
            if(!targetable(d, e)) continue;
            vec ep = getaimpos(d, e);
            float dist = ep.squaredist(dp);
            if(dist < bestdist && (cansee(d, dp, ep) || dist <= guard * guard))
            {
                t = e;
                bestdist = dist;
            }
        }
        return t && violence(d, c, t, pursue);
    }

    // limit is compared with the squared distance, so the 64 that process passes reaches 8 units,
    // while enemy squares its guard. force accepts any eligible player, seen or not.
    bool target(fpsent *d, aistate &c, bool pursue, bool force, float limit)
    {
        fpsent *t = NULL;
        float bestdist = 1e16f;
        vec dp = d->pos;
        loopv(game::players)
        {
            fpsent *e = game::players[i];
            if(!targetable(d, e)) continue;
            vec ep = getaimpos(d, e);
            float dist = ep.squaredist(dp);
            if(t && dist >= bestdist) continue;
            if((limit > 0 && dist <= limit) || force || cansee(d, dp, ep))
            {
                t = e;
                bestdist = dist;
            }
        }
        return t && violence(d, c, t, pursue);
    }

    // A bot turns on its attacker. When the victim cannot, because it is a human player for
    // instance, the bots defending it are listed and the first one able to takes the attacker on;
    // the others carry on.
    void damaged(fpsent *d, fpsent *actor)
    {
        if(d->ai && canmove(d) && actor && targetable(d, actor))
        {
            violence(d, d->ai->getstate(), actor, d->gunselect == GUN_FIST);
            return;
        }
        checkothers(targets, d, BOTSTATE_DEFEND, BOTTARGET_PLAYER, d->clientnum, true);
        if(!actor) return;
        loopv(targets)
        {
            fpsent *t = player(targets[i]);
            if(!t || !t->ai || !canmove(t) || !targetable(t, actor)) continue;
            violence(t, t->ai->getstate(), actor, d->gunselect == GUN_FIST);
            break;
        }
    }

    // one step of a stuck escalation; false when the bot gave up its life
    static bool escalate(fpsent *d, int step)
    {
        aiinfo &b = *d->ai;
        // Step 0 does nothing, which gives a first period of grace. Steps 1 to 3 mark the goal as
        // recent, so that the next search steers clear of it, and drop the route.
        switch(step)
        {
            case 1: case 2: case 3:
                if(iswaypoint(b.goalnode) && b.recentnodes[0] != b.goalnode) b.addprevnode(b.goalnode);
                b.clear(false);
                break;
            case 4: b.reset(true); break;
            case 5: b.reset(false); break;
            case 6: game::suicide(d); return false;
        }
        return true;
    }

    // Three watches run side by side: the body is blocked, the goal node stays the same, no route
    // is found. Each has its own counter, and the limit grows with it, so the steps come at even
    // intervals.
    void timeouts(fpsent *d, aistate &c)
    {
        (void)c;
        aiinfo &b = *d->ai;
        int elapsed = lastmillis - b.lastthink;
        if(d->blocked)
        {
            b.blockedtime += elapsed;
            // The time is not reset between steps: step 0 comes after 500 ms, step 1 after 1000
            // and the last, step 6, after 3500. A single unblocked frame sets both time and
            // counter back to 0.
            if(b.blockedtime > (b.blockedescalation + 1) * 500)
            {
                if(!escalate(d, b.blockedescalation++)) return;
            }
        }
        else b.blockedtime = b.blockedescalation = 0;
        if(b.goalnode == b.prevgoalnode)
        {
            b.goaltime += elapsed;
            if(b.goaltime > (b.goalescalation + 1) * 1000)
            {
                int s = b.goalescalation++;
                if(!escalate(d, s)) return;
            }
        }
        else
        {
            b.goaltime = b.goalescalation = 0;
            b.prevgoalnode = b.goalnode;
        }
        if(b.lastrouted && lastmillis - b.lastrouted > 3000)
        {
            // process refreshes lastrouted while hunt succeeds or the bot idles. Without that, the
            // two resets come after 3 and 6 seconds and the end of the bot's life after 9.
            if(lastmillis - b.lastrouted > (b.routeescalation + 1) * 3000)
            {
                switch(b.routeescalation++)
                {
                    case 0: b.reset(true); break;
                    case 1: b.reset(false); break;
                    case 2: game::suicide(d); return;
                }
            }
        }
        else if(lastmillis - b.lastrouted <= 3000) b.routeescalation = 0;
    }

    // Picks a gun, then lets process aim and move; true means the enemy is in sight or was just
    // now. The current gun stays if it is the preferred one and reaches. Any other from shotgun to
    // grenade launcher stays while the preferred one is empty and gives way once that has ammo and
    // reaches.
    bool request(fpsent *d, aistate &c)
    {
        aiinfo &b = *d->ai;
        fpsent *e = player(b.enemycn);
        int cur = d->gunselect, pref = b.preferredgun;
        #define REACHES(gun) (hasammo(d, gun) && hasrange(d, e, gun))
        int want = -1;
        bool tryfirst = false;
        if(REACHES(cur))
        {
            if(cur == pref) want = cur;
            else if(cur >= GUN_SHOTGUN && cur <= GUN_GRENADELAUNCHER)
            {
                // Ammo is tested first, since the preferred gun may be -1, which hasrange would
                // use as an index.
                if(!hasammo(d, pref)) want = cur;
                else if(hasrange(d, e, pref)) want = pref;
                else tryfirst = true;
            }
        }
        if(want < 0 && !tryfirst && REACHES(pref)) want = pref;
        if(want < 0)
        {
            static const int order[] = { GUN_CHAINGUN, GUN_ROCKETLAUNCHER, GUN_SHOTGUN, GUN_RIFLE, GUN_GRENADELAUNCHER, GUN_PISTOL, GUN_FIST };
            // The first gun in this order with ammo and range wins. Without an enemy hasrange is
            // true, so ammo alone decides.
            for(int gun : order) if(REACHES(gun)) { want = gun; break; }
        }
        #undef REACHES
        if(want >= 0 && want != cur) game::gunselect(want, d);
        return process(d, c) >= 2;
    }

    // ---- sight, aim and the combat step ---------------------------------------------------------

    const int aiskew[NUMGUNS] = { 1, 10, 50, 5, 20, 1, 100, 10, 10, 10, 1, 1 };

    float weapmindist(int gun) { return guns[gun].projectilespeed ? 40.f : 2.f; }
    float weapmaxdist(int gun) { return guns[gun].range + 4.f; }
    // dist is already squared. A gun of range 96 without a projectile accepts distances from 2 to
    // 100 units, passed in as 4 to 10000.
    bool weaprange(int gun, float dist)
    {
        float mindist = weapmindist(gun), maxdist = weapmaxdist(gun);
        return dist >= mindist * mindist && dist <= maxdist * maxdist;
    }

    bool targetable(fpsent *d, fpsent *e)
    {
        return d != e && d->state != ES_DEAD && !game::intermission && e->state == ES_ALIVE && !teammates(d, e);
    }

    // x is the difference in pitch and y the one in yaw, folded so that 350 degrees counts as 10.
    // The clamp keeps rounding from pushing asinf outside its domain. The ray is cast last, after
    // the cheap tests, and an early false leaves v untouched.
    bool getsight(const vec &o, float yaw, float pitch, const vec &q, vec &v, float mdist, float fovx, float fovy)
    {
        float dist = o.dist(q);
        if(dist > mdist) return false;
        float x = fmod(fabs((dist > 0 ? asinf(clamp((q.z - o.z) / dist, -1.f, 1.f)) / RAD : 0) - pitch), 360.f);
        float y = fmod(fabs(-atan2f(q.x - o.x, q.y - o.y) / RAD - yaw), 360.f);
        if(min(x, 360 - x) > fovx || min(y, 360 - y) > fovy) return false;
        return raycubelos(o, q, v);
    }

    // A bot in the wait state sees nothing, so a search made from that state has to force its
    // choice.
    bool cansee(fpsent *d, const vec &o, const vec &q, vec &v)
    {
        if(d->state == ES_DEAD || game::intermission || d->ai->getstate().kind == BOTSTATE_WAIT) return false;
        return getsight(o, d->yaw, d->pitch, q, v, d->ai->sightrange, d->ai->fieldx, d->ai->fieldy);
    }

    // Rockets aim low on the body, grenades at the eye point and other guns at the middle of the
    // body. Up to skill 100 an error is added, which lower skill makes larger.
    vec getaimpos(fpsent *d, fpsent *e)
    {
        vec o = e->pos;
        int gun = clamp(d->gunselect, 0, NUMGUNS - 1);
        if(gun == GUN_ROCKETLAUNCHER) o.sub(vec(0, 0, d->eyeheight * 0.8f)).add(vec(0, 0, e->aboveeye * 0.2f));
        else if(gun != GUN_GRENADELAUNCHER) o.z += (e->aboveeye - e->eyeheight) * 0.5f;
        if(d->skill <= 100)
        {
            aiinfo &b = *d->ai;
            if(lastmillis >= b.nextaimjitter)
            {
                // With a skew of 10, radius 4 and skill 50, a is 40, span is 81 and each axis is
                // off by up to 0.8 units. At that skill the error is kept for 600 to 1199 ms, so
                // the aim shifts now and then and does not tremble each frame.
                float a = aiskew[gun] * e->radius, scale = 1.0f / max(d->skill, 1);
                uint span = uint(2 * a) + 1;
                loopk(3) b.aimjitter[k] = (float(randomMT() % span) - a) * scale;
                int wait = 10 * d->skill + 100;
                b.nextaimjitter = lastmillis + wait + int(randomMT() % uint(wait));
            }
            o.add(vec(b.aimjitter[0], b.aimjitter[1], b.aimjitter[2]));
        }
        return o;
    }

    void getyawpitch(const vec &from, const vec &to, float &yaw, float &pitch)
    {
        float dist = from.dist(to);
        yaw = -atan2f(to.x - from.x, to.y - from.y) / RAD;
        pitch = dist > 0 ? asinf(clamp((to.z - from.z) / dist, -1.f, 1.f)) / RAD : 0;
    }

    static void wrapyaw(float &yaw)
    {
        while(yaw < 0) yaw += 360;
        while(yaw >= 360) yaw -= 360;
    }

    void fixrange(float &yaw, float &pitch)
    {
        pitch = clamp(pitch, -89.9f, 89.9f);
        wrapyaw(yaw);
    }

    void fixfullrange(float &yaw, float &pitch, float &roll, bool full)
    {
        if(full)
        {
            while(pitch < -180) pitch += 360;
            while(pitch >= 180) pitch -= 360;
            while(roll < -180) roll += 360;
            while(roll >= 180) roll -= 360;
        }
        else
        {
            pitch = clamp(pitch, -89.9f, 89.9f);
            roll = clamp(roll, -89.9f, 89.9f);
        }
        wrapyaw(yaw);
    }

    static void approach(float &v, float want, float step)
    {
        if(v < want) v = min(v + step, want);
        else if(v > want) v = max(v - step, want);
    }

    // First shifts yaw by a turn if needed, so that the view takes the short way round: from 350
    // to 10 it starts at -10 and, at frame 0.5, moves 10 degrees to 0. A frame of 1 or more lands
    // yaw on the target, since approach does not overshoot.
    void scaleyawpitch(float &yaw, float &pitch, float wantyaw, float wantpitch, float frame, float scale)
    {
        if(yaw < wantyaw - 180) yaw += 360;
        if(yaw > wantyaw + 180) yaw -= 360;
        float yawstep = fabs(wantyaw - yaw) * frame, pitchstep = fabs(wantpitch - pitch) * frame * scale;
        approach(yaw, wantyaw, yawstep);
        approach(pitch, wantpitch, pitchstep);
        pitch = clamp(pitch, -89.9f, 89.9f);
        wrapyaw(yaw);
    }

    // True for the fist when the enemy is roughly level and close but not yet touching, with the
    // bot on the ground and unblocked. process then walks straight at the enemy and not along the
    // route.
    bool lockon(fpsent *d, fpsent *e, float maxdist)
    {
        if(d->gunselect != GUN_FIST || d->blocked || d->timeinair) return false;
        vec dir = vec(e->pos).sub(d->pos);
        float r2 = d->radius * d->radius + e->radius * e->radius, h = dir.x * dir.x + dir.y * dir.y;
        return dir.z * dir.z <= r2 && h >= r2 + 4 && h <= r2 + maxdist * maxdist;
    }

    bool hastarget(fpsent *d, aistate &c, fpsent *e, float yaw, float pitch, float dist)
    {
        (void)c;
        (void)e;
        int gun = clamp(d->gunselect, 0, NUMGUNS - 1);
        // Out of range, a bot of skill up to 100 still gets past this test one time in skill: 1 in
        // 20 at skill 20.
        if(!weaprange(gun, dist))
        {
            if(d->skill > 100) return false;
            if(randomMT() % uint(max(d->skill, 1))) return false;
        }
        if(gun == GUN_FIST) return true;
        // in floating point: the delay times a low skill is below 200, which as integers divides by 0
        float limit = guns[gun].projectilespeed ? 0.25f : 1e16f;
        // The tolerance starts at 0 for a new enemy and grows with time, faster for low skill.
        // With an attack delay of 500 and skill 50 the divisor is 125, so after 25 ms skew is 0.2.
        // Projectile guns stop at 0.25, a quarter of the view field.
        float divisor = guns[gun].attackdelay * d->skill / 200.f;
        float skew = divisor > 0 ? clamp(float(lastmillis - d->ai->enemysince) / divisor, 0.f, limit) : limit;
        float offyaw = yaw - d->yaw;
        if(offyaw > 180) offyaw -= 360;
        else if(offyaw < -180) offyaw += 360;
        return fabs(offyaw) <= skew * d->ai->fieldx && fabs(pitch - d->pitch) <= skew * d->ai->fieldy;
    }

    bool canshoot(fpsent *d)
    {
        return !d->ai->careful && hasammo(d, d->gunselect) && lastmillis - d->lastaction >= d->gunwait;
    }

    bool canshoot(fpsent *d, fpsent *e)
    {
        return weaprange(clamp(d->gunselect, 0, NUMGUNS - 1), e->pos.squaredist(d->pos)) && targetable(d, e) &&
            hasammo(d, d->gunselect) && lastmillis - d->lastaction >= d->gunwait;
    }

    bool hasrange(fpsent *d, fpsent *e, int gun)
    {
        if(!e) return true;
        if(!targetable(d, e)) return false;
        return weaprange(gun, getaimpos(d, e).squaredist(d->pos));
    }

    bool badhealth(fpsent *d) { return d->skill <= 100 && d->health <= (111 - d->skill) / 4; }
    bool isgoodammo(int gun) { return gun >= GUN_SHOTGUN && gun <= GUN_GRENADELAUNCHER; }
    bool hasgoodammo(fpsent *d) { return d->ammo[GUN_CHAINGUN] > 0 || d->ammo[GUN_GRENADELAUNCHER] > 5; }

    static void forgetenemy(aiinfo &b)
    {
        b.enemycn = -1;
        b.lastenemysight = b.enemysince = 0;
    }

    // Each row covers 45 degrees centred on its angle. A difference of 30 gives 52.5 / 45, which
    // is row 1; 340 gives 8 after rounding down, which the mask turns into row 0.
    int aimdirrow(float yaw, float wantyaw)
    {
        float a = wantyaw - yaw;
        while(a < 0) a += 360;
        while(a >= 360) a -= 360;
        return int(floorf((a + 22.5f) / 45.f)) & 7;
    }

    // Steers, takes or drops the enemy, turns the view and decides on firing. The result is 0 with
    // no enemy to look at, 1 when following one out of sight, 2 when it is or just was in sight
    // but fire is held, and 3 when firing.
    int process(fpsent *d, aistate &c)
    {
        aiinfo &b = *d->ai;
        int ci = stateindex(d, c);
        int skill = d->skill, result = 0;
        // Up to skill 24 a bot may freeze for a frame: stupor is drawn below skill times 1000 and
        // counts when it lies between 1 and 101 - skill. At skill 10 that is about 91 frames in
        // 10000.
        int stupor = skill <= int(randomMT() % 15) + 10 ? int(randomMT() % uint(max(skill * 1000, 1))) : 0, skmod = 101 - skill;
        // The share of the remaining turn made in this frame. Skill 81 after 10 ms gives 10 / 200,
        // or 0.05; skill 101 turns at once.
        float frame = skill <= 100 ? float(lastmillis - b.lastthink) / float(max(skmod, 1) * 10) : 1;
        vec dp = d->pos;
        bool idle = c.idlemode == 1 || (stupor && stupor <= skmod);
        if(idle)
        {
            b.holdstill = true;
            b.lastrouted = b.lastattack = lastmillis;
        }
        else
        {
            b.holdstill = false;
            if(hunt(d, restate(d, ci, c), 0))
            {
                getyawpitch(dp, vec(b.movespot).add(vec(0, 0, d->eyeheight)), b.wantyaw, b.wantpitch);
                b.lastrouted = lastmillis;
            }
            else idle = b.holdstill = true;
        }
        if(!b.holdstill) jumpto(d, restate(d, ci, c), b.movespot);

        fpsent *e = player(b.enemycn);
        bool ok = e && targetable(d, e);
        bool skip = false;
        // aimtarget still comes from the previous frame. From skill 50 up the bot checks who
        // stands in that line even when its enemy is good, and takes over an eligible player
        // there. Anything else in the line, a team mate for example, makes it forget the enemy and
        // so hold fire.
        if(!ok || skill >= 50)
        {
            float dist;
            dynent *f = game::intersectclosest(dp, b.aimtarget, d, dist);
            if(f)
            {
                fpsent *p = f->type == DYN_PLAYER ? (fpsent *)f : NULL;
                if(p && targetable(d, p))
                {
                    if(!ok) violence(d, restate(d, ci, c), p, d->gunselect == GUN_FIST);
                    e = p;
                }
                else { forgetenemy(b); skip = true; }
            }
            else if(!ok)
            {
                if(target(d, restate(d, ci, c), d->gunselect == GUN_FIST, false, 64) && player(b.enemycn)) e = player(b.enemycn);
                else { forgetenemy(b); skip = true; }
            }
        }
        if(!skip && e)
        {
            vec ep = getaimpos(d, e);
            float yaw, pitch;
            getyawpitch(dp, ep, yaw, pitch);
            fixrange(yaw, pitch);
            bool insight = cansee(d, dp, ep);
            // At skill 50 the enemy is followed for 3.5 seconds after it was last seen but may be
            // fired at for just 81 ms, or 330 with the chaingun. Both are worked out before the
            // sight time is renewed.
            bool hasseen = b.lastenemysight && lastmillis - b.lastenemysight <= skill * 10 + 3000;
            bool recent = b.lastenemysight && lastmillis - b.lastenemysight <= (d->gunselect == GUN_CHAINGUN ? 330 : skmod + 30);
            if(insight) b.lastenemysight = lastmillis;
            if(idle || insight || hasseen || recent)
            {
                float sskew = insight || skill > 100 ? 1.5f : (hasseen ? 1.0f : 0.5f);
                if(insight && lockon(d, e, 16))
                {
                    b.wantyaw = yaw;
                    b.wantpitch = pitch;
                    if(!idle) frame *= 2;
                    b.careful = false;
                }
                scaleyawpitch(d->yaw, d->pitch, yaw, pitch, frame, sskew);
                if(insight || recent)
                {
                    if(canshoot(d, e) && hastarget(d, restate(d, ci, c), e, yaw, pitch, dp.squaredist(ep)))
                    {
                        d->attacking = true;
                        b.lastattack = lastmillis;
                        result = 3;
                    }
                    else result = 2;
                }
                else result = 1;
            }
            else
            {
                if(!b.lastenemysight || lastmillis - b.lastenemysight > skill * 50 + 3000) forgetenemy(b);
                result = 0;
            }
        }
        fixrange(b.wantyaw, b.wantpitch);
        if(!result) scaleyawpitch(d->yaw, d->pitch, b.wantyaw, b.wantpitch, frame * 0.25f, 1);
        // A careful bot stops steering while it falls, until its flight points 135 degrees or
        // more, yaw and pitch added up, away from its view. Outside a fall the flag is dropped.
        if(b.careful)
        {
            if(d->physstate == MS_FALL)
            {
                float vyaw = d->yaw, vpitch = d->pitch;
                if(!d->vel.iszero()) vectoyawpitch(vec(d->vel).normalize(), vyaw, vpitch);
                if(fabs(vyaw - d->yaw) + fabs(vpitch - d->pitch) >= 135) b.careful = false;
                else b.holdstill = true;
            }
            else b.careful = false;
        }
        if(b.holdstill) d->move = d->strafe = 0;
        else
        {
            // View and walk are separate, and the angle between them picks the keys. A bot facing
            // its enemy with its route straight behind it, 180 degrees off, gets row 4 and walks
            // backward.
            const aimdir &k = aimdirs[aimdirrow(d->yaw, b.wantyaw)];
            d->move = k.move;
            d->strafe = k.strafe;
        }
        // Computed after the turn, since logic shoots at this point right after request returns.
        findorientation(dp, d->yaw, d->pitch, b.aimtarget);
        return result;
    }

    // ---- movement ---------------------------------------------------------------------------------

    const aimdir aimdirs[8] =
    {
        { 1, 0, 0 }, { 1, -1, 45 }, { 0, -1, 90 }, { -1, -1, 135 },
        { -1, 0, 180 }, { -1, 1, 225 }, { 0, 1, 270 }, { 1, 1, 315 }
    };

    static bool isrecent(fpsent *d, int n)
    {
        loopi(NUMPREVNODES) if(d->ai->recentnodes[i] == n) return true;
        return false;
    }

    // waypoint n through the obstacles; -1 when it is unusable
    static int remapped(fpsent *d, int n, vec &pos, bool check, bool refuse = true)
    {
        // Starts from the node's own place, which the obstacles may replace along with the node. A
        // replacement visited recently is refused unless check is set or refuse is off, or the bot
        // would be sent back where it came from.
        pos = waypoints[n].o;
        int m = obstacles.remap(d, n, pos, check);
        if(!iswaypoint(m)) return -1;
        if(refuse && !check && m != n && isrecent(d, m)) return -1;
        return m;
    }

    bool wpspot(fpsent *d, int n, bool check)
    {
        if(!iswaypoint(n)) return false;
        vec pos;
        if(remapped(d, n, pos, check) < 0) return false;
        d->ai->goalnode = n;
        d->ai->movespot = pos;
        return true;
    }

    int closenode(fpsent *d, bool check)
    {
        vec dp = feet(d);
        int best = -1;
        float bestdist = 64 * 64;
        loopv(d->ai->routenodes)
        {
            int n = d->ai->routenodes[i];
            if(!iswaypoint(n)) continue;
            vec pos;
            int m = remapped(d, n, pos, check);
            if(m < 0) continue;
            float dist = dp.squaredist(pos);
            if(dist < bestdist)
            {
                best = m;
                bestdist = dist;
            }
        }
        return best;
    }

    // Without a route, steps to a random linked node. The first pass leaves out recent nodes; if
    // none fits, a second one with retry set allows them, so a dead end can be left again.
    bool anynode(fpsent *d, aistate &c, bool retry)
    {
        (void)c;
        if(!iswaypoint(d->lastnode)) return false;
        static vector<int> anyremap;
        anyremap.setsize(0);
        const waypoint &w = waypoints[d->lastnode];
        loopi(MAXWAYPOINTLINKS)
        {
            int n = w.links[i];
            if(!n) break;
            if(iswaypoint(n) && (retry || !isrecent(d, n))) anyremap.add(n);
        }
        while(!anyremap.empty())
        {
            int r = int(randomMT() % uint(anyremap.length())), n = anyremap[r];
            vec pos;
            int m = remapped(d, n, pos, retry, false);
            if(m >= 0 && (retry || m == n || !isrecent(d, m)))
            {
                d->ai->goalnode = n;
                d->ai->movespot = pos;
                // Builds a route of two in the usual order, goal first and start last, so that
                // hunt can follow it on the next frame.
                d->ai->routenodes.add(n);
                d->ai->routenodes.add(d->lastnode);
                return true;
            }
            anyremap.remove(r);
        }
        return retry ? false : anynode(d, c, true);
    }

    static bool huntfallback(fpsent *d, aistate &c)
    {
        d->ai->clear(false);
        c.detour = false;
        return anynode(d, c, false);
    }

    // Makes up to four attempts at the next step, with retries 0 to 3. The odd ones look up the
    // last node in the route, and from 2 up the remapping is asked with check set. After the last,
    // huntfallback drops the route and takes a neighbour.
    bool hunt(fpsent *d, aistate &c, int retries)
    {
        aiinfo &b = *d->ai;
        if(b.routenodes.empty() || !iswaypoint(d->lastnode)) return huntfallback(d, c);
        int n = -1;
        if(retries & 1)
        {
            n = b.routenodes.find(d->lastnode);
            if(n >= 0)
            {
                // Cuts off the part already walked. In a route of 9, 4, 7 with last node 4 this
                // leaves 9, 4, and the next step is 9.
                b.routenodes.setsize(n + 1);
                if(!n)
                {
                    if(wpspot(d, b.routenodes[0], retries >= 2))
                    {
                        b.clear(false);
                        return true;
                    }
                    if(retries <= 2) return hunt(d, c, retries + 1);
                }
                else n--;
            }
            else
            {
                if(retries <= 2) return hunt(d, c, retries + 1);
                return huntfallback(d, c);
            }
        }
        else n = closenode(d, retries >= 2);
        if(b.routenodes.inrange(n) && wpspot(d, b.routenodes[n], retries >= 2)) return true;
        if(retries <= 2) return hunt(d, c, retries + 1);
        return huntfallback(d, c);
    }

    // Jumps when the spot lies JUMPMIN or more above the feet or when the random timer has run
    // out, and in both cases only with room for the body at the spot.
    void jumpto(fpsent *d, aistate &c, const vec &pos)
    {
        aiinfo &b = *d->ai;
        vec off = vec(pos).sub(feet(d));
        if(d->timeinair && !d->inwater) return;
        if(lastmillis < b.nextjump) return;
        if(off.z < JUMPMIN && lastmillis < b.randomjump) return;
        // The bot is moved to the spot for the collision test, so its position must be put back
        // before any return.
        vec old = d->pos;
        d->pos = vec(pos).add(vec(0, 0, d->eyeheight));
        bool clear = collide(d, vec(0, 0, 1), 0, true);
        d->pos = old;
        if(!clear) return;
        const vector<extentity *> &ents = entities::getents();
        loopv(ents) if(ents[i]->type == ET_JUMPPAD && ents[i]->o.squaredist(pos) <= 18 * 18) return;
        d->jumping = true;
        // At skill 61 w is 500, so the next jump is possible after 500 to 999 ms, and in water
        // after 100 to 199. Random jumps wait 25 times as long, or 50 times when idle.
        int w = (d->inwater ? 2 : 10) * (111 - d->skill);
        b.nextjump = lastmillis + w + int(randomMT() % uint(max(w, 1)));
        int w2 = w * (c.idlemode ? 50 : 25);
        b.randomjump = lastmillis + w2 + int(randomMT() % uint(max(w2, 1)));
    }

    void findorientation(const vec &o, float yaw, float pitch, vec &pos)
    {
        vec dir;
        vecfromyawpitch(yaw, pitch, 1, 0, dir);
        // A ray that hits nothing gets a point two world sizes away, which still lies along the
        // view.
        if(raycubepos(o, dir, pos, 0, RAY_CLIPMAT | RAY_SKIPFIRST) == -1) pos = vec(dir).mul(2 * getworldsize()).add(o);
    }

    // Starts from an empty list, so players who moved on leave no stale obstacles. The guard
    // distance adds both radii, the distance at which two bodies would touch.
    void avoid()
    {
        obstacles.clear();
        float guard = game::player1->radius;
        loopv(game::players)
        {
            fpsent *e = game::players[i];
            if(e->state != ES_ALIVE) continue;
            obstacles.avoidnear(e, e->pos.z + e->aboveeye + 1, feet(e), guard + e->radius);
        }
        obstacles.add(wpavoid);
        game::avoidweapons(obstacles, guard);
    }

    // ---- interests ------------------------------------------------------------------------------------

    static bool canuse(fpsent *d, int type)
    {
        if(!isitemtype(type)) return false;
        const itemstat &is = itemof(type);
        switch(type)
        {
            case ET_HEALTH: return d->health < d->maxhealth;
            case ET_HEALTHBOOST: return d->maxhealth < is.maximum;
            case ET_GREENARMOUR: case ET_YELLOWARMOUR: return !d->armourtype || d->armour < is.maximum;
            case ET_QUADDAMAGE: return d->quadmillis < is.maximum;
            default: return d->ammo[is.kind] < is.maximum;
        }
    }

    // The score is the squared distance over the weight, and the lowest wins. Needed health at 200
    // units scores 40000 / 1000 = 40, and ammo at 400 units for a bot without good ammo 160000 /
    // 10000 = 16, so the ammo goes first. force makes scores negative and puts them ahead of
    // unforced ones.
    static void tryitem(fpsent *d, extentity &e, int id, aistate &c, vector<interest> &interests, bool force)
    {
        (void)c;
        float weight = 0;
        int skill = min(d->skill, 75);
        switch(e.type)
        {
            case ET_HEALTH: if(d->health < skill) weight = 1000; break;
            case ET_QUADDAMAGE: weight = 1000; break;
            case ET_HEALTHBOOST: weight = 100; break;
            case ET_GREENARMOUR: if(!d->armour || d->armour <= 49) weight = 10; break;
            case ET_YELLOWARMOUR: weight = d->armourtype < 2 ? 100 : (d->armour <= 49 ? 10 : 0); break;
            default:
            {
                if(!isammotype(e.type)) break;
                const itemstat &is = itemof(e.type);
                if(d->ammo[is.kind] >= is.maximum) break;
                if(is.kind == d->ai->preferredgun) weight = 1e8f;
                else if(e.type != ET_CARTRIDGES) weight = hasgoodammo(d) ? 100 : 10000;
                break;
            }
        }
        if(weight <= 0) return;
        interests.add(interest(BOTSTATE_INTEREST, closestwaypoint(e.o, CLOSESTRADIUS, true), id, BOTTARGET_ENTITY,
            feet(d).squaredist(e.o) / (force ? -1.f : weight)));
    }

    void items(fpsent *d, aistate &c, vector<interest> &interests, bool force)
    {
        vector<extentity *> &ents = entities::getents();
        loopv(ents)
        {
            extentity &e = *ents[i];
            if(!e.spawned || !canuse(d, e.type)) continue;
            tryitem(d, e, i, c, interests, force);
        }
    }

    // How far the bot looks for items depends on its need. Short of good ammo, or with less health
    // than skill - 15 and 75 both allow, it weighs the whole map, otherwise what lies in a small
    // box around its feet. At skill 60 the limit is 45 health.
    bool find(fpsent *d, aistate &c, bool flag)
    {
        static vector<interest> interests;
        static vector<int> nearby;
        interests.setsize(0);
        if(!m_noitems(game::gamemode))
        {
            if(!m_noammo(game::gamemode) && !hasgoodammo(d)) items(d, c, interests, false);
            else if(d->health >= min(d->skill - 15, 75))
            {
                nearby.setsize(0);
                findents(ET_SHELLS, ET_QUADDAMAGE, false, feet(d), vec(32, 32, 24), nearby);
                vector<extentity *> &ents = entities::getents();
                loopv(nearby)
                {
                    int id = nearby[i];
                    if(!ents.inrange(id) || !canuse(d, ents[id]->type)) continue;
                    tryitem(d, *ents[id], id, c, interests, false);
                }
            }
            else items(d, c, interests, false);
        }
        if(game::cmode) game::cmode->aifind(d, c, interests);
        if(m_teammode(game::gamemode)) assist(d, c, interests, false, false);
        return parseinterests(d, c, interests, flag, false);
    }

    // A well armed bot divides by 1e8, so a team mate 1000 units off scores 0.01, well ahead of a
    // health item at the same distance. With all unset, human players alone are assisted.
    void assist(fpsent *d, aistate &c, vector<interest> &interests, bool all, bool force)
    {
        (void)c;
        if(!m_teammode(game::gamemode)) return;
        float weight = hasgoodammo(d) ? 1e8f : (force ? 10000.f : 100.f);
        loopv(game::players)
        {
            fpsent *e = game::players[i];
            if(e == d || (!all && e->aitype != AITYPE_HUMAN) || strcmp(d->team, e->team)) continue;
            interests.add(interest(BOTSTATE_DEFEND, e->lastnode, e->clientnum, BOTTARGET_PLAYER, d->pos.squaredist(e->pos) / weight));
        }
    }

    bool findassist(fpsent *d, aistate &c, bool flag)
    {
        static vector<interest> interests;
        interests.setsize(0);
        assist(d, c, interests, false, false);
        return parseinterests(d, c, interests, flag, false);
    }

    // Takes interests from the lowest score up until one can be reached, and uses up the list on
    // the way. Unless ignore is set, a target that another bot of the team already defends is
    // passed over, so the bots spread out.
    bool parseinterests(fpsent *d, aistate &c, vector<interest> &interests, bool flag, bool ignore)
    {
        (void)flag;
        aiinfo &b = *d->ai;
        int ci = stateindex(d, c);
        while(!interests.empty())
        {
            int q = interests.length() - 1;
            loopi(interests.length() - 1) if(interests[i].score < interests[q].score) q = i;
            interest n = interests.removeunordered(q);
            if(!ignore && n.statekind == BOTSTATE_DEFEND && checkothers(targets, d, BOTSTATE_DEFEND, n.targetkind, n.target, true)) continue;
            if(!iswaypoint(d->lastnode)) continue;
            bool proceed = false;
            if(route(d, d->lastnode, n.node, b.routenodes, obstacles, false))
            {
                restate(d, ci, c).detour = false;
                proceed = true;
            }
            else
            {
                b.clear(true);
                proceed = makeroute(d, restate(d, ci, c), n.node, false, true);
            }
            if(!proceed) continue;
            b.switchstate(restate(d, ci, c), n.statekind, n.targetkind, n.target);
            return true;
        }
        return false;
    }

    // Lists the other living bots that are doing what is asked; -1 matches anything for kind,
    // target kind and target. Bots without a record on this client, such as those owned elsewhere,
    // do not count.
    bool checkothers(vector<int> &targets, fpsent *d, int statekind, int targetkind, int target, bool teamonly)
    {
        targets.setsize(0);
        loopv(game::players)
        {
            fpsent *e = game::players[i];
            if(e == d || !e->ai || e->state != ES_ALIVE || targets.find(e->clientnum) >= 0) continue;
            if(teamonly && d && !teammates(d, e)) continue;
            const aistate &s = e->ai->getstate();
            if(statekind >= 0 && s.kind != statekind) continue;
            if(target >= 0 && s.target != target) continue;
            if(targetkind >= 0 && s.targetkind != targetkind) continue;
            targets.add(e->clientnum);
        }
        return !targets.empty();
    }

    // Lets a fresh item draw the bots that need it, without waiting for their next find.
    void itemspawned(int ent)
    {
        vector<extentity *> &ents = entities::getents();
        if(!ents.inrange(ent) || !isitemtype(ents[ent]->type)) return;
        extentity &e = *ents[ent];
        loopv(game::players)
        {
            fpsent *d = game::players[i];
            if(!d->ai || d->aitype != AITYPE_BOT || !canuse(d, e.type)) continue;
            bool wanted = false;
            if(isammotype(e.type))
            {
                int gun = e.type - ET_SHELLS + GUN_SHOTGUN, amount = itemof(e.type).amount;
                // With 10 rounds per item, a bot wants it for its preferred gun at 10 or less and
                // for another at 5 or less.
                if(isgoodammo(gun)) wanted = d->ammo[gun] <= (gun == d->ai->preferredgun ? amount : amount / 2);
            }
            else if(e.type == ET_HEALTH || e.type == ET_HEALTHBOOST) wanted = badhealth(d);
            if(!wanted) continue;
            aistate &s = d->ai->getstate();
            switch(s.kind)
            {
                case BOTSTATE_PURSUE:
                    // The pickup goes on top of the stack, so the pursuit resumes once it is
                    // dropped. A bot pursuing an affinity target is left alone.
                    if(s.targetkind != BOTTARGET_AFFINITY) d->ai->addstate(BOTSTATE_INTEREST, BOTTARGET_ENTITY, ent);
                    break;
                case BOTSTATE_INTEREST:
                    if(s.targetkind == BOTTARGET_ENTITY)
                    {
                        if(!ents.inrange(s.target)) break;
                        // Kind and target kind are the same here, so switchstate retargets in
                        // place and does not stack one pickup on another.
                        if(d->pos.squaredist(e.o) < d->pos.squaredist(ents[s.target]->o)) d->ai->switchstate(s, BOTSTATE_INTEREST, BOTTARGET_ENTITY, ent);
                        break;
                    }
                    d->ai->addstate(BOTSTATE_INTEREST, BOTTARGET_ENTITY, ent);
                    break;
                default:
                    d->ai->addstate(BOTSTATE_INTEREST, BOTTARGET_ENTITY, ent);
                    break;
            }
        }
    }

    // ---- debug display ------------------------------------------------------------------------------------

    void drawstate(fpsent *d, aistate &c, bool top, int above)
    {
        const char *state = c.kind >= 0 && c.kind <= BOTSTATE_INTEREST ? statenames[c.kind] : "?";
        const char *kind = targetnames[clamp(c.targetkind + 1, 0, 4)];
        fixedstring s;
        if(top) formatstring(s, "\f0%s (%d) %s:%d (%d[%d])", state, lastmillis - c.since, kind, c.target,
            d->ai->routenodes.empty() ? -1 : d->ai->routenodes[0], d->ai->routenodes.length());
        else formatstring(s, "\f2%s (%d) %s:%d", state, lastmillis - c.since, kind, c.target);
        vec pos = vec(d->pos).add(vec(0, 0, d->aboveeye + 4 + above));
        particle_textcopy(pos, s, PART_TEXT, 1, 0xFFFFFF, 2.0f, 0);
        vector<extentity *> &ents = entities::getents();
        if(c.targetkind == BOTTARGET_ENTITY && ents.inrange(c.target))
        {
            formatstring(s, "GOAL: %s", game::colorname(d, NULL, ""));
            particle_textcopy(ents[c.target]->o, s, PART_TEXT, 1, 0xFFFFFF, 2.0f, 0);
        }
    }

    void drawroute(fpsent *d, aistate &c, float amt)
    {
        (void)c;
        aiinfo &b = *d->ai;
        // amt differs from bot to bot, so routes that share nodes show at different heights.
        vec lift(0, 0, 4 * amt);
        for(int i = b.routenodes.length() - 1; i > 0; i--)
        {
            int from = b.routenodes[i], to = b.routenodes[i - 1];
            if(!iswaypoint(from) || !iswaypoint(to)) continue;
            particle_flare(vec(waypoints[from].o).add(lift), vec(waypoints[to].o).add(lift), 1, PART_STREAK, 0xFFFFFF, 0.28f);
        }
        if(aidebug > 4)
        {
            vec fp = feet(d);
            if(!b.movespot.iszero()) particle_flare(fp, b.movespot, 1, PART_LIGHTNING, 0xFFFFFF, 0.28f);
            if(iswaypoint(d->lastnode)) particle_flare(fp, waypoints[d->lastnode].o, 1, PART_LIGHTNING, 0x00FFFF, 0.28f);
            if(iswaypoint(b.recentnodes[1])) particle_flare(fp, waypoints[b.recentnodes[1]].o, 1, PART_LIGHTNING, 0xFF00FF, 0.28f);
        }
    }

    void render()
    {
        if(aidebug > 1)
        {
            int total = 0, count = 0;
            // Counts dead bots too, unlike count below, so the fraction passed to drawroute is at
            // most 1 and its divisor is not 0.
            loopv(game::players) if(game::players[i]->ai) total++;
            loopv(game::players)
            {
                fpsent *d = game::players[i];
                if(d->state != ES_ALIVE || !d->ai) continue;
                count++;
                int above = 0;
                bool top = true;
                for(int j = d->ai->states.length() - 1; j >= 0; j--)
                {
                    aistate &c = d->ai->states[j];
                    above += 2;
                    drawstate(d, c, top, above);
                    if(aidebug > 3 && top && c.kind != BOTSTATE_WAIT) drawroute(d, c, float(count) / float(total));
                    if(aidebug <= 2) break;
                    top = false;
                }
                if(aidebug > 2)
                {
                    if(isgun(d->ai->preferredgun))
                    {
                        above += 2;
                        particle_textcopy(vec(d->pos).add(vec(0, 0, d->aboveeye + 4 + above)), guns[d->ai->preferredgun].name, PART_TEXT, 1, 0xFFFFFF, 2.0f, 0);
                    }
                    fpsent *e = player(d->ai->enemycn);
                    if(e)
                    {
                        above += 2;
                        particle_textcopy(vec(d->pos).add(vec(0, 0, d->aboveeye + 4 + above)), game::colorname(e, NULL, ""), PART_TEXT, 1, 0xFFFFFF, 2.0f, 0);
                    }
                }
            }
        }
        if(showwaypoints || aidebug > 5) renderwaypoints();
    }
}
