// The bots' waypoint graph: the nodes players lay down as they move, the
// tree that finds the ones near a point, the route search over them, the
// map's waypoint file and the display of the graph.
#include "game.h"

namespace ai
{
    // Builds, searches, saves and draws a graph whose nodes sit in one vector and name each other
    // by index. Index 0 is a dummy, so a 0 in a link list can mean its end. navigate() and
    // inferwaypoints() grow the graph from player movement, and loadwaypoints() replaces it from
    // disk. Changes to the set of nodes drop the search tree through clearwpcache(), and the next
    // lookup by position rebuilds it. route() follows links alone and needs no tree, but it stamps
    // its scores into the shared nodes, so one search runs at a time.
    vector<waypoint> waypoints;
    // Path of the file last loaded. An unforced load of the same path is skipped, and while this
    // is empty shoulddrop() lets human players lay nodes even with dropwaypoints off.
    fixedstring loadedwaypoints = "";

    VAR(dropwaypoints, 0, 0, 1);
    // kept for scripts that set them; nothing merges waypoints
    FVAR(waypointmergescale, 1e-3f, 0.75f, 1e3f);
    VAR(waypointmergepasses, 0, 4, 10);
    VAR(showwaypoints, 0, 0, 1);
    // 0 lifts the limit and draws the whole graph.
    VAR(showwaypointsradius, 0, 200, 10000);

    // ---- the graph ------------------------------------------------------------

    int getweight(const vec &o)
    {
        // The weight multiplies the length of a step that ends here, so routes shun high drops and
        // bad ground. A floor three JUMPMIN below the raised point gives 3, over water 6, over
        // lava or death 30. A floor nearer than one JUMPMIN gives 0, which route() counts as 1. A
        // point outside the world gives -2, and buildwpcache() looks for that sign.
        vec pos = o;
        pos.z += JUMPMIN;
        float worldedge = float(getworldsize());
        pos.z = min(pos.z, worldedge - 1e-3f);
        // written as a test for inside so that a NaN from a damaged file is outside too
        loopi(3) if(!(pos[i] >= 0 && pos[i] < worldedge)) return -2;
        float dist = raycube(pos, vec(0, 0, -1), 0, RAY_CLIPMAT);
        int posmat = lookupmaterial(pos), weight = 1;
        if(dist >= 0)
        {
            weight = int(dist / JUMPMIN);
            // Stops 8 units short of the surface that was hit, so that the material sampled is the
            // one lying on the floor, and does not go below height 0.
            pos.z -= clamp(dist - 8.0f, 0.0f, pos.z);
            int trgmat = lookupmaterial(pos);
            if((trgmat & MAT_DEATH) || (trgmat & MATF_VOLUME) == MAT_LAVA) weight *= 10;
            else if((trgmat & MATF_VOLUME) == MAT_WATER) weight *= 2;
        }
        else if((posmat & MATF_VOLUME) == MAT_WATER || (posmat & MATF_VOLUME) == MAT_LAVA) weight *= 5;
        return weight;
    }

    int addwaypoint(const vec &o, int weight)
    {
        // A full graph gives -1, so callers test the result with iswaypoint() before they link it.
        // Adding may move the vector, so a waypoint reference taken earlier must not be used
        // afterwards.
        if(waypoints.length() >= MAXWAYPOINTS) return -1;
        int n = waypoints.length();
        waypoints.add(waypoint(o, weight >= 0 ? weight : getweight(o)));
        clearwpcache();
        return n;
    }

    void linkwaypoint(waypoint &a, int n)
    {
        // The list is packed from the front and ends at the first 0. A link already there is not
        // added twice, and when no slot is free a random one is overwritten, so new paths still
        // get in.
        loopi(MAXWAYPOINTLINKS)
        {
            if(a.links[i] == n) return;
            if(!a.links[i]) { a.links[i] = ushort(n); return; }
        }
        a.links[rnd(MAXWAYPOINTLINKS)] = ushort(n);
    }

    bool relinkwaypoint(waypoint &a, int oldn, int newn)
    {
        // Replaces a link in its own slot, which keeps the list packed. Returns false if oldn was
        // not linked.
        loopi(MAXWAYPOINTLINKS)
        {
            if(!a.links[i]) break;
            if(a.links[i] == oldn) { a.links[i] = ushort(newn); return true; }
        }
        return false;
    }

