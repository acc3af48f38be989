// mkmaps <outdir> [name...]: builds each named map (every map without names)
// in code with the octree calls and writes it with the engine's own save_world
// to <outdir>/<name>.ogz, beside its configuration <outdir>/<name>.cfg.
// A new map is a build function and a line in the table at the end.
#include "mkmaps.h"
#include "game.h"
#include <sys/stat.h>
#include <unistd.h>

// ---- building blocks -------------------------------------------------------

static cube &cubeat(int x, int y, int z, int size)
{
    ivec ro;
    int rsize;
    return lookupcube(x, y, z, size, ro, rsize);
}

// Fills the box from lo to hi (multiples of size) with solid cubes of that size.
static void fillbox(const ivec &lo, const ivec &hi, int size, int tex, uchar mat = MAT_AIR)
{
    for(int x = lo.x; x < hi.x; x += size) for(int y = lo.y; y < hi.y; y += size) for(int z = lo.z; z < hi.z; z += size)
    {
        cube &c = cubeat(x, y, z, size);
        solidfaces(c);
        loopk(6) c.texture[k] = ushort(tex);
        if(mat) newcubeext(c)->material = mat;
    }
}

// Makes the box solid in cubes of that size, keeping the texture a new cube has.
static void solidbox(const ivec &lo, const ivec &hi, int size)
{
    for(int x = lo.x; x < hi.x; x += size) for(int y = lo.y; y < hi.y; y += size) for(int z = lo.z; z < hi.z; z += size)
        solidfaces(cubeat(x, y, z, size));
}

static void carvebox(const ivec &lo, const ivec &hi, int size)
{
    for(int x = lo.x; x < hi.x; x += size) for(int y = lo.y; y < hi.y; y += size) for(int z = lo.z; z < hi.z; z += size)
        emptyfaces(cubeat(x, y, z, size));
}

// A cube's face is drawn whole wherever a part of it borders open space, and
// the minimap looks down on a room from inside the rock above it: the top of
// the big cube under a carved room showed there beyond the room's walls, to
// the rim. A map with a minimap so carves its room from rock split into
// cubes of the room's size all round it, which keeps what each cube holds.
static void carveroom(const ivec &lo, const ivec &hi, int size)
{
    for(int x = lo.x - size; x < hi.x + size; x += size) for(int y = lo.y - size; y < hi.y + size; y += size)
        for(int z = lo.z - size; z < hi.z + size; z += size)
            cubeat(x, y, z, size);
    carvebox(lo, hi, size);
}

// A solid cube whose top rises along +y from lo to hi eighths of its edge.
static void rampcube(int x, int y, int z, int size, int lo, int hi, int tex)
{
    cube &c = cubeat(x, y, z, size);
    solidfaces(c);
    loop(cx, 2) loop(cy, 2) cubeedge(c, 2, cx, cy) = edgemake(0, cy ? hi : lo);
    loopk(6) c.texture[k] = ushort(tex);
}

static void addent(int type, const vec &o, int a1 = 0, int a2 = 0, int a3 = 0, int a4 = 0)
{
    extentity &e = *entities::newentity();
    e.o = o;
    e.attr1 = short(a1);
    e.attr2 = short(a2);
    e.attr3 = short(a3);
    e.attr4 = short(a4);
    e.attr5 = 0;
    e.type = uchar(type);
    e.reserved = 0;
    entities::getents().add(&e);
}

// ---- arena -----------------------------------------------------------------

// the slot of a shell cube's faces by where the cube lies: those beside the room show their side's texture
static int shelltexture(const ivec &o, int size)
{
    vec c = vec(o).add(size / 2.0f);
    if(c.z < arenalo.z) return ARENA_FLOOR;
    if(c.z >= arenahi.z) return ARENA_CEILING;
    if(c.x < arenalo.x || c.x >= arenahi.x) return ARENA_PANEL;
    return ARENA_BRICK;
}

static void textureshell(cube *c, const ivec &o, int size)
{
    loopi(8)
    {
        ivec co(i, o, size);
        if(c[i].children) textureshell(c[i].children, co, size >> 1);
        else if(!isempty(c[i])) loopk(6) c[i].texture[k] = ushort(shelltexture(co, size));
    }
}

