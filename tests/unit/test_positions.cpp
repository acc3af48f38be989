// The position and state records: bytes worked out by hand from the record
// layout, and what a received record does to the player it names.
#include <gtest/gtest.h>
#include "../gameclient.h"
#include "octatest.h"

namespace {

using namespace game;

// The base record: client 3 standing (MS_FLOOR) with the feet at
// (100.5, 200.25, 64), looking along yaw 90, walking forward at 50 along +y.
struct PositionCase
{
    const char *name;
    float x, yaw, pitch, roll;
    vec vel, falling;
    int lifesequence, move, strafe;
    const char *hex;
};

const PositionCase positioncases[] = {
    // 16 bytes: code, client, state, flags, x, y, z, view, roll, speed, direction
    { "base", 100.5f, 90, 0, 0, vec(0, 50, 0), vec(0, 0, 0), 0, 1, 0, "04 03 14 00 48 06 84 0c 00 04 ea 7e 5a 32 90 7e" },
    // -40 sixteenths in 24-bit two's complement, flag bit 0
    { "negative x", -2.5f, 90, 0, 0, vec(0, 50, 0), vec(0, 0, 0), 0, 1, 0, "04 03 14 01 d8 ff ff 84 0c 00 04 ea 7e 5a 32 90 7e" },
    // yaw -30 goes out as 330, pitch 95 as 180: 330 + 360 * 180 = 0xfe6a
    { "yaw and pitch", 100.5f, -30, 95, 0, vec(0, 50, 0), vec(0, 0, 0), 0, 1, 0, "04 03 14 00 48 06 84 0c 00 04 6a fe 5a 32 90 7e" },
    // speeds above 65534 go out as 65535, with flag bit 3
    { "speed 70000", 100.5f, 90, 0, 0, vec(0, 70000, 0), vec(0, 0, 0), 0, 1, 0, "04 03 14 08 48 06 84 0c 00 04 ea 7e 5a ff ff 90 7e" },
    // a zero velocity still writes its direction word (yaw 0, pitch 0)
    { "standing still", 100.5f, 90, 0, 20, vec(0, 0, 0), vec(0, 0, 0), 0, 1, 0, "04 03 14 00 48 06 84 0c 00 04 ea 7e 6e 00 90 7e" },
    // straight down: the falling speed alone, flag bit 4
    { "falling down", 100.5f, 90, 0, 0, vec(0, 50, 0), vec(0, 0, -20), 0, 1, 0, "04 03 14 10 48 06 84 0c 00 04 ea 7e 5a 32 90 7e 14" },
    // any other way: speed 5 and the direction yaw 0, pitch -53.13 (0 + 360 * 36 = 0x32a0)
    { "falling aside", 100.5f, 90, 0, 0, vec(0, 50, 0), vec(0, 3, -4), 0, 1, 0, "04 03 14 50 48 06 84 0c 00 04 ea 7e 5a 32 90 7e 05 a0 32" },
    // odd life sequence in bit 3, backward and left as 11 in both key fields
    { "backward left", 100.5f, 90, 0, 0, vec(0, 50, 0), vec(0, 0, 0), 1, -1, -1, "04 03 fc 00 48 06 84 0c 00 04 ea 7e 5a 32 90 7e" },
};

vector<uchar> fromhex(const char *hex)
{
    vector<uchar> out;
    for(const char *s = hex; *s;)
    {
        char *end;
        long n = strtol(s, &end, 16);
        if(end == s) break;
        out.add(uchar(n));
        s = end;
    }
    return out;
}

const char *tohex(const uchar *buf, int len)
{
    static fixedstring s;
    s[0] = '\0';
    loopi(len) snprintf(s + strlen(s), sizeof(s) - strlen(s), "%s%02x", i ? " " : "", buf[i]);
    return s;
}

struct Positions : ::testing::Test
{
    fpsent *remote = NULL;