    bool unlinkwaypoint(waypoint &a, int n) { (void)a; (void)n; return false; }

    void remapwaypoints()
    {
        // Closes the gaps left by deleted nodes in two passes: first a table from old to new
        // index, then the move and the rewrite of links. With nodes 0 to 3 and 2 deleted the table
        // is 0, 1, 0, 2, so a link to 3 becomes a link to 2. The table must be complete before
        // links are rewritten, since links point forward as well as back.
        vector<ushort> remap;
        int total = 0;
        loopv(waypoints) remap.add(waypoints[i].links[1] == WAYPOINTDELETED ? 0 : ushort(total++));
        total = 0;
        loopvj(waypoints)
        {
            if(waypoints[j].links[1] == WAYPOINTDELETED) continue;
            // total never exceeds j, so copying downwards overwrites only nodes that were already
            // moved or deleted.
            waypoint &w = waypoints[total];
            if(j != total) w = waypoints[j];
            loopk(MAXWAYPOINTLINKS)
            {
                int l = w.links[k];
                if(!l) break;
                // a link past the table can only come from a damaged file
                w.links[k] = l < remap.length() ? remap[l] : 0;
            }
            total++;
        }
        waypoints.setsize(total);
    }

    void delselwaypoints()
    {
        if(noedit(true, true)) return;
        vec lo = vec(sel.o).sub(0.1f), hi = vec(sel.s).mul(float(sel.grid)).add(lo).add(0.1f);
        int marked = 0;
        // the dummy stays at index 0, whatever the selection holds
        for(int i = 1; i < waypoints.length(); i++)
        {
            waypoint &w = waypoints[i];
            if(w.o.x >= lo.x && w.o.x <= hi.x && w.o.y >= lo.y && w.o.y <= hi.y && w.o.z >= lo.z && w.o.z <= hi.z)
            {
                // Deletion is marked in the second link slot behind an empty first one.
                // remapwaypoints() tests that slot, and the mark cannot be mistaken for a link as
                // long as no index reaches its value.
                w.links[0] = 0;
                w.links[1] = WAYPOINTDELETED;
                marked++;
            }
        }
        if(marked)
        {
            // The indices are about to shift, and the old lastnode could then name some other
            // node.
            game::player1->lastnode = -1;
            remapwaypoints();
            clearwpcache();
        }
    }
    COMMAND(delselwaypoints, "");

    void clearwaypoints(bool full)
    {
        waypoints.setsize(0);
        clearwpcache();
        if(full)
        {
            // Forgetting the path lets the same file be loaded again without force, and lets human
            // players lay nodes once more.
            loadedwaypoints[0] = '\0';
            dropwaypoints = 0;
        }
    }
    ICOMMAND(clearwaypoints, "", (), clearwaypoints());

    void seedwaypoints()
    {
        // The dummy has to go in before any real node, or the first entity would get index 0 and
        // could not be linked to.
        if(waypoints.empty()) addwaypoint(vec(0, 0, 0));
        const vector<extentity *> &ents = entities::getents();
        loopv(ents)
        {
            switch(ents[i]->type)
            {
                case ET_PLAYERSTART: case ET_TELEPORT: case ET_JUMPPAD: case ET_BASE: case ET_FLAG:
                    break;
                default:
                    if(ents[i]->type >= ET_SHELLS && ents[i]->type <= ET_QUADDAMAGE) break;
                    continue;
            }
            addwaypoint(ents[i]->o);
        }
    }

    // ---- the cache --------------------------------------------------------------

    vector<wpcachenode> wpcache;
    // -1 marks the tree as out of date. Lookups test for it and rebuild first, so many nodes can
    // be added at the cost of one rebuild.
    int wpcachedepth = -1;
    // Shared by all walks and emptied at the start of each, so a visitor must not start another
    // walk or rebuild the tree.
    static vector<wpcachenode *> wpcachestack;
    avoidset wpavoid, obstacles;

    void clearwpcache()
    {
        wpcache.setsize(0);
        wpcachedepth = -1;
        // These entries are waypoint indices too, so they go stale together with the tree.
        wpavoid.clear();
    }
    COMMAND(clearwpcache, "");