static void arenaroom(bool minimap)
{
    emptymap(10, true, NULL, false);
    // everything is rock but the room, so no face outside it is ever made
    for(int i = 4; i < 8; i++) solidfaces(worldroot[i]);
    if(minimap) carveroom(arenalo, arenahi, 32);
    else carvebox(arenalo, arenahi, 32);
    textureshell(worldroot, ivec(0, 0, 0), worldsize >> 1);

    // the ledges: two corners joined by a walkway along the north wall
    const int top = arenalo.z + arenaledgeheight;
    fillbox(ivec(352, 608, 512), ivec(416, 672, top), 32, ARENA_STEEL);
    fillbox(ivec(416, 640, 512), ivec(608, 672, top), 32, ARENA_STEEL);
    fillbox(ivec(608, 608, 512), ivec(672, 672, top), 32, ARENA_STEEL);
    // the stair up to the west ledge: steps 4 high and 8 deep
    const int steps = arenaledgeheight / 4;
    loopi(steps)
    {
        int y = arenastairlo.y + i * 8;
        fillbox(ivec(arenastairlo.x, y, 512), ivec(arenastairhi.x, y + 8, 512 + 4 * (i + 1)), 4, ARENA_STEEL);
    }
    // the ramp up to the east ledge: 16-unit cubes, each rising 4, on solid ones where it is higher than 16
    for(int x = arenaramplo.x; x < arenaramphi.x; x += 16) loopi(8)
    {
        int y = arenaramplo.y + i * 16, rise = 2 * (i % 4);
        if(i >= 4) fillbox(ivec(x, y, 512), ivec(x + 16, y + 16, 528), 16, ARENA_PLANKS);
        rampcube(x, y, i >= 4 ? 528 : 512, 16, rise, rise + 2, ARENA_PLANKS);
    }
    fillbox(arenaglasslo, arenaglasshi, 8, ARENA_GLASS, MAT_ALPHA);
    for(const ivec &p : arenapillars)
        fillbox(p, ivec(p.x + arenapillarsize, p.y + arenapillarsize, arenahi.z), arenapillarsize, ARENA_BRICK);
    validatec(worldroot, worldsize >> 1);

    loopi(arenanumstarts) addent(ET_PLAYERSTART, arenastarts[i].o, arenastarts[i].yaw);
    loopi(arenanumprops) addent(ET_MAPMODEL, arenaprops[i].o, arenaprops[i].yaw, arenaprops[i].slot);
    const vec lights[] = { vec(416, 416, arenahi.z - 8), vec(608, 416, arenahi.z - 8), vec(512, 608, arenahi.z - 8) };
    for(const vec &l : lights) addent(ET_LIGHT, l, 256, 255, 236, 208);
}

static void buildarena() { arenaroom(false); }

static void arenacfg(FILE *f)
{
    fprintf(f, "maptitle \"Arena\"\n");
    // slot 0 is the sky's; faces never name it
    loopi(ARENA_NUMSLOTS)
    {
        fprintf(f, "texture 0 \"%s\"\n", arenatextures[i]);
        if(i == ARENA_GLASS) fprintf(f, "texalpha %g 0\n", arenaglassalpha);
    }
    loopi(ARENA_NUMMODELS) fprintf(f, "mapmodel 0 0 0 \"%s\" \"\"\n", arenamodelnames[i]);
}

// ---- range -----------------------------------------------------------------

static void buildrange()
{
    emptymap(10, true, NULL, false);
    for(int i = 4; i < 8; i++) solidfaces(worldroot[i]);
    carvebox(rangelo, rangehi, 16);
    textureshell(worldroot, ivec(0, 0, 0), worldsize >> 1);
    carvebox(rangepoollo, rangepoolhi, 16);
    for(int x = rangepoollo.x; x < rangepoolhi.x; x += 16) for(int y = rangepoollo.y; y < rangepoolhi.y; y += 16)
        newcubeext(cubeat(x, y, rangepoollo.z, 16))->material = MAT_WATER;
    carvebox(rangedeathlo, rangedeathhi, 16);
    newcubeext(cubeat(rangedeathlo.x, rangedeathlo.y, rangedeathlo.z, 16))->material = MAT_DEATH;
    validatec(worldroot, worldsize >> 1);
    loopi(rangenumstarts) addent(ET_PLAYERSTART, rangestarts[i].o, rangestarts[i].yaw);
    addent(ET_LIGHT, vec(512, 496, 568), 256, 255, 236, 208);
}

static void rangecfg(FILE *f)
{
    fprintf(f, "maptitle \"Range\"\n");
    loopi(ARENA_NUMSLOTS) if(i != ARENA_GLASS) fprintf(f, "texture 0 \"%s\"\n", arenatextures[i]);
}

// ---- editroom --------------------------------------------------------------

static void buildeditroom()
{
    emptymap(10, true, NULL, false);
    solidbox(editfloorlo, editfloorhi, 8);
    solidbox(editpillarlo, editpillarhi, 8);
    addent(ET_PLAYERSTART, editstart, 0);
    addent(ET_LIGHT, editlight, 12, 0, 255, 0);
}

static void editroomcfg(FILE *f)
{
    fprintf(f, "maptitle \"Edit room\"\n");
}

// ---- items -----------------------------------------------------------------

static void builditems()
{
    emptymap(10, true, NULL, false);
    for(int i = 4; i < 8; i++) solidfaces(worldroot[i]);
    carvebox(itemslo, itemshi, 32);
    textureshell(worldroot, ivec(0, 0, 0), worldsize >> 1);
    validatec(worldroot, worldsize >> 1);
    addent(ET_PLAYERSTART, itemsstart, 0);
    addent(ET_GREENARMOUR, itemsgreenarmour);
    addent(ET_CARTRIDGES, itemscartridges);
    addent(ET_ROCKETS, itemsrockets);
    for(int t = ET_SHELLS; t <= ET_QUADDAMAGE; t++) addent(t, vec(itemsrow).add(vec(0, 16 * (t - ET_SHELLS), 0)));
    addent(ET_TELEPORT, itemsteleport, itemsteletag);
    addent(ET_TELEDEST, itemsteledest, itemsteledestyaw, itemsteletag);
    addent(ET_JUMPPAD, itemsjumppad, itemsjumpup, itemsjumpy, itemsjumpx);
    addent(ET_RESPAWNPOINT, itemsrespawn, 0);
    loopi(itemsnumdoors) addent(ET_MAPMODEL, itemsdoors[i].o, 0, ITEMS_DOOR, itemsdoors[i].kind, itemsdoors[i].tag);
    addent(ET_MAPMODEL, itemsexit, 0, ITEMS_DOOR, itemsexitkind, 0);
    addent(ET_LIGHT, vec(544, 448, 568), 320, 255, 236, 208);
}

