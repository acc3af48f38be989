// The bots' records and calls, as the rest of the game sees them; the
// waypoint graph they walk is game/waypoint.cpp, the brain itself is not
// built yet (game/pending_ai.cpp).
#ifndef BRIM_AI_H
#define BRIM_AI_H

struct fpsent;

namespace ai
{
    enum { AITYPE_HUMAN = 0 };
    // the graph's indices are 16 bits, 0 meaning no link and 65535 the deletion mark
    enum { MAXWAYPOINTS = 65534, MAXWAYPOINTLINKS = 6, NUMPREVNODES = 6, WAYPOINTDELETED = 0xFFFF };
    const float WAYPOINTRADIUS = 16, CLOSESTRADIUS = 64, JUMPMIN = 4, JUMPMAX = 32;

    struct waypoint
    {
        vec o;
        float curscore, estscore;
        int weight;
        ushort route, prev;
        ushort links[MAXWAYPOINTLINKS];

        waypoint() {}
        waypoint(const vec &o, int weight) : o(o), weight(weight), route(0) { memset(links, 0, sizeof(links)); }

        // saturated: a damaged file's far-off positions give scores past any int
        static int scoreint(float f) { return f < 1e9f ? int(f) : 1000000000; }
        int score() const { return scoreint(curscore) + scoreint(estscore); }
        // the slot that holds n, or -1
        int find(int n) const { loopi(MAXWAYPOINTLINKS) if(links[i] == n) return i; return -1; }
        bool haslinks() const { return links[0] != 0; }
    };
    extern vector<waypoint> waypoints;
    extern fixedstring loadedwaypoints;
    extern int dropwaypoints, showwaypoints, showwaypointsradius;

    // a real waypoint: index 0 is the dummy at the origin
    static inline bool iswaypoint(int n) { return n > 0 && n < waypoints.length(); }

    struct wpcachenode
    {
        float split[2];
        uint child[2];

        int axis() const { return child[0] >> 30; }
        int childindex(int which) const { return child[which] & 0x3FFFFFFF; }
        bool isleaf(int which) const { return (child[1] & (1u << (30 + which))) != 0; }
    };
    extern vector<wpcachenode> wpcache;
    extern int wpcachedepth;

    struct avoidset
    {
        struct obstacle
        {
            void *owner;
            int numwaypoints;
            float above;

            obstacle(void *owner, float above) : owner(owner), numwaypoints(0), above(above) {}
        };

        vector<obstacle> obstacles;
        vector<int> waypoints;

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
        int type, millis, targtype, target, idle;
        bool override;
    };

    struct interest
    {
        int state, node, target, targtype;
        float score;
    };

    struct aiinfo
    {
        vector<aistate> state;
        int recentnodes[NUMPREVNODES];

        aiinfo() { loopi(NUMPREVNODES) recentnodes[i] = -1; }
        // newest first; the oldest falls off
        void addprevnode(int n)
        {
            if(recentnodes[0] == n) return;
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

    extern void update();
    extern void render();
    extern void damaged(fpsent *d, fpsent *e);
    extern void killed(fpsent *d, fpsent *e);
}

#endif
