// The bots' records and calls, as the rest of the game sees them; the
// waypoint graph they walk is game/waypoint.cpp, the brain game/ai.cpp.
#ifndef BRIM_AI_H
#define BRIM_AI_H

// Declares what the bots remember and the calls that drive them. Places are indices into one
// shared vector of waypoints, which link to each other by index. A bot carries a stack of states,
// the last being the current one, and a route of waypoint indices. Possible goals are gathered as
// interests, the lowest score being taken first, and a state then names its goal by a kind and a
// number. State handlers get the state by reference and may change it, which is how a game mode
// such as capture steers a bot. States and waypoints sit in growable vectors, so an index outlasts
// a reference once elements are added.
struct fpsent;

namespace ai
{
    enum { AITYPE_HUMAN = 0, AITYPE_BOT };
    enum { BOTSTATE_WAIT = 0, BOTSTATE_DEFEND, BOTSTATE_PURSUE, BOTSTATE_INTEREST };
    // Says how the target number beside it is to be read: capture mode, for one, stores a base's
    // index under BOTTARGET_AFFINITY. NONE is -1 because 0 is a real kind, so a zeroed record
    // would name a node rather than nothing.
    enum { BOTTARGET_NONE = -1, BOTTARGET_NODE, BOTTARGET_PLAYER, BOTTARGET_AFFINITY, BOTTARGET_ENTITY };
    // the graph's indices are 16 bits, 0 meaning no link and 65535 the deletion mark
    enum { MAXWAYPOINTS = 65534, MAXWAYPOINTLINKS = 6, NUMPREVNODES = 6, WAYPOINTDELETED = 0xFFFF };
    const float WAYPOINTRADIUS = 16, CLOSESTRADIUS = 64, JUMPMIN = 4, JUMPMAX = 32;

    // A graph node. It does not hold its own index, so code that needs the index must carry it
    // beside the reference.
    struct waypoint
    {
        vec o;
        // Neither constructor sets these, so both must be written before score() is read.
        float curscore, estscore;
        int weight;
        ushort route, prev;
        // Packed from the front: haslinks() looks at the first slot alone, so removing a link must
        // close the gap, or a node with links only in later slots would count as having none.
        ushort links[MAXWAYPOINTLINKS];

        // Leaves links, weight and scores unset; fill them in before anything walks the node.
        waypoint() {}
        // Zeroed links read as six empty slots, since 0 means no link. prev is left unset.
        waypoint(const vec &o, int weight) : o(o), weight(weight), route(0) { memset(links, 0, sizeof(links)); }

        // saturated: a damaged file's far-off positions give scores past any int
        static int scoreint(float f) { return f < 1e9f ? int(f) : 1000000000; }
        // Each half is cut to an int before the sum, so 3.7 and 2.9 give 5, not 6. Each half stops
        // at 1000000000, so two saturated halves make 2000000000, which still fits an int.
        int score() const { return scoreint(curscore) + scoreint(estscore); }
        // the slot that holds n, or -1
        int find(int n) const { loopi(MAXWAYPOINTLINKS) if(links[i] == n) return i; return -1; }
        bool haslinks() const { return links[0] != 0; }
    };
    // The position in this vector is a waypoint's identity, used by links and routes. Taking an
    // element out or moving one therefore means rewriting the indices that refer to it.
    extern vector<waypoint> waypoints;
    extern fixedstring loadedwaypoints;
    extern int dropwaypoints, showwaypoints, showwaypointsradius;

    // a real waypoint: index 0 is the dummy at the origin
    static inline bool iswaypoint(int n) { return n > 0 && n < waypoints.length(); }

    // A tree node packed into four words: the low 30 bits of each child word are an index, and the
    // two spare bits on top carry the axis in child[0] and the leaf flags in child[1].
    struct wpcachenode
    {
        float split[2];
        uint child[2];