static void itemscfg(FILE *f)
{
    fprintf(f, "maptitle \"Items\"\n");
    loopi(ARENA_NUMSLOTS) if(i != ARENA_GLASS) fprintf(f, "texture 0 \"%s\"\n", arenatextures[i]);
    fprintf(f, "mapmodel 0 0 0 \"mapmodels/door\" \"\"\n");
}

// the pool map's makers, defined in its section at the end
static void buildpool();
static void buildpooldive();
static void poolcfg(FILE *f);

// ---- writing ---------------------------------------------------------------

// the visibility-set maps, in their section at the end
static void buildpvscorridor();
static void buildpvsfield();
static void buildpvsbox();
static void pvsmapcfg(FILE *f);

// the maps whose sections follow the entry point
static void buildlitroom();
static void litroomcfg(FILE *f);
static void buildsoundroom();
static void soundroomcfg(FILE *f);
static void buildmeadow();
static void meadowcfg(FILE *f);
static void buildsp();
static void spcfg(FILE *f);
static void buildcapture();
static void capturecfg(FILE *f);
static void buildctf();
static void ctfcfg(FILE *f);
static void buildsp2();
static void sp2cfg(FILE *f);
static void buildcapture1();
static void capture1cfg(FILE *f);
static void buildctf1();
static void ctf1cfg(FILE *f);
static void buildbotarena();
static void botarenacfg(FILE *f);
static bool movewaypoints(const char *name, const char *base, const char *dir);

const mapmaker mapmakers[] =
{
    { "arena", buildarena, arenacfg },
    { "range", buildrange, rangecfg },
    { "editroom", buildeditroom, editroomcfg },
    { "items", builditems, itemscfg },
    { "pool", buildpool, poolcfg },
    { "pooldive", buildpooldive, poolcfg },
    { "pvscorridor", buildpvscorridor, pvsmapcfg },
    { "pvsfield", buildpvsfield, pvsmapcfg },
    { "pvsbox", buildpvsbox, pvsmapcfg },
    { "litroom", buildlitroom, litroomcfg },
    { "soundroom", buildsoundroom, soundroomcfg },
    { "meadow", buildmeadow, meadowcfg },
    { "sp", buildsp, spcfg },
    { "capture2", buildcapture, capturecfg },
    { "ctf2", buildctf, ctfcfg },
    { "sp2", buildsp2, sp2cfg },
    { "capture1", buildcapture1, capture1cfg },
    { "ctf1", buildctf1, ctf1cfg },
    { "botarena", buildbotarena, botarenacfg },
};
const int nummapmakers = int(sizeof(mapmakers) / sizeof(mapmakers[0]));

static bool writecfg(const mapmaker &m, const char *file)
{
    char *body = NULL;
    size_t len = 0;
    FILE *b = open_memstream(&body, &len);
    if(!b) return false;
    m.writecfg(b);
    fclose(b);
    FILE *f = fopen(file, "w");
    if(f)
    {
        fprintf(f, "// generated by tools/mkmaps\n");
        // a map with slots of its own: its faces name them from 0, not the default set's
        if(!strncmp(body, "texture ", 8) || strstr(body, "\ntexture ")) fprintf(f, "texturereset\n");
        fwrite(body, 1, len, f);
    }
    free(body);
    return f && !fclose(f);
}

// Both files are written beside their places and renamed over them, so a build
// running alongside never reads half a map.
bool writemap(const mapmaker &m, const char *dir)
{
    // save_world writes below a home directory: a fresh one of this process's own inside dir
    fixedstring home, packages, base, ogz, out, cfg, tmpcfg;
    formatstring(home, "%s/.mkmaps%d", dir, int(getpid()));
    formatstring(packages, "%s/packages", home);
    formatstring(base, "%s/base", packages);
    formatstring(ogz, "%s/%s.ogz", base, m.name);
    formatstring(out, "%s/%s.ogz", dir, m.name);
    formatstring(cfg, "%s/%s.cfg", dir, m.name);
    formatstring(tmpcfg, "%s.tmp%d", cfg, int(getpid()));
    mkdir(dir, 0777);
    bool ok = !mkdir(home, 0777) && !mkdir(packages, 0777) && !mkdir(base, 0777) && sethomedir(home);
    if(ok)
    {
        setvar("savebak", 0);
        m.build();
        ok = save_world(m.name);
        // a map that laid waypoints for its bots ships them beside it
        if(ok && ai::waypoints.length() > 1) ok = movewaypoints(m.name, base, dir);
        entities::clearents();
    }
    if(ok && rename(ogz, out)) { fprintf(stderr, "mkmaps: cannot write %s\n", out); ok = false; }
    if(ok && (!writecfg(m, tmpcfg) || rename(tmpcfg, cfg))) { fprintf(stderr, "mkmaps: cannot write %s\n", cfg); ok = false; }
    unlink(tmpcfg);
    unlink(ogz);
    rmdir(base);
    rmdir(packages);
    rmdir(home);
    return ok;
}

