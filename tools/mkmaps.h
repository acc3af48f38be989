// The maps the build writes with the engine's own map writer, and the layout
// of each, so tests that load a map know where its parts stand.
#ifndef BRIM_MKMAPS_H
#define BRIM_MKMAPS_H

#include "engine.h"

// one map: builds its geometry and entities into the current world, and
// writes the text of its configuration script
struct mapmaker
{
    const char *name;
    void (*build)();
    void (*writecfg)(FILE *f);
};

extern const mapmaker mapmakers[];
extern const int nummapmakers;

// Writes <dir>/<name>.ogz and <dir>/<name>.cfg; false with a message on failure.
extern bool writemap(const mapmaker &m, const char *dir);

// ---- arena: a closed room on a 1024 world whose floor top is at z 512 ----

// texture slots of "arena.cfg", in declaration order
enum
{
    ARENA_SKY = 0, ARENA_FLOOR, ARENA_BRICK, ARENA_PANEL, ARENA_CEILING, ARENA_STEEL, ARENA_PLANKS, ARENA_GLASS,
    ARENA_NUMSLOTS
};
// the image of each slot below "packages/"
const char *const arenatextures[ARENA_NUMSLOTS] =
{
    "textures/arena/ceiling.png", "textures/arena/floor.png", "textures/arena/brick.png", "textures/arena/panel.png",
    "textures/arena/ceiling.png", "textures/arena/steel.png", "textures/arena/planks.png", "textures/arena/glass.png",
};
const float arenaglassalpha = 0.5f;

// the room's inside: brick walls facing +y and -y, panel walls facing +x and -x
const ivec arenalo(352, 352, 512), arenahi(672, 672, 576);
// a see-through wall across the room, 8 thick
const ivec arenaglasslo(448, 528, 512), arenaglasshi(576, 536, 560);
// raised floors along the north wall, reached by a stair in the west and a ramp in the east;
// brick pillars from floor to ceiling in the south corners
const ivec arenapillars[2] = { ivec(384, 384, 512), ivec(624, 384, 512) };
const int arenapillarsize = 16;
const int arenaledgeheight = 32;
const ivec arenastairlo(352, 544, 512), arenastairhi(384, 608, 544);
const ivec arenaramplo(640, 480, 512), arenaramphi(672, 608, 544);

// map-model slots in declaration order, and the models standing in the room
enum { ARENA_CRATE = 0, ARENA_BOX, ARENA_FAN, ARENA_FIGURE, ARENA_NUMMODELS };
const char *const arenamodelnames[ARENA_NUMMODELS] = { "mapmodels/crate", "mapmodels/box", "mapmodels/fan", "test/humanoid" };
struct arenaprop { int slot; vec o; int yaw; };
const int arenanumprops = 5;
const arenaprop arenaprops[arenanumprops] =
{
    { ARENA_CRATE, vec(512, 600, 512), 30 },
    { ARENA_BOX, vec(432, 472, 512), 15 },
    { ARENA_FAN, vec(624, 488, 512), 0 },
    { ARENA_FIGURE, vec(540, 470, 512), 160 },
    { ARENA_FIGURE, vec(488, 656, arenalo.z + arenaledgeheight), 180 },
};
// the figure on the walkway, seen through the glass from every start
const int arenawalkwayfigure = 4;

struct arenastart { vec o; int yaw; };
// every start looks north (+y) over the room with the south wall behind it
const int arenanumstarts = 3;
const arenastart arenastarts[arenanumstarts] =
{
    { vec(432, 430, 512), 0 }, { vec(496, 430, 512), 0 }, { vec(592, 430, 512), 0 },
};

// ---- range: a small room for the game's own tests, floor top at z 512 ----

// the room's inside; both starts stand 64 units before its north wall, looking at it
const ivec rangelo(448, 448, 512), rangehi(576, 544, 576);
const int rangenumstarts = 2;
const arenastart rangestarts[rangenumstarts] =
{
    { vec(480, 480, 512), 0 }, { vec(544, 480, 512), 0 },
};
// a pool let into the floor in the west, and a cell of deadly floor in the east
const ivec rangepoollo(448, 512, 496), rangepoolhi(480, 544, 512);
const ivec rangedeathlo(560, 512, 496), rangedeathhi(576, 528, 512);