        // The word is unsigned, so the shift brings in zeros: 0x80000005 gives axis 2, with child
        // index 5.
        int axis() const { return child[0] >> 30; }
        // The mask is needed for both children, as the axis or the leaf flags would otherwise be
        // read as part of the index.
        int childindex(int which) const { return child[which] & 0x3FFFFFFF; }
        // Both flags live in child[1], even the one for child 0: bit 30 is for child 0 and bit 31
        // for child 1. With child[1] at 0x40000007 child 0 is a leaf and child 1 is not. The 1u
        // keeps the shift to bit 31 out of signed overflow.
        bool isleaf(int which) const { return (child[1] & (1u << (30 + which))) != 0; }
    };
    extern vector<wpcachenode> wpcache;
    extern int wpcachedepth;

    // An obstacle records how many waypoints it has but not where they start, so the two lists
    // make sense only together and in the order they were filled.
    struct avoidset
    {
        struct obstacle
        {
            // Untyped, so things other than players can own an obstacle; only the address matters
            // as identity.
            void *owner;
            int numwaypoints;
            float above;

            obstacle(void *owner, float above) : owner(owner), numwaypoints(0), above(above) {}
        };

        vector<obstacle> obstacles;
        vector<int> waypoints;

        // Both lists must go together, since the counts in one describe the entries of the other.
        void clear() { obstacles.setsize(0); waypoints.setsize(0); }
        void add(void *owner, float above, int wp);
        void add(const avoidset &avoid);
        void avoidnear(void *owner, float above, const vec &pos, float limit);
        // listed under an owner other than d
        bool find(int n, fpsent *d) const;
        int remap(fpsent *d, int n, vec &pos, bool retry = false);
    };
    extern avoidset wpavoid, obstacles;

    struct aistate
    {
        // since is a time on the lastmillis clock, which capture mode moves forward while a bot
        // stays on a base. target has no meaning without targetkind.
        int kind, since, targetkind, target;
        int idlemode;   // 0 active, 1 on guard, 2 on guard with an enemy found
        bool detour;    // the last patrol took a random waypoint

        // Leaves all fields unset; the four-argument form is the one that starts idlemode and
        // detour.
        aistate() {}
        aistate(int kind, int since, int targetkind, int target) : kind(kind), since(since), targetkind(targetkind), target(target), idlemode(0), detour(false) {}
    };

    // One possible goal with its price. Capture mode offers one for each base worth visiting,
    // priced by squared distance.
    struct interest
    {
        // node is a waypoint index and may not name a real waypoint: it starts at -1, and capture
        // mode stores the result of its search untested. Check it with iswaypoint() before use.
        int statekind, node, target, targetkind;
        float score;   // lower is taken first

        interest() : statekind(BOTSTATE_WAIT), node(-1), target(-1), targetkind(BOTTARGET_NONE), score(0) {}
        interest(int statekind, int node, int target, int targetkind, float score) : statekind(statekind), node(node), target(target), targetkind(targetkind), score(score) {}
    };

    // A bot's working memory, reached through the player's ai pointer. Capture mode tells bots
    // from humans by that pointer being set.
    struct aiinfo
    {
        vector<aistate> states;     // the last is the current state
        vector<int> routenodes;     // destination first, the bot's own waypoint last
        vec aimtarget, movespot;
        int enemycn, lastenemysight, enemysince;
        int preferredgun;
        int recentnodes[NUMPREVNODES];   // newest first, -1 empty
        int goalnode, prevgoalnode, goaltime, goalescalation;
        int lastthink, lastrouted, lastattack;
        int nextjump, randomjump;
        int blockedtime, routeescalation, blockedescalation;
        int nextaimjitter;
        float wantyaw, wantpitch;
        float fieldx, fieldy, sightrange;
        float aimjitter[3];
        // wipepending puts off dropping the states. Capture mode's aidefend() sets it while it
        // still holds a reference to a state, which an immediate wipe could pull from under it.
        bool holdstill, careful, wipepending;