    static void buildwpcache(int *indices, int numindices, int depth)
    {
        // Splits the nodes at the middle of the longest side of their box and recurses on each
        // half, reordering indices in place. Both bounds are widened by WAYPOINTRADIUS, so the
        // halves may overlap.
        vec vmin(1e16f, 1e16f, 1e16f), vmax(-1e16f, -1e16f, -1e16f);
        loopi(numindices)
        {
            const vec &o = waypoints[indices[i]].o;
            vmin.min(vec(o).sub(WAYPOINTRADIUS));
            vmax.max(vec(o).add(WAYPOINTRADIUS));
        }
        int axis = 2;
        loopk(2) if(vmax[k] - vmin[k] > vmax[axis] - vmin[axis]) axis = k;

        float split = 0.5f * (vmax[axis] + vmin[axis]), splitleft = -1e16f, splitright = 1e16f;
        int left = 0, right = numindices;
        while(left < right)
        {
            float c = waypoints[indices[left]].o[axis];
            if(c < split)
            {
                splitleft = max(splitleft, c + WAYPOINTRADIUS);
                left++;
            }
            else
            {
                right--;
                swap(indices[left], indices[right]);
                splitright = min(splitright, c - WAYPOINTRADIUS);
            }
        }
        // One side is empty when the nodes share a spot or a coordinate is NaN. Halving the list
        // by count still makes both parts smaller, which ends the recursion. A lone waypoint gets
        // here with left at 0: its left bound stays at -1e16, so an ordinary walk skips the left
        // child and finds the waypoint as the right leaf.
        if(!left || right == numindices)
        {
            left = right = numindices / 2;
            splitleft = -1e16f;
            splitright = 1e16f;
            loopi(numindices)
            {
                float c = waypoints[indices[i]].o[axis];
                if(i < left) splitleft = max(splitleft, c + WAYPOINTRADIUS);
                else splitright = min(splitright, c - WAYPOINTRADIUS);
            }
        }

        int offset = wpcache.length(), numright = numindices - right;
        wpcachenode &node = wpcache.add();
        node.split[0] = splitleft;
        node.split[1] = splitright;
        // The low 30 bits hold a waypoint index for a leaf, or else the place of the child node,
        // which is the next one to be added. The top two bits hold the axis. The leaf flags for
        // both children go into child[1], bit 30 for the left and bit 31 for the right. With one
        // node on the left and three on the right, the root gets child[1] = 0x40000000 | 1.
        node.child[0] = (uint(axis) << 30) | uint(left == 1 ? indices[0] : wpcache.length());
        if(left >= 2) buildwpcache(indices, left, depth + 1);
        // the left subtree may have moved the nodes
        wpcache[offset].child[1] = (left == 1 ? 0x40000000u : 0) |
            (numright == 1 ? 0x80000000u | uint(indices[right]) : uint(wpcache.length()));
        if(numright >= 2) buildwpcache(&indices[right], numright, depth + 1);
        wpcachedepth = max(wpcachedepth, depth);
    }

    template<class T> static void walkwpcache(const vec &pos, float &r, T visit);

    void buildwpcache()
    {
        wpcache.setsize(0);
        vector<int> indices;
        // The dummy is indexed as well, so tree positions and vector indices need no conversion.
        loopv(waypoints) indices.add(i);
        if(indices.length()) buildwpcache(indices.getbuf(), indices.length(), 1);
        // The marks near the waypoints outside the world. Each waypoint is listed
        // once, and one outside at the very spot of another already walked from
        // adds nothing: a damaged file with thousands of them in one place listed
        // every pair, gigabytes of marks, and walked the lot as often.
        enum { AVOIDED = 1, WALKED = 2 };
        wpavoid.clear();
        vector<uchar> marks;
        if(waypoints.length()) memset(marks.pad(waypoints.length()), 0, waypoints.length());
        const float limit2 = WAYPOINTRADIUS * WAYPOINTRADIUS;
        loopv(waypoints) if(waypoints[i].weight < 0 && !(marks[i] & WALKED))
        {
            const vec o = waypoints[i].o;
            float r = WAYPOINTRADIUS;
            walkwpcache(o, r, [&](int n)
            {
                const waypoint &w = waypoints[n];
                // Marks the nodes at this very spot as walked, the current one included, so the
                // outer loop skips them.
                if(w.weight < 0 && w.o == o) marks[n] |= WALKED;
                if(!(marks[n] & AVOIDED) && w.o.squaredist(o) < limit2)
                {
                    marks[n] |= AVOIDED;
                    // With a NULL owner the entry belongs to no player, so find() applies it to
                    // whichever player asks.
                    wpavoid.add(NULL, WAYPOINTRADIUS, n);
                }
            });
        }
    }