// ---- editroom: a floor of 8-unit cubes for the editor's tests, so a selection's leaf
// count is its cell count; the player stands on a pillar high above it, a light
// straight ahead of its eyes; untextured, as a new map is ----

const ivec editfloorlo(384, 384, 504), editfloorhi(640, 704, 512);
const ivec editpillarlo(504, 504, 512), editpillarhi(520, 520, 600);
const vec editstart(512, 512, 600), editlight(512, 540, 614);

// ---- items: a room with every game entity the item rules, teleports, pads and
// triggers act on, floor top at z 512 ----

const ivec itemslo(384, 320, 512), itemshi(704, 576, 576);
// the start looks north (+y) along a lane: green armour, cartridges, rockets, then the north wall;
// the teleport stands behind the start
const vec itemsstart(512, 400, 512);
const vec itemsgreenarmour(512, 432, 512), itemscartridges(512, 464, 512), itemsrockets(512, 544, 512);
const vec itemsteleport(512, 352, 512), itemsteledest(656, 352, 512);
const int itemsteletag = 1, itemsteledestyaw = 90;
// every item type in a row along the west wall, shells first, 16 apart
const vec itemsrow(400, 336, 512);
const vec itemsjumppad(448, 560, 512), itemsrespawn(592, 400, 512);
const int itemsjumpup = 40, itemsjumpy = 0, itemsjumpx = 10;
// doors across the east side, each with its trigger kind and tag; the exit in the north-east corner
struct itemsdoor { vec o; int kind, tag; };
const int itemsnumdoors = 3;
const itemsdoor itemsdoors[itemsnumdoors] =
{
    { vec(656, 432, 512), 9, 2 }, { vec(656, 480, 512), 10, 3 }, { vec(656, 528, 512), 11, 2 },
};
const vec itemsexit(688, 560, 512);
const int itemsexitkind = 29;
// map-model slots of "items.cfg"
enum { ITEMS_DOOR = 0, ITEMS_NUMMODELS };

// ---- visibility-set maps: rock carved with 32-unit cubes, floors at z 512 ----

// pvscorridor: a corridor of four legs with three bends, from a start room in the
// south-west to an end room in the north; a sealed room lies behind its first leg's
// south wall, and a second one beside its last leg
const int pvscorridorlegs = 4;
const ivec pvscorridorlo[pvscorridorlegs] =
{
    ivec(128, 128, 512), ivec(608, 160, 512), ivec(320, 608, 512), ivec(320, 640, 512),
};
const ivec pvscorridorhi[pvscorridorlegs] =
{
    ivec(640, 160, 576), ivec(640, 640, 576), ivec(608, 640, 576), ivec(352, 864, 576),
};
const ivec pvsstartroomlo(64, 64, 512), pvsstartroomhi(128, 224, 576);
const ivec pvsendroomlo(256, 864, 512), pvsendroomhi(448, 960, 576);
// a pillar in the end room that the room sees around
const ivec pvspillarlo(352, 896, 512), pvspillarhi(384, 928, 576);
const ivec pvssealedlo(192, 256, 512), pvssealedhi(448, 384, 576);
const ivec pvssealed2lo(448, 704, 512), pvssealed2hi(576, 832, 576);
// the start looks east along the first leg
const vec pvscorridorstart(96, 144, 512);

// pvsfield: a flat floor with a low wall along the world's edge and nothing else
const int pvsfieldwall = 32;

// pvsbox: a closed room in solid rock on a 512 world
const ivec pvsboxlo(192, 192, 256), pvsboxhi(320, 320, 320);

// ---- pool: a room on a 1024 world, green floor, red ceiling, with a pool of
// water let into the floor, a strip of lava and a pane of glass ----

enum { POOL_SKY = 0, POOL_FLOOR, POOL_CEILING, POOL_WALL, POOL_NUMSLOTS };
const char *const pooltextures[POOL_NUMSLOTS] =
{
    "textures/pool/wall.png", "textures/pool/floor.png", "textures/pool/ceiling.png", "textures/pool/wall.png",
};
const ivec poolroomlo(384, 384, 512), poolroomhi(640, 640, 544);
// the water's top face lies at poolhi.z, its floor at poollo.z
const ivec poollo(448, 448, 480), poolhi(576, 576, 512);
const ivec poollavalo(592, 432, 496), poollavahi(624, 464, 512);
const ivec poolglasslo(400, 600, 512), poolglasshi(432, 608, 544);
// the one start of "pool" stands on the floor south of the pool looking north
// over it; that of "pooldive" on the pool's floor under the water, looking north
const int poolnumstarts = 2;
const arenastart poolstarts[poolnumstarts] =
{
    { vec(512, 424, 512), 0 }, { vec(512, 464, 480), 0 },
};