    void SetUp() override
    {
        resetworld(12);
        lastmillis = 5000;
        clearclients(false);
        player1->clientnum = 0;
        player1->state = ES_ALIVE;
        player1->lifesequence = 0;
        player1->pos = vec(3000, 3000, 100);
        remote = newclient(3);
        remote->state = ES_ALIVE;
        remote->lifesequence = 0;
        remote->pos = vec(500, 500, 500);
        remote->lasttaunt = 0;
        remote->smoothmillis = -1;
        setvar("smoothmove", 0);
    }

    void TearDown() override
    {
        clearclients(false);
        player1->clientnum = -1;
        setvar("smoothmove", 75);
        lastmillis = 0;
    }

    void setup(fpsent *d, const PositionCase &c)
    {
        d->clientnum = 3;
        d->physstate = MS_FLOOR;
        d->lifesequence = c.lifesequence;
        d->move = c.move;
        d->strafe = c.strafe;
        d->pos = vec(c.x, 200.25f, 64 + d->eyeheight);
        d->yaw = c.yaw;
        d->pitch = c.pitch;
        d->roll = c.roll;
        d->vel = c.vel;
        d->falling = c.falling;
    }

    void parse(const vector<uchar> &bytes)
    {
        ucharbuf p((uchar *)bytes.getbuf(), bytes.length());
        parsepositions(p);
    }
};

TEST_F(Positions, RecordsHaveTheirHandWorkedBytes)
{
    for(const PositionCase &c : positioncases)
    {
        fpsent d;
        d.state = ES_ALIVE;
        setup(&d, c);
        packetbuf p(100);
        sendposition(&d, p);
        EXPECT_STREQ(c.hex, tohex(p.buf, p.length())) << c.name;
    }
}

TEST_F(Positions, ReceivedRecordsMoveTheNamedPlayer)
{
    struct Decoded { vec feet; float yaw, pitch, roll; vec vel, falling; };
    const Decoded decoded[] = {
        { vec(100.5f, 200.25f, 64), 90, 0, 0, vec(0, 50, 0), vec(0, 0, 0) },
        { vec(-2.5f, 200.25f, 64), 90, 0, 0, vec(0, 50, 0), vec(0, 0, 0) },
        { vec(100.5f, 200.25f, 64), 330, 90, 0, vec(0, 50, 0), vec(0, 0, 0) },
        { vec(100.5f, 200.25f, 64), 90, 0, 0, vec(0, 65535, 0), vec(0, 0, 0) },
        { vec(100.5f, 200.25f, 64), 90, 0, 20, vec(0, 0, 0), vec(0, 0, 0) },
        { vec(100.5f, 200.25f, 64), 90, 0, 0, vec(0, 50, 0), vec(0, 0, -20) },
        // the direction comes back in whole degrees: pitch -54
        { vec(100.5f, 200.25f, 64), 90, 0, 0, vec(0, 50, 0), vec(0, 5 * cosf(54 * RAD), -5 * sinf(54 * RAD)) },
        { vec(100.5f, 200.25f, 64), 90, 0, 0, vec(0, 50, 0), vec(0, 0, 0) },
    };
    static_assert(sizeof(decoded) / sizeof(decoded[0]) == sizeof(positioncases) / sizeof(positioncases[0]), "one result per case");
    loopi(int(sizeof(decoded) / sizeof(decoded[0])))
    {
        const PositionCase &c = positioncases[i];
        const Decoded &e = decoded[i];
        remote->lifesequence = c.lifesequence;
        remote->physstate = MS_FALL;
        parse(fromhex(c.hex));
        vec feet = remote->feetpos();
        EXPECT_NEAR(e.feet.x, feet.x, 1e-3f) << c.name;
        EXPECT_NEAR(e.feet.y, feet.y, 1e-3f) << c.name;
        EXPECT_NEAR(e.feet.z, feet.z, 1e-3f) << c.name;
        EXPECT_FLOAT_EQ(e.yaw, remote->yaw) << c.name;
        EXPECT_FLOAT_EQ(e.pitch, remote->pitch) << c.name;
        EXPECT_FLOAT_EQ(e.roll, remote->roll) << c.name;
        EXPECT_LT(remote->vel.dist(e.vel), 0.01f) << c.name;
        EXPECT_LT(remote->falling.dist(e.falling), 0.01f) << c.name;
        EXPECT_EQ(c.move, remote->move) << c.name;
        EXPECT_EQ(c.strafe, remote->strafe) << c.name;
        EXPECT_EQ(MS_FLOOR, remote->physstate) << c.name;
    }
}

TEST_F(Positions, RecordsThatNameNobodyAreConsumedAndChangeNothing)
{
    vector<uchar> bytes;
    auto append = [&](const char *hex) { vector<uchar> b = fromhex(hex); loopv(b) bytes.add(b[i]); };
    // client 9 is unknown; client -1 (four bytes of uint) would be the local player while it has no number
    player1->clientnum = -1;
    vec localpos = player1->pos;
    append("04 09 14 00 48 06 84 0c 00 04 ea 7e 5a 32 90 7e");
    append("04 ff ff ff ff 14 00 48 06 84 0c 00 04 ea 7e 5a 32 90 7e");
    // teleport and jump pad with entity numbers the map does not have: skipped
    append("1b 03 05 63");
    append("1c 03 07");
    // then one for client 3 that must still land, so every record above was read to its end
    append("04 03 14 00 48 06 84 0c 00 04 ea 7e 5a 32 90 7e");
    parse(bytes);
    EXPECT_NEAR(100.5f, remote->feetpos().x, 1e-3f);
    EXPECT_EQ(localpos, player1->pos);
    EXPECT_EQ(nullptr, getclient(9));
}

TEST_F(Positions, StaleOrDeadOrBrokenRecordsAreDropped)
{
    const char *base = positioncases[0].hex;
    clearconsole();

    // sent before the player's last respawn: the parity differs
    remote->lifesequence = 1;
    parse(fromhex(base));
    EXPECT_EQ(vec(500, 500, 500), remote->pos);

    remote->lifesequence = 0;
    remote->state = ES_DEAD;
    parse(fromhex(base));
    EXPECT_EQ(vec(500, 500, 500), remote->pos);

    // cut short: nothing of it is applied
    remote->state = ES_ALIVE;
    vector<uchar> cut = fromhex(base);
    cut.setsize(cut.length() - 1);
    parse(cut);
    EXPECT_EQ(vec(500, 500, 500), remote->pos);
    EXPECT_STREQ("illegal network message (position)", conlines[0].line + 2);

    // a code that does not belong on this channel stops the packet
    parse(fromhex("05 00"));
    EXPECT_STREQ("illegal network message (type)", conlines[0].line + 2);

    // a lagged player that moves is alive again
    remote->state = ES_LAGGED;
    parse(fromhex(base));
    EXPECT_EQ(ES_ALIVE, remote->state);
    EXPECT_NEAR(100.5f, remote->feetpos().x, 1e-3f);
}

TEST_F(Positions, NearbyRecordsAreSmoothedFromTheOldPosition)
{
    setvar("smoothmove", 75);
    remote->smoothmillis = 0;
    remote->pos = vec(100, 200.25f, 64 + remote->eyeheight);
    remote->yaw = 350;
    parse(fromhex(positioncases[0].hex));
    // the shown position stays; the target and the offsets lead to the record's
    EXPECT_EQ(vec(100, 200.25f, 64 + remote->eyeheight), remote->pos);
    EXPECT_NEAR(100.5f, remote->newpos.x, 1e-3f);
    EXPECT_NEAR(-0.5f, remote->deltapos.x, 1e-3f);
    EXPECT_FLOAT_EQ(90, remote->newyaw);
    // 350 - 90 = 260 is the long way round
    EXPECT_FLOAT_EQ(-100, remote->deltayaw);
    EXPECT_EQ(lastmillis, remote->smoothmillis);

    // far away: a jump, no smoothing
    remote->pos = vec(1000, 1000, 500);
    parse(fromhex(positioncases[0].hex));
    EXPECT_NEAR(100.5f, remote->pos.x, 1e-3f);
    EXPECT_EQ(0, remote->smoothmillis);
}

// ---- state records ----------------------------------------------------------------------

struct StateCase { bool resume, local; };

TEST_F(Positions, StateRecordsConsumeTwelveIntsAndKeepTheLocalWeapons)
{
    // resume prefix: state, frags, flags, quad; then the 12 ints, then a marker
    const int prefix[4] = { ES_SPECTATOR, 7, 2, 9000 };
    const int record[STATERECORDINTS] = { 5, 80, 120, 50, 1, 9, 11, 12, 13, 14, 15, 16 };
    const StateCase cases[] = { { false, false }, { true, false }, { true, true }, { false, true } };
    for(const StateCase &c : cases)
    {
        vector<uchar> bytes;
        if(c.resume) loopi(4) putint(bytes, prefix[i]);
        loopi(STATERECORDINTS) putint(bytes, record[i]);
        putint(bytes, 77);
        fpsent *d = c.local ? player1 : remote;
        d->state = ES_ALIVE;
        d->quadmillis = 0;
        d->gunselect = GUN_FIST;
        loopi(NUMGUNS) d->ammo[i] = 0;
        ucharbuf p(bytes.getbuf(), bytes.length());
        parsestate(d, p, c.resume);
        EXPECT_EQ(77, getint(p)) << c.resume << c.local;
        EXPECT_EQ(5, d->lifesequence);
        EXPECT_EQ(80, d->health);
        EXPECT_EQ(120, d->maxhealth);
        EXPECT_EQ(50, d->armour);
        EXPECT_EQ(1, d->armourtype);
        bool keeps = c.resume && c.local;
        // the gun named 9 is outside the player guns: clamped to the pistol
        EXPECT_EQ(keeps ? int(GUN_FIST) : int(GUN_PISTOL), d->gunselect);
        EXPECT_EQ(keeps ? 0 : 11, d->ammo[GUN_SHOTGUN]);
        EXPECT_EQ(keeps ? 0 : 16, d->ammo[GUN_PISTOL]);
        if(c.resume)
        {
            EXPECT_EQ(7, d->frags);
            EXPECT_EQ(2, d->flags);
            EXPECT_EQ(c.local ? int(ES_ALIVE) : int(ES_SPECTATOR), int(d->state));
            EXPECT_EQ(c.local ? 0 : 9000, d->quadmillis);
        }
    }

    // nobody: read into a scratch record, nothing else moves
    vector<uchar> bytes;
    loopi(STATERECORDINTS) putint(bytes, record[i]);
    putint(bytes, 77);
    ucharbuf p(bytes.getbuf(), bytes.length());
    parsestate(NULL, p);
    EXPECT_EQ(77, getint(p));

    // negative guns clamp to the fist
    bytes.setsize(0);
    int low[STATERECORDINTS] = { 0, 100, 100, 0, 0, -5, 0, 0, 0, 0, 0, 0 };
    loopi(STATERECORDINTS) putint(bytes, low[i]);
    ucharbuf q(bytes.getbuf(), bytes.length());
    parsestate(remote, q);
    EXPECT_EQ(int(GUN_FIST), remote->gunselect);
}

TEST_F(Positions, StateRecordsHaveTheirBytes)
{
    int ammo[NUMGUNS] = { 1, 10, 20, 5, 200, 10, 30 };
    vector<uchar> bytes;
    putstate(bytes, 3, 100, 100, 0, 0, GUN_PISTOL, ammo);
    // 200 needs the two-byte form: 0x80 then 200 little-endian
    EXPECT_STREQ("03 64 64 00 00 06 0a 14 05 80 c8 00 0a 1e", tohex(bytes.getbuf(), bytes.length()));
}

}