    // Visits the waypoints whose boxes the ball of radius r around pos may
    // reach; a visitor that shrinks r prunes the rest of the walk.
    template<class T> static void walkwpcache(const vec &pos, float &r, T visit)
    {
        wpcachestack.setsize(0);
        wpcachenode *cur = &wpcache[0];
        for(;;)
        {
            int axis = cur->axis();
            // dist1 is how far pos lies beyond the upper bound of the left half, dist2 how far it
            // lies below the lower bound of the right half. A half is skipped when its distance is
            // at least r. With bounds 100 and 80, pos at 130 and r 20, dist1 is 30 and skips the
            // left, while dist2 is -50 and enters the right.
            float dist1 = pos[axis] - cur->split[0], dist2 = cur->split[1] - pos[axis];
            if(dist1 >= r)
            {
                if(dist2 < r)
                {
                    if(!cur->isleaf(1)) { cur = &wpcache[cur->childindex(1)]; continue; }
                    visit(cur->childindex(1));
                }
            }
            else if(cur->isleaf(0))
            {
                visit(cur->childindex(0));
                if(dist2 < r)
                {
                    if(!cur->isleaf(1)) { cur = &wpcache[cur->childindex(1)]; continue; }
                    visit(cur->childindex(1));
                }
            }
            else
            {
                if(dist2 < r)
                {
                    // The right half waits while the left is walked. It is not tested again when
                    // popped, even if r has shrunk since, and the bounds are only boxes, so
                    // visitors must check the true distance themselves.
                    if(!cur->isleaf(1)) wpcachestack.add(&wpcache[cur->childindex(1)]);
                    else visit(cur->childindex(1));
                }
                cur = &wpcache[cur->childindex(0)];
                continue;
            }
            if(wpcachestack.empty()) return;
            cur = wpcachestack.pop();
        }
    }

    static inline bool allowuse(fpsent *d, int n)
    {
        // Needs d->ai. Refuses nodes the bot has just passed and nodes covered by obstacles that
        // it does not own itself.
        loopi(NUMPREVNODES) if(d->ai->recentnodes[i] == n) return false;
        return !obstacles.find(n, d);
    }

    int closestwaypoint(const vec &pos, float mindist, bool links, fpsent *d)
    {
        if(waypoints.empty()) return -1;
        if(wpcachedepth < 0) buildwpcache();
        bool exclude = d && d->ai;
        // For a bot the first pass leaves out what allowuse() refuses, and the second takes any
        // node, so a bot hemmed in by obstacles still gets an answer. mindist is the outer limit
        // of the search, and a node exactly that far away does not count.
        loopk(2)
        {
            int closest = -1;
            float r = mindist;
            walkwpcache(pos, r, [&](int n)
            {
                const waypoint &w = waypoints[n];
                if(links && !w.haslinks()) return;
                if(exclude && !k && !allowuse(d, n)) return;
                float dist = w.o.squaredist(pos);
                if(dist < r * r)
                {
                    closest = n;
                    // Shrinking r to the best distance so far makes the walk skip boxes that
                    // cannot hold a closer node.
                    r = sqrtf(dist);
                }
            });
            // the second pass only differs for a bot
            if(closest >= 0 || !exclude) return closest;
        }
        return -1;
    }

    void findwaypointswithin(const vec &pos, float mindist, float maxdist, vector<int> &results)
    {
        if(waypoints.empty()) return;
        if(wpcachedepth < 0) buildwpcache();
        float r = maxdist, mindist2 = mindist * mindist, maxdist2 = maxdist * maxdist;
        walkwpcache(pos, r, [&](int n)
        {
            // Both limits are exclusive, so even with mindist 0 a node exactly at pos is left out.
            // Hits are appended, and clearing results is up to the caller.
            float dist = waypoints[n].o.squaredist(pos);
            if(dist > mindist2 && dist < maxdist2) results.add(n);
        });
    }

    // ---- avoid sets --------------------------------------------------------------

