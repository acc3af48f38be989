// The capture and flag modes' messages from a hostile server, through the game
// client parser's rows for them, in each objective mode, on a small world with
// three bases and two flags. The first byte picks the mode; then each message
// is a byte picking its code and the fields the server would send.
#include "game.h"
#include "ctf.h"
#include "fuzzclient.h"
#include <string.h>

static const int modes[] = { 9, 10, 11, 12, 13, 15, 18 };
static const int codes[] = { MSG_CAPTURE_BASES, MSG_BASE_INFO, MSG_BASE_SCORE, MSG_REPLENISH_AMMO, MSG_BASE_REGEN, MSG_TAKE_FLAG,
                             MSG_RETURN_FLAG, MSG_RESET_FLAG, MSG_FLAG_VISIBILITY, MSG_DROP_FLAG, MSG_SCORE_FLAG, MSG_INIT_FLAGS };

static void addent(int type, const vec &o, int a1, int a2)
{
    extentity &e = *entities::newentity();
    e.type = uchar(type);
    e.o = o;
    e.attr1 = short(a1); e.attr2 = short(a2); e.attr3 = e.attr4 = e.attr5 = 0;
    entities::getents().add(&e);
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    (void)argc; (void)argv;
    // the bases' models load once, as in the game, instead of failing again for every input
    fuzzclientsetup("modes");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool ready = false;
    if(!ready)
    {
        game::initclient();
        camera1 = player = game::iterdynents(0);
        emptymap(10, true, NULL, false);
        loopi(3) addent(ET_BASE, vec(400 + 64 * i, 512, 512), i + 3, i);
        addent(ET_FLAG, vec(400, 400, 512), 0, 1);
        addent(ET_FLAG, vec(600, 600, 512), 0, 2);
        game::player1->clientnum = 0;
        copystring(game::player1->team, "good");
        ready = true;
    }
    if(!size) return 0;
    game::gamemode = modes[data[0] % (sizeof(modes) / sizeof(modes[0]))];
    game::setclientmode();
    if(game::cmode) game::cmode->setup();
    ucharbuf p((uchar *)data + 1, int(size - 1));
    static char text[NET_BUFFER_SIZE];
    while(p.remaining() > 0 && !p.overread())
    {
        int code = codes[p.get() % (sizeof(codes) / sizeof(codes[0]))];
        game::parsemodemessage(code, p, text, int(sizeof(text)));
    }
    // the frame's readers of the mode state: touching, spawning and leaving
    if(game::cmode)
    {
        game::cmode->checkitems(game::player1);
        game::cmode->respawned(game::player1);
        game::cmode->pickspawn(game::player1);
    }
    game::clearclients(false);
    // the sounds and pickups a message plays are queued for the server, which never takes them here
    game::messages.setsize(0);
    game::sentmsgs.shrink(0);
    // no frame runs to let the score texts fade
    clearparticles();
    return 0;
}