        aiinfo();
        void clearsetup();
        void clear(bool forgetrecent = false);
        aistate &addstate(int kind, int targetkind = BOTTARGET_NONE, int target = -1);
        aistate &switchstate(aistate &state, int kind, int targetkind, int target);
        void removestate(int i);
        void reset(bool keepflags = false);
        void wipe();
        // Needs at least one state on the stack. The reference points into the vector, so fetch it
        // again after adding or removing states.
        aistate &getstate() { return states.last(); }

        // newest first; the oldest falls off
        void addprevnode(int n)
        {
            // Only the newest entry is compared, so standing on a node does not flood the list,
            // while walking 4, 7, 4 does store 4 twice.
            if(recentnodes[0] == n) return;
            // The ranges overlap, hence memmove. Adding 9 to 7, 4, 2, -1, -1, -1 gives 9, 7, 4, 2,
            // -1, -1.
            memmove(&recentnodes[1], recentnodes, sizeof(recentnodes) - sizeof(recentnodes[0]));
            recentnodes[0] = n;
        }
    };

    extern int getweight(const vec &o);
    extern int addwaypoint(const vec &o, int weight = -1);
    extern void linkwaypoint(waypoint &a, int n);
    extern bool relinkwaypoint(waypoint &a, int oldn, int newn);
    extern bool unlinkwaypoint(waypoint &a, int n);
    extern void remapwaypoints();
    extern void delselwaypoints();
    extern void clearwaypoints(bool full = false);
    extern void seedwaypoints();

    extern void clearwpcache();
    extern void buildwpcache();
    extern int closestwaypoint(const vec &pos, float mindist, bool links, fpsent *d = NULL);
    extern void findwaypointswithin(const vec &pos, float mindist, float maxdist, vector<int> &results);
    extern bool route(fpsent *d, int node, int goal, vector<int> &route, const avoidset &obstacles, bool retry = false);

    extern bool getwaypointfile(const char *mname, char *wptname);
    extern void savewaypoints(bool force = false, const char *mname = NULL);
    extern void loadwaypoints(bool force = false, const char *mname = NULL);

    extern void navigate(fpsent *d);
    extern void navigate();
    extern void inferwaypoints(fpsent *d, const vec &o, const vec &v, float mindist = WAYPOINTRADIUS);
    // the graph part of the bots' debug display
    extern void renderwaypoints();

    // records, life cycle and scheduling
    extern int updatemillis, updateiteration, forcegun;
    extern vec aitarget;
    extern int aidebug, aiforcegun;
    extern float viewfieldx(int skill);
    extern float viewfieldy(int skill);
    extern float viewdist(int skill);
    extern void create(fpsent *d);
    extern void destroy(fpsent *d);
    extern void init(fpsent *d, int aitype, int ownercn, int skill, int botcn, int playermodel, const char *name, const char *team);
    extern void setup(fpsent *d, bool keepflags = false);
    extern void spawned(fpsent *d);
    extern void killed(fpsent *d, fpsent *actor);
    extern void update();
    extern void think(fpsent *d, bool run);
    extern void logic(fpsent *d, aistate &c, bool run);
    extern bool canmove(fpsent *d);

    // decisions
    extern vector<int> targets;
    extern bool dowait(fpsent *d, aistate &c);
    extern bool dodefend(fpsent *d, aistate &c);
    extern bool dopursue(fpsent *d, aistate &c);
    extern bool dointerest(fpsent *d, aistate &c);
    extern bool check(fpsent *d, aistate &c);
    // Capture mode passes walk 0, 1 or 2 with a wander of 128, 256 or 384. The default guard of 64
    // equals the radius in which feet count as inside a base.
    extern bool defend(fpsent *d, aistate &c, const vec &pos, float guard = 64, float wander = 1024, int walk = 1);
    extern bool patrol(fpsent *d, aistate &c, const vec &pos, float guard = 64, float wander = 1024, int walk = 1, bool retry = false);
    extern bool randomnode(fpsent *d, aistate &c, const vec &pos, float guard = 64, float wander = 1024);
    extern bool randomnode(fpsent *d, aistate &c, float guard = 64, float wander = 1024);
    extern bool makeroute(fpsent *d, aistate &c, int node, bool changed = true, bool retry = false);
    extern bool makeroute(fpsent *d, aistate &c, const vec &pos, bool changed = true, bool retry = false);
    extern bool violence(fpsent *d, aistate &c, fpsent *e, bool pursue = false);
    extern bool enemy(fpsent *d, aistate &c, float guard, bool pursue);
    extern bool target(fpsent *d, aistate &c, bool pursue = false, bool force = false, float limit = 0);
    extern void damaged(fpsent *d, fpsent *actor);
    extern void timeouts(fpsent *d, aistate &c);
    extern bool request(fpsent *d, aistate &c);