    void avoidset::add(void *owner, float above, int wp)
    {
        // The set is one flat list of waypoints cut into runs, one run for each obstacle. Two
        // nodes for owner A and then three for B give counts 2 and 3, covering entries 0 to 1 and
        // 2 to 4. Only the last run can grow, so an owner's nodes should be added together. A run
        // keeps the height it was started with.
        if(obstacles.empty() || obstacles.last().owner != owner) obstacles.add(obstacle(owner, above));
        obstacles.last().numwaypoints++;
        waypoints.add(wp);
    }

    void avoidset::add(const avoidset &avoid)
    {
        // The lists are joined in the same order as the runs below, so the counts still match. If
        // the last run here and the first one there have the same owner, they merge.
        waypoints.put(avoid.waypoints.getbuf(), avoid.waypoints.length());
        loopv(avoid.obstacles)
        {
            const obstacle &o = avoid.obstacles[i];
            if(obstacles.empty() || obstacles.last().owner != o.owner) obstacles.add(obstacle(o.owner, o.above));
            obstacles.last().numwaypoints += o.numwaypoints;
        }
    }

    void avoidset::avoidnear(void *owner, float above, const vec &pos, float limit)
    {
        if(ai::waypoints.empty()) return;
        if(wpcachedepth < 0) buildwpcache();
        float r = limit, limit2 = limit * limit;
        walkwpcache(pos, r, [&](int n)
        {
            if(ai::waypoints[n].o.squaredist(pos) < limit2) add(owner, above, n);
        });
    }

    bool avoidset::find(int n, fpsent *d) const
    {
        int cur = 0;
        loopv(obstacles)
        {
            const obstacle &ob = obstacles[i];
            int next = cur + ob.numwaypoints;
            // A player's own entries do not block it. The run is skipped, but cur must still move
            // past it.
            if(ob.owner != d) for(int j = cur; j < next && j < waypoints.length(); j++) if(waypoints[j] == n) return true;
            cur = next;
        }
        return false;
    }

    int avoidset::remap(fpsent *d, int n, vec &pos, bool retry)
    {
        int cur = 0;
        loopv(obstacles)
        {
            const obstacle &ob = obstacles[i];
            int next = cur + ob.numwaypoints;
            if(ob.owner != d) for(int j = cur; j < next && j < waypoints.length(); j++) if(waypoints[j] == n)
            {
                // An obstacle with no usable top, or one too high to jump onto, blocks the node.
                // That gives -1, or on a retry the node itself with pos unchanged.
                if(ob.above < 0 || ob.above - d->pos.z >= JUMPMAX) return retry ? n : -1;
                vec above(pos.x, pos.y, ob.above);
                // Looks for a linked node on top of the obstacle. A different one replaces n,
                // unless another player's obstacle covers it as well.
                int node = closestwaypoint(above, CLOSESTRADIUS, true, d);
                if(iswaypoint(node) && node != n)
                {
                    if(find(node, d)) return retry ? n : -1;
                    pos = ai::waypoints[node].o;
                    return node;
                }
                // No other node is up there, so this tries whether d fits on top. d->pos is at eye
                // height, hence the added eyeheight, and it must be put back before any return.
                vec old = d->pos;
                d->pos = vec(above).add(vec(0, 0, d->eyeheight));
                bool clear = collide(d, vec(0, 0, 1), 0, true);
                d->pos = old;
                if(!clear) return retry ? n : -1;
                pos = above;
                return n;
            }
            cur = next;
        }
        return n;
    }

    // ---- routes ---------------------------------------------------------------------

    static ushort routeid = 1;
    // A binary heap with the lowest score() in front. It holds pointers into waypoints, so no node
    // may be added while a search runs.
    static vector<waypoint *> queue;

    static void heapup(int i)
    {
        // The parent of slot i is (i - 1) / 2, so a node in slot 5 moves up through 2 to 0 as long
        // as its score is lower.
        while(i > 0)
        {
            int parent = (i - 1) / 2;
            if(queue[i]->score() >= queue[parent]->score()) break;
            swap(queue[i], queue[parent]);
            i = parent;
        }
    }