static const mapmaker *findmapmaker(const char *name)
{
    loopi(nummapmakers) if(!strcmp(mapmakers[i].name, name)) return &mapmakers[i];
    return NULL;
}

// a test may link the map functions without this entry point
#ifndef BRIM_NO_MAIN
int main(int argc, char **argv)
{
    if(argc < 2)
    {
        fprintf(stderr, "usage: mkmaps <outdir> [name...]\n");
        return 2;
    }
    // loading and making maps places the local player, as in the program
    game::initclient();
    int failed = 0;
    if(argc == 2) loopi(nummapmakers) failed += !writemap(mapmakers[i], argv[1]);
    for(int i = 2; i < argc; i++)
    {
        const mapmaker *m = findmapmaker(argv[i]);
        if(!m) { fprintf(stderr, "mkmaps: no map named %s\n", argv[i]); failed++; }
        else failed += !writemap(*m, argv[1]);
    }
    return failed ? 1 : 0;
}
#endif

// ---- pool ------------------------------------------------------------------

// faces looking up are floor, looking down ceiling, the rest wall
static int pooltexture(int orient) { return orient == ORIENT_ZPOS ? POOL_FLOOR : orient == ORIENT_ZNEG ? POOL_CEILING : POOL_WALL; }

static void texturepool(cube *c)
{
    loopi(8)
    {
        if(c[i].children) texturepool(c[i].children);
        else if(!isempty(c[i])) loopk(6) c[i].texture[k] = ushort(pooltexture(k));
    }
}

static void fillmaterial(const ivec &lo, const ivec &hi, int size, uchar mat)
{
    for(int x = lo.x; x < hi.x; x += size) for(int y = lo.y; y < hi.y; y += size) for(int z = lo.z; z < hi.z; z += size)
    {
        cube &c = cubeat(x, y, z, size);
        emptyfaces(c);
        newcubeext(c)->material = mat;
    }
}

// start: the index in poolstarts of the map's one player start
static void buildpoolwith(int start)
{
    emptymap(10, true, NULL, false);
    for(int i = 4; i < 8; i++) solidfaces(worldroot[i]);
    carvebox(poolroomlo, poolroomhi, 32);
    fillmaterial(poollo, poolhi, 16, MAT_WATER);
    fillmaterial(poollavalo, poollavahi, 16, MAT_LAVA);
    fillmaterial(poolglasslo, poolglasshi, 8, MAT_GLASS);
    texturepool(worldroot);
    validatec(worldroot, worldsize >> 1);
    addent(ET_PLAYERSTART, poolstarts[start].o, poolstarts[start].yaw);
}

static void buildpool() { buildpoolwith(0); }
static void buildpooldive() { buildpoolwith(1); }

static void poolcfg(FILE *f)
{
    fprintf(f, "maptitle \"Pool\"\n");
    loopi(POOL_NUMSLOTS) fprintf(f, "texture 0 \"%s\"\n", pooltextures[i]);
    fprintf(f, "texture water \"textures/pool/water.png\"\n");
    const char *const extra[] = { "waterfall", "waternormal", "waterdudv", "fallnormal", "falldudv" };
    for(const char *t : extra) fprintf(f, "texture u \"textures/pool/%s.png\"\n", t);
    fprintf(f, "texture e \"textures/pool/waterenv_*.png\"\n");
    fprintf(f, "texture lava \"textures/pool/lava.png\"\n");
    fprintf(f, "texture u \"textures/pool/lavafall.png\"\n");
}

// ---- visibility-set maps ---------------------------------------------------

// floors, ceilings and walls in slots of their own, so a picture shows which is which
static void texturerock(cube *c)
{
    loopi(8)
    {
        if(c[i].children) { texturerock(c[i].children); continue; }
        if(isempty(c[i])) continue;
        loopk(4) c[i].texture[k] = ARENA_BRICK;
        c[i].texture[ORIENT_ZNEG] = ARENA_CEILING;
        c[i].texture[ORIENT_ZPOS] = ARENA_FLOOR;
    }
}

static void buildpvscorridor()
{
    emptymap(10, true, NULL, false);
    loopi(8) solidfaces(worldroot[i]);
    loopi(pvscorridorlegs) carvebox(pvscorridorlo[i], pvscorridorhi[i], 32);
    carvebox(pvsstartroomlo, pvsstartroomhi, 32);
    carvebox(pvsendroomlo, pvsendroomhi, 32);
    carvebox(pvssealedlo, pvssealedhi, 32);
    carvebox(pvssealed2lo, pvssealed2hi, 32);
    solidbox(pvspillarlo, pvspillarhi, 32);
    texturerock(worldroot);
    validatec(worldroot, worldsize >> 1);
    addent(ET_PLAYERSTART, pvscorridorstart, 270);
    addent(ET_LIGHT, vec(96, 144, 568), 256, 255, 236, 208);
}

