// Game entities on the items map with the real physics: the item rules and
// amounts, the items of each mode, the item list, quad running out, teleports,
// jump pads, the respawn point, old maps' yaws, the editor hooks and the level
// triggers' timelines.
#include "itemstest.h"

namespace {

using namespace game;

// ---- items -------------------------------------------------------------------------

struct pickupcase
{
    // The player's state before the touch, then whether the item is taken, then the state expected
    // after it in the fields ending in 2. A refused item repeats the first values.
    int type;
    int health, maxhealth, armour, armourtype, quadmillis, ammo;
    bool taken;
    int health2, maxhealth2, armour2, armourtype2, quadmillis2, ammo2;
};
// ammo is the item's gun's; the pistol's cartridges stand for every ammunition row
const pickupcase pickupcases[] =
{
    { ET_GREENARMOUR, 100, 100, 150, 2, 0, 0, false, 100, 100, 150, 2, 0, 0 },
    { ET_GREENARMOUR, 100, 100, 50, 1, 0, 0, true, 100, 100, 100, 1, 0, 0 },
    { ET_GREENARMOUR, 100, 100, 150, 0, 0, 0, true, 100, 100, 100, 1, 0, 0 },
    { ET_YELLOWARMOUR, 100, 100, 150, 2, 0, 0, true, 100, 100, 200, 2, 0, 0 },
    { ET_YELLOWARMOUR, 100, 100, 200, 2, 0, 0, false, 100, 100, 200, 2, 0, 0 },
    { ET_HEALTH, 90, 100, 0, 0, 0, 0, true, 100, 100, 0, 0, 0, 0 },
    { ET_HEALTH, 100, 100, 0, 0, 0, 0, false, 100, 100, 0, 0, 0, 0 },
    { ET_HEALTHBOOST, 100, 995, 0, 0, 0, 0, true, 110, 1000, 0, 0, 0, 0 },
    { ET_HEALTHBOOST, 100, 1000, 0, 0, 0, 0, false, 100, 1000, 0, 0, 0, 0 },
    { ET_QUADDAMAGE, 100, 100, 0, 0, 25000, 0, true, 100, 100, 0, 0, 30000, 0 },
    { ET_QUADDAMAGE, 100, 100, 0, 0, 30000, 0, false, 100, 100, 0, 0, 30000, 0 },
    { ET_CARTRIDGES, 100, 100, 0, 0, 0, 110, true, 100, 100, 0, 0, 0, 120 },
    { ET_CARTRIDGES, 100, 100, 0, 0, 0, 120, false, 100, 100, 0, 0, 0, 120 },
    { ET_ROCKETS, 100, 100, 0, 0, 0, 0, true, 100, 100, 0, 0, 0, 5 },
    { ET_ROCKETS, 100, 100, 0, 0, 0, 14, true, 100, 100, 0, 0, 0, 15 },
};

// Runs the touch, the message and the effects for each row. Amounts stop at the maximum: 110
// cartridges become 120 and 14 rockets become 15. For armour the kind counts as well as the
// amount: 150 of kind 2 refuses the green armour, while 150 of kind 0 gives way to 100 of kind 1.
TEST_F(ItemsMapTest, EachItemGivesItsAmountUpToItsMaximum)
{
    for(const pickupcase &c : pickupcases)
    {
        // Cartridges, rockets and green armour are looked up at spots of their own. The other
        // types stand in a row, 16 units apart in y in the order of their type numbers, so the
        // row's place follows from the type.
        int n = entat(c.type, c.type == ET_CARTRIDGES ? itemscartridges : c.type == ET_ROCKETS ? itemsrockets :
                      c.type == ET_GREENARMOUR ? itemsgreenarmour : vec(itemsrow).add(vec(0, 16 * (c.type - ET_SHELLS), 0)));
        ASSERT_GE(n, 0) << c.type;
        // An earlier row may have taken this very item, so it is put back before each touch.
        ent(n).spawned = 1;
        // The table starts at ET_SHELLS, hence the subtraction. The kind is used as a gun index
        // for ammunition rows alone, which is why both uses of ammo[gun] are guarded by the type.
        int gun = itemstats[c.type - ET_SHELLS].kind;
        fpsent *p = player1;
        p->health = c.health; p->maxhealth = c.maxhealth; p->armour = c.armour; p->armourtype = c.armourtype;
        p->quadmillis = c.quadmillis;
        if(c.type <= ET_CARTRIDGES) p->ammo[gun] = c.ammo;
        // Sounds, particles and messages are cleared per row, so the counts of one below belong to
        // this touch. The console is left alone, since the lines from the quad and health boost
        // rows are looked for after the loop.
        soundtest::reset();
        resetparticles();
        sentmsgs.shrink(0);
        standat(ent(n).o);
        entities::checkitems(p);
        // the server answers a pickup with the item taken: no server runs here, so the test answers
        if(const sentmsg *m = lastmessage(MSG_ITEM_PICKUP)) entities::pickupeffects(m->ints[0], p);
        SCOPED_TRACE(testing::Message() << "type " << c.type << " ammo " << c.ammo << " armour " << c.armour);
        EXPECT_EQ(c.taken ? 1 : 0, messages(MSG_ITEM_PICKUP));
        // A taken item is no longer spawned, and a refused one stays for the next player.
        EXPECT_EQ(!c.taken, ent(n).spawned != 0);
        EXPECT_EQ(c.health2, p->health);
        EXPECT_EQ(c.maxhealth2, p->maxhealth);
        EXPECT_EQ(c.armour2, p->armour);
        EXPECT_EQ(c.armourtype2, p->armourtype);
        EXPECT_EQ(c.quadmillis2, p->quadmillis);
        if(c.type <= ET_CARTRIDGES) { EXPECT_EQ(c.ammo2, p->ammo[gun]); }
        if(c.taken)
        {
            const sentmsg *m = lastmessage(MSG_ITEM_PICKUP);
            ASSERT_TRUE(m);
            ASSERT_EQ(1, m->ints.length());
            EXPECT_EQ(n, m->ints[0]);
            EXPECT_EQ(1, played(itemstats[c.type - ET_SHELLS].sound));
        }
        // the first-person local player sees no icon float up
        EXPECT_EQ(0, liveparticles(PART_HUD_ICON) + liveparticles(PART_HUD_ICON_GREY));
    }
    // Said during the rows above. The boost row raises the maximum from 995 by 10, capped at 1000,
    // and that is the number in brackets.
    EXPECT_TRUE(said("\f2you got the quad!"));
    EXPECT_TRUE(said("\f2you have a permanent +10 health bonus! (1000)"));
}

TEST_F(ItemsMapTest, AnotherPlayersPickupFloatsItsIconAndPlaysAtIt)
{
    fpsent *d = bodyat(1, itemsgreenarmour);
    int n = entat(ET_GREENARMOUR, itemsgreenarmour);
    // Called directly, as when the news of a pickup by somebody else arrives, so no touch or
    // message is involved.
    entities::pickupeffects(n, d);
    EXPECT_EQ(0, ent(n).spawned);
    EXPECT_EQ(100, d->armour);
    ASSERT_EQ(1, liveparticles());
    const particle *c = getparticle(PART_HUD_ICON_GREY, 0);
    ASSERT_TRUE(c);
    // The position is at eye level, so aboveeye takes it to the top of the head and the icon
    // starts 4 units over that.
    EXPECT_FLOAT_EQ(d->pos.z + d->aboveeye + 4, c->o.z);
    EXPECT_EQ(-8, c->gravity);
    ASSERT_EQ(1, soundtest::inuse());
    EXPECT_TRUE(soundtest::first()->hasloc());
    // an index off the wire, or of no item, does nothing
    for(int bad : { -1, 100000, entat(ET_TELEPORT, itemsteleport) }) entities::pickupeffects(bad, d);
    // Still the one sound from the valid pickup: a negative index, one past the end and the index
    // of a teleport each added none.
    EXPECT_EQ(1, soundtest::inuse());
}

TEST_F(ItemsMapTest, EachModeHasItsItems)
{
    struct modecase { int mode; bool ammo, armour, quad; };
    // SP spawns everything at once; ffa delays armour, boost and quad; insta and efficiency have none
    const modecase cases[] = { { -3, true, true, true }, { -2, true, true, true }, { 0, true, false, false }, { 3, false, false, false }, { 5, false, false, false } };
    int shells = entat(ET_SHELLS, itemsrow), ga = entat(ET_GREENARMOUR, itemsgreenarmour), quad = entat(ET_QUADDAMAGE, vec(itemsrow).add(vec(0, 160, 0)));
    ASSERT_GE(shells, 0); ASSERT_GE(ga, 0); ASSERT_GE(quad, 0);
    for(const modecase &c : cases)
    {
        gamemode = c.mode;
        // The previous row ended with everything spawned. Without the reset its armour and quad
        // would still count as present in mode 0, where they must be delayed.
        entities::resetspawns();
        entities::spawnitems(false);
        EXPECT_EQ(c.ammo, ent(shells).spawned != 0) << c.mode;
        EXPECT_EQ(c.armour, ent(ga).spawned != 0) << c.mode;
        EXPECT_EQ(c.quad, ent(quad).spawned != 0) << c.mode;
        // With true the delay is skipped, so the quad is there at once in any of these modes that
        // has items at all.
        entities::spawnitems(true);
        EXPECT_EQ(!m_noitems(c.mode), ent(quad).spawned != 0) << c.mode;
    }
}

TEST_F(ItemsMapTest, ItemListNamesEveryItemOfTheMode)
{
    for(int mode : { -3, 0 })
    {
        gamemode = mode;
        packetbuf p(64);
        entities::putitems(p);
        // Reads the packet's own bytes in place, so p has to outlive q.
        ucharbuf q(p.buf, p.len);
        EXPECT_EQ(MSG_ITEM_LIST, getint(q));
        vector<extentity *> &ents = entities::getents();
        int count = 0;
        // The list is pairs of entity index and type, closed by a negative index. A list cut short
        // ends the loop too, through overread, and the check after the loop tells the two apart.
        for(int i = getint(q); i >= 0 && !q.overread(); i = getint(q))
        {
            ASSERT_TRUE(ents.inrange(i));
            EXPECT_EQ(int(ents[i]->type), getint(q));
            EXPECT_TRUE(ents[i]->type >= ET_SHELLS && ents[i]->type <= ET_QUADDAMAGE);
            count++;
        }
        EXPECT_FALSE(q.overread());
        // Three items at spots of their own and eleven in the row. The delayed items of mode 0 are
        // listed too, so the count is the same as in mode -3.
        EXPECT_EQ(3 + 11, count) << mode;
    }
    // a mode without ammunition leaves the ammunition out
    gamemode = STARTGAMEMODE;
    while(m_valid(gamemode) && !(m_noammo(gamemode) && !m_noitems(gamemode))) gamemode++;
    // The search stops at the first mode that has items but no ammunition. If there were none it
    // would run past the last mode, and this catches it.
    ASSERT_TRUE(m_valid(gamemode));
    packetbuf p(64);
    entities::putitems(p);
    ucharbuf q(p.buf, p.len);
    getint(q);
    int count = 0;
    for(int i = getint(q); i >= 0 && !q.overread(); i = getint(q)) { getint(q); count++; }
    // Of the 14 items above, the eight that give ammunition are left out.
    EXPECT_EQ(6, count);
}

TEST_F(ItemsMapTest, QuadRunsOutOnce)
{
    // 100 less 60 leaves 40. The next 50 is more than what is left, so the time stops at 0 and the
    // end is announced. The third call finds 0 and must stay silent.
    player1->quadmillis = 100;
    entities::checkquad(60, player1);
    EXPECT_EQ(40, player1->quadmillis);
    EXPECT_EQ(0, played(SND_QUADEND));
    entities::checkquad(50, player1);
    EXPECT_EQ(0, player1->quadmillis);
    entities::checkquad(50, player1);
    EXPECT_EQ(1, played(SND_QUADEND));
    EXPECT_EQ(1, saidcount("\f2quad damage is over"));
    fpsent *d = bodyat(1, itemsrow);
    d->quadmillis = 5;
    entities::checkquad(10, d);
    EXPECT_EQ(0, d->quadmillis);
    // Another player's quad ends with a sound at that player, and the console line count stays at
    // one because the message is for the local player.
    EXPECT_TRUE(soundtest::last()->hasloc());
    EXPECT_EQ(1, saidcount("\f2quad damage is over"));
}

TEST_F(ItemsMapTest, AmmunitionRefillsToTheMaximum)
{
    int v = 12;
    // The count is changed through the reference: 12 and a box of 5 would make 17, which is cut to
    // 15. With true one sound message is sent as well.
    entities::addammo(ET_ROCKETS, v, true);
    EXPECT_EQ(15, v);
    EXPECT_EQ(1, messages(MSG_SOUND));
    player1->ammo[GUN_CHAINGUN] = 0;
    entities::repammo(player1, ET_BULLETS);
    EXPECT_EQ(20, player1->ammo[GUN_CHAINGUN]);
}

// ---- teleports, pads, the respawn point --------------------------------------------

TEST_F(ItemsMapTest, TeleportMovesToItsDestinationOncePerHalfSecond)
{
    int tp = entat(ET_TELEPORT, itemsteleport);
    ASSERT_GE(tp, 0);
    standat(itemsteleport);
    // Horizontal speed 50, from 30 and 40, and 5 upwards. This destination has no attr3, so all of
    // it is lost here; the same velocity is used again below, where it is kept.
    player1->vel = vec(30, 40, 5);
    entities::checkitems(player1);
    EXPECT_NEAR(itemsteledest.x, player1->pos.x, 1);
    EXPECT_NEAR(itemsteledest.y, player1->pos.y, 1);
    EXPECT_FLOAT_EQ(float(itemsteledestyaw), player1->yaw);
    EXPECT_TRUE(player1->vel.iszero());
    EXPECT_EQ(1, played(SND_TELEPORT));
    EXPECT_FALSE(soundtest::first()->hasloc());

    // back on the teleport within 500 ms nothing happens; at 500 it works again
    standat(itemsteleport);
    // 499 ms and then 1 more put the two checks on either side of the 500 ms limit.
    lastmillis += 499;
    entities::checkitems(player1);
    EXPECT_NEAR(itemsteleport.y, player1->feetpos().y, 1);
    lastmillis += 1;
    entities::checkitems(player1);
    EXPECT_NEAR(itemsteledest.x, player1->pos.x, 1);

    // a destination with attr3 keeps the horizontal speed, turned to its yaw
    int td = entat(ET_TELEDEST, itemsteledest);
    ent(td).attr3 = 1;
    standat(itemsteleport);
    player1->vel = vec(30, 40, 5);
    // Measured from the last teleport, this is exactly enough for the entity to work again.
    lastmillis += 500;
    entities::checkitems(player1);
    vec dir;
    // Pitch 0 and one step forward give a level unit vector along the destination's yaw. Times 50
    // it is the expected horizontal velocity, while the upward 5 passes through unchanged.
    vecfromyawpitch(float(itemsteledestyaw), 0, 1, 0, dir);
    EXPECT_NEAR(dir.x * 50, player1->vel.x, 0.01f);
    EXPECT_NEAR(dir.y * 50, player1->vel.y, 0.01f);
    EXPECT_FLOAT_EQ(5, player1->vel.z);
}

TEST_F(ItemsMapTest, TeleportVetoAndMissingDestination)
{
    int tp = entat(ET_TELEPORT, itemsteleport);
    struct vetocase { const char *alias; bool moves; };
    const vetocase cases[] = { { "result 0", false }, { "result 1", true }, { NULL, true } };
    // The teleport's attr3 names the alias that is asked: 7 leads to can_teleport_7, whose result
    // decides whether the player moves.
    ent(tp).attr3 = 7;
    for(const vetocase &c : cases)
    {
        // The last row takes attr3 away instead of the alias, which is still defined but is no
        // longer asked.
        if(c.alias) alias("can_teleport_7", c.alias);
        else ent(tp).attr3 = 0;
        standat(itemsteleport);
        // More than the 500 ms limit, so a player who stays put was stopped by the veto and not by
        // the wait.
        lastmillis += 600;
        entities::checkitems(player1);
        // The player's position is at the eyes and the destination's on the floor, so the eye
        // height is added before measuring.
        EXPECT_EQ(c.moves, player1->pos.dist(vec(itemsteledest).add(vec(0, 0, player1->eyeheight))) < 2) << (c.alias ? c.alias : "none");
    }
    // a tag no destination has: a warning at every touch
    ent(tp).attr1 = 9;
    loopi(2)
    {
        standat(itemsteleport);
        lastmillis += 600;
        // Forgets the entity touched last, so the second touch counts as a new one and gives its
        // own warning.
        player1->lastpickup = -1;
        entities::checkitems(player1);
        EXPECT_NEAR(itemsteleport.y, player1->feetpos().y, 1);
    }
    EXPECT_EQ(2, saidcount("no teleport destination for tag 9"));
}

TEST_F(ItemsMapTest, JumpPadPushesOncePerThreeTenths)
{
    int jp = entat(ET_JUMPPAD, itemsjumppad);
    ASSERT_GE(jp, 0);
    standat(itemsjumppad);
    entities::checkitems(player1);
    // The pad's numbers are scaled by 10 sideways and by 12.5 upwards.
    EXPECT_FLOAT_EQ(itemsjumpx * 10.0f, player1->vel.x);
    EXPECT_FLOAT_EQ(itemsjumpy * 10.0f, player1->vel.y);
    EXPECT_FLOAT_EQ(itemsjumpup * 12.5f, player1->vel.z);
    // The player is put in the air at once, with the time in air already started, instead of being
    // left standing on the floor with an upward speed.
    EXPECT_EQ(MS_FALL, player1->physstate);
    EXPECT_EQ(1, player1->timeinair);
    EXPECT_EQ(1, played(SND_JUMPPAD));
    // Also brings the player to rest. The check for zero velocity depends on this: at 299 ms the
    // pad must not have added anything, and at 300 it pushes again.
    standat(itemsjumppad);
    lastmillis += 299;
    entities::checkitems(player1);
    EXPECT_TRUE(player1->vel.iszero());
    lastmillis += 1;
    entities::checkitems(player1);
    EXPECT_FLOAT_EQ(itemsjumpup * 12.5f, player1->vel.z);
    // the real physics carries the player up off the pad
    float z = player1->pos.z;
    // A tenth of a second in steps of 10 ms, with the clock moved on before each step.
    for(int i = 0; i < 10; i++) { lastmillis += 10; physicsframe(); moveplayer(player1, 10, true); }
    EXPECT_GT(player1->pos.z, z + 20);

    // a relayed pad index plays at the pad only when it is one
    fpsent *d = bodyat(1, itemsrow);
    // Clears the sounds of the local player's jumps, so the zero and the one below count the
    // relayed effects alone.
    soundtest::reset();
    for(int bad : { -5, 70000, entat(ET_TELEPORT, itemsteleport) }) entities::jumppadeffects(d, bad, false);
    EXPECT_EQ(0, soundtest::inuse());
    entities::jumppadeffects(d, jp, false);
    ASSERT_EQ(1, soundtest::inuse());
    // The body stands in the item row, so this shows that the sound is placed at the pad and not
    // at the player.
    EXPECT_EQ(itemsjumppad, soundtest::first()->loc);
}

TEST_F(ItemsMapTest, RespawnPointIsSetOnceForTheLocalPlayer)
{
    int rp = entat(ET_RESPAWNPOINT, itemsrespawn);
    respawnent = -1;
    standat(itemsrespawn);
    entities::checkitems(player1);
    EXPECT_EQ(rp, respawnent);
    // The point is already this one, so touching it again gives no second message or sound.
    entities::checkitems(player1);
    EXPECT_EQ(1, saidcount("\f2respawn point set!"));
    EXPECT_EQ(1, played(SND_RESPAWNPOINT));
    fpsent *d = bodyat(1, itemsrespawn);
    // Unset again, so that a change caused by the other player's touch would show.
    respawnent = -1;
    entities::checkitems(d);
    EXPECT_EQ(-1, respawnent);
}

// ---- what maps, the editor and the renderer ask of entities ----------------------

TEST_F(ItemsMapTest, OldMapsTurnFacingYaws)
{
    // Turned is the yaw plus 180, brought back by a full turn when it passes 360: 90 gives 270,
    // -200 gives -20, and 200 gives 380, so 20. Jump pads and player starts are in the table as
    // types that must keep theirs.
    struct yawcase { int type, yaw, turned; };
    const yawcase cases[] = {
        { ET_TELEDEST, 90, 270 }, { ET_TELEDEST, -200, -20 }, { ET_RESPAWNPOINT, 200, 20 }, { ET_FLAG, 0, 180 },
        { ET_JUMPPAD, 90, 90 }, { ET_PLAYERSTART, 90, 90 },
    };
    int saved = mapversion;
    // The two sides of the change: version 30 yaws are turned and version 31 yaws are left as they
    // are.
    for(int version : { 30, 31 }) for(const yawcase &c : cases)
    {
        mapversion = version;
        entity e = entity();
        e.type = uchar(c.type);
        e.attr1 = short(c.yaw);
        entities::readent(e, NULL);
        EXPECT_EQ(version == 30 ? c.turned : c.yaw, e.attr1) << c.type << " " << c.yaw << " v" << version;
    }
    // The map version is global, so it is put back for the tests that follow.
    mapversion = saved;
}

TEST_F(ItemsMapTest, EditorHooks)
{
    int door = entat(ET_MAPMODEL, itemsdoors[0].o), tp = entat(ET_TELEPORT, itemsteleport);
    // A trigger caught in mid-use, to show that editing the door brings it back to its untouched
    // state.
    ent(door).trigstate = TRIGSTATE_TRIGGERED;
    ent(door).lasttrigger = 5;
    entities::editent(door, true);
    EXPECT_EQ(TRIGSTATE_RESET, ent(door).trigstate);
    EXPECT_EQ(0, ent(door).lasttrigger);
    EXPECT_EQ(ENTFLAG_ANIM | ENTFLAG_NOSHADOW, int(ent(door).flags));
    const sentmsg *m = lastmessage(MSG_EDIT_ENTITY);
    ASSERT_TRUE(m);
    // The order on the wire: entity index, position in sixteenths of a unit as whole numbers,
    // type, then the five attributes.
    const int want[] = { door, int(itemsdoors[0].o.x * 16), int(itemsdoors[0].o.y * 16), int(itemsdoors[0].o.z * 16), ET_MAPMODEL, 0, ITEMS_DOOR, itemsdoors[0].kind, itemsdoors[0].tag, 0 };
    ASSERT_EQ(10, m->ints.length());
    loopi(10) EXPECT_EQ(want[i], m->ints[i]) << i;
    // A leftover value that must be wiped. This edit is made with false and sends nothing, so the
    // message count stays at the one from the door.
    ent(tp).flags = 5;
    entities::editent(tp, false);
    EXPECT_EQ(0, ent(tp).flags);
    EXPECT_EQ(1, messages(MSG_EDIT_ENTITY));

    // editor models: a teleport's own map model, none, or the default
    struct modelcase { int type, attr2; const char *model; };
    const modelcase models[] = { { ET_TELEPORT, 0, "teleporter" }, { ET_TELEPORT, -1, NULL }, { ET_TELEPORT, ITEMS_DOOR + 1, NULL },
                                 { ET_CARTRIDGES, 0, "ammo/cartridges" }, { ET_RESPAWNPOINT, 0, "checkpoint" }, { ET_JUMPPAD, 0, NULL }, { 31, 0, NULL } };
    for(const modelcase &c : models)
    {
        entity e = entity();
        e.type = uchar(c.type);
        e.attr2 = short(c.attr2);
        const char *got = entities::entmodel(e);
        if(c.model) EXPECT_STREQ(c.model, got) << c.type;
        else EXPECT_EQ(NULL, got) << c.type << " " << c.attr2;
    }
    entity base = entity(), item = entity();
    base.type = ET_BASE;
    item.type = ET_HEALTH;
    EXPECT_EQ(0, entities::dropheight(base));
    EXPECT_EQ(4, entities::dropheight(item));

    // a new teledest takes the player's yaw and moves its attributes up
    player1->yaw = 135.7f;
    extentity e;
    e.type = ET_TELEDEST;
    e.attr1 = 3; e.attr2 = 1;
    entities::fixentity(e);
    // The yaw loses its fraction, 135.7 to 135, and goes in front: the old attr1 of 3 is now attr2
    // and the old attr2 of 1 is now attr3.
    EXPECT_EQ(135, e.attr1);
    EXPECT_EQ(3, e.attr2);
    EXPECT_EQ(1, e.attr3);
}

// ---- level triggers ------------------------------------------------------------------

struct TriggerTest : ItemsMapTest
{
    // a frame of trigger checks, ms later
    static void after(int ms) { lastmillis += ms; cleardynentcache(); entities::checktriggers(); }
    // beside a door, in its range but clear of its slab and of the room it needs to close
    static void beside(const fpsentity &door) { standat(vec(door.o).add(vec(-22, 0, 0))); }
    static void away() { standat(itemsstart); }
    // Whether a door blocks is held in its flags, separately from its trigger state, so the tests
    // check the two side by side.
    static bool solid(const fpsentity &e) { return !(e.flags & ENTFLAG_NOCOLLIDE); }
};

// Follows one opening along the clock: touched at 0, solid up to 499 ms, passable from 500, fully
// open at 1000. Then it checks that leaving and coming back changes nothing until the triggers are
// reset.
TEST_F(TriggerTest, DoorIsSolidForItsFirstHalfSecondAndStaysOpen)
{
    // kind 9: solid, stays open, sounds
    int n = entat(ET_MAPMODEL, itemsdoors[0].o);
    fpsentity &door = ent(n);
    EXPECT_TRUE(solid(door));
    // The alias is found by the door's tag, 2, and prints the state it was run with, so the
    // console shows that it ran and with what.
    alias("level_trigger_2", "echo door $triggerstate");
    beside(door);
    after(0);
    EXPECT_EQ(TRIGSTATE_TRIGGERING, door.trigstate);
    EXPECT_EQ(1, played(SND_TRIGGER));
    EXPECT_TRUE(said("\f1door 1"));
    // Both are changed by the call, so anim is set back to the plain map model before each later
    // use.
    int anim = ANIM_MAPMODEL, basetime = 0;
    entities::animatemapmodel(door, anim, basetime);
    EXPECT_EQ(ANIM_TRIGGER, anim);
    // The door was triggered in this very frame, so its animation starts at the current time.
    EXPECT_EQ(lastmillis, basetime);
    after(499);
    EXPECT_TRUE(solid(door));
    after(1);
    EXPECT_FALSE(solid(door));
    after(500);
    EXPECT_EQ(TRIGSTATE_TRIGGERED, door.trigstate);
    EXPECT_FALSE(solid(door));
    anim = ANIM_MAPMODEL;
    entities::animatemapmodel(door, anim, basetime);
    EXPECT_EQ(ANIM_TRIGGER | ANIMF_END, anim);
    // without repeat or autoreset it stays open, left and touched again
    away();
    // Longer than the six seconds after which a door that resets by itself would close.
    after(7000);
    beside(door);
    after(10);
    EXPECT_EQ(TRIGSTATE_TRIGGERED, door.trigstate);
    // the second sound was the locked door of the same tag, unlocked once this one opened
    EXPECT_EQ(2, played(SND_TRIGGER));
    // until the triggers are reset, as leaving edit mode does
    entities::resettriggers();
    EXPECT_TRUE(solid(door));
    anim = ANIM_MAPMODEL;
    entities::animatemapmodel(door, anim, basetime);
    EXPECT_EQ(ANIM_TRIGGER | ANIMF_START, anim);
    // The player has been standing beside the door all along, so after the reset it opens again
    // without being left first.
    after(10);
    EXPECT_EQ(TRIGSTATE_TRIGGERING, door.trigstate);
}

TEST_F(TriggerTest, AutoresetClosesAfterSixSecondsAwayOnceNothingStandsInIt)
{
    // kind 10: as 9, and resets by itself; tag 3
    fpsentity &door = ent(entat(ET_MAPMODEL, itemsdoors[1].o));
    alias("level_trigger_3", "echo door $triggerstate");
    beside(door);
    after(0);
    // The waits below are counted from the moment the door was triggered, not from when it
    // finished opening.
    int opened = lastmillis;
    after(1000);
    EXPECT_EQ(TRIGSTATE_TRIGGERED, door.trigstate);
    // standing in range keeps it open however long
    after(8000);
    EXPECT_EQ(TRIGSTATE_TRIGGERED, door.trigstate);
    away();
    // Sets the clock back after the 8000 ms wait, to one millisecond short of the six seconds, now
    // with the player away.
    lastmillis = opened + 5999;
    after(0);
    EXPECT_EQ(TRIGSTATE_TRIGGERED, door.trigstate);
    // Back to 5000, so that the next 1000 ms land exactly on the six seconds. At that moment only
    // the body in the doorway can be what holds the door open.
    lastmillis = opened + 5000;
    after(0);
    // a body in the doorway: it waits
    bodyat(1, door.o);
    after(1000);
    EXPECT_EQ(TRIGSTATE_TRIGGERED, door.trigstate);
    // Takes the body away, and the door starts to close at the very next check.
    clearclients(false);
    after(1);
    EXPECT_EQ(TRIGSTATE_RESETTING, door.trigstate);
    // Unlike opening, where the door stays solid for half a second, closing makes it solid from
    // the start. That is why nothing may stand in it.
    EXPECT_TRUE(solid(door));
    EXPECT_TRUE(said("\f1door 0"));
    EXPECT_EQ(0, entities::triggerstate);
    int anim = ANIM_MAPMODEL, basetime = 0;
    entities::animatemapmodel(door, anim, basetime);
    EXPECT_EQ(ANIM_TRIGGER | ANIMF_REVERSE, anim);
    EXPECT_EQ(lastmillis, basetime);
    after(1000);
    EXPECT_EQ(TRIGSTATE_RESET, door.trigstate);
    // away, it is ready again
    after(10);
    // Closed is not yet ready: the trigger time is cleared once the door is checked with the
    // player away, and then coming near opens it again.
    EXPECT_EQ(0, door.lasttrigger);
    beside(door);
    after(10);
    EXPECT_EQ(TRIGSTATE_TRIGGERING, door.trigstate);
}

TEST_F(TriggerTest, LockedDoorOpensOnlyByTag)
{
    // kind 11: locked, tag 2, which the kind-9 door shares
    fpsentity &locked = ent(entat(ET_MAPMODEL, itemsdoors[2].o));
    alias("level_trigger_2", "echo locked $triggerstate");
    beside(locked);
    after(0);
    // Touching the locked door runs its alias with -1, so a map can react to it, but leaves the
    // door shut and silent.
    EXPECT_EQ(TRIGSTATE_RESET, locked.trigstate);
    EXPECT_TRUE(said("\f1locked -1"));
    EXPECT_EQ(-1, entities::triggerstate);
    execute("trigger 2 1");
    EXPECT_EQ(TRIGSTATE_TRIGGERING, locked.trigstate);
    EXPECT_EQ(1, played(SND_TRIGGER));
    after(1000);
    EXPECT_EQ(TRIGSTATE_TRIGGERED, locked.trigstate);
    // Closes it at once by tag, with the player still beside it and without the six seconds of
    // waiting.
    execute("trigger 2 0");
    EXPECT_EQ(TRIGSTATE_RESETTING, locked.trigstate);
    after(1000);
    EXPECT_EQ(TRIGSTATE_RESET, locked.trigstate);

    // the kind-9 door of the same tag unlocks it once it has opened
    away();
    after(10);
    fpsentity &door = ent(entat(ET_MAPMODEL, itemsdoors[0].o));
    beside(door);
    after(0);
    EXPECT_EQ(TRIGSTATE_TRIGGERING, door.trigstate);
    // Still shut while the other door is opening. The unlocking comes when that one is fully open,
    // 1000 ms after the touch.
    EXPECT_EQ(TRIGSTATE_RESET, locked.trigstate);
    after(1000);
    EXPECT_EQ(TRIGSTATE_TRIGGERING, locked.trigstate);
}

TEST_F(TriggerTest, ExitEndsTheMissionAndVanishes)
{
    fpsentity &exit = ent(entat(ET_MAPMODEL, itemsexit));
    standat(exit.o);
    after(0);
    EXPECT_EQ(TRIGSTATE_TRIGGERING, exit.trigstate);
    EXPECT_TRUE(said("\f2you reached the exit!"));
    // Sent when the exit is touched, not when its second has run out.
    EXPECT_EQ(1, messages(MSG_FORCE_INTERMISSION));
    after(1000);
    EXPECT_EQ(TRIGSTATE_VANISHED, exit.trigstate);
    // Vanished means neither solid nor visible, on top of the flags it has as an animated model.
    EXPECT_EQ(ENTFLAG_ANIM | ENTFLAG_NOSHADOW | ENTFLAG_NOCOLLIDE | ENTFLAG_NOVIS, int(exit.flags));
    after(5000);
    // The player has not moved from the spot, yet five seconds later the vanished exit has not
    // fired again.
    EXPECT_EQ(1, messages(MSG_FORCE_INTERMISSION));
}

}