    static waypoint *heappop()
    {
        // The queue must not be empty. The last entry fills the gap at the front and sinks,
        // changing places with its lower child until neither child scores less.
        waypoint *top = queue[0], *last = queue.pop();
        if(queue.empty()) return top;
        queue[0] = last;
        int i = 0, n = queue.length();
        for(;;)
        {
            int l = 2 * i + 1, r = l + 1, next;
            if(l >= n) break;
            if(queue[i]->score() > queue[l]->score()) next = r < n && queue[r]->score() < queue[l]->score() ? r : l;
            else if(r < n && queue[r]->score() < queue[i]->score()) next = r;
            else break;
            swap(queue[i], queue[next]);
            i = next;
        }
        return top;
    }

    static inline void closewaypoint(waypoint &w)
    {
        // No path cost is below -1, so a stamped node with this score is never improved or queued
        // during the current search.
        w.curscore = -1;
        w.route = routeid;
        w.estscore = 0;
    }

    bool route(fpsent *d, int node, int goal, vector<int> &route, const avoidset &obstacles, bool retry)
    {
        // Fills route from the far end back to node, so the next step is near its end. True means
        // the goal or a node close to it was reached. A retry ignores recent nodes and obstacles.
        if(!iswaypoint(node) || !iswaypoint(goal) || goal == node || !waypoints[node].haslinks()) return false;
        if(!routeid)
        {
            loopv(waypoints) waypoints[i].route = 0;
            routeid = 1;
        }
        if(d && !retry)
        {
            if(d->ai) loopi(NUMPREVNODES)
            {
                int n = d->ai->recentnodes[i];
                if(n != node && iswaypoint(n)) closewaypoint(waypoints[n]);
            }
            int cur = 0;
            loopv(obstacles.obstacles)
            {
                const avoidset::obstacle &ob = obstacles.obstacles[i];
                int next = cur + ob.numwaypoints;
                if(ob.owner != d) for(int j = cur; j < next && j < obstacles.waypoints.length(); j++)
                {
                    int n = obstacles.waypoints[j];
                    // Nodes linked from the start or the goal stay open even when blocked, or one
                    // obstacle beside either could shut off every path.
                    if(iswaypoint(n) && n != node && n != goal && waypoints[node].find(n) < 0 && waypoints[goal].find(n) < 0)
                        closewaypoint(waypoints[n]);
                }
                cur = next;
            }
        }
        waypoint &start = waypoints[node];
        // prev 0 ends the chain that is followed back at the end.
        start.prev = 0;
        start.route = routeid;
        start.curscore = start.estscore = 0;
        queue.setsize(0);
        queue.add(&start);
        route.setsize(0);
        int lowest = -1;
        const vec &goalpos = waypoints[goal].o;
        while(!queue.empty())
        {
            waypoint &m = *heappop();
            float prevscore = m.curscore;
            m.curscore = -1;
            ushort mindex = ushort(&m - waypoints.getbuf());
            loopi(MAXWAYPOINTLINKS)
            {
                int link = m.links[i];
                if(!link) break;
                if(link >= waypoints.length()) continue;
                waypoint &n = waypoints[link];
                if(link != node && link != goal && !n.haslinks()) continue;
                // A step costs its length times the weight of the node it enters, so 20 units into
                // weight 3 cost 60. The floor of 1 keeps nodes of weight 0 or below from being
                // free.
                float weight = float(max(n.weight, 1)), curscore = prevscore + n.o.dist(m.o) * weight;
                if(n.route == routeid)
                {
                    if(curscore >= n.curscore) continue;
                    n.curscore = curscore;
                    n.prev = mindex;
                    // A cheaper way in lowers the score, so a node still waiting may only move up.
                    // One that is not found, or is already in front, needs no move.
                    int pos = queue.find(&n);
                    if(pos > 0) heapup(pos);
                    continue;
                }
                n.curscore = curscore;
                n.prev = mindex;
                n.estscore = n.o.dist(goalpos) * weight;
                // Remembers the best node near the goal in case the goal itself is not reached.
                // The distance is weighted: 1.5 radii at weight 2 makes 3 and qualifies, at weight
                // 3 it makes 4.5 and does not. The goal estimates 0 and the test is <=, so it
                // replaces any earlier choice.
                if(n.estscore <= WAYPOINTRADIUS * 4 && (lowest < 0 || n.estscore <= waypoints[lowest].estscore)) lowest = link;
                n.route = routeid;
                if(link == goal) goto foundgoal;
                queue.add(&n);
                heapup(queue.length() - 1);
            }
        }
    foundgoal:
        routeid++;
        for(int n = lowest; n > 0; n = waypoints[n].prev)
        {
            // a damaged file's positions (NaN scores) can chain the search back onto itself
            if(route.length() >= waypoints.length()) { route.setsize(0); break; }
            route.add(n);
        }
        return !route.empty();
    }

