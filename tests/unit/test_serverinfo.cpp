// The master link over one end of a socketpair: the registration line, the
// answers it prints, lines split across reads, and a link the master closes.
#include <gtest/gtest.h>
#include "game.h"
#include <sys/socket.h>
#include <unistd.h>
#include <fcntl.h>

namespace
{
    struct masterpair
    {
        int fds[2] = { -1, -1 };

        masterpair()
        {
            // a name, so that registration asks; the link is open, so nothing resolves it
            setsvar("mastername", "127.0.0.1");
            setvar("updatemaster", 1);
            if(socketpair(AF_UNIX, SOCK_STREAM, 0, fds) == 0) usemastersocket(fds[0]);
            fcntl(fds[1], F_SETFL, O_NONBLOCK);
        }
        ~masterpair()
        {
            setsvar("mastername", "");
            if(fds[1] >= 0) close(fds[1]);
            lastupdatemaster = 0;
        }

        // everything the server sent so far
        const char *sent()
        {
            static char out[512];
            flushmasteroutput();
            ssize_t n = read(fds[1], out, sizeof(out) - 1);
            out[n > 0 ? n : 0] = '\0';
            return out;
        }

        void say(const char *text)
        {
            ASSERT_EQ(ssize_t(strlen(text)), write(fds[1], text, strlen(text)));
            checkserversockets();
        }
    };
}

TEST(MasterLink, RegistersAndPrintsTheAnswers)
{
    masterpair m;
    ASSERT_GE(m.fds[0], 0);
    setvar("serverport", 31234);
    updatemasterserver();
    EXPECT_STREQ("regserv 31234\n", m.sent());
    EXPECT_NE(0, lastupdatemaster);
    // without a name, or with registration off, nothing is asked
    setvar("updatemaster", 0);
    updatemasterserver();
    EXPECT_STREQ("", m.sent());
    setvar("serverport", 28785);

    // two lines in one read, the second cut: the first at once, the rest when it comes
    m.say("succreg\nfailreg no ");
    EXPECT_STREQ("master server registration succeeded", conlines[0].line);
    m.say("room\n");
    EXPECT_STREQ("master server registration failed: no room", conlines[0].line);
    // a reason cannot smuggle control characters into the console
    m.say("failreg a\x1b[2Jb\n");
    EXPECT_STREQ("master server registration failed: a[2Jb", conlines[0].line);
}

TEST(MasterLink, AClosedLinkRegistersAgainAndFailsPendingRequests)
{
    masterpair m;
    lastupdatemaster = 5;
    close(m.fds[1]);
    m.fds[1] = -1;
    checkserversockets();
    // closed: the next slice registers anew
    EXPECT_EQ(0, lastupdatemaster);
    // with no name the link stays down and a request says so
    setsvar("mastername", "");
    EXPECT_FALSE(requestmaster("reqauth 1 eve\n"));
}
