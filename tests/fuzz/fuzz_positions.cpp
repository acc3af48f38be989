// Hostile bytes on the positions channel, read as the game client reads a
// received packet, with known players in every state a record may find.
#include "game.h"

static void setupplayers()
{
    static bool made = false;
    if(!made)
    {
        if(!game::player1) game::initclient();
        camera1 = player = game::player1;
        freeocta(worldroot);
        worldroot = newcubes(FACE_EMPTY);
        worldscale = 10;
        worldsize = 1 << worldscale;
        made = true;
    }
    game::player1->clientnum = 0;
    game::player1->state = ES_ALIVE;
    game::player1->pos = vec(512, 512, 512);
    static const int states[4] = { ES_ALIVE, ES_LAGGED, ES_SPAWNING, ES_EDITING };
    loopi(4)
    {
        fpsent *d = game::newclient(i + 1);
        d->state = states[i];
        d->lifesequence = i;
        d->smoothmillis = i & 1 ? 0 : -1;
        d->pos = vec(500, 500, 500);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    setupplayers();
    ucharbuf p((uchar *)data, size);
    game::parsepositions(p);
    return 0;
}