    // ---- the file --------------------------------------------------------------------

    bool getwaypointfile(const char *mname, char *wptname)
    {
        // A null or empty name stands for the current map, and the result is false if there is
        // none either.
        if(!mname || !*mname) mname = game::getclientmap();
        if(!*mname) return false;
        fixedstring pakname, mapname, cfgname;
        getmapfilenames(mname, NULL, pakname, mapname, cfgname);
        formatstring(wptname, "packages/%s.wpt", mapname);
        path(wptname);
        return true;
    }

    void savewaypoints(bool force, const char *mname)
    {
        if((!dropwaypoints && !force) || waypoints.empty()) return;
        fixedstring wptname;
        if(!getwaypointfile(mname, wptname)) return;
        // refused for a name that would leave the home directory
        stream *f = opengzfile(wptname, "wb", NULL, 9);
        if(!f) return;
        f->write("OWPT", 4);
        // The dummy is neither counted nor written, and loading puts it back. A record is three
        // floats, a link count in one byte and the links as ushorts, 17 bytes for a node with two
        // links. Weights are not stored.
        f->putlil<ushort>(ushort(waypoints.length() - 1));
        for(int i = 1; i < waypoints.length(); i++)
        {
            const waypoint &w = waypoints[i];
            loopj(3) f->putlil<float>(w.o[j]);
            int numlinks = 0;
            while(numlinks < MAXWAYPOINTLINKS && w.links[numlinks]) numlinks++;
            f->putchar(numlinks);
            loopj(numlinks) f->putlil<ushort>(w.links[j]);
        }
        // Closing can still fail while the last compressed data is written out, so success is
        // reported only after it.
        bool ok = f->close();
        delete f;
        if(ok) conoutf("saved %d waypoints to %s", waypoints.length() - 1, wptname);
        else conoutf(CONMSG_ERROR, "could not write %s", wptname);
    }
    ICOMMAND(savewaypoints, "s", (char *mname), savewaypoints(true, mname));

    void loadwaypoints(bool force, const char *mname)
    {
        fixedstring wptname;
        if(!getwaypointfile(mname, wptname)) return;
        if(!force && (waypoints.length() || !strcmp(loadedwaypoints, wptname))) return;
        stream *f = opengzfile(wptname, "rb", NULL, 9);
        if(!f) return;
        char magic[4];
        if(f->read(magic, 4) < 4 || memcmp(magic, "OWPT", 4)) { delete f; return; }
        // Set only once the header has matched, so a file that is refused leaves both the old
        // graph and the old path in place.
        copystring(loadedwaypoints, wptname);
        waypoints.setsize(0);
        waypoints.add(waypoint(vec(0, 0, 0), 0));
        int numwp = f->getlil<ushort>();
        // more records than indices can name would make the last one the deletion mark
        loopi(numwp)
        {
            if(f->end() || waypoints.length() >= MAXWAYPOINTS) break;
            vec o;
            loopj(3) o[j] = f->getlil<float>();
            // The weight is worked out from the world as it is now, so the map has to be loaded
            // before its waypoints.
            waypoint &w = waypoints.add(waypoint(o, getweight(o)));
            int numlinks = f->getchar();
            numlinks = clamp(numlinks, 0, int(MAXWAYPOINTLINKS));
            // Links may name nodes that come later in the file, so they cannot be checked here.
            // Code that follows a link checks its range itself.
            loopj(numlinks) w.links[j] = f->getlil<ushort>();
        }
        delete f;
        conoutf("loaded %d waypoints from %s", numwp, wptname);
        clearwpcache();
    }
    ICOMMAND(loadwaypoints, "s", (char *mname), loadwaypoints(true, mname));

    // ---- dropping ----------------------------------------------------------------------

    static bool shouldnavigate()
    {
        // With dropping off and no bots in the game nobody needs the graph, and tracking the
        // players is skipped.
        if(dropwaypoints) return true;
        loopvrev(game::players) if(game::players[i]->aitype != AITYPE_HUMAN) return true;
        return false;
    }

