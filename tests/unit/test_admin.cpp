// Running a server in-process: the forced vote count, claims against the
// privilege rules, authentication requests, and the bot manager's teams; and
// the client stepping over what it cannot use yet.
#include <gtest/gtest.h>
#include "../gameclient.h"

namespace
{
    // remote records in the client list; they and every bot go when the test ends
    struct Admin : ::testing::Test
    {
        vector<server::clientinfo *> made;
        int oldmode = 0;

        void SetUp() override
        {
            oldmode = server::gamemode;
            server::mastermode = MASTERMODE_OPEN;
            server::mapreload = false;
            setsvar("adminpass", "");
            setvar("publicserver", 0);
            setvar("serverbotbalance", 1);
        }

        void TearDown() override
        {
            server::aiman::clearai();
            server::bots.shrink(0);
            loopv(made) { server::clients.removeobj(made[i]); delete made[i]; }
            server::gamemode = oldmode;
            server::mapreload = false;
            server::smapname[0] = '\0';
            server::mastermode = MASTERMODE_OPEN;
            server::currentmaster = -1;
            setsvar("adminpass", "");
            setvar("serverbotbalance", 1);
        }

        server::clientinfo *add(const char *name, int cn)
        {
            server::clientinfo *ci = new server::clientinfo;
            ci->clientnum = ci->ownernum = cn;
            ci->connected = true;
            ci->sessionid = 1000 + cn;
            copystring(ci->name, name);
            server::clients.add(ci);
            made.add(ci);
            return ci;
        }

        static void votefor(server::clientinfo *ci, const char *map, int mode)
        {
            copystring(ci->mapvote, map);
            ci->modevote = mode;
        }
    };
}

// the count at the end of an intermission is forced: it takes a map only with two votes for it
TEST_F(Admin, ForcedCountNeedsTwoVotesForOneMap)
{
    struct votecase { const char *what, *votes[3]; bool reload; const char *map; };
    static const votecase cases[] =
    {
        { "one vote", { "hill", "", "" }, true, "" },
        { "two maps with one vote each", { "hill", "dale", "" }, true, "" },
        { "two votes of three", { "hill", "", "hill" }, false, "hill" },
    };
    for(const votecase &c : cases)
    {
        server::clientinfo *v[3];
        loopi(3) v[i] = add("voter", i);
        loopi(3) votefor(v[i], c.votes[i], 0);
        server::mapreload = false;
        server::smapname[0] = '\0';
        server::checkvotes(true);
        EXPECT_EQ(c.reload, server::mapreload) << c.what;
        EXPECT_STREQ(c.map, server::smapname) << c.what;
        // without force one vote of three never decides
        if(c.reload)
        {
            server::mapreload = false;
            server::checkvotes(false);
            EXPECT_FALSE(server::mapreload) << c.what;
            EXPECT_STREQ("", server::smapname) << c.what;
        }
        loopv(made) { server::clients.removeobj(made[i]); delete made[i]; }
        made.setsize(0);
    }
}

TEST_F(Admin, ClaimsFollowThePrivilegeRules)
{
    setsvar("adminpass", "sesame");
    server::clientinfo *a = add("a", 0), *b = add("b", 1), *c = add("c", 2);
    fixedstring hash;
    server::hashpassword(c->clientnum, c->sessionid, "sesame", hash, int(sizeof(hash)));

    server::setmaster(a, true, "", NULL);
    EXPECT_EQ(PRIVILEGE_MASTER, a->privilege);
    EXPECT_EQ(0, server::currentmaster);
    // a plain claim against a master is refused; an authenticated one wins
    server::setmaster(b, true, "", NULL);
    EXPECT_EQ(PRIVILEGE_NONE, b->privilege);
    server::setmaster(b, true, "", "bob");
    EXPECT_EQ(PRIVILEGE_MASTER, b->privilege);
    EXPECT_EQ(PRIVILEGE_NONE, a->privilege);
    // the admin password beats any master; against an admin authentication fails
    server::setmaster(c, true, hash, NULL);
    EXPECT_EQ(PRIVILEGE_ADMIN, c->privilege);
    EXPECT_EQ(PRIVILEGE_NONE, b->privilege);
    server::setmaster(a, true, "", "ann");
    EXPECT_EQ(PRIVILEGE_NONE, a->privilege);
    // a master may hold the veto mode; releasing opens the server again
    server::mastermode = MASTERMODE_LOCKED;
    server::setmaster(c, false, "", NULL);
    EXPECT_EQ(PRIVILEGE_NONE, c->privilege);
    EXPECT_EQ(MASTERMODE_OPEN, server::mastermode);
    EXPECT_EQ(-1, server::currentmaster);

    // a spectator without rights claims only with the password or authentication
    a->state.state = ES_SPECTATOR;
    server::setmaster(a, true, "", NULL);
    EXPECT_EQ(PRIVILEGE_NONE, a->privilege);
    server::setmaster(a, true, "", "ann");
    EXPECT_EQ(PRIVILEGE_MASTER, a->privilege);

    // bit 12 of the mask clear: no plain claims
    server::setmaster(a, false, "", NULL);
    setvar("publicserver", 1);
    server::setmaster(b, true, "", NULL);
    EXPECT_EQ(PRIVILEGE_NONE, b->privilege);
    setvar("publicserver", 0);
}

