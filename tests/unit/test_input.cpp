// Input events from the pending queue: mouse-button folding, and a long job
// polling for a key without taking the other input away.
#include <gtest/gtest.h>
#include "engine.h"
#include <SDL.h>

namespace {

SDL_Event button(int type, int b)
{
    SDL_Event e;
    memset(&e, 0, sizeof(e));
    e.type = type;
    e.button.type = type;
    e.button.button = b;
    e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    return e;
}

SDL_Event key(int type, int sym, int unicode = 0)
{
    SDL_Event e;
    memset(&e, 0, sizeof(e));
    e.type = type;
    e.key.type = type;
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.sym = SDLKey(sym);
    e.key.keysym.unicode = unicode;
    return e;
}

TEST(Input, QueuedPressesOfOneButtonFoldIntoOne)
{
    // no menu left up by another test to take the clicks
    windowhit = NULL;
    hascursor = false;
    execute("keymap -1 TESTMOUSE1; inputpresses = 0; inputreleases = 0; bind TESTMOUSE1 [inputpresses = (+ $inputpresses 1); onrelease [inputreleases = (+ $inputreleases 1)]]");
    struct { int events[4]; int n, presses, releases; } cases[] = {
        { { SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONDOWN }, 2, 1, 0 },
        { { SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP, SDL_MOUSEBUTTONUP }, 3, 1, 1 },
        { { SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP }, 2, 1, 1 },
        { { SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP, SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP }, 4, 2, 2 },
    };
    for(auto &c : cases)
    {
        execute("inputpresses = 0; inputreleases = 0");
        loopi(c.n) pushevent(button(c.events[i], 1));
        checkinput();
        EXPECT_EQ(c.presses, atoi(getalias("inputpresses"))) << c.n;
        EXPECT_EQ(c.releases, atoi(getalias("inputreleases"))) << c.n;
        // leave the button up for the next case
        keypress(-1, false, 0);
    }
    execute("bind TESTMOUSE1 []");
}

TEST(Input, InterceptedKeyLeavesOtherInputQueued)
{
    inputcommand("");
    pushevent(key(SDL_KEYDOWN, SDLK_a, 'a'));
    pushevent(key(SDL_KEYDOWN, SDLK_ESCAPE));
    pushevent(key(SDL_KEYDOWN, SDLK_b, 'b'));
    EXPECT_TRUE(interceptkey(SDLK_ESCAPE));
    // the same key again only looks at events that arrived since: none
    EXPECT_FALSE(interceptkey(SDLK_ESCAPE));
    EXPECT_FALSE(interceptkey(0));
    checkinput();
    EXPECT_STREQ("ab", commandbuf);
    EXPECT_GE(commandmillis, 0);
    inputcommand(NULL);
}

} // namespace
