// The bot brain's records and calls, as the rest of the game sees them; the
// brain itself is not built yet (game/pending_ai.cpp).
#ifndef BRIM_AI_H
#define BRIM_AI_H

struct fpsent;

namespace ai
{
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
    };

    extern void navigate();
    extern void update();
    extern void damaged(fpsent *d, fpsent *e);
    extern void killed(fpsent *d, fpsent *e);
    extern void savewaypoints(bool force = false, const char *mname = NULL);
    extern void clearwaypoints(bool full = false);
}

#endif
