// Projectiles, bouncers and explosions on the items map with the real
// physics and rays: splash falloff, direct hits, debris and gib counts,
// blood marks, flight to a wall, grenades bouncing and going off, the
// explode message, the server's explode reports and shots without direction.
#include "itemstest.h"
#include <cmath>

namespace {

using namespace game;

// an open stretch of the room's floor, 96 units south of its north wall
const vec open(560, 480, 512);

struct ProjectileTest : ItemsMapTest
{
    void SetUp() override
    {
        ItemsMapTest::SetUp();
        // a local mode with damage applied at once; the shooter far from the blasts
        gamemode = -2;
        standat(vec(itemslo.x + 24, itemslo.y + 24, 512));
        player1->health = player1->maxhealth = 100;
        player1->armour = 0;
        player1->quadmillis = 0;
        setvar("maxdebris", 25);
        setvar("maxbarreldebris", 10);
        // the fixed-function path shows dynamic lights with three texture units
        oldtmus = maxtmus;
        maxtmus = 4;
        dynlights.setsize(0);
    }
    void TearDown() override
    {
        maxtmus = oldtmus;
        dynlights.setsize(0);
        ItemsMapTest::TearDown();
    }
    int oldtmus = 0;
    static int bouncersof(int type)
    {
        int n = 0;
        loopv(bouncers) if(bouncers[i]->bouncetype == type) n++;
        return n;
    }
    static vec centre(const dynent *d) { return vec(d->pos).add(vec(0, 0, (d->aboveeye - d->eyeheight) / 2)); }
    // frames of the real clock, physics and flight until no rocket or grenade flies
    // (or with debris, nothing at all) or ms ran out
    static int fly(int ms, bool debris = false)
    {
        const int step = 10;
        int t = 0;
        for(; t < ms && (projs.length() || bouncersof(BNC_GRENADE) || (debris && bouncers.length())); t += step)
        {
            lastmillis += step;
            physicsframe();
            updateprojectiles(step);
            updatebouncers(step);
        }
        return t;
    }
    // where the last explosion was: its fireball
    struct seenfireball { int type, color; vec from; };
    static const seenfireball *fireball()
    {
        static seenfireball f;
        for(int type : { PART_EXPLOSION, PART_EXPLOSION_BLUE }) if(const particle *p = getparticle(type, 0))
        {
            f.type = type;
            f.color = particlecolour(*p);
            f.from = p->o;
            return &f;
        }
        return NULL;
    }
    static int fireballs() { return liveparticles(PART_EXPLOSION) + liveparticles(PART_EXPLOSION_BLUE); }
};

TEST_F(ProjectileTest, SplashFallsOffToAThirdAtTheRimAndNoneBeyond)
{
    struct splashcase { float dist; int damage; };
    const splashcase cases[] = { { 0, 120 }, { 20, 80 }, { 39.9f, 40 }, { 40, 0 }, { 60, 0 } };
    for(const splashcase &c : cases)
    {
        fpsent *d = bodyat(1, open);
        d->vel = vec(0, 0, 0);
        explode(true, player1, vec(centre(d)).add(vec(c.dist, 0, 0)), NULL, 120, GUN_ROCKETLAUNCHER);
        EXPECT_EQ(c.damage, 1000 - d->health) << c.dist;
        // those it reaches are pushed away from the blast
        if(c.damage && c.dist > 0) { EXPECT_LT(d->vel.x, 0) << c.dist; }
        if(!c.damage) { EXPECT_TRUE(d->vel.iszero()) << c.dist; }
        clearclients(false);
    }
    EXPECT_EQ(100, player1->health);
    // the shooter in its own rocket's blast takes half, a grenade's in full
    explode(true, player1, centre(player1), NULL, 120, GUN_ROCKETLAUNCHER);
    EXPECT_EQ(40, player1->health);
    player1->health = 100;
    explode(true, player1, centre(player1), NULL, 75, GUN_GRENADELAUNCHER);
    EXPECT_EQ(25, player1->health);
    // a remote copy's explosion only shows
    player1->health = 100;
    explode(false, player1, centre(player1), NULL, 120, GUN_ROCKETLAUNCHER);
    EXPECT_EQ(100, player1->health);
}

TEST_F(ProjectileTest, ExplosionEffectsByGun)
{
    struct effectcase { int gun, part, colour; float initradius; };
    const effectcase cases[] = {
        { GUN_ROCKETLAUNCHER, PART_EXPLOSION, 0xFF8080, 20 }, { GUN_GRENADELAUNCHER, PART_EXPLOSION_BLUE, 0x80FFFF, 8 }, { GUN_BARREL, PART_EXPLOSION, 0xFF8080, 0 },
    };
    for(const effectcase &c : cases)
    {
        clearrecords();
        explode(false, player1, open, NULL, 0, c.gun);
        const seenfireball *f = fireball();
        ASSERT_TRUE(f) << c.gun;
        EXPECT_EQ(c.part, f->type);
        EXPECT_EQ(c.colour, f->color);
        EXPECT_EQ(open, f->from);
        ASSERT_EQ(1, dynlights.length());
        EXPECT_FLOAT_EQ(46, dynlights[0].radius);
        EXPECT_EQ(900, dynlights[0].fade);
        EXPECT_EQ(100, dynlights[0].peak);
        EXPECT_FLOAT_EQ(c.initradius, dynlights[0].initradius);
        EXPECT_EQ(1, played(SND_EXPLODE));
        clearbouncers();
    }
}

TEST_F(ProjectileTest, DebrisCountsFollowTheirSettings)
{
    setvar("maxbarreldebris", 5);
    loopi(20)
    {
        explode(false, player1, open, NULL, 0, GUN_BARREL);
        EXPECT_EQ(5, bouncersof(BNC_BARRELDEBRIS));
        clearbouncers();
    }
    setvar("maxdebris", 10);
    int lo = 1000, hi = 0;
    loopi(200)
    {
        explode(false, player1, open, NULL, 0, GUN_GRENADELAUNCHER);
        lo = min(lo, bouncersof(BNC_DEBRIS));
        hi = max(hi, bouncersof(BNC_DEBRIS));
        loopvj(bouncers) EXPECT_TRUE(bouncers[j]->variant >= 0 && bouncers[j]->variant < 4);
        clearbouncers();
    }
    EXPECT_EQ(5, lo);
    EXPECT_EQ(9, hi);
    // a rocket's debris starts 8 units toward its owner
    explode(false, player1, open, NULL, 0, GUN_ROCKETLAUNCHER);
    ASSERT_GT(bouncers.length(), 0);
    EXPECT_NEAR(8, bouncers[0]->pos.dist(open), 0.6f);
    EXPECT_LT(vec(bouncers[0]->pos).sub(open).dot(vec(player1->pos).sub(open)), 0.0f + 1e9f);
    EXPECT_GT(vec(bouncers[0]->pos).sub(open).dot(vec(player1->pos).sub(open)), 0.0f);
    // debris falls, bounces and goes within 2000 ms
    fly(2100, true);
    EXPECT_EQ(0, bouncers.length());
}

TEST_F(ProjectileTest, GibsByDamageWithAtMostTwoBloodMarks)
{
    fpsent *d = bodyat(1, open);
    struct gibcase { int damage, gibs; };
    const gibcase cases[] = { { 0, 0 }, { 24, 1 }, { 25, 2 }, { 999, 40 }, { 1000, 41 }, { 5000, 41 } };
    for(const gibcase &c : cases)
    {
        gibeffect(c.damage, vec(0, 0, 0), d);
        EXPECT_EQ(c.gibs, bouncersof(BNC_GIBS)) << c.damage;
        loopv(bouncers) EXPECT_NEAR(d->pos.z + d->aboveeye + 4, bouncers[i]->pos.z, 2.0f);
        clearbouncers();
    }
    setvar("blood", 0);
    gibeffect(1000, vec(0, 0, 0), d);
    EXPECT_EQ(0, bouncers.length());
    setvar("blood", 1);

    // one gib thrown at the floor: every bounce is reported, only two leave blood
    vec clear = vec(open).add(vec(40, 0, 0));
    newbouncer(vec(clear).add(vec(0, 0, 20)), vec(clear).add(vec(0, 0, 10)), true, 0, d, BNC_GIBS, 5000, 250);
    bouncer *g = bouncers[0];
    int bounces = 0;
    float lastvz = g->vel.z;
    for(int t = 0; t < 5000 && bouncers.length(); t += 10)
    {
        lastmillis += 10;
        physicsframe();
        updatebouncers(10);
        if(bouncers.length() && lastvz < 0 && g->vel.z > 0) bounces++;
        if(bouncers.length()) lastvz = g->vel.z;
    }
    EXPECT_GE(bounces, 3);
    ASSERT_EQ(2, seendecals().length());
    EXPECT_NEAR(2.96f, seendecals()[0].radius, 0.001f);
    EXPECT_NEAR(1.48f, seendecals()[1].radius, 0.001f);
    loopi(2)
    {
        EXPECT_EQ(DECAL_BLOOD, seendecals()[i].type);
        EXPECT_EQ(bvec(0x60, 0xFF, 0xFF), seendecals()[i].color);
        // on the floor or, thrown this hard, the ceiling: facing into the room, against the face
        float face = seendecals()[i].surface.z > 0 ? open.z : float(itemshi.z);
        EXPECT_NEAR(1, fabsf(seendecals()[i].surface.z), 1e-4f);
        EXPECT_NEAR(face, seendecals()[i].center.z, 1.0f);
    }
}

TEST_F(ProjectileTest, DirectRocketHitsTakeNoSplashOnTop)
{
    struct directcase { fpsent *owner; int quad, direct, beside; };
    fpsent monster;
    monster.type = DYN_MONSTER;
    monster.pos = vec(open).add(vec(0, -60, 14));
    const directcase cases[] = { { player1, 0, 120, 1 }, { player1, 1, 480, 1 }, { &monster, 0, 30, 1 } };
    for(const directcase &c : cases)
    {
        fpsent *target = bodyat(1, open), *other = bodyat(2, vec(open).add(vec(16, 6, 0)));
        fpsent *owner = c.owner;
        owner->quadmillis = c.quad ? 20000 : 0;
        vec from = vec(open).add(vec(0, -60, 14));
        // the local player shoots from there, or stands aside for the monster
        player1->pos = owner == player1 ? from : vec(itemslo.x + 24, itemslo.y + 24, 526);
        newprojectile(from, vec(centre(target)).add(vec(0, 40, 0)), 320, true, 0, owner, GUN_ROCKETLAUNCHER);
        fly(2000);
        EXPECT_EQ(0, projs.length());
        EXPECT_EQ(c.direct, 1000 - target->health) << c.direct;
        // the one beside the target takes splash
        EXPECT_GT(1000 - other->health, 0) << c.direct;
        EXPECT_LT(1000 - other->health, c.direct) << c.direct;
        clearclients(false);
        owner->quadmillis = 0;
    }
}

TEST_F(ProjectileTest, RocketExplodesAtTheWallAndFliesOnWhereTheWallWent)
{
    // the north wall at y = itemshi.y, the shot's end traced on it
    vec from = vec(open).add(vec(0, 0, 14)), wall(from.x, float(itemshi.y), from.z);
    ASSERT_NEAR(wall.y - from.y, raycube(from, vec(0, 1, 0), 1000, RAY_CLIPMAT), 0.2f);
    newprojectile(from, wall, 320, true, 0, player1, GUN_ROCKETLAUNCHER);
    ASSERT_EQ(1, projs.length());
    EXPECT_EQ(vec(0, 1, 0), projs[0].dir);
    EXPECT_EQ(lastmillis, projs[0].id);
    // 3.2 units a frame: not before it is within 4 of the wall
    int t = 0;
    for(; projs.length() && t < 1000; t += 10)
    {
        float before = projs[0].o.y;
        lastmillis += 10;
        physicsframe();
        updateprojectiles(10);
        if(projs.length()) { EXPECT_NEAR(3.2f, projs[0].o.y - before, 0.01f); }
    }
    EXPECT_NEAR((wall.y - from.y - 4) / 320 * 1000, t, 20);
    const seenfireball *f = fireball();
    ASSERT_TRUE(f);
    EXPECT_LT(wall.y - f->from.y, 4);
    ASSERT_EQ(1, seendecals().length());
    EXPECT_EQ(DECAL_SCORCH, seendecals()[0].type);
    EXPECT_EQ(vec(0, -1, 0), seendecals()[0].surface);

    // aimed at a point in mid-air, as at a wall since gone: it flies on to the real one
    clearrecords();
    newprojectile(from, vec(from).add(vec(0, 50, 0)), 320, true, 0, player1, GUN_ROCKETLAUNCHER);
    fly(1000);
    f = fireball();
    ASSERT_TRUE(f);
    EXPECT_LT(wall.y - f->from.y, 4);
    EXPECT_EQ(1, fireballs());
}

TEST_F(ProjectileTest, ExplodeMessageCarriesTheHits)
{
    // a multiplayer mode: hits are recorded for the server, not applied
    gamemode = 0;
    player1->clientnum = 0;
    fpsent *target = bodyat(1, open);
    maptime = 500;
    vec from = vec(open).add(vec(0, -60, 14));
    player1->pos = from;
    lastmillis = 20000;
    newprojectile(from, vec(centre(target)).add(vec(0, 40, 0)), 320, true, 0, player1, GUN_ROCKETLAUNCHER);
    int id = lastmillis;
    fly(1000);
    EXPECT_EQ(1000, target->health);
    const sentmsg *m = lastmessage(MSG_EXPLODE);
    ASSERT_TRUE(m);
    EXPECT_EQ(1, messages(MSG_EXPLODE));
    EXPECT_EQ(0, m->from);
    // time, gun, id, the hit count, then the count's seven ints per hit
    ASSERT_EQ(4 + 7, m->ints.length());
    EXPECT_EQ(lastmillis - maptime, m->ints[0]);
    EXPECT_EQ(GUN_ROCKETLAUNCHER, m->ints[1]);
    EXPECT_EQ(id - maptime, m->ints[2]);
    EXPECT_EQ(1, m->ints[3]);
    // the record: target, its life, distance × 16 (0 for a direct hit), rays, direction × 100 toward the target
    EXPECT_EQ(1, m->ints[4]);
    EXPECT_EQ(3, m->ints[5]);
    EXPECT_EQ(0, m->ints[6]);
    EXPECT_EQ(1, m->ints[7]);
    EXPECT_GT(m->ints[9], 50);
}

TEST_F(ProjectileTest, ServerReportsExplodeTheMatchingRemoteCopy)
{
    fpsent *d = bodyat(1, vec(open).add(vec(0, -60, 0)));
    vec from = vec(d->pos), to = vec(from).add(vec(0, 90, 0));
    newprojectile(from, to, 320, false, 1234, d, GUN_ROCKETLAUNCHER);
    newbouncer(from, vec(from).add(vec(0, 10, 2)), false, 1234, d, BNC_GRENADE, 2000, 200);
    ASSERT_EQ(1234, projs[0].id);
    ASSERT_EQ(1234, bouncers[0]->id);
    struct reportcase { int gun; fpsent *owner; bool local; int id; int projs, bouncers; };
    const reportcase cases[] = {
        { GUN_ROCKETLAUNCHER, d, true, 1234, 1, 1 }, { GUN_ROCKETLAUNCHER, d, false, 1235, 1, 1 }, { GUN_ROCKETLAUNCHER, player1, false, 1234, 1, 1 },
        { GUN_PISTOL, d, false, 1234, 1, 1 }, { GUN_ROCKETLAUNCHER, d, false, 1234, 0, 1 }, { GUN_GRENADELAUNCHER, d, false, 1234, 0, 0 },
    };
    for(const reportcase &c : cases)
    {
        resetparticles();
        explodeeffects(c.gun, c.owner, c.local, c.id);
        EXPECT_EQ(c.projs, projs.length()) << c.gun << " " << c.id;
        EXPECT_EQ(c.bouncers, bouncersof(BNC_GRENADE)) << c.gun << " " << c.id;
        EXPECT_EQ(c.projs == 1 && c.bouncers == 1 ? 0 : 1, fireballs()) << c.gun << " " << c.id;
    }
    // they only showed: nobody was hurt and nothing was sent
    EXPECT_EQ(1000, d->health);
    EXPECT_EQ(0, messages(MSG_EXPLODE));
}

TEST_F(ProjectileTest, GrenadeBouncesAtSixTenthsAndGoesOffAfterTwoSeconds)
{
    vec from = vec(open).add(vec(0, 0, 30));
    newbouncer(from, vec(from).add(vec(0, 0, -1)), true, 0, player1, BNC_GRENADE, 2000, 100);
    ASSERT_EQ(1, bouncers.length());
    bouncer *g = bouncers[0];
    EXPECT_EQ(DYN_BOUNCER, g->type);
    EXPECT_FLOAT_EQ(1.5f, g->radius);
    float lastvz = g->vel.z, ratio = 0;
    int t = 0;
    for(; bouncersof(BNC_GRENADE); t += 10)
    {
        lastmillis += 10;
        physicsframe();
        updatebouncers(10);
        if(!bouncersof(BNC_GRENADE)) break;
        if(!ratio && lastvz < -50 && g->vel.z > 0) ratio = g->vel.z / -lastvz;
        lastvz = g->vel.z;
        ASSERT_LT(t, 3000);
    }
    EXPECT_NEAR(0.6f, ratio, 0.06f);
    EXPECT_GE(t, 2000);
    EXPECT_LE(t, 2010);
    const sentmsg *m = lastmessage(MSG_EXPLODE);
    ASSERT_TRUE(m);
    EXPECT_EQ(GUN_GRENADELAUNCHER, m->ints[1]);
    ASSERT_EQ(1, seendecals().length());
    EXPECT_EQ(vec(0, 0, 1), seendecals()[0].surface);
}

TEST_F(ProjectileTest, GrenadeGoesOffAtAPlayerWithItsThrowersDamage)
{
    for(int quad : { 0, 1 })
    {
        fpsent *target = bodyat(1, vec(open).add(vec(0, 30, 0)));
        player1->quadmillis = quad ? 10000 : 0;
        vec from = vec(open).add(vec(0, 0, 14));
        clearrecords();
        newbouncer(from, centre(target), true, 0, player1, BNC_GRENADE, 2000, 200);
        int t = fly(3000);
        EXPECT_LT(t, 1000) << quad;
        const seenfireball *f = fireball();
        ASSERT_TRUE(f);
        float dist = centre(target).dist(f->from);
        ASSERT_LT(dist, 40);
        int want = int((quad ? 300 : 75) * (1 - dist / 1.5f / 40));
        EXPECT_EQ(want, 1000 - target->health) << quad;
        clearclients(false);
    }
}

TEST_F(ProjectileTest, ShotsWithoutDirectionGoOffWhereTheyStart)
{
    vec from = vec(open).add(vec(0, 0, 14));
    fpsent *near = bodyat(1, vec(open).add(vec(10, 0, 0)));
    newprojectile(from, from, 320, true, 0, player1, GUN_ROCKETLAUNCHER);
    ASSERT_EQ(1, projs.length());
    EXPECT_TRUE(std::isfinite(projs[0].dir.x) && std::isfinite(projs[0].dir.y) && std::isfinite(projs[0].dir.z));
    fly(100);
    EXPECT_EQ(0, projs.length());
    const seenfireball *f = fireball();
    ASSERT_TRUE(f);
    EXPECT_EQ(from, f->from);
    EXPECT_LT(near->health, 1000);
    // its scorch mark faces somewhere
    ASSERT_EQ(1, seendecals().length());
    EXPECT_EQ(vec(0, 0, 1), seendecals()[0].surface);
    int health = near->health;
    clearrecords();
    newbouncer(from, from, true, 0, player1, BNC_GRENADE, 2000, 200);
    EXPECT_EQ(0, bouncersof(BNC_GRENADE));
    f = fireball();
    ASSERT_TRUE(f);
    EXPECT_EQ(from, f->from);
    EXPECT_LT(near->health, health);
    EXPECT_EQ(1, messages(MSG_EXPLODE));
    // its marks face somewhere
    ASSERT_GT(seendecals().length(), 0);
    loopv(seendecals()) { EXPECT_NEAR(1, seendecals()[i].surface.magnitude(), 1e-4f); }
    // gibs and debris without a direction are not made
    newbouncer(from, from, true, 0, player1, BNC_GIBS, 1000, 50);
    EXPECT_EQ(0, bouncersof(BNC_GIBS));
}

TEST_F(ProjectileTest, RemovingAPlayersThingsKeepsTheOthersInOrder)
{
    fpsent *d = bodyat(1, open);
    vec from = vec(open).add(vec(0, 0, 14));
    loopi(4) newprojectile(from, vec(from).add(vec(0, 50, 0)), 320, false, i, i & 1 ? d : player1, GUN_ROCKETLAUNCHER);
    loopi(3) newbouncer(from, vec(from).add(vec(0, 50, 5)), false, i, i & 1 ? d : player1, BNC_GRENADE, 2000, 200);
    removeweapons(d);
    ASSERT_EQ(2, projs.length());
    EXPECT_EQ(0, projs[0].id);
    EXPECT_EQ(2, projs[1].id);
    ASSERT_EQ(2, bouncers.length());
    loopv(bouncers) EXPECT_EQ(player1, bouncers[i]->owner);
    // lights: one per rocket, one per grenade
    dynlights.setsize(0);
    adddynlights();
    ASSERT_EQ(4, dynlights.length());
    EXPECT_FLOAT_EQ(20, dynlights[0].radius);
    EXPECT_FLOAT_EQ(8, dynlights[3].radius);
    clearprojectiles();
    clearbouncers();
    EXPECT_EQ(0, projs.length() + bouncers.length());
}


TEST_F(ProjectileTest, BotsSteerRoundFlyingRocketsAndGrenadesOnly)
{
    vec from = vec(open).add(vec(0, 0, 14));
    // waypoints at 30 and 50 units from each body: inside and outside a guard of 0 + 40
    int nearrocket = ai::addwaypoint(vec(from).add(vec(30, 0, 0)), 1), farrocket = ai::addwaypoint(vec(from).add(vec(-50, 0, 0)), 1);
    vec gibs = vec(from).add(vec(0, 200, 0)), grenade = vec(from).add(vec(0, -200, 0));
    int neargibs = ai::addwaypoint(vec(gibs).add(vec(0, 10, 0)), 1), neargrenade = ai::addwaypoint(vec(grenade).add(vec(0, 0, 10)), 1);
    newprojectile(from, vec(from).add(vec(0, 50, 0)), 320, false, 0, player1, GUN_ROCKETLAUNCHER);
    newbouncer(gibs, vec(gibs).add(vec(0, 0, 5)), false, 1, player1, BNC_GIBS, 2000, 200);
    newbouncer(grenade, vec(grenade).add(vec(0, 0, 5)), false, 2, player1, BNC_GRENADE, 2000, 200);
    ASSERT_EQ(2, bouncers.length());
    ai::avoidset avoid;
    avoidweapons(avoid, 0);
    ASSERT_EQ(1, avoid.obstacles.length());
    EXPECT_TRUE(avoid.find(nearrocket, player1));
    EXPECT_TRUE(avoid.find(neargrenade, player1));
    EXPECT_FALSE(avoid.find(farrocket, player1));
    EXPECT_FALSE(avoid.find(neargibs, player1));
    EXPECT_FLOAT_EQ(from.z + 41, avoid.obstacles[0].above);
    clearprojectiles();
    clearbouncers();
    ai::clearwaypoints(true);
}

}