    // sight, aim and the combat step
    extern const int aiskew[NUMGUNS];
    extern float weapmindist(int gun);
    extern float weapmaxdist(int gun);
    extern bool weaprange(int gun, float dist);
    extern bool targetable(fpsent *d, fpsent *e);
    extern bool getsight(const vec &o, float yaw, float pitch, const vec &q, vec &v, float mdist, float fovx, float fovy);
    // Without a fourth argument v is bound to the global aitarget, so a short call can overwrite
    // what an earlier one left there. Pass a local vector to keep a result.
    extern bool cansee(fpsent *d, const vec &o, const vec &q, vec &v = aitarget);
    extern vec getaimpos(fpsent *d, fpsent *e);
    extern void getyawpitch(const vec &from, const vec &to, float &yaw, float &pitch);
    extern void fixrange(float &yaw, float &pitch);
    extern void fixfullrange(float &yaw, float &pitch, float &roll, bool full);
    extern void scaleyawpitch(float &yaw, float &pitch, float wantyaw, float wantpitch, float frame, float scale);
    extern bool lockon(fpsent *d, fpsent *e, float maxdist);
    extern bool hastarget(fpsent *d, aistate &c, fpsent *e, float yaw, float pitch, float dist);
    extern bool canshoot(fpsent *d);
    extern bool canshoot(fpsent *d, fpsent *e);
    extern bool hasrange(fpsent *d, fpsent *e, int gun);
    extern bool badhealth(fpsent *d);
    extern bool isgoodammo(int gun);
    extern bool hasgoodammo(fpsent *d);
    extern int process(fpsent *d, aistate &c);

    // movement
    struct aimdir { int move, strafe, offset; };
    extern const aimdir aimdirs[8];
    extern int aimdirrow(float yaw, float wantyaw);
    extern bool hunt(fpsent *d, aistate &c, int retries = 0);
    extern int closenode(fpsent *d, bool check = false);
    extern bool wpspot(fpsent *d, int n, bool check = false);
    extern bool anynode(fpsent *d, aistate &c, bool retry = false);
    extern void jumpto(fpsent *d, aistate &c, const vec &pos);
    extern void findorientation(const vec &o, float yaw, float pitch, vec &pos);
    extern void avoid();

    // interests
    extern bool find(fpsent *d, aistate &c, bool flag = false);
    extern void items(fpsent *d, aistate &c, vector<interest> &interests, bool force = false);
    extern void assist(fpsent *d, aistate &c, vector<interest> &interests, bool all = false, bool force = false);
    extern bool findassist(fpsent *d, aistate &c, bool flag = false);
    extern bool parseinterests(fpsent *d, aistate &c, vector<interest> &interests, bool flag = false, bool ignore = false);
    // Results go into the caller's list as client numbers; capture mode empties the list before
    // the call and then adds human players to it.
    extern bool checkothers(vector<int> &targets, fpsent *d = NULL, int statekind = -1, int targetkind = -1, int target = -1, bool teamonly = false);
    extern void itemspawned(int ent);

    // debug display
    extern void render();
    extern void drawstate(fpsent *d, aistate &c, bool top, int above);
    extern void drawroute(fpsent *d, aistate &c, float amt);
}

#endif
