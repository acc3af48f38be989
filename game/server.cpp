// The game server's message vocabulary: the size table, the codes only the
// server sends and the acceptance check of every client message.
#include "game.h"

#define MSGROW(name, size, dir) { #name, size, dir },
const msgtype msgtypes[NUMMSG] = { MSGTYPES(MSGROW) };
#undef MSGROW

namespace
{
    struct sizepairs { int v[2 * NUMMSG + 1]; };

    constexpr sizepairs buildsizepairs()
    {
#define MSGSIZE(name, size, dir) size,
        const int sizes[NUMMSG] = { MSGTYPES(MSGSIZE) };
#undef MSGSIZE
        sizepairs s {};
        int n = 0;
        for(int i = 0; i < NUMMSG; i++) if(sizes[i] != MSGSIZE_NONE) { s.v[n++] = i; s.v[n++] = sizes[i]; }
        s.v[n] = -1;
        return s;
    }
    constexpr sizepairs sizepairtable = buildsizepairs();
}

const int *const msgsizes = sizepairtable.v;

const int servtypes[35] =
{
    MSG_CONNECT_INFO, MSG_INIT_CLIENT, MSG_WELCOME, MSG_MAP_RELOAD, MSG_SERVER_MESSAGE, MSG_DAMAGE, MSG_HIT_PUSH,
    MSG_SHOT_EFFECTS, MSG_EXPLODE_EFFECTS, MSG_DIED, MSG_SPAWN_STATE, MSG_FORCE_DEATH, MSG_ITEM_TAKEN,
    MSG_ITEM_SPAWN, MSG_TIME_LEFT, MSG_CLIENT_DISCONNECTED, MSG_CURRENT_MASTER, MSG_PONG, MSG_RESUME,
    MSG_BASE_SCORE, MSG_BASE_INFO, MSG_BASE_REGEN, MSG_ITEM_ANNOUNCE, MSG_DEMO_LIST, MSG_DEMO_DATA,
    MSG_DEMO_PLAYBACK, MSG_MAP_DATA, MSG_DROP_FLAG, MSG_SCORE_FLAG, MSG_RETURN_FLAG, MSG_RESET_FLAG,
    MSG_FLAG_VISIBILITY, MSG_CLIENT_MESSAGES, MSG_AUTH_CHALLENGE, MSG_INIT_BOT,
};

namespace server
{
    int gamemode = 0;

    int msgsizelookup(int msg)
    {
        static int sizetable[NUMMSG];
        static bool built = false;
        if(!built)
        {
            loopi(NUMMSG) sizetable[i] = -1;
            for(const int *p = msgsizes; *p >= 0; p += 2) sizetable[p[0]] = p[1];
            built = true;
        }
        return uint(msg) < uint(NUMMSG) ? sizetable[msg] : -1;
    }

    static inline bool editmsg(int type) { return type >= MSG_EDIT_FIRST && type <= MSG_EDIT_LAST; }

    int checktype(int type, clientinfo *ci)
    {
        if(ci && ci->local) return type;
        if(editmsg(type) && !m_edit(gamemode)) return -1;
        if(!ci) return type;
        for(int s : servtypes) if(type == s) return -1;
        if(editmsg(type) || type == MSG_POSITION) return type;
        // the count restarts every world-state cycle
        if(++ci->overflow >= 200) return -2;
        return type;
    }
}