static void buildpvsfield()
{
    emptymap(10, true, NULL, false);
    loopi(4) solidfaces(worldroot[i]);
    const int w = pvsfieldwall, top = 512 + pvsfieldwall, e = 1024;
    fillbox(ivec(0, 0, 512), ivec(e, w, top), w, ARENA_BRICK);
    fillbox(ivec(0, e - w, 512), ivec(e, e, top), w, ARENA_BRICK);
    fillbox(ivec(0, w, 512), ivec(w, e - w, top), w, ARENA_BRICK);
    fillbox(ivec(e - w, w, 512), ivec(e, e - w, top), w, ARENA_BRICK);
    texturerock(worldroot);
    validatec(worldroot, worldsize >> 1);
    addent(ET_PLAYERSTART, vec(512, 512, 512), 0);
}

static void buildpvsbox()
{
    emptymap(9, true, NULL, false);
    loopi(8) solidfaces(worldroot[i]);
    carvebox(pvsboxlo, pvsboxhi, 32);
    texturerock(worldroot);
    validatec(worldroot, worldsize >> 1);
    addent(ET_PLAYERSTART, vec(256, 256, 256), 0);
}

static void pvsmapcfg(FILE *f)
{
    fprintf(f, "maptitle \"Visibility test\"\n");
    loopi(ARENA_NUMSLOTS) if(i != ARENA_GLASS) fprintf(f, "texture 0 \"%s\"\n", arenatextures[i]);
}

// ---- litroom ----------------------------------------------------------------

// Every face of the room in slot 1; the sky window's faces in the sky slot 0.
static void texturelitroom(cube *c, const ivec &o, int size)
{
    loopi(8)
    {
        ivec co(i, o, size);
        if(c[i].children) texturelitroom(c[i].children, co, size >> 1);
        else if(!isempty(c[i])) loopk(6) c[i].texture[k] = 1;
    }
}

static void buildlitroom()
{
    emptymap(10, true, NULL, false);
    for(int i = 4; i < 8; i++) solidfaces(worldroot[i]);
    carvebox(litroomlo, litroomhi, 16);
    // a floor of small cubes, so the renderer merges their tops
    solidbox(ivec(litroomlo.x, litroomlo.y, litroomlo.z - 16), ivec(litroomhi.x, litroomhi.y, litroomlo.z), 16);
    solidbox(litpillarlo, litpillarhi, 16);
    texturelitroom(worldroot, ivec(0, 0, 0), worldsize >> 1);
    for(int x = litskylo.x; x < litskyhi.x; x += 16) for(int y = litskylo.y; y < litskyhi.y; y += 16)
        cubeat(x, y, litskylo.z, 16).texture[ORIENT_ZNEG] = 0;
    // hidden faces of the floor cells in turn in the sky slot: remipping leaves them, and
    // their tops merge into large faces instead
    for(int x = litroomlo.x; x < litroomhi.x; x += 16) for(int y = litroomlo.y; y < litroomhi.y; y += 16)
        if(((x ^ y) >> 4) & 1) cubeat(x, y, litroomlo.z - 16, 16).texture[ORIENT_ZNEG] = 0;
    // a folded top: the corners rise unevenly, so the face has two planes
    cube &ramp = cubeat(litramp.x, litramp.y, litramp.z, 16);
    solidfaces(ramp);
    cubeedge(ramp, 2, 0, 0) = edgemake(0, 2);
    cubeedge(ramp, 2, 1, 0) = edgemake(0, 4);
    cubeedge(ramp, 2, 0, 1) = edgemake(0, 8);
    cubeedge(ramp, 2, 1, 1) = edgemake(0, 3);
    loopk(6) ramp.texture[k] = 1;
    validatec(worldroot, worldsize >> 1);
    addent(ET_PLAYERSTART, litstart, 0);
    addent(ET_LIGHT, litredlight, litredradius, 255, 0, 0);
    addent(ET_LIGHT, litgreenlight, litgreenradius, 0, 255, 0);
    addent(ET_LIGHT, litspotlight, litspotradius, 255, 255, 255);
    addent(ET_SPOTLIGHT, litspotaim, litspotangle);
}

static void litroomcfg(FILE *f)
{
    fprintf(f, "maptitle \"Lit room\"\n");
    fprintf(f, "texture 0 \"%s\"\n", arenatextures[ARENA_SKY]);
    fprintf(f, "texture 0 \"textures/arena/steel.png\"\n");
    fprintf(f, "skylight 0x%06X\n", litsky);
}

// ---- soundroom -------------------------------------------------------------

// The range with a looping map sound at eye height by its east wall, level with
// both starts, so a player standing at either hears it from the left (+x) only.
static void buildsoundroom()
{
    buildrange();
    addent(ET_SOUND, soundroomsound, 0, soundroomradius, 0);
}

static void soundroomcfg(FILE *f)
{
    fprintf(f, "maptitle \"Sound room\"\n");
    loopi(ARENA_NUMSLOTS) if(i != ARENA_GLASS) fprintf(f, "texture 0 \"%s\"\n", arenatextures[i]);
    fprintf(f, "mapsound \"chainsawidle\" 255 0\n");
}

// ---- meadow ----------------------------------------------------------------

// The lower half of the world solid, its top one wide grassy face under the open sky.
static void buildmeadow()
{
    emptymap(10, true, NULL, false);
    loopi(4)
    {
        solidfaces(worldroot[i]);
        loopk(6) worldroot[i].texture[k] = MEADOW_GROUND;
    }
    addent(ET_PLAYERSTART, meadowstart, 0);
    addent(ET_PARTICLES, meadowfire, 0);
}

