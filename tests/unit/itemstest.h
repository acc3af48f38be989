// A fixture for the game tests on the items map as the map tool wrote it:
// the map loaded with the real physics, the records of effects and messages
// emptied, and helpers to find its entities and read what was sent.
#ifndef BRIM_ITEMSTEST_H
#define BRIM_ITEMSTEST_H

#include <gtest/gtest.h>
#include "../gameclient.h"
#include "../../tools/mkmaps.h"
#include "game.h"
#include "octatest.h"
#include "soundtest.h"
#include "particlestest.h"

struct ItemsMapTest : ::testing::Test
{
    void SetUp() override
    {
        camera1 = player = game::player1;
        editmode = false;
        game::gamemode = game::nextmode = -3;
        lastmillis = 10000;
        game::maptime = 1;
        game::intermission = false;
        game::clearclients(false);
        game::player1->clientnum = -1;
        game::player1->maxhealth = 100;
        setvar("spawnwait", 0);
        setvar("slowmosp", 0);
        setvar("hitsound", 0);
        setvar("thirdperson", 0);
        setvar("blood", 1);
        game::cmode = NULL;
        ASSERT_TRUE(loadshipped("items"));
        entities::spawnitems(false);
        game::clearprojectiles();
        game::clearbouncers();
        game::player1->state = ES_ALIVE;
        game::player1->lastpickup = -1;
        game::player1->lastpickupmillis = 0;
        game::player1->totaldamage = 0;
        lastphysframe = lastmillis;
        clearrecords();
    }
    void TearDown() override
    {
        game::clearprojectiles();
        game::clearbouncers();
        game::clearclients(false);
        game::player1->clientnum = -1;
        game::gamemode = game::nextmode = INT_MAX;
        lastmillis = 0;
        game::maptime = 0;
        // out of the octree and the outside list too, then an empty world, as other tests expect
        clearents();
        resetworld(10);
        cleardynentcache();
    }
    // a map the map tool wrote into packages/base
    static bool loadshipped(const char *name)
    {
        fixedstring file;
        formatstring(file, "%s/packages/base/%s.ogz", BRIM_SOURCE_DIR, name);
        stream *gz = opengzfile(file, "rb");
        EXPECT_TRUE(gz) << file;
        return gz && load_world(gz, name);
    }
    static void clearrecords()
    {
        soundtest::reset();
        resetparticles();
        initdecals();
        dynlights.setsize(0);
        game::sentmsgs.shrink(0);
        game::hits.setsize(0);
        clearconsole();
    }
    static fpsentity &ent(int i) { return *(fpsentity *)entities::getents()[i]; }
    // the index of the entity of a type standing at a point
    static int entat(int type, const vec &o)
    {
        vector<extentity *> &ents = entities::getents();
        loopv(ents) if(ents[i]->type == type && ents[i]->o.dist(o) < 0.5f) return i;
        return -1;
    }
    // the local player with its feet at a point
    static void standat(const vec &feet)
    {
        game::player1->pos = game::player1->newpos = vec(feet).add(vec(0, 0, game::player1->eyeheight));
        game::player1->vel = vec(0, 0, 0);
        game::player1->physstate = MS_FLOOR;
    }
    // a remote record standing with its feet at a point
    static fpsent *bodyat(int cn, const vec &feet)
    {
        fpsent *d = game::newclient(cn);
        d->state = ES_ALIVE;
        d->pos = d->newpos = vec(feet).add(vec(0, 0, d->eyeheight));
        d->health = d->maxhealth = 1000;
        d->armour = 0;
        d->lifesequence = 3;
        return d;
    }
    static int messages(int type)
    {
        int n = 0;
        loopv(game::sentmsgs) if(game::sentmsgs[i].type == type) n++;
        return n;
    }
    static const game::sentmsg *lastmessage(int type)
    {
        for(int i = game::sentmsgs.length() - 1; i >= 0; i--) if(game::sentmsgs[i].type == type) return &game::sentmsgs[i];
        return NULL;
    }
    static int played(int n)
    {
        return soundtest::playing(n);
    }
    static bool said(const char *line)
    {
        loopv(conlines) if(!strcmp(conlines[i].line, line)) return true;
        return false;
    }
    static int saidcount(const char *line)
    {
        int n = 0;
        loopv(conlines) if(!strcmp(conlines[i].line, line)) n++;
        return n;
    }
};

#endif