// ---- litroom: a closed room for the lighting's tests, floor top at z 512, untextured
// but for one grey slot and a window of sky in the ceiling. A pillar stands in the
// middle; a red light west of it casts its shadow east along the floor, out of reach
// of the green light in the south and the spotlight in the north-east, which
// shines straight down in a narrow cone. A two-plane ramp and a floor of 16-unit
// cubes (merged into large faces) lie in the room. ----

const ivec litroomlo(448, 448, 512), litroomhi(576, 576, 576);
const ivec litpillarlo(496, 496, 512), litpillarhi(528, 528, 576);
// the ceiling cells whose faces show the sky, far from the pillar's shadow
const ivec litskylo(448, 560, 576), litskyhi(464, 576, 592);
const vec litredlight(480, 512, 520), litgreenlight(512, 460, 560), litspotlight(560, 560, 570), litspotaim(560, 560, 500);
const int litredradius = 80, litgreenradius = 56, litspotradius = 74, litspotangle = 20;
// a floor point the red light reaches, and one the pillar hides from it
const vec litnearred(470, 500, 512), litbehindpillar(545, 512, 512);
// the two-plane ramp: one 16-unit cube whose top corners stand at different heights
const ivec litramp(480, 448, 512);
const vec litstart(512, 458, 512);
const int litsky = 0x405070;

// ---- soundroom: the range with a map sound level with both starts, by the east wall ----

const vec soundroomsound(570, 480, 526);
const int soundroomradius = 300;
// ---- meadow: a flat field on a 1024 world under the test sky, floor top at z 512,
// its ground slot growing grass; the start looks north (+y) at a fire ----

enum { MEADOW_SKY = 0, MEADOW_GROUND };
const char *const meadowsky = "skies/test";
const vec meadowstart(512, 512, 512), meadowfire(512, 560, 512);
const int meadowambient = 0xC0C0C0;

// ---- sp: four rooms for single player joined by corridors, floor tops at z 512.
// In the start hall the start looks north (+y) over cartridges at a barrel, and a
// biting monster sleeps behind it facing away; the other rooms, out of sight of the
// start, hold sleepers of every kind, the last of them a hall with the colossus ----

// the start hall
const ivec splo(384, 320, 512), sphi(704, 576, 576);
const vec spstart(512, 400, 512), spcartridges(512, 424, 512), spbarrel(512, 448, 512), spmonster(512, 468, 512);
const int spmonsterkind = 5;
// the rooms in the order they are played, the start hall first, and the corridor
// from each to the next
const int spnumrooms = 4;
const ivec sproomlo[spnumrooms] = { splo, ivec(832, 320, 512), ivec(736, 736, 512), ivec(320, 704, 512) };
const ivec sproomhi[spnumrooms] = { sphi, ivec(992, 640, 576), ivec(992, 960, 576), ivec(640, 960, 608) };
const ivec spcorridorlo[spnumrooms - 1] = { ivec(704, 480, 512), ivec(896, 640, 512), ivec(640, 832, 512) };
const ivec spcorridorhi[spnumrooms - 1] = { ivec(832, 512, 560), ivec(928, 736, 560), ivec(736, 864, 560) };
// a sleeper: its kind, where it stands and the way it faces
struct spsleeper { int kind; vec o; int yaw; };
const int spnumsleepers = 11;
const spsleeper spsleepers[spnumsleepers] =
{
    { spmonsterkind, spmonster, 0 },
    { 0, vec(960, 368, 512), 90 }, { 1, vec(960, 592, 512), 180 }, { 7, vec(880, 600, 512), 135 },
    { 6, vec(800, 912, 512), 270 }, { 2, vec(960, 912, 512), 180 }, { 8, vec(768, 768, 512), 0 }, { 5, vec(864, 928, 512), 90 },
    { 4, vec(384, 832, 512), 90 }, { 3, vec(368, 928, 512), 180 }, { 0, vec(512, 736, 512), 0 },
};
// Monster clip keeps the start a fair place to come back to after a death: across
// the corridor's far end, so that what woke in the rooms beyond stays there, where
// no line through the corridor reaches the start; and round the gnasher's spot, so
// that woken it cannot follow the player to the start (a bite reaches 20)
const ivec spdoorcliplo(816, 480, 512), spdoorcliphi(832, 512, 560);
const ivec sppenlo(496, 456, 512), sppenhi(528, 488, 576), sppenfencelo(480, 440, 512), sppenfencehi(544, 504, 576);

