// Game entities: the records the map loader makes and the tables that name
// them; items, triggers, teleports and jump pads act once they are built.
#include "game.h"

namespace entities
{
    static vector<extentity *> ents;

    vector<extentity *> &getents() { return ents; }

    extentity *newentity() { return new extentity; }
    void deleteentity(extentity *e) { delete e; }
    void clearents() { ents.deletecontents(); }
    int extraentinfosize() { return 0; }
    void writeent(entity &e, char *buf) { (void)e; (void)buf; }
    void readent(entity &e, char *buf) { (void)e; (void)buf; }

    bool mayattach(extentity &e) { (void)e; return false; }
    bool attachent(extentity &e, extentity &a) { (void)e; (void)a; return false; }
    float dropheight(entity &e) { (void)e; return 4.0f; }
    // no triggers yet: map models keep their looping idle animation
    void animatemapmodel(const extentity &e, int &anim, int &basetime) { (void)e; (void)anim; (void)basetime; }

    static const char * const entnames[35] =
    {
        "none?", "light", "mapmodel", "playerstart", "envmap", "particles", "sound", "spotlight",
        "shells", "bullets", "rockets", "riflerounds", "grenades", "cartridges",
        "health", "healthboost", "greenarmour", "yellowarmour", "quaddamage",
        "teleport", "teledest", "monster", "carrot", "jumppad",
        "base", "respawnpoint", "box", "barrel", "platform", "elevator", "flag",
        "", "", "", "",
    };

    const char *entname(int type) { return type >= 0 && type < ARRAY_LEN(entnames) ? entnames[type] : ""; }

    const char *entmdlname(int type)
    {
        static const char * const entmdlnames[ET_MAXENTTYPES] =
        {
            NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL,
            "ammo/shells", "ammo/bullets", "ammo/rockets", "ammo/rrounds", "ammo/grenades", "ammo/cartridges",
            "health", "boost", "armor/green", "armor/yellow", "quad", "teleporter",
            NULL, NULL, "carrot", NULL, NULL, "checkpoint", NULL, NULL, NULL, NULL, NULL,
        };
        return type >= 0 && type < ET_MAXENTTYPES ? entmdlnames[type] : NULL;
    }

    static const itemstat *item(int i)
    {
        if(!ents.inrange(i)) return NULL;
        int t = ents[i]->type;
        return t >= ET_SHELLS && t <= ET_QUADDAMAGE ? &itemstats[t - ET_SHELLS] : NULL;
    }
    const char *itemname(int i) { const itemstat *s = item(i); return s ? s->name : NULL; }
    int itemicon(int i) { const itemstat *s = item(i); return s ? s->icon : -1; }

    void checkquad(int time, fpsent *d) { (void)time; (void)d; }
    void checkitems(fpsent *d) { (void)d; }
    void checktriggers() {}
    void resettriggers() {}
    void resetspawns() { loopv(ents) ents[i]->spawned = 0; }
}