    static bool shoulddrop(fpsent *d) { return !d->ai && (dropwaypoints || !loadedwaypoints[0]); }

    void navigate(fpsent *d)
    {
        vec v(d->feetpos());
        // Forgetting the last node on death keeps the next life from being linked to the place of
        // death.
        if(d->state != ES_ALIVE) { d->lastnode = -1; return; }
        bool dropping = shoulddrop(d);
        int mat = lookupmaterial(v);
        if((mat & MATF_CLIP) == MAT_CLIP || (mat & MATF_VOLUME) == MAT_LAVA || (mat & MAT_DEATH)) dropping = false;
        // Bots and players laying nodes must come within WAYPOINTRADIUS to count as being at a
        // node. Others only need a rough position and use CLOSESTRADIUS.
        float dist = d->ai || dropping ? WAYPOINTRADIUS : CLOSESTRADIUS;
        int curnode = closestwaypoint(v, dist, false, d), prevnode = d->lastnode;
        if(!iswaypoint(curnode) && dropping)
        {
            if(waypoints.empty()) seedwaypoints();
            curnode = addwaypoint(v);
        }
        if(!iswaypoint(curnode))
        {
            // Away from all nodes, the last one is kept while it is within CLOSESTRADIUS, and only
            // then is the much wider search made.
            if(!iswaypoint(d->lastnode) || waypoints[d->lastnode].o.squaredist(v) > CLOSESTRADIUS * CLOSESTRADIUS)
                d->lastnode = closestwaypoint(v, CLOSESTRADIUS * 16, false, d);
            return;
        }
        if(dropping && d->lastnode != curnode && iswaypoint(d->lastnode))
        {
            linkwaypoint(waypoints[d->lastnode], curnode);
            // a waypoint reached in the air cannot be walked back from
            if(!d->timeinair) linkwaypoint(waypoints[curnode], d->lastnode);
        }
        d->lastnode = curnode;
        // Recent nodes are what allowuse() and route() refuse, which keeps a bot from turning
        // straight back.
        if(d->ai && iswaypoint(prevnode) && prevnode != curnode) d->ai->addprevnode(prevnode);
    }

    void navigate()
    {
        if(shouldnavigate()) loopv(game::players) navigate(game::players[i]);
    }

    void inferwaypoints(fpsent *d, const vec &o, const vec &v, float mindist)
    {
        if(!shouldnavigate()) return;
        if(!shoulddrop(d))
        {
            // Without dropping the graph stays as it is, and the player is just placed at the node
            // nearest to where it ended up.
            d->lastnode = closestwaypoint(v, JUMPMAX, false, d);
            return;
        }
        if(waypoints.empty()) seedwaypoints();
        // d is not passed, so recent nodes and obstacles do not hide a node that could be reused.
        int from = closestwaypoint(o, mindist, false), to = closestwaypoint(v, mindist, false);
        if(!iswaypoint(from)) from = addwaypoint(o);
        if(!iswaypoint(to)) to = addwaypoint(v);
        if(iswaypoint(d->lastnode) && from != d->lastnode && iswaypoint(from)) linkwaypoint(waypoints[d->lastnode], from);
        if(iswaypoint(to))
        {
            // The links run one way, from the last node to from and on to to, since nothing here
            // shows that the way back exists.
            if(iswaypoint(from) && from != to) linkwaypoint(waypoints[from], to);
            d->lastnode = to;
        }
    }

    // ---- display ------------------------------------------------------------------------

    void renderwaypoints()
    {
        static vector<int> close;
        close.setsize(0);
        int len = waypoints.length();
        if(showwaypointsradius)
        {
            vec camera = camera1 ? camera1->pos : vec(0, 0, 0);
            findwaypointswithin(camera, 0, float(showwaypointsradius), close);
            len = close.length();
        }
        loopi(len)
        {
            const waypoint &w = waypoints[showwaypointsradius ? close[i] : i];
            loopj(MAXWAYPOINTLINKS)
            {
                int link = w.links[j];
                if(!link) break;
                // A link can point past the end of the graph after a damaged file was loaded, so
                // it is checked before its position is read.
                if(iswaypoint(link)) particle_flare(w.o, waypoints[link].o, 1, PART_STREAK, 0x0000FF, 0.28f);
            }
        }
    }
}
