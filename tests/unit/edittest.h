// The editor's test fixture: an empty map in edit mode with no view, so every
// selection counts as in view, and the undo lists and edit reports cleared.
#ifndef BRIM_TEST_EDITTEST_H
#define BRIM_TEST_EDITTEST_H

#include <gtest/gtest.h>
#include "mapfile.h"
#include "game.h"

struct EditTest : ::testing::Test
{
    int savedmillis = 0;
    plane savedview[5];

    void SetUp() override
    {
        scratchpackages();
        // no view: every selection counts as in view
        memcpy((void *)savedview, (void *)vfcP, sizeof(savedview));
        memset((void *)vfcP, 0, sizeof(savedview));
        savedmillis = totalmillis;
        emptymap(10, true, NULL, false);
        editmode = true;
        pruneundos(0);
        // coop edit: every edit is queued as its message
        game::gamemode = 1;
        game::sentmsgs.shrink(0);
        gridsize = 8;
        cancelsel();
        setvar("undomegs", 5);
        setvar("invalidcubeguard", 1);
    }
    void TearDown() override
    {
        game::gamemode = game::nextmode = INT_MAX;
        pruneundos(0);
        editmode = false;
        totalmillis = savedmillis;
        memcpy((void *)vfcP, (void *)savedview, sizeof(savedview));
        clearents();
    }

    // a selection of whole cells with the corner rectangle over its whole face
    static selinfo block(ivec o, ivec s, int grid, int orient)
    {
        selinfo b;
        b.o = o;
        b.s = s;
        b.grid = grid;
        b.orient = orient;
        int d = dimension(orient);
        b.cx = b.cy = 0;
        b.cxs = 2 * s[R[d]];
        b.cys = 2 * s[C[d]];
        return b;
    }
    // each edit in its own frame, as a player makes them
    static void nextframe() { totalmillis++; }
};

// the edit messages the editor queued: the selection's 13 ints, then the edit's own
static inline int editcount()
{
    int n = 0;
    loopv(game::sentmsgs) if(game::sentmsgs[i].type >= MSG_EDIT_ENTITY && game::sentmsgs[i].type <= MSG_EDIT_VAR) n++;
    return n;
}

static inline const game::sentmsg *lastedit()
{
    for(int i = game::sentmsgs.length() - 1; i >= 0; i--)
        if(game::sentmsgs[i].type >= MSG_EDIT_ENTITY && game::sentmsgs[i].type <= MSG_EDIT_VAR) return &game::sentmsgs[i];
    return NULL;
}

static inline cube &cubeat(int x, int y, int z, int size)
{
    ivec ro;
    int rs;
    return lookupcube(x, y, z, -size, ro, rs);
}

// the map's bytes as the real zcat reads them from a saved file
static inline void savedbytes(const char *name, vector<uchar> &out)
{
    ASSERT_TRUE(save_world(name, true));
    ASSERT_TRUE(runcmd("gzip -t '%s'", mapfile(name)));
    zcat(mapfile(name), out);
    ASSERT_GT(out.length(), 40);
}

static inline bool samebytes(const vector<uchar> &a, const vector<uchar> &b)
{
    return a.length() == b.length() && !memcmp(a.getbuf(), b.getbuf(), a.length());
}

// Coop edit with one peer. Online, the editor's edits go out as the bytes of
// the client's queue; the peer is this world built again from the start,
// taking those bytes as the relayed messages of player 2.
static inline void gocoop()
{
    if(!game::player1) game::initclient();
    game::clearclients(false);
    game::player1->clientnum = 0;
    game::connected = game::remote = true;
    game::gamemode = 1;
    game::messages.setsize(0);
    game::sentmsgs.setsize(0);
    game::needclipboard = -1;
    freeeditinfo(localedit);
}

static inline void leavecoop()
{
    game::gamemode = game::nextmode = INT_MAX;
    game::messages.setsize(0);
    game::connected = game::remote = false;
    game::clearclients(false);
    game::player1->clientnum = -1;
    game::needclipboard = -1;
    freeeditinfo(localedit);
}

// every selection the editor sent lies inside the world
static inline bool sentinside()
{
    loopv(game::sentmsgs)
    {
        const game::sentmsg &m = game::sentmsgs[i];
        if(m.type < MSG_EDIT_FACE || m.type > MSG_EDIT_DELETE_CUBE || m.ints.length() < 7) continue;
        loopk(3) if(m.ints[k] < 0 || m.ints[k] + m.ints[3 + k] * m.ints[6] > worldsize) return false;
    }
    return true;
}

// The peer takes what the editor sent since gocoop: start() builds the start
// world again, the bytes are applied as player 2's, and its map must be the
// editor's, with nothing refused.
template<class F> static inline void expectpeeralike(F start)
{
    EXPECT_TRUE(sentinside());
    vector<uchar> wire, mine, theirs;
    wire.put(game::messages.getbuf(), game::messages.length());
    ASSERT_NO_FATAL_FAILURE(savedbytes("sender", mine));
    fpsent *peer = game::getclient(2);
    if(!peer) peer = game::newclient(2);
    ASSERT_TRUE(peer);
    copystring(peer->name, "mason", 16);
    start();
    ucharbuf p(wire.getbuf(), wire.length());
    game::parsemessages(2, peer, p);
    ASSERT_NO_FATAL_FAILURE(savedbytes("peer", theirs));
    EXPECT_FALSE(printed("illegal network message"));
    EXPECT_TRUE(samebytes(mine, theirs)) << "the peer's map differs from the editor's";
}

#endif