// ---- capture2: the sp start hall with three bases of rifle rounds, named by their
// aliases, and two player starts beside each, each start facing its own way ----

const ivec capturelo(384, 320, 512), capturehi(704, 576, 576);
const int capturenumbases = 3;
const vec capturebases[capturenumbases] = { vec(448, 480, 512), vec(640, 480, 512), vec(544, 544, 512) };
const char *const capturenames[capturenumbases] = { "west", "east", "north" };
struct capturestart { vec o; int yaw; };
const int capturenumstarts = 1 + 2 * capturenumbases;
// the first in the south, then two beside each base in base order
const capturestart capturestarts[capturenumstarts] =
{
    { vec(544, 352, 512), 0 },
    { vec(424, 456, 512), 30 }, { vec(472, 456, 512), 120 },
    { vec(616, 456, 512), 210 }, { vec(664, 456, 512), 300 },
    { vec(520, 520, 512), 60 }, { vec(568, 520, 512), 150 },
};

// ---- ctf2: the sp start hall with a good flag in the south-west and an evil one in
// the north-east; each team's start looks along y at the other team's flag ----

const ivec ctflo(384, 320, 512), ctfhi(704, 576, 576);
const vec ctfgoodflag(432, 368, 512), ctfevilflag(656, 528, 512);
const vec ctfgoodstart(656, 400, 512), ctfevilstart(432, 496, 512);
const int ctfgoodyaw = 0, ctfevilyaw = 180;

// ---- sp2: a wider single-player room with twelve sleeping monsters in two
// rows facing away from the start, a box, a platform of tag 5 that moves along x and an
// untagged elevator under a low ceiling block ----

const ivec sp2lo(320, 320, 512), sp2hi(768, 704, 640);
const vec sp2start(544, 352, 512);
const int sp2nummonsters = 12;
inline vec sp2monster(int i) { return vec(400 + (i % 6) * 56, 560 + (i / 6) * 64, 512); }
const vec sp2box(480, 448, 512), sp2platform(640, 448, 512), sp2elevator(384, 448, 512);
const int sp2platformtag = 5, sp2platformspeed = 32, sp2elevatorspeed = 24;
// the block over the elevator that turns it back
const ivec sp2ceilinglo(352, 416, 576), sp2ceilinghi(416, 480, 592);
enum { SP2_BOX = 0, SP2_PLATFORM, SP2_ELEVATOR };
// ---- capture1 and ctf1: the arena with bases, or with a flag at each end ----
struct capture1base { vec o; int ammotype; };
const int capture1numbases = 3;
// an ammo type of 0 lets the server choose
const capture1base capture1bases[capture1numbases] =
{
    { vec(400, 500, 512), 1 }, { vec(512, 470, 512), 0 }, { vec(624, 500, 512), 4 },
};
const char *const capture1basenames[capture1numbases] = { "west", "middle", "east" };
// good's flag (team 1) in the west, evil's (team 2) in the east
const vec ctf1flags[2] = { vec(400, 460, 512), vec(624, 460, 512) };
// each team's two starts north of its flag, evil's a step west of it, clear of the fan
const vec ctf1starts[2][2] =
{
    { vec(400, 492, 512), vec(400, 524, 512) }, { vec(592, 492, 512), vec(592, 524, 512) },
};

// ---- botarena: the arena's room with four starts in its corners, two pillars,
// items between them and a waypoint file: a grid 32 apart on the floor ----

const int botarenagrid = 10;
const ivec botarenapillars[2] = { ivec(448, 448, 512), ivec(544, 544, 512) };
const int botarenanumstarts = 4;
const arenastart botarenastarts[botarenanumstarts] =
{
    { vec(376, 376, 512), 315 }, { vec(648, 376, 512), 45 }, { vec(376, 648, 512), 225 }, { vec(648, 648, 512), 135 },
};

#endif