static void meadowcfg(FILE *f)
{
    fprintf(f, "maptitle \"Meadow\"\n");
    fprintf(f, "texture 0 \"textures/grass/ground.png\"\n");
    fprintf(f, "texture 0 \"textures/grass/ground.png\"\n");
    fprintf(f, "autograss \"textures/grass/blades.png\"\n");
    fprintf(f, "skybox \"%s\"\n", meadowsky);
    fprintf(f, "ambient 0x%06X\n", meadowambient);
}

// ---- sp --------------------------------------------------------------------

static bool inbox(const vec &p, const ivec &lo, const ivec &hi)
{
    return p.x > lo.x && p.x < hi.x && p.y > lo.y && p.y < hi.y && p.z > lo.z && p.z < hi.z;
}

// Rooms have floor, ceiling, brick walls facing along y and panels facing along x;
// corridors planks underfoot and steel walls, so a player tells a way on from a room.
static void texturesp(cube *c, const ivec &o, int size)
{
    static const ivec dirs[6] = { ivec(-1, 0, 0), ivec(1, 0, 0), ivec(0, -1, 0), ivec(0, 1, 0), ivec(0, 0, -1), ivec(0, 0, 1) };
    loopi(8)
    {
        ivec co(i, o, size);
        if(c[i].children) { texturesp(c[i].children, co, size >> 1); continue; }
        if(isempty(c[i])) continue;
        loopk(6)
        {
            // what lies just beyond the middle of the face
            vec beyond = vec(co).add(size / 2.0f).add(vec(dirs[k]).mul(size / 2.0f + 1));
            bool corridor = false;
            loopj(spnumrooms - 1) if(inbox(beyond, spcorridorlo[j], spcorridorhi[j])) corridor = true;
            int tex = k == ORIENT_ZPOS ? (corridor ? ARENA_PLANKS : ARENA_FLOOR) : k == ORIENT_ZNEG ? ARENA_CEILING :
                      corridor ? ARENA_STEEL : k <= ORIENT_XPOS ? ARENA_PANEL : ARENA_BRICK;
            c[i].texture[k] = ushort(tex);
        }
    }
}

// cover in the rooms beyond the start hall: brick pillars to the ceiling, steel blocks to hide behind
struct spblock { ivec lo, hi; int tex; };
static const spblock spblocks[] =
{
    { ivec(864, 416, 512), ivec(896, 448, 576), ARENA_BRICK }, { ivec(928, 512, 512), ivec(960, 544, 576), ARENA_BRICK },
    { ivec(800, 800, 512), ivec(832, 832, 544), ARENA_STEEL }, { ivec(896, 880, 512), ivec(928, 912, 544), ARENA_STEEL },
    { ivec(416, 768, 512), ivec(448, 800, 608), ARENA_BRICK }, { ivec(416, 864, 512), ivec(448, 896, 608), ARENA_BRICK },
};

struct spitem { int type; vec o; };
static const spitem spitems[] =
{
    { ET_CARTRIDGES, spcartridges }, { ET_SHELLS, vec(656, 368, 512) }, { ET_HEALTH, vec(416, 544, 512) },
    { ET_BULLETS, vec(848, 352, 512) }, { ET_HEALTH, vec(976, 480, 512) }, { ET_GREENARMOUR, vec(848, 624, 512) },
    { ET_GRENADES, vec(976, 752, 512) }, { ET_HEALTH, vec(864, 784, 512) }, { ET_SHELLS, vec(960, 848, 512) },
    { ET_RIFLEROUNDS, vec(752, 944, 512) },
    { ET_YELLOWARMOUR, vec(352, 944, 512) }, { ET_ROCKETS, vec(608, 736, 512) }, { ET_HEALTH, vec(608, 944, 512) },
    { ET_HEALTH, vec(352, 720, 512) }, { ET_RIFLEROUNDS, vec(480, 944, 512) },
};

// a light under the ceiling of each room and corridor: warm in the start hall, colder further on, red by the colossus
struct splight { vec o; int radius, r, g, b; };
static const splight splights[] =
{
    { vec(544, 448, 568), 320, 255, 236, 208 }, { vec(768, 496, 552), 96, 255, 236, 208 },
    { vec(912, 480, 568), 224, 208, 224, 255 }, { vec(912, 688, 552), 96, 208, 224, 255 },
    { vec(864, 848, 568), 256, 192, 255, 192 }, { vec(688, 848, 552), 96, 192, 255, 192 },
    { vec(480, 832, 600), 320, 255, 160, 128 },
};

