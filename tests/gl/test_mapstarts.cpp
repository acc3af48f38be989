// Every player start of every map the build ships, in the map loaded with its
// models: a player put there, as a spawn puts one, touches neither the world
// nor a map model, so nobody spawns inside a wall or on top of a prop.
#include "glwindow.h"
#include "game.h"
#include <dirent.h>

namespace {

TEST(MapStartsGL, EveryShippedStartStandsClear)
{
    ASSERT_TRUE(glwindow());
    vector<char *> names;
    DIR *dir = opendir(BRIM_SOURCE_DIR "/packages/base");
    ASSERT_TRUE(dir);
    for(dirent *e; (e = readdir(dir));)
    {
        size_t n = strlen(e->d_name);
        if(n > 4 && !strcmp(e->d_name + n - 4, ".ogz")) names.add(newstring(e->d_name, n - 4));
    }
    closedir(dir);
    ASSERT_GE(names.length(), 10);
    int checked = 0;
    loopv(names)
    {
        ASSERT_TRUE(load_world(names[i])) << names[i];
        const vector<extentity *> &ents = entities::getents();
        int models = 0;
        loopvj(ents) if(ents[j]->type == ET_MAPMODEL) models++;
        loopvj(ents) if(ents[j]->type == ET_PLAYERSTART)
        {
            fpsent d;
            d.pos = ents[j]->o;
            d.pos.z += d.eyeheight;
            // the local player stands at one of them since the load
            bool clear = collide(&d, vec(0, 0, 0), 0, false) && !inside;
            EXPECT_TRUE(clear) << names[i] << " start " << j << " at " << ents[j]->o.x << " " << ents[j]->o.y << " " << ents[j]->o.z
                               << " among " << models << " map models";
            checked++;
        }
    }
    EXPECT_GE(checked, 20);
    names.deletearrays();
}

}