TEST_F(Admin, AuthenticationNamesStayOneLineAndIdsSkipZero)
{
    // no master name: the link cannot come up, and no name reaches a resolver
    fixedstring oldmaster;
    copystring(oldmaster, mastername);
    setsvar("mastername", "");
    server::clientinfo *a = add("a", 0);
    server::nextauthreq = 0xFFFFFFFFu;
    server::tryauth(a, "eve\nconfauth 1 00");
    EXPECT_EQ(nullptr, strchr(a->authname, '\n'));
    EXPECT_STREQ("eveconfauth100", a->authname);
    // the master link is down: the request is cleared again
    EXPECT_EQ(0u, a->authreq);
    server::tryauth(a, "eve");
    EXPECT_EQ(2u, server::nextauthreq);
    // an empty name asks for nothing
    server::tryauth(a, " \n");
    EXPECT_EQ(2u, server::nextauthreq);
    EXPECT_EQ(0u, a->authreq);
    setsvar("mastername", oldmaster);
}

TEST_F(Admin, BotTeamsAreBalancedAndBalancingComesBack)
{
    server::gamemode = 2;
    server::clientinfo *host = add("host", 0);
    // a local spectator hosts the bots without playing on a team
    host->local = true;
    host->state.state = ES_SPECTATOR;
    loopi(3) ASSERT_TRUE(server::aiman::addai(50, -1));
    loopv(server::bots) copystring(server::bots[i]->team, "good");
    server::aiman::dorefresh = true;
    server::aiman::checkai();
    int good = 0, evil = 0;
    loopv(server::bots)
    {
        EXPECT_EQ(host->clientnum, server::bots[i]->ownernum);
        if(!strcmp(server::bots[i]->team, "good")) good++;
        else if(!strcmp(server::bots[i]->team, "evil")) evil++;
    }
    EXPECT_EQ(2, good);
    EXPECT_EQ(1, evil);
    EXPECT_EQ(3, host->bots.length());

    // a map change with nobody privileged turns balancing back on; a master keeps it off
    host->local = false;
    host->state.state = ES_ALIVE;
    host->privilege = PRIVILEGE_MASTER;
    setvar("serverbotbalance", 0);
    server::changemap("hill", 2);
    EXPECT_EQ(0, server::serverbotbalance);
    loopv(server::bots) EXPECT_EQ(nullptr, server::bots[i]) << "a map change keeps bot " << i;
    host->privilege = PRIVILEGE_NONE;
    server::changemap("hill", 2);
    EXPECT_EQ(1, server::serverbotbalance);
}

TEST_F(Admin, BotLimitsAndOwnerlessSlotsAreReused)
{
    server::gamemode = 0;
    server::clientinfo *h = add("host", 0);
    loopi(8) EXPECT_TRUE(server::aiman::addai(0, 8));
    EXPECT_FALSE(server::aiman::addai(0, 8));
    // a limit out of range means 32
    loopi(24) EXPECT_TRUE(server::aiman::addai(200, 99));
    EXPECT_FALSE(server::aiman::addai(0, -1));
    loopv(server::bots)
    {
        EXPECT_EQ(128 + i, server::bots[i]->clientnum);
        EXPECT_GE(server::bots[i]->state.skill, i < 8 ? 51 : 101);
        EXPECT_LE(server::bots[i]->state.skill, 101);
    }
    // the only host leaves: the bots keep their slots without an owner, and an add re-hosts the first
    server::clients.removeobj(h);
    server::aiman::removeai(h);
    EXPECT_EQ(-1, server::bots[0]->ownernum);
    server::clientinfo *g = add("guest", 1);
    EXPECT_TRUE(server::aiman::addai(0, -1));
    EXPECT_EQ(g->clientnum, server::bots[0]->ownernum);
    EXPECT_EQ(32, server::bots.length());
    EXPECT_TRUE(server::aiman::deleteai());
    EXPECT_EQ(nullptr, server::bots[0]);
}

// a clipboard (for a number without a player) and a challenge without keys leave the rest of the packet readable
TEST(AdminClient, ClipboardsAndChallengesAreSteppedOver)
{
    vector<uchar> b;
    putint(b, MSG_CLIPBOARD);
    putint(b, 77);
    putint(b, 5);
    putint(b, 3);
    b.put((const uchar *)"\x23xy", 3);
    putint(b, MSG_AUTH_CHALLENGE);
    sendstring("", b);
    putint(b, 9);
    sendstring("c0ffee", b);
    putint(b, MSG_SERVER_MESSAGE);
    sendstring("after both", b);
    clearconsole();
    ucharbuf p(b.getbuf(), b.length());
    game::parsemessages(-1, NULL, p);
    EXPECT_FALSE(p.overread());
    bool seen = false;
    loopv(conlines) if(strstr(conlines[i].line, "after both")) seen = true;
    EXPECT_TRUE(seen);
    loopv(conlines) EXPECT_EQ(nullptr, strstr(conlines[i].line, "xy")) << conlines[i].line;
}