static void buildsp()
{
    emptymap(10, true, NULL, false);
    for(int i = 4; i < 8; i++) solidfaces(worldroot[i]);
    loopi(spnumrooms) carvebox(sproomlo[i], sproomhi[i], 32);
    loopi(spnumrooms - 1)
    {
        carvebox(spcorridorlo[i], spcorridorhi[i], 16);
        // the corridor's own floor cells, so their tops take the corridor's floor
        const ivec &lo = spcorridorlo[i], &hi = spcorridorhi[i];
        solidbox(ivec(lo.x, lo.y, lo.z - 16), ivec(hi.x, hi.y, lo.z), 16);
    }
    texturesp(worldroot, ivec(0, 0, 0), worldsize >> 1);
    for(const spblock &b : spblocks) fillbox(b.lo, b.hi, 32, b.tex);
    fillmaterial(spdoorcliplo, spdoorcliphi, 16, MAT_GAMECLIP);
    for(int x = sppenfencelo.x; x < sppenfencehi.x; x += 8) for(int y = sppenfencelo.y; y < sppenfencehi.y; y += 8)
    {
        if(x >= sppenlo.x && x < sppenhi.x && y >= sppenlo.y && y < sppenhi.y) continue;
        fillmaterial(ivec(x, y, sppenfencelo.z), ivec(x + 8, y + 8, sppenfencehi.z), 8, MAT_GAMECLIP);
    }
    validatec(worldroot, worldsize >> 1);
    addent(ET_PLAYERSTART, spstart, 0);
    addent(ET_BARREL, spbarrel, 0, 0, 0, 0);
    loopi(spnumsleepers) addent(ET_MONSTER, spsleepers[i].o, spsleepers[i].yaw, spsleepers[i].kind, 0);
    for(const spitem &it : spitems) addent(it.type, it.o);
    for(const splight &l : splights) addent(ET_LIGHT, l.o, l.radius, l.r, l.g, l.b);
}

static void spcfg(FILE *f)
{
    fprintf(f, "maptitle \"Single player\"\n");
    loopi(ARENA_NUMSLOTS) if(i != ARENA_GLASS) fprintf(f, "texture 0 \"%s\"\n", arenatextures[i]);
    fprintf(f, "mapmodel 0 0 0 \"mapmodels/barrel\" \"\"\n");
}

// ---- capture2 and ctf2: the objective modes' rooms ----

static void moderoom(const ivec &lo, const ivec &hi)
{
    emptymap(10, true, NULL, false);
    for(int i = 4; i < 8; i++) solidfaces(worldroot[i]);
    carveroom(lo, hi, 32);
    textureshell(worldroot, ivec(0, 0, 0), worldsize >> 1);
    validatec(worldroot, worldsize >> 1);
    addent(ET_LIGHT, vec(544, 448, 568), 400, 255, 236, 208);
}

static void buildcapture()
{
    moderoom(capturelo, capturehi);
    loopi(capturenumbases) addent(ET_BASE, capturebases[i], GUN_RIFLE, i + 1);
    loopi(capturenumstarts) addent(ET_PLAYERSTART, capturestarts[i].o, capturestarts[i].yaw);
}

static void capturecfg(FILE *f)
{
    fprintf(f, "maptitle \"Capture\"\n");
    loopi(ARENA_NUMSLOTS) if(i != ARENA_GLASS) fprintf(f, "texture 0 \"%s\"\n", arenatextures[i]);
    loopi(capturenumbases) fprintf(f, "alias base_%d \"%s\"\n", i + 1, capturenames[i]);
}

static void buildctf()
{
    moderoom(ctflo, ctfhi);
    addent(ET_FLAG, ctfgoodflag, 0, 1);
    addent(ET_FLAG, ctfevilflag, 180, 2);
    addent(ET_PLAYERSTART, ctfgoodstart, ctfgoodyaw, 1);
    addent(ET_PLAYERSTART, ctfevilstart, ctfevilyaw, 2);
}

static void ctfcfg(FILE *f)
{
    fprintf(f, "maptitle \"Flags\"\n");
    loopi(ARENA_NUMSLOTS) if(i != ARENA_GLASS) fprintf(f, "texture 0 \"%s\"\n", arenatextures[i]);
}

// ---- sp2: twelve monsters, a box, a tagged platform and an untagged elevator ----

static void buildsp2()
{
    emptymap(10, true, NULL, false);
    for(int i = 4; i < 8; i++) solidfaces(worldroot[i]);
    carvebox(sp2lo, sp2hi, 32);
    solidbox(sp2ceilinglo, sp2ceilinghi, 16);
    textureshell(worldroot, ivec(0, 0, 0), worldsize >> 1);
    validatec(worldroot, worldsize >> 1);
    addent(ET_PLAYERSTART, sp2start, 0);
    // kinds 0 to 8 and round again, asleep with their backs to the start
    loopi(sp2nummonsters) addent(ET_MONSTER, sp2monster(i), 0, i % 9, 0);
    addent(ET_BOX, sp2box, 0, SP2_BOX, 0, 0);
    addent(ET_PLATFORM, sp2platform, 0, SP2_PLATFORM, sp2platformtag, sp2platformspeed);
    addent(ET_ELEVATOR, sp2elevator, 0, SP2_ELEVATOR, 0, sp2elevatorspeed);
    addent(ET_LIGHT, vec(544, 512, 624), 480, 255, 236, 208);
}

static void sp2cfg(FILE *f)
{
    fprintf(f, "maptitle \"Single player 2\"\n");
    loopi(ARENA_NUMSLOTS) if(i != ARENA_GLASS) fprintf(f, "texture 0 \"%s\"\n", arenatextures[i]);
    static const char * const models[] = { "mapmodels/box", "mapmodels/platform", "mapmodels/elevator" };
    for(const char *m : models) fprintf(f, "mapmodel 0 0 0 \"%s\" \"\"\n", m);
}

// ---- capture1 and ctf1 -------------------------------------------------------

