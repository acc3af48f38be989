// Stand-in for the bot brain until it is built: no bot thinks; the debug
// display shows only the waypoint graph. The record operations are real, so
// the modes' bot hooks can build against them.
#include "game.h"

namespace ai
{
    // Keeps the bot records usable while the functions that would decide or steer do nothing. An
    // aiinfo holds a stack of states that starts with a waiting state, and reset, wipe and
    // removestate each make sure one is left. The mode hooks return false or leave their arguments
    // alone, so callers see that no bot took up a task.
    vector<int> targets;

    aiinfo::aiinfo()
    {
        clearsetup();
        // Passing false also clears holdstill and careful, which clearsetup does not touch.
        reset(false);
        fieldx = fieldy = sightrange = 0;
    }

    void aiinfo::clearsetup()
    {
        preferredgun = GUN_PISTOL;
        aimtarget = movespot = vec(0, 0, 0);
        enemycn = -1;
        lastenemysight = enemysince = 0;
        // -1 means no node here, and no enemy in enemycn, since 0 is a possible number for both.
        goalnode = prevgoalnode = -1;
        goaltime = goalescalation = 0;
        lastthink = lastrouted = lastmillis;
        lastattack = 0;
        nextjump = lastmillis;
        randomjump = lastmillis + 5000;
        blockedtime = routeescalation = blockedescalation = nextaimjitter = 0;
        loopk(3) aimjitter[k] = 0;
    }

    // The route is always dropped; the recently visited nodes are forgotten only on request, so a
    // new route can still take them into account.
    void aiinfo::clear(bool forgetrecent)
    {
        routenodes.setsize(0);
        if(forgetrecent) loopi(NUMPREVNODES) recentnodes[i] = -1;
    }

    // The reference points into states, so do not keep it across another add, which may move the
    // storage.
    aistate &aiinfo::addstate(int kind, int targetkind, int target)
    {
        return states.add(aistate(kind, lastmillis, targetkind, target));
    }

    aistate &aiinfo::switchstate(aistate &state, int kind, int targetkind, int target)
    {
        // The same kind of state with the same kind of target is restarted in place, even if the
        // target number differs. Otherwise a new state goes on top and the old one stays beneath
        // it.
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
        states.remove(i);
        if(states.empty()) addstate(BOTSTATE_WAIT);
    }

    void aiinfo::reset(bool keepflags)
    {
        clear(true);
        states.setsize(0);
        addstate(BOTSTATE_WAIT);
        wipepending = false;
        if(!keepflags) holdstill = careful = false;
        wantyaw = randomMT() % 360;
        wantpitch = 0;
    }

    // Unlike reset, this leaves holdstill, careful and the wanted view angles as they are.
    void aiinfo::wipe()
    {
        clear(true);
        states.setsize(0);
        addstate(BOTSTATE_WAIT);
        wipepending = false;
    }

    void update() {}
    void render() { if(showwaypoints) renderwaypoints(); }
    void damaged(fpsent *d, fpsent *actor) { (void)d; (void)actor; }
    void killed(fpsent *d, fpsent *actor) { (void)d; (void)actor; }

    // the calls the modes' bot hooks make
    bool defend(fpsent *d, aistate &c, const vec &pos, float guard, float wander, int walk) { (void)d; (void)c; (void)pos; (void)guard; (void)wander; (void)walk; return false; }
    bool randomnode(fpsent *d, aistate &c, float guard, float wander) { (void)d; (void)c; (void)guard; (void)wander; return false; }
    bool makeroute(fpsent *d, aistate &c, const vec &pos, bool changed, bool retry) { (void)d; (void)c; (void)pos; (void)changed; (void)retry; return false; }
    bool violence(fpsent *d, aistate &c, fpsent *e, bool pursue) { (void)d; (void)c; (void)e; (void)pursue; return false; }
    bool badhealth(fpsent *d) { (void)d; return false; }
    void assist(fpsent *d, aistate &c, vector<interest> &interests, bool all, bool force) { (void)d; (void)c; (void)interests; (void)all; (void)force; }
    bool parseinterests(fpsent *d, aistate &c, vector<interest> &interests, bool flag, bool ignore) { (void)d; (void)c; (void)interests; (void)flag; (void)ignore; return false; }
    // The parameter hides the namespace's own targets list. It is emptied even though the answer
    // is false, so a caller never reads results from an earlier query.
    bool checkothers(vector<int> &targets, fpsent *d, int statekind, int targetkind, int target, bool teamonly) { targets.setsize(0); (void)d; (void)statekind; (void)targetkind; (void)target; (void)teamonly; return false; }
}
