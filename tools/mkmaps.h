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
inline const char *const arenatextures[ARENA_NUMSLOTS] =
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
inline const char *const arenamodelnames[ARENA_NUMMODELS] = { "mapmodels/crate", "mapmodels/box", "mapmodels/fan", "test/humanoid" };
struct arenaprop { int slot; vec o; int yaw; };
const int arenanumprops = 5;
inline const arenaprop arenaprops[arenanumprops] =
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
inline const arenastart arenastarts[arenanumstarts] =
{
    { vec(432, 430, 512), 0 }, { vec(496, 430, 512), 0 }, { vec(592, 430, 512), 0 },
};

// ---- range: a small room for the game's own tests, floor top at z 512 ----

// the room's inside; both starts stand 64 units before its north wall, looking at it
const ivec rangelo(448, 448, 512), rangehi(576, 544, 576);
const int rangenumstarts = 2;
inline const arenastart rangestarts[rangenumstarts] =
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
const vec litstart(520, 452, 512);
const int litsky = 0x405070;

#endif
