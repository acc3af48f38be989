// The client's authentication keys: the list, "auth.cfg" read back by the
// script, and the answer to a challenge, checked with the key pair's public half.
#include <gtest/gtest.h>
#include "../gameclient.h"
#include "scratchdir.h"
#include <sys/stat.h>

namespace {

using namespace game;

// The key list, the message log, the player's name and the connection flags are globals that
// outlive a test, so SetUp puts them in a known state and TearDown resets them. The name alice
// matters to the tests on key preference.
struct Auth : ScratchDirTest
{
    void SetUp() override
    {
        ScratchDirTest::SetUp();
        clearkeys();
        clearconsole();
        copystring(player1->name, "alice");
        connected = remote = true;
        messages.setsize(0);
    }
    void TearDown() override
    {
        clearkeys();
        connected = remote = false;
        messages.setsize(0);
        copystring(player1->name, "unnamed");
        ScratchDirTest::TearDown();
    }
    // Adding a key with empty text removes the entry with that name and domain. The loop relies on
    // this: a pass that did not shorten the list would repeat for ever.
    static void clearkeys() { while(authkeys.length()) addauthkey(authkeys[0]->name, "", authkeys[0]->desc); }
    // Joins the entries in list order as name/domain=key, or gives an empty string for an empty
    // list. The static buffer is overwritten by the next call, so a caller comparing two states
    // must copy the first.
    static const char *listed()
    {
        static fixedstring out;
        out[0] = '\0';
        loopv(authkeys)
        {
            fixedstring one;
            formatstring(one, "%s%s/%s=%s", i ? " " : "", authkeys[i]->name, authkeys[i]->desc, authkeys[i]->key);
            concatstring(out, one);
        }
        return out;
    }
    // Null when the log has not grown past the earlier count. The pointer leads into the log, so
    // read it before more is sent.
    static const sentmsg *sentsince(int before) { return sentmsgs.length() > before ? &sentmsgs.last() : NULL; }
};

TEST_F(Auth, KeysAreReplacedPerNameAndDomain)
{
    // The steps build on one another: list is what remains after all commands so far, and any is
    // the answer of hasauthkey when name and domain are both empty. Removing bob's key for the
    // empty domain leaves bob/club, and a command with an empty name changes nothing.
    struct step { const char *cmd, *list; int any; };
    static const step steps[] = {
        { "authkey bob k1 \"\"", "bob/=k1", 1 },
        { "authkey bob k2 \"\"", "bob/=k2", 1 },
        { "authkey bob k3 club", "bob/=k2 bob/club=k3", 1 },
        { "authkey carol k4 \"\"", "bob/=k2 bob/club=k3 carol/=k4", 1 },
        { "authkey bob \"\" \"\"", "bob/club=k3 carol/=k4", 1 },
        { "authkey \"\" k5 club", "bob/club=k3 carol/=k4", 1 },
        { "authkey bob \"\" club; authkey carol \"\" \"\"", "", 0 },
    };
    for(const step &s : steps)
    {
        execute(s.cmd);
        EXPECT_STREQ(s.list, listed()) << s.cmd;
        EXPECT_EQ(s.any, execute("hasauthkey \"\" \"\"")) << s.cmd;
    }
    addauthkey("bob", "k1", "club");
    EXPECT_EQ(1, execute("hasauthkey bob club"));
    EXPECT_EQ(0, execute("hasauthkey bob \"\""));
    EXPECT_EQ(0, execute("hasauthkey \"\" club"));
}

TEST_F(Auth, TheLocalPlayersKeyIsPreferred)
{
    // bob comes first, so picking by list order would give kb. No key for club is under alice's
    // name, so bob's is used there.
    addauthkey("bob", "kb", "");
    addauthkey("alice", "ka", "");
    addauthkey("bob", "kc", "club");
    ASSERT_TRUE(findauthkey(""));
    EXPECT_STREQ("ka", findauthkey("")->key);
    EXPECT_STREQ("kc", findauthkey("club")->key);
    EXPECT_FALSE(findauthkey("other"));

    lastmillis = 1234;
    int before = sentmsgs.length();
    execute("auth");
    const sentmsg *m = sentsince(before);
    ASSERT_TRUE(m);
    EXPECT_EQ(MSG_AUTH_TRY, m->type);
    EXPECT_STREQ("alice", m->text);
    EXPECT_EQ(1234, findauthkey("")->lastauth);
    // no key for the domain: nothing goes out
    before = sentmsgs.length();
    EXPECT_FALSE(tryauth("other"));
    execute("auth other");
    EXPECT_EQ(before, sentmsgs.length());
}

TEST_F(Auth, SavedKeysReadBackInOrderAndOnlyTheOwnerMayReadThem)
{
    addauthkey("bob", "k1", "");
    // The name holds a quote and semicolons and the key a caret, so the lists match only if the
    // saved text escapes them for the script reader.
    addauthkey("eve\"; quit; \"", "k^2", "club");
    addauthkey("carol", "k3", "");
    // an old file readable by all is tightened too
    writefile("auth.cfg", "x", 1);
    chmod("auth.cfg", 0644);
    execute("saveauthkeys");
    EXPECT_STREQ("saved authkeys to auth.cfg", conlines[0].line);
    struct stat st;
    ASSERT_EQ(0, stat("auth.cfg", &st));
    EXPECT_EQ(0600u, unsigned(st.st_mode & 0777));
    fixedstring want;
    copystring(want, listed());
    clearkeys();
    EXPECT_TRUE(execfile("auth.cfg", false));
    EXPECT_STREQ(want, listed());

    // a fresh file is made private from the start
    unlink("auth.cfg");
    saveauthkeys();
    ASSERT_EQ(0, stat("auth.cfg", &st));
    EXPECT_EQ(0600u, unsigned(st.st_mode & 0777));
    // and one that cannot be written says so
    ASSERT_EQ(0, mkdir("sub", 0500));
    ASSERT_EQ(0, chdir("sub"));
    saveauthkeys();
    // Mode 0500 keeps ordinary users from creating a file in sub, but root passes permission
    // checks, so the message is not expected there.
    if(geteuid() != 0) { EXPECT_STREQ("failed to open auth.cfg for writing", conlines[0].line); }
    ASSERT_EQ(0, chdir(".."));
    chmod("sub", 0700);
}

TEST_F(Auth, GeneratedPairAnswersChallengesOnlyWithinAMinuteOfTheTry)
{
    execute("genauthkey \"\"");
    EXPECT_STREQ("you must specify a secret password", conlines[0].line);
    execute("genauthkey sesame");
    vector<char> priv, pub;
    // The same password must give the same pair again, or the printed lines could not match. The
    // newest console line is conlines[0], hence the public key before the private one.
    genprivkey("sesame", priv, pub);
    fixedstring line;
    formatstring(line, "private key: %s", priv.getbuf());
    EXPECT_STREQ(line, conlines[1].line);
    formatstring(line, "public key: %s", pub.getbuf());
    EXPECT_STREQ(line, conlines[0].line);

    addauthkey("alice", priv.getbuf(), "");
    void *key = parsepubkey(pub.getbuf());
    ASSERT_TRUE(key);
    struct attempt { int tried, arrives; bool answered; };
    // A tried of 0 means no try is made. The first challenge arrives 59999 ms after its try and is
    // answered, the second after 61000 ms and is not. The third comes at 5000 with lastauth still
    // 0, which must count as no try and not as one made at time zero.
    static const attempt attempts[] = { { 1000, 1000 + 59999, true }, { 1000, 1000 + 61000, false }, { 0, 5000, false } };
    for(const attempt &a : attempts)
    {
        findauthkey("")->lastauth = 0;
        if(a.tried) { lastmillis = a.tried; ASSERT_TRUE(tryauth("")); }
        lastmillis = a.arrives;
        vector<char> challenge;
        void *expected = genchallenge(key, "seed", 4, challenge);
        vector<uchar> packet;
        putint(packet, MSG_AUTH_CHALLENGE);
        sendstring("", packet);
        putint(packet, 300);
        sendstring(challenge.getbuf(), packet);
        // Counted after tryauth, whose own message would otherwise pass for an answer.
        int before = sentmsgs.length();
        ucharbuf p(packet.getbuf(), packet.length());
        parsemessages(-1, NULL, p);
        const sentmsg *m = sentsince(before);
        if(!a.answered) EXPECT_FALSE(m) << a.arrives;
        else
        {
            ASSERT_TRUE(m);
            EXPECT_EQ(MSG_AUTH_ANSWER, m->type);
            ASSERT_EQ(1, m->ints.length());
            EXPECT_EQ(300, m->ints[0]);
            EXPECT_TRUE(checkchallenge(m->text, expected));
        }
        freechallenge(expected);
    }
    freepubkey(key);
}

TEST_F(Auth, ARequestForADomainTriesItsKeyWhenAllowed)
{
    addauthkey("alice", "k", "club");
    struct request { int autoauth; const char *domain; bool tried; };
    static const request requests[] = { { 1, "club", true }, { 0, "club", false }, { 1, "", false }, { 1, "other", false } };
    for(const request &r : requests)
    {
        setvar("autoauth", r.autoauth);
        // Otherwise the line printed for the first row would still be found by rows that must
        // print nothing.
        clearconsole();
        vector<uchar> packet;
        putint(packet, MSG_AUTH_REQUEST);
        sendstring(r.domain, packet);
        int before = sentmsgs.length();
        ucharbuf p(packet.getbuf(), packet.length());
        parsemessages(-1, NULL, p);
        const sentmsg *m = sentsince(before);
        EXPECT_EQ(r.tried, m && m->type == MSG_AUTH_TRY) << r.domain << r.autoauth;
        EXPECT_EQ(r.tried, conlines.length() > 0 && !strcmp(conlines[0].line, "server requested authkey \"club\"")) << r.domain;
    }
    setvar("autoauth", 1);
}

}