// The arena with its bases, which the hold modes also use as the flag's spawn points.
static void buildcapture1()
{
    arenaroom(true);
    loopi(capture1numbases) addent(ET_BASE, capture1bases[i].o, capture1bases[i].ammotype, i + 1);
}

static void capture1cfg(FILE *f)
{
    fprintf(f, "maptitle \"Capture one\"\n");
    loopi(ARENA_NUMSLOTS)
    {
        fprintf(f, "texture 0 \"%s\"\n", arenatextures[i]);
        if(i == ARENA_GLASS) fprintf(f, "texalpha %g 0\n", arenaglassalpha);
    }
    loopi(ARENA_NUMMODELS) fprintf(f, "mapmodel 0 0 0 \"%s\" \"\"\n", arenamodelnames[i]);
    loopi(capture1numbases) fprintf(f, "alias base_%d \"%s\"\n", i + 1, capture1basenames[i]);
}

// The arena with a flag and two starts for each team, at the west and east ends.
static void buildctf1()
{
    arenaroom(true);
    loopi(2)
    {
        addent(ET_FLAG, ctf1flags[i], 0, i + 1);
        loopj(2) addent(ET_PLAYERSTART, ctf1starts[i][j], 0, i + 1);
    }
}

static void ctf1cfg(FILE *f)
{
    fprintf(f, "maptitle \"Capture the flag one\"\n");
    loopi(ARENA_NUMSLOTS)
    {
        fprintf(f, "texture 0 \"%s\"\n", arenatextures[i]);
        if(i == ARENA_GLASS) fprintf(f, "texalpha %g 0\n", arenaglassalpha);
    }
    loopi(ARENA_NUMMODELS) fprintf(f, "mapmodel 0 0 0 \"%s\" \"\"\n", arenamodelnames[i]);
}

// ---- botarena ----------------------------------------------------------------

struct botarenaitem { int type; vec o; };
static const botarenaitem botarenaitems[] =
{
    { ET_SHELLS, vec(512, 400, 512) }, { ET_BULLETS, vec(512, 624, 512) }, { ET_ROCKETS, vec(400, 512, 512) },
    { ET_RIFLEROUNDS, vec(624, 512, 512) }, { ET_HEALTH, vec(512, 512, 512) }, { ET_GREENARMOUR, vec(400, 400, 512) },
};

static void buildbotarena()
{
    emptymap(10, true, NULL, false);
    for(int i = 4; i < 8; i++) solidfaces(worldroot[i]);
    carvebox(arenalo, arenahi, 32);
    textureshell(worldroot, ivec(0, 0, 0), worldsize >> 1);
    for(const ivec &p : botarenapillars) fillbox(p, ivec(p.x + 32, p.y + 32, arenahi.z), 32, ARENA_BRICK);
    validatec(worldroot, worldsize >> 1);
    loopi(botarenanumstarts) addent(ET_PLAYERSTART, botarenastarts[i].o, botarenastarts[i].yaw);
    for(const botarenaitem &it : botarenaitems) addent(it.type, it.o);
    addent(ET_LIGHT, vec(512, 512, 568), 400, 255, 240, 224);
    // the floor grid, each point linked to its neighbours but not through a pillar
    ai::clearwaypoints(true);
    ai::waypoints.add(ai::waypoint(vec(0, 0, 0), 0));
    int index[botarenagrid][botarenagrid];
    loopi(botarenagrid) loopj(botarenagrid)
    {
        vec o(arenalo.x + 16 + 32 * i, arenalo.y + 16 + 32 * j, arenalo.z);
        bool blocked = false;
        for(const ivec &p : botarenapillars) if(o.x > p.x && o.x < p.x + 32 && o.y > p.y && o.y < p.y + 32) blocked = true;
        index[i][j] = blocked ? 0 : ai::waypoints.length();
        if(!blocked) ai::waypoints.add(ai::waypoint(o, 1));
    }
    loopi(botarenagrid) loopj(botarenagrid) if(index[i][j])
    {
        ai::waypoint &w = ai::waypoints[index[i][j]];
        if(i > 0 && index[i - 1][j]) ai::linkwaypoint(w, index[i - 1][j]);
        if(i + 1 < botarenagrid && index[i + 1][j]) ai::linkwaypoint(w, index[i + 1][j]);
        if(j > 0 && index[i][j - 1]) ai::linkwaypoint(w, index[i][j - 1]);
        if(j + 1 < botarenagrid && index[i][j + 1]) ai::linkwaypoint(w, index[i][j + 1]);
    }
}

static void botarenacfg(FILE *f)
{
    fprintf(f, "maptitle \"Bot arena\"\n");
    loopi(ARENA_NUMSLOTS) if(i != ARENA_GLASS) fprintf(f, "texture 0 \"%s\"\n", arenatextures[i]);
}

// the waypoint file goes where the map goes, and the graph is forgotten for the next map
static bool movewaypoints(const char *name, const char *base, const char *dir)
{
    fixedstring wpt, out;
    formatstring(wpt, "%s/%s.wpt", base, name);
    formatstring(out, "%s/%s.wpt", dir, name);
    ai::savewaypoints(true, name);
    ai::clearwaypoints(true);
    if(rename(wpt, out)) { fprintf(stderr, "mkmaps: cannot write %s\n", out); unlink(wpt); return false; }
    return true;
}
