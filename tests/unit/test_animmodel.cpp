// The animated-model core and keyframe meshes: animation names, the model
// commands, entity sizing, animation selection and cross-fades, links and
// tags, vertex welding and the interpolation cache, normals and shaders.
#include "modeltest.h"
#include "raytest.h"

namespace {

// A model of one part over a hand-made group: vertex k of frame f sits at (f, k, 0).
struct synth
{
    // The model and the vertex group are owned here and freed separately by the destructor; p is
    // the model's first part and is not deleted on its own.
    vertmodel *m;
    vertmodel::vertmeshgroup *g;
    animmodel::part *p;

    // Builds the model in memory with no file behind it. Positions are stored frame by frame, so
    // vertex k of frame f is at index f * 3 + k. The meshes of one synth start out identical,
    // which the welding tests rely on; u equals the corner number, so corners also differ in
    // texture coordinates.
    synth(int numframes, bool md2part = false, int meshes = 1)
    {
        m = md2part ? (vertmodel *)new md2("synth") : (vertmodel *)new md3("synth");
        // An md2 part has its own class, so it is created and added to the parts by hand, with its
        // model pointer set here. The other branch lets addpart do this.
        if(md2part)
        {
            md2::md2part *mp = new md2::md2part;
            mp->model = m;
            m->parts.add(mp);
            p = mp;
        }
        else p = &m->addpart();
        g = new vertmodel::vertmeshgroup;
        g->name = newstring("synth");
        g->numframes = numframes;
        loop(n, meshes)
        {
            vertmodel::vertmesh *mesh = new vertmodel::vertmesh;
            mesh->group = g;
            mesh->numverts = 3;
            mesh->numtris = 1;
            mesh->verts = new vertmodel::vert[numframes * 3];
            loop(f, numframes) loopk(3) { mesh->verts[f * 3 + k].pos = vec(float(f), float(k), 0); mesh->verts[f * 3 + k].norm = vec(0, 0, 1); }
            mesh->tcverts = new vertmodel::tcvert[3];
            loopk(3) { mesh->tcverts[k].u = float(k); mesh->tcverts[k].v = 0; }
            mesh->tris = new vertmodel::tri[1];
            loopk(3) mesh->tris[0].vert[k] = ushort(k);
            g->meshes.add(mesh);
        }
        p->meshes = g;
        p->initskins();
        // Marked as loaded by hand, because nothing goes through loadmodel.
        m->loaded = true;
    }
    ~synth() { delete m; delete g; }

    // the selection of anim part 0 for a draw now
    animmodel::animstate draw(int anim, int basetime = 0, int basetime2 = 0, dynent *d = NULL)
    {
        animmodel::animstate as[3];
        // The matrix stack is static and shared by all models, so it is put back to a single
        // identity matrix before each draw; otherwise a draw would start from what an earlier one
        // left there.
        animmodel::matrixpos = 0;
        animmodel::matrixstack[0].identity();
        p->render(anim, basetime, basetime2, 0, vec(0, -1, 0), d, vec(0, 0, 1), vec(0, 0, 0), as);
        return as[0];
    }
};

struct MatchCase { const char *name, *pattern; bool match; };
// The expected results fit a star that stands for one word without spaces, and a pattern that has
// to cover the whole name. So "*" takes "gun" but leaves " idle" over, "hold*" fails at the space
// in "hold 1", and "attack " leaves the 1 unmatched. Alternatives are split at the bar, and an
// empty one matches none of these names.
const MatchCase matchcases[] = {
    { "hold 3", "attack *|hold *", true },
    { "hold 7", "hold *", true },
    { "hold 1", "hold*", false },
    { "gun idle", "*", false },
    { "idle", "*", true },
    { "idle", "", false },
    { "idle", "dead||idle", true },
    { "Idle", "idle", false },
    { "attack 1", "attack ", false },
    { "gun shoot", "gun *|*", true },
};

} // namespace

TEST(ModelAnims, NamesMatchPatterns)
{
    for(const MatchCase &c : matchcases) EXPECT_EQ(c.match, matchanim(c.name, c.pattern)) << c.name << " / " << c.pattern;
    vector<int> anims;
    findanims("hold *", anims);
    ASSERT_EQ(7, anims.length());
    // The seven hold animations must be consecutive values and come back in ascending order, so
    // the index can be added to the first one.
    loopi(7) EXPECT_EQ(ANIM_HOLD1 + i, anims[i]);
}

typedef ModelDirTest ModelCommands;

// The pointer to member lets one loop check a different field of the model for each script.
struct CommandCase { const char *script; float model::*field; float want; };
// Scale is given in percent: 150 becomes 1.5, 0 selects the default of 0.3 and a negative value is
// clamped to 0. The spin and box rows look at a later argument, so they also check the argument
// order.
const CommandCase modelcommands[] = {
    { "mdlscale 0", &model::scale, 0.3f },
    { "mdlscale -20", &model::scale, 0 },
    { "mdlscale 150", &model::scale, 1.5f },
    { "mdlspin 3 4", &model::spinpitch, 4 },
    { "mdlyaw 90", &model::offsetyaw, 90 },
    { "mdlbb 1 2 0.5", &model::eyeheight, 0.5f },
};

struct SkinCase { const char *script; float animmodel::skin::*field; float want; };
// For specular, glow and ambient the argument is a percentage, 0 selects the default (1, 3 and
// 0.3) and a negative value gives 0. Alphatest is no percentage but is clamped to 0..1. In
// mdlenvmap the maximum comes before the minimum. The md3 commands take a mesh name first, with *
// for any mesh.
const SkinCase skincommands[] = {
    { "mdlspec 0", &animmodel::skin::specular, 1.0f },
    { "mdlspec 250", &animmodel::skin::specular, 2.5f },
    { "mdlglow 0", &animmodel::skin::glow, 3.0f },
    { "mdlambient 0", &animmodel::skin::ambient, 0.3f },
    { "mdlambient -5", &animmodel::skin::ambient, 0 },
    { "mdlalphatest 1.7", &animmodel::skin::alphatest, 1.0f },
    { "mdlalphatest -1", &animmodel::skin::alphatest, 0 },
    { "mdlenvmap 0.5 0.1 \"\"", &animmodel::skin::envmapmin, 0.1f },
    { "mdlenvmap 0.5 0.1 \"\"", &animmodel::skin::envmapmax, 0.5f },
    { "md3spec * 0", &animmodel::skin::specular, 1.0f },
    { "md3spec * -1", &animmodel::skin::specular, 0 },
    { "md3glow crate 50", &animmodel::skin::glow, 0.5f },
    { "md3alphatest * 2", &animmodel::skin::alphatest, 1.0f },
    { "md3fullbright crate 0.5", &animmodel::skin::fullbright, 0.5f },
    { "md3glare * 2 3", &animmodel::skin::glowglare, 3 },
};

TEST_F(ModelCommands, PercentsAndClampsReachTheLoadingModel)
{
    model *m = loadmodel("mapmodels/crate");
    ASSERT_TRUE(m);
    animmodel::skin &crate = ((animmodel *)m)->parts[0]->skins[0];
    // The mdl commands write to the model in loadingmodel and the md3 commands to the one in
    // loadingmd3, so both are pointed at the crate as if its configuration were still being read.
    loadingmodel = m;
    loadingmd3 = (md3 *)m;
    for(const CommandCase &c : modelcommands)
    {
        execute(c.script);
        EXPECT_FLOAT_EQ(c.want, m->*c.field) << c.script;
    }
    for(const SkinCase &c : skincommands)
    {
        execute(c.script);
        EXPECT_FLOAT_EQ(c.want, crate.*c.field) << c.script;
    }
    // a mesh name selects only the mesh of exactly that name
    execute("md3spec *crate 70");
    // The value 0 is left over from the "md3spec * -1" row, the last one in the table to set
    // specular. A specular row added after it would change what this check and the next one must
    // expect.
    EXPECT_FLOAT_EQ(0, crate.specular);
    execute("md3spec label 70");
    EXPECT_FLOAT_EQ(0, crate.specular);
    EXPECT_FLOAT_EQ(0.7f, ((animmodel *)m)->parts[0]->skins[1].specular);
    // Cleared again so that the commands below run with no model loading and report it, and so
    // that later tests do not write into this crate.
    loadingmodel = NULL;
    loadingmd3 = NULL;
    clearconsole();
    execute("mdlscale 50");
    // The newest console line is at index 0, which is why the three messages can be read one after
    // another without clearing in between.
    EXPECT_STREQ("not loading a model", conlines[0].line);
    execute("md3spec * 50");
    EXPECT_STREQ("not loading an md3", conlines[0].line);
    execute("objskin * x.png");
    EXPECT_STREQ("not loading an obj", conlines[0].line);
}

TEST_F(ModelCommands, MapModelSlots)
{
    // Both commands append a slot, so the fan lands in slot 1; mapmodel takes the name after three
    // numbers.
    execute("mmodel mapmodels/crate; mapmodel 0 0 0 mapmodels/fan snap; mmodel mapmodels/box");
    ASSERT_EQ(3, mapmodels.length());
    EXPECT_STREQ("mapmodels/fan", mapmodels[1].name);
    EXPECT_FALSE(loadmodel(NULL, 5));
    EXPECT_FALSE(getmminfo(-1));
    EXPECT_FALSE(mapmodelname(3));
    // executeret hands over a string that the caller has to free, and it may be null for an empty
    // result, hence the fallback in the comparison.
    char *name = executeret("mapmodelname 3");
    EXPECT_STREQ("", name ? name : "");
    delete[] name;
    model *fan = loadmodel(NULL, 1);
    ASSERT_TRUE(fan);
    // Loading by slot number stores the pointer in the slot, and loading the same name returns
    // that same object rather than a second copy.
    EXPECT_EQ(fan, mapmodels[1].m);
    EXPECT_EQ(fan, loadmodel("mapmodels/fan"));
    // The argument is the number of slots to keep. A number above the length changes nothing, 2
    // drops the last of three slots, and -4 further down counts as 0.
    execute("mapmodelreset 10");
    EXPECT_EQ(3, mapmodels.length());
    execute("mapmodelreset 2");
    EXPECT_EQ(2, mapmodels.length());
    EXPECT_EQ(fan, mapmodels[1].m);
    clearconsole();
    execute("clearmodel mapmodels/fan");
    EXPECT_STREQ("cleared model mapmodels/fan", conlines[0].line);
    // Clearing a model also has to null the slot that points at it, or the slot would keep a
    // pointer to a deleted model.
    EXPECT_FALSE(mapmodels[1].m);
    execute("clearmodel mapmodels/fan");
    EXPECT_STREQ("model mapmodels/fan is not loaded", conlines[0].line);
    execute("mapmodelreset -4");
    EXPECT_EQ(0, mapmodels.length());
    // a name that failed loads again from nothing
    EXPECT_FALSE(loadmodel("mapmodels/none"));
    EXPECT_FALSE(loadmodel("mapmodels/none"));
}

TEST_F(ModelCommands, EntitiesTakeTheirSizeFromTheBox)
{
    // the crate is x -8..8, y -6.5..6 (the label reaches -6.5), z 0..10 in the file, a quarter of that loaded
    model *m = loadmodel("mapmodels/crate");
    ASSERT_TRUE(m);
    dynent d;
    setbbfrommodel(&d, "mapmodels/crate");
    EXPECT_FLOAT_EQ(2, d.xradius);
    // In y the loaded box runs from -1.5 to 1.625 after mirroring: half its size is 1.5625 and its
    // centre is off by 0.0625. The radius has to cover the farther side, so the offset is added.
    // The plain radius is then the larger of 2 and 1.625.
    EXPECT_FLOAT_EQ(1.5625f + 0.0625f, d.yradius);
    EXPECT_FLOAT_EQ(2, d.radius);
    // The loaded height is 10 / 4 = 2.5, of which nine tenths, 2.25, lie below the eye and the
    // remaining 0.25 above it.
    EXPECT_FLOAT_EQ(2.25f, d.eyeheight);
    EXPECT_NEAR(0.25f, d.aboveeye, 1e-6f);
    vec top(0, 0, 1);
    abovemodel(top, "mapmodels/crate");
    // The start height of 1 plus the model height of 2.5.
    EXPECT_FLOAT_EQ(3.5f, top.z);

    // A collide radius set on the model replaces the size taken from the box in both directions.
    // For the oriented movable the radius must reach the corner of the square: sqrt(10 * 10 + 10 *
    // 10) = 14.1421.
    m->collideradius = 10;
    dynent movable;
    movable.type = DYN_MOVABLE;
    setbbfrommodel(&movable, "mapmodels/crate");
    EXPECT_EQ(CSHAPE_ORIENTED, movable.collidetype);
    EXPECT_FLOAT_EQ(10, movable.xradius);
    EXPECT_FLOAT_EQ(10, movable.yradius);
    EXPECT_NEAR(14.1421f, movable.radius, 1e-3f);
}

// ---- animation selection ---------------------------------------------------------

struct FrameCase { int anim, time; int frame, range; int fr1, fr2; float t; };
// The time column is the number of milliseconds since the animation began, and t is the blend from
// fr1 to fr2. For example 120 ms at 100 ms a frame is 1.2 frames, which from frame 2 gives 3, 4
// and 0.2. A frame of -1 means that no animation is registered, so the range in that row is not
// used.
const FrameCase framecases[] = {
    { ANIMF_ALL, 250, -1, 0, 2, 3, 0.5f },                        // every frame of the group, 10 a second
    { ANIMF_ALL | ANIMF_LOOP, 1950, -1, 0, 19, 0, 0.5f },         // looping wraps to the first frame
    { ANIMF_ALL | ANIMF_LOOP, 2050, -1, 0, 0, 1, 0.5f },
    { ANIM_IDLE | ANIMF_END, 0, 10, 5, 14, 14, 0 },                // held at the last frame of 10..14
    { ANIM_IDLE | ANIMF_START, 900, 10, 5, 10, 10, 0 },
    { ANIM_IDLE | ANIMF_REVERSE | ANIMF_LOOP, 0, 0, 4, 3, 2, 0 },  // 3, 2, 1, 0
    { ANIM_IDLE | ANIMF_REVERSE | ANIMF_LOOP, 100, 0, 4, 2, 1, 0 },
    { ANIM_IDLE | ANIMF_REVERSE | ANIMF_LOOP, 300, 0, 4, 0, 3, 0 },
    { ANIM_IDLE, 350, 17, 4, 19, 19, 0.5f },                       // cut to the group's 20 frames
    { ANIM_IDLE, 120, 2, 6, 3, 4, 0.2f },
    { ANIM_IDLE | ANIMF_SPEEDGIVEN, 250, 0, 10, 2, 3, 0.5f },       // no speed given: 100 ms a frame
    { ANIM_IDLE, -500, 4, 6, 4, 5, 0 },                            // a start in the future holds the first frame
};

TEST(ModelAnims, FramesFollowTheClock)
{
    for(const FrameCase &c : framecases)
    {
        synth s(20);
        if(c.frame >= 0) s.p->addanim(0, ANIM_IDLE, c.frame, c.range, 0, 0);
        int saved = lastmillis;
        // A clock of 10000 keeps the start times positive even for the longest case, and still
        // leaves room for the start that lies 500 ms ahead.
        lastmillis = 10000;
        animmodel::animstate as = s.draw(c.anim, lastmillis - c.time, 0);
        lastmillis = saved;
        // The owner is set when the part has chosen an animation. The test for specs outside the
        // group relies on it staying null when nothing is drawn.
        EXPECT_EQ(s.p, as.owner) << c.anim << " at " << c.time;
        EXPECT_EQ(c.fr1, as.cur.fr1) << c.anim << " at " << c.time;
        EXPECT_EQ(c.fr2, as.cur.fr2) << c.anim << " at " << c.time;
        EXPECT_NEAR(c.t, as.cur.t, 1e-4f) << c.anim << " at " << c.time;
    }
}

TEST(ModelAnims, SpecsOutsideTheGroupDrawNothing)
{
    synth s(5);
    s.p->addanim(0, ANIM_IDLE, 5, 2, 0, 0);
    // Frames are numbered 0..4 here, so an animation starting at 5 has no frame at all and is
    // dropped instead of shortened.
    EXPECT_FALSE(s.draw(ANIM_IDLE).owner);
    synth t(5);
    t.p->addanim(0, ANIM_IDLE, 2, 4, 0, 0);
    lastmillis = 10000;
    animmodel::animstate as = t.draw(ANIM_IDLE, lastmillis - 1000);
    // After 1000 ms the animation is ten frames in and has stopped at its last frame, 2 + 3 - 1 =
    // 4. With the uncut range it would be 5, past the end of the vertex data.
    EXPECT_EQ(4, as.cur.fr1);   // range 4 at 2 cut to 3
    lastmillis = 0;
}

TEST(ModelAnims, HigherPrioritySecondaryReplacesThePrimary)
{
    synth s(20);
    // The last argument is the priority. Jump outranks idle, while pain only equals it.
    s.p->addanim(0, ANIM_IDLE, 0, 2, 0, 1);
    s.p->addanim(0, ANIM_JUMP, 10, 2, 0, 2);
    s.p->addanim(0, ANIM_PAIN, 5, 2, 0, 1);
    lastmillis = 10000;
    animmodel::animstate jump = s.draw(ANIM_IDLE | (ANIM_JUMP << ANIMF_SECONDARY_SHIFT), lastmillis, lastmillis - 150);
    // 150 ms after basetime2 is frame 10 + 1.5, so fr1 is 11. Had basetime driven it, no time
    // would have passed and fr1 would be 10.
    EXPECT_EQ(11, jump.cur.fr1);   // basetime2 drives it
    animmodel::animstate idle = s.draw(ANIM_IDLE | (ANIM_PAIN << ANIMF_SECONDARY_SHIFT), lastmillis, lastmillis - 150);
    // Equal priority is not enough to replace the primary, which has just started and shows frame
    // 0.
    EXPECT_EQ(0, idle.cur.fr1);
    lastmillis = 0;
}

TEST(ModelAnims, ChangesCrossFade)
{
    synth s(40);
    s.p->addanim(0, ANIM_IDLE, 0, 10, 0, 0);
    s.p->addanim(0, ANIM_PAIN, 10, 10, 0, 0);
    s.p->addanim(0, ANIM_JUMP, 20, 10, 0, 0);
    // The fade state lives in this entity and is carried from one draw to the next, so the draws
    // below depend on their order and on lastrendered, which tells how long ago the entity was
    // last drawn.
    dynent d;
    int saved = lastmillis;
    lastmillis = 1000;
    d.lastrendered = lastmillis;
    animmodel::animstate a = s.draw(ANIM_IDLE, 1000, 0, &d);
    // The first draw has no earlier animation to fade from, so the current one counts in full.
    EXPECT_EQ(1, a.interp);
    lastmillis = 1010; d.lastrendered = 1000;
    animmodel::animstate b = s.draw(ANIM_PAIN, 1010, 0, &d);
    EXPECT_NEAR(0, b.interp, 1e-6f);
    EXPECT_EQ(10, b.cur.fr1);
    EXPECT_EQ(0, b.prev.fr1);
    lastmillis = 1085; d.lastrendered = 1010;
    animmodel::animstate c = s.draw(ANIM_PAIN, 1010, 0, &d);
    // The fade began with the change at 1010 and lasts 150 ms, so at 1085 it is halfway.
    EXPECT_NEAR(75.0f / 150, c.interp, 1e-6f);
    // a second change within half the fade keeps fading from idle
    lastmillis = 1050; d.lastrendered = 1010;
    // The clock is set back to 1050, 40 ms into the fade to pain and under the 75 ms halfway mark.
    // Pain was hardly visible by then, so prev must still be the idle animation at frame 0 and not
    // pain at frame 10.
    animmodel::animstate e = s.draw(ANIM_JUMP, 1050, 0, &d);
    EXPECT_EQ(20, e.cur.fr1);
    EXPECT_EQ(0, d.animinterp[0].prev.frame);
    // a pause longer than the fade restarts without fading
    lastmillis = 5000; d.lastrendered = 1050;
    // 3950 ms have passed since the entity was last drawn, so the old pose is too stale to blend
    // from.
    EXPECT_EQ(1, s.draw(ANIM_IDLE, 5000, 0, &d).interp);
    // without a fade time nothing ever fades
    animationinterpolationtime = 0;
    lastmillis = 5001; d.lastrendered = 5000;
    EXPECT_EQ(1, s.draw(ANIM_PAIN, 5001, 0, &d).interp);
    // The fade time is a global, so the 150 ms that the steps above count on is put back for later
    // tests.
    animationinterpolationtime = 150;
    lastmillis = saved;
}

struct Md2DefaultCase { int anim; uint seed; float maxspeed; int frame, range; };
// The seed picks between variants, as the two dead rows show, and a dead pose is a single frame.
// For weapon and trigger animations a range of 1 holds the first frame.
const Md2DefaultCase md2defaults[] = {
    { ANIM_DEAD, 4, 100, 189, 1 },
    { ANIM_DEAD, 0, 100, 197, 1 },
    { ANIM_DYING, 2, 100, 178, 6 },
    { ANIM_IDLE, 0, 100, 0, 40 },
    { ANIM_FORWARD, 0, 110, 40, 6 },
    { ANIM_GUN_SHOOT, 0, 100, 7, 18 },
    { ANIM_VWEP_IDLE, 0, 100, 0, 1 },
    { ANIM_TRIGGER, 9, 100, 0, 1 },
};

TEST(ModelAnims, Md2DefaultAnimations)
{
    md2::md2part p;
    for(const Md2DefaultCase &c : md2defaults)
    {
        dynent d;
        d.maxspeed = c.maxspeed;
        animinfo info;
        p.getdefaultanim(info, c.anim, c.seed, &d);
        EXPECT_EQ(c.frame, info.frame) << c.anim;
        EXPECT_EQ(c.range, info.range) << c.anim;
        // The speed is checked for running alone, where it depends on the entity's maxspeed; the
        // 50 belongs to a maxspeed of 110.
        if(c.anim == ANIM_FORWARD) { EXPECT_FLOAT_EQ(50, info.speed); }
    }
    // an md2 entity at rest runs at 100 ms a frame instead of dividing by zero
    synth s(198, true);
    dynent still;
    still.maxspeed = 0;
    lastmillis = 10000;
    still.lastrendered = lastmillis;
    animmodel::animstate as = s.draw(ANIM_FORWARD, lastmillis - 250, 0, &still);
    EXPECT_EQ(42, as.cur.fr1);
    EXPECT_NEAR(0.5f, as.cur.t, 1e-4f);
    lastmillis = 0;
}

// ---- parts, links and tags ----------------------------------------------------------

TEST_F(ModelCommands, LinksHangPartsAtTagsAndRefuseCycles)
{
    model *gun = loadmodel("test/gun");
    ASSERT_TRUE(gun);
    animmodel *am = (animmodel *)gun;
    ASSERT_EQ(2, am->parts.length());
    vertmodel::vertmeshgroup *g = groupof(gun);
    EXPECT_EQ(1, g->numtags);
    EXPECT_STREQ("tag_muzzle", g->tags[0].name);
    // There is one named tag although the array goes on after it, so names have to be looked up
    // below numtags and not until the array ends.
    EXPECT_FALSE(g->tags[1].name);
    EXPECT_EQ(0, g->findtag("tag_muzzle"));
    EXPECT_EQ(-1, g->findtag("tag_none"));
    // the flash (0..2 along x) hangs at the muzzle (x 12): the box reaches 14, a quarter loaded
    vec center, radius;
    gun->boundbox(0, center, radius);
    EXPECT_FLOAT_EQ(3.5f, center.x + radius.x);
    EXPECT_EQ(0, am->parts[1]->pitchscale);

    // The same file is loaded twice to get parts 0 and 1. The first link is valid. The second
    // would close a cycle and the third links a part to itself, so both are refused. The fourth
    // names part 3, which does not exist, and gives the other message.
    formatfixedstring(cfg)("md3load ../test/gun/gun.md3\nmd3load ../test/gun/gun.md3\n"
                           "md3link 0 1 tag_muzzle 0 0 0\nmd3link 1 0 tag_muzzle 0 0 0\nmd3link 0 0 tag_muzzle 0 0 0\nmd3link 0 3 tag_muzzle 0 0 0\n");
    createdir("packages/models/cycle");
    writefile("packages/models/cycle/md3.cfg", cfg, int(strlen(cfg)));
    clearconsole();
    model *cycle = loadmodel("cycle");
    ASSERT_TRUE(cycle);
    int refused = 0, nomodels = 0;
    // The console is searched as a whole because loading may print other lines too.
    loopi(conlines.length())
    {
        if(!strcmp(conlines[i].line, "could not link model cycle")) refused++;
        if(!strcmp(conlines[i].line, "no models loaded to link")) nomodels++;
    }
    EXPECT_EQ(2, refused);
    EXPECT_EQ(1, nomodels);
    // Both the box and the triangle list walk the links from part to part, and would not come to
    // an end if a cycle had been accepted.
    cycle->boundbox(0, center, radius);
    vector<BIH::tri> tris[2];
    ((animmodel *)cycle)->gentris(0, tris);
    // The gun gives 24 triangles, and the one accepted link adds its second copy exactly once.
    EXPECT_EQ(2 * 24, tris[0].length());
}

TEST_F(ModelCommands, AttachmentsReportTagPositionsAndLeaveNoLinks)
{
    model *gun = loadmodel("test/gun");
    ASSERT_TRUE(gun);
    animmodel *am = (animmodel *)gun;
    int links = am->parts[0]->links.length();
    vec muzzle(0, 0, 0);
    // render gets no count, so the array is one entry longer than needed and the untouched last
    // entry ends the list.
    modelattach a[2];
    a[0] = modelattach("tag_muzzle", &muzzle);
    gun->render(ANIM_IDLE, 0, 0, vec(10, 20, 30), 0, 0, NULL, a, vec(1, 1, 1), vec(0, 0, 1), 1);
    // tag origin (12, 0, 0.5) in the file, y mirrored, a quarter loaded
    EXPECT_NEAR(10 + 3.0f, muzzle.x, 1e-4f);
    EXPECT_NEAR(20, muzzle.y, 1e-4f);
    EXPECT_NEAR(30 + 0.125f, muzzle.z, 1e-4f);
    // Attachments are linked into the part only while it renders. A link left behind would be
    // drawn again next time and pile up with each frame.
    EXPECT_EQ(links, am->parts[0]->links.length());

    // turned by the model's yaw
    gun->render(ANIM_IDLE, 0, 0, vec(0, 0, 0), 90, 0, NULL, a, vec(1, 1, 1), vec(0, 0, 1), 1);
    // A yaw of 90 turns the muzzle's offset from +x to +y.
    EXPECT_NEAR(0, muzzle.x, 1e-4f);
    EXPECT_NEAR(3, muzzle.y, 1e-4f);

    // the first part follows the pitch about -y, which carries the muzzle upwards
    gun->render(ANIM_IDLE, 0, 0, vec(0, 0, 0), 0, 90, NULL, a, vec(1, 1, 1), vec(0, 0, 1), 1);
    // At a pitch of 90 the 3 units along x become height, and the 0.125 of height tips over to -x.
    EXPECT_NEAR(-0.125f, muzzle.x, 1e-4f);
    EXPECT_NEAR(3, muzzle.z, 1e-4f);
    // limits of -30 and 0 clamp even though one of them is 0
    am->parts[0]->pitchmin = -30;
    am->parts[0]->pitchmax = 0;
    gun->render(ANIM_IDLE, 0, 0, vec(0, 0, 0), 0, 90, NULL, a, vec(1, 1, 1), vec(0, 0, 1), 1);
    // The pitch of 90 is cut to the upper limit of 0, so the muzzle is back at its unpitched
    // offset of 3 and 0.125.
    EXPECT_NEAR(3, muzzle.x, 1e-4f);
    EXPECT_NEAR(0.125f, muzzle.z, 1e-4f);
    am->parts[0]->pitchmin = am->parts[0]->pitchmax = 0;

    // a model attached by tag animates by itself and is unlinked afterwards
    model *other = loadmodel("mapmodels/crate");
    ASSERT_TRUE(other);
    modelattach b[2];
    b[0] = modelattach("tag_muzzle", "mapmodels/crate");
    b[0].m = other;
    gun->render(ANIM_IDLE, 0, 0, vec(0, 0, 0), 0, 0, NULL, b, vec(1, 1, 1), vec(0, 0, 1), 1);
    EXPECT_EQ(links, am->parts[0]->links.length());
    // The crate is still a model of its own, so its first part must have index 0 again after
    // hanging on the gun.
    EXPECT_EQ(0, ((animmodel *)other)->parts[0]->index);
}

TEST_F(ModelCommands, NoclipMeshesGiveShadowTrianglesOnly)
{
    model *crate = loadmodel("mapmodels/crate");
    ASSERT_TRUE(crate);
    // gentris sorts triangles into two lists: index 0 for solid meshes and index 1 for noclip
    // ones.
    vector<BIH::tri> tris[2];
    ((animmodel *)crate)->gentris(0, tris);
    EXPECT_EQ(12, tris[0].length());
    EXPECT_EQ(12, tris[1].length());
    // the label sits on the crate's y = -6.25..-6.5 face: mirrored to y 1.5625..1.625
    loopi(tris[1].length()) EXPECT_GE(tris[1][i].a.y, 1.56f);
    EXPECT_FALSE(tris[0][0].tex);
}

// ---- vertex meshes --------------------------------------------------------------------

TEST(VertMesh, WeldingTableSizes)
{
    // The size is a power of two, at least 128, that keeps the table at most three quarters full:
    // 96 is exactly 3/4 of 128, so 97 moves on to 256, and 193 passes 3/4 of 256 in the same way.
    const int cases[][2] = { { 1, 128 }, { 96, 128 }, { 97, 256 }, { 128, 256 }, { 192, 256 }, { 193, 512 } };
    for(const auto &c : cases) EXPECT_EQ(c[1], vertmodel::vertmeshgroup::weldtablesize(c[0])) << c[0];
}

TEST(VertMesh, StaticGroupsWeldEqualVertices)
{
    synth s(1, false, 2);
    vertmodel::vertmesh &a = meshof(s.g, 0), &b = meshof(s.g, 1);
    // a second triangle in the first mesh reusing corners 0 and 2, corner 1 with another u
    delete[] a.tris;
    a.numtris = 2;
    a.tris = new vertmodel::tri[2];
    loopk(3) a.tris[0].vert[k] = ushort(k);
    a.tris[1].vert[0] = 2; a.tris[1].vert[1] = 0; a.tris[1].vert[2] = 1;
    a.tcverts[1].u = 7;
    vertmodel::vbocacheentry &vc = s.g->vbocache[0];
    s.g->genvbo(true, false, vc);
    EXPECT_EQ(32, s.g->vertsize);
    // mesh b equals a except corner 1's texture coordinate
    EXPECT_EQ(4, s.g->vlen);
    EXPECT_EQ(3, b.voffset);
    EXPECT_LT(b.minvert, b.voffset);
    // Index entries 3 and 4 are the start of the second triangle, corners 2 and 0. They must
    // differ from each other, while entry 4 has to be the same welded vertex as entry 0.
    EXPECT_EQ(0, s.g->edata[a.eoffset + 3] == s.g->edata[a.eoffset + 4]);
    EXPECT_EQ(s.g->edata[a.eoffset + 0], s.g->edata[a.eoffset + 4]);
}

TEST(VertMesh, SeventeenStatesRefillTheLastEntry)
{
    // State 16 blends frames 16 and 17, so the group has to have at least 18 frames.
    synth s(20);
    lastmillis = 500;
    animmodel::animstate as[17];
    loopi(17)
    {
        as[i].owner = s.p;
        as[i].cur.fr1 = i; as[i].cur.fr2 = i + 1; as[i].cur.t = 0.5f;
        s.g->render(&as[i], 0, vec(0, -1, 0), NULL, s.p);
    }
    // The cache has 16 entries. Within one lastmillis none of them is stale, so states 0 to 14
    // keep their places and state 16 overwrites state 15 in the last entry.
    loopi(15) EXPECT_EQ(i, s.g->vbocache[i].as.cur.fr1) << i;
    EXPECT_EQ(16, s.g->vbocache[15].as.cur.fr1);
    // the interpolated positions: x is the frame number
    float x;
    // A vertex begins with its position, so the first four bytes are x of vertex 0. With x equal
    // to the frame number, halfway from 16 to 17 must read 16.5.
    memcpy(&x, s.g->vbocache[15].vdata, 4);
    EXPECT_FLOAT_EQ(16.5f, x);
    // the same state again is found, not refilled
    s.g->render(&as[3], 0, vec(0, -1, 0), NULL, s.p);
    EXPECT_EQ(3, s.g->vbocache[3].as.cur.fr1);
    // next frame an old entry is reused
    lastmillis = 501;
    s.g->render(&as[16], 0, vec(0, -1, 0), NULL, s.p);
    EXPECT_EQ(16, s.g->vbocache[15].as.cur.fr1);
    lastmillis = 0;
}

TEST(VertMesh, CacheStatesCompareOnlyWhatIsDrawn)
{
    animmodel::animstate a, b;
    a.cur.fr1 = a.cur.fr2 = 3; a.cur.t = 0.1f; a.interp = 1; a.prev.fr1 = 9;
    b = a; b.cur.t = 0.7f; b.prev.fr1 = 1;
    EXPECT_TRUE(a == b);   // one frame and no fade: t and prev do not matter
    b.cur.fr2 = 4;
    EXPECT_FALSE(a == b);
    // The current frames now agree in full, so the fade is the one thing left to tell the states
    // apart.
    a.cur.fr2 = 4; a.cur.t = b.cur.t;
    a.interp = 0.5f; a.prev.fr1 = a.prev.fr2 = 1; a.prev.t = 0;
    b.interp = 1;
    EXPECT_FALSE(a == b);
}

TEST(VertMesh, ZeroLengthNormalsStayZero)
{
    // The first face has three equal corners, so its cross product is zero, and normalizing that
    // would divide by zero and give NaN. The second face is an ordinary one and shows that usable
    // normals still get unit length.
    const char *degenerate = "v 1 1 1\nv 1 1 1\nv 1 1 1\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\nf 4 5 6\n";
    // One threshold lies above 1, beyond any cosine, and one below, so that normals are tested
    // without and with a usable smoothing limit.
    const float smooths[] = { 2, 0.5f };
    for(float smooth : smooths)
    {
        vertmodel::vertmeshgroup h;
        ASSERT_TRUE(loadobjdata(h, degenerate, int(strlen(degenerate)), "degenerate.obj", smooth));
        vertmodel::vertmesh &m = meshof(&h, 0);
        loopi(3) EXPECT_TRUE(m.verts[i].norm.iszero()) << smooth;
        loopi(3) EXPECT_NEAR(1, m.verts[3 + i].norm.magnitude(), 1e-5f) << smooth;
    }
}

TEST(VertMesh, TangentSlotsOfPlainMeshesAreZero)
{
    synth s(1, false, 2);
    // Mesh 0 gets tangents and mesh 1 does not, yet both share one buffer whose vertices all have
    // room for them.
    meshof(s.g, 0).calctangents();
    meshof(s.g, 1).verts[0].pos.z = 5;   // not welded with mesh 0
    vertmodel::vbocacheentry &vc = s.g->vbocache[0];
    s.g->genvbo(true, true, vc);
    // The tangent adds four floats at byte 32, which takes the vertex from 32 to 48 bytes.
    ASSERT_EQ(48, s.g->vertsize);
    vertmodel::vertmesh &plain = meshof(s.g, 1);
    for(int k = plain.minvert; k <= plain.maxvert; k++)
    {
        // Vertices below voffset were welded from mesh 0 and may rightly carry its tangents.
        if(k < plain.voffset) continue;
        float t[4];
        memcpy(t, &vc.vdata[k * 48 + 32], 16);
        loopi(4) EXPECT_EQ(0, t[i]) << k;
    }
    float w;
    // Byte 44 is the fourth float of vertex 0's tangent slot, 32 + 12. It holds a sign, so its
    // size is 1 whichever way the texture runs.
    memcpy(&w, &vc.vdata[44], 4);
    EXPECT_EQ(1, fabsf(w));
}

struct ObjCase { const char *text; int numverts; int tris[6]; };
// A quad becomes a fan around its first corner, with the corners in reverse order: 1 2 3 4 gives
// (2, 1, 0) and (3, 2, 0). The axis change on loading is a mirroring, which turns the winding
// round, and the reversal undoes that. The -1 entries fill up rows with a single triangle and are
// not compared.
const ObjCase objcases[] = {
    { "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3 4\n", 4, { 2, 1, 0, 3, 2, 0 } },
    { "v 0 0 0\nv 1 0 0\nv 1 1 0\nf -3 -2 -1\n", 3, { 2, 1, 0, -1 } },
    { "v 0 0 0\nv 1 0 0\nf 1 2 0\n", 3, { 2, 1, 0, -1 } },
};

TEST(VertMesh, ObjFacesAreFans)
{
    for(const ObjCase &c : objcases)
    {
        vertmodel::vertmeshgroup g;
        ASSERT_TRUE(loadobjdata(g, c.text, int(strlen(c.text)), "case.obj", 2));
        vertmodel::vertmesh &m = meshof(&g, 0);
        EXPECT_FALSE(m.name);
        EXPECT_EQ(c.numverts, m.numverts) << c.text;
        loopi(m.numtris) loopk(3) EXPECT_EQ(c.tris[3 * i + k], m.tris[i].vert[k]) << c.text;
    }
    // (x, y, z) becomes (z, -x, y); index 0 is no position; -1 the last one so far
    const char *mapped = "v 1 2 3\nv 4 5 6\nvn 1 0 0\ng body \nf -1//1 0 1\n";
    vertmodel::vertmeshgroup g;
    ASSERT_TRUE(loadobjdata(g, mapped, int(strlen(mapped)), "mapped.obj", 2));
    vertmodel::vertmesh &m = meshof(&g, 0);
    EXPECT_STREQ("body", m.name);
    // The first corner is the last position so far, (4, 5, 6), which maps to (6, -4, 5). Its
    // normal goes through the same axis change, from (1, 0, 0) to (0, -1, 0).
    EXPECT_EQ(vec(6, -4, 5), m.verts[0].pos);
    EXPECT_EQ(vec(0, -1, 0), m.verts[0].norm);
    EXPECT_EQ(vec(0, 0, 0), m.verts[1].pos);
    EXPECT_EQ(vec(3, -1, 2), m.verts[2].pos);
    vertmodel::vertmeshgroup empty;
    // Positions without a face are valid input: loading succeeds but makes no mesh.
    EXPECT_TRUE(loadobjdata(empty, "v 1 2 3\n", 8, "empty.obj", 2));
    EXPECT_EQ(0, empty.meshes.length());
}

TEST_F(ModelCommands, Md2CommandsGiveStripsAndFans)
{
    md2::md2meshgroup g;
    ASSERT_TRUE(g.load("packages/models/test/md2/tris.md2"));
    vertmodel::vertmesh &m = meshof(&g, 0);
    // a strip of 4, a fan of 5 and a strip of 3, numbered as first met
    const int want[6][3] = { { 0, 1, 2 }, { 1, 3, 2 }, { 4, 0, 2 }, { 4, 2, 3 }, { 4, 3, 1 }, { 0, 5, 2 } };
    ASSERT_EQ(6, m.numtris);
    EXPECT_EQ(6, m.numverts);
    loopi(6) loopk(3) EXPECT_EQ(want[i][k], m.tris[i].vert[k]) << i;
}

// ---- shaders --------------------------------------------------------------------------

struct ShaderCase { bool envmap, masked, normalmap; float specular, fullbright; int light, glow; const char *name; };
// The nospec variants appear when specular is about zero (0.005 counts as none), when fullbright
// is set or when model lighting is off. A mask matters only while lighting or glow can use it:
// with both off, the masked row falls back to nospecmodel. A normal map puts bump in front of the
// name.
const ShaderCase shadercases[] = {
    { true, true, false, 1, 0, 1, 1, "envmapmodel" },
    { true, false, false, 0, 0, 1, 1, "envmapnospecmodel" },
    { true, true, true, 1, 0, 1, 1, "bumpenvmapmodel" },
    { true, true, false, 1, 0.5f, 1, 1, "envmapnospecmodel" },
    { false, true, false, 1, 0, 1, 1, "masksmodel" },
    { false, true, true, 1, 0, 1, 1, "bumpmasksmodel" },
    { false, true, false, 1, 0.5f, 1, 1, "masksnospecmodel" },
    { false, true, false, 1, 0, 0, 0, "nospecmodel" },
    { false, false, false, 1, 0, 1, 1, "stdmodel" },
    { false, false, true, 1, 0, 1, 1, "bumpmodel" },
    { false, false, false, 0.005f, 0, 1, 1, "nospecmodel" },
    { false, false, false, 1, 0.5f, 1, 1, "nospecmodel" },
    { false, false, true, 1, 0, 0, 1, "bumpnospecmodel" },
};

TEST(ModelShaders, ChoiceFollowsTheSkin)
{
    // The choice depends on these global settings as well as on the skin, so they are saved here
    // and restored after the loop.
    int oldpath = renderpath, oldlight = lightmodels, oldglow = glowmodels;
    renderpath = RENDERPATH_GLSL;
    // An empty texture will do, since the name depends on whether a normal map is set and not on
    // its contents.
    Texture normalmap;
    for(const ShaderCase &c : shadercases)
    {
        lightmodels = c.light;
        glowmodels = c.glow;
        animmodel::skin s;
        s.specular = c.specular;
        s.fullbright = c.fullbright;
        s.normalmap = c.normalmap ? &normalmap : NULL;
        EXPECT_STREQ(c.name, s.shadername(c.envmap, c.masked)) << c.name;
    }
    renderpath = oldpath; lightmodels = oldlight; glowmodels = oldglow;
}

// ---- collision trees ---------------------------------------------------------------

TEST_F(ModelCommands, CollisionTreeKeepsNoclipMeshesForShadowsOnly)
{
    execute("mmodel mapmodels/crate");
    model *m = loadmodel(NULL, 0);
    ASSERT_TRUE(m);
    m->preloadBIH();
    BIH *b = m->bih;
    ASSERT_TRUE(b);
    // The tree is built once; asking for it again must return the same object.
    EXPECT_EQ(b, m->setBIH());
    vector<BIH::tri> tris[2];
    ((animmodel *)m)->gentris(0, tris);
    ASSERT_EQ(tris[0].length() + tris[1].length(), b->numtris);
    // the shadow-only list is exactly the label's triangles
    ASSERT_EQ(tris[1].length(), int(&b->tris[b->numtris] - b->noclipstart));
    loopi(tris[1].length())
    {
        bool found = false;
        // The tree may reorder triangles while it is built, so each is searched for by its first
        // corner instead of being compared by position.
        for(BIH::tri *t = b->noclipstart; t < &b->tris[b->numtris]; t++) if(t->a == tris[1][i].a) { found = true; break; }
        EXPECT_TRUE(found) << i;
    }

    // rays at the placed crate against the test's own triangle test
    extentity e = mapmodelent(0, vec(100, 100, 100));
    // A fixed seed makes the rays, and so any failure, repeatable.
    testrng rng(11);
    int hits = 0, shadowhits = 0;
    loop(n, 400)
    {
        // Origins lie within 5 units of the entity and targets within 2.5, up to about 3 high. The
        // crate reaches 2 in x and 2.5 in height, so the rays are a mix of hits and misses.
        vec o(100 + (rng.below(200) - 100) * 0.05f, 100 + (rng.below(200) - 100) * 0.05f, 100 + (rng.below(200) - 100) * 0.05f);
        vec target(100 + (rng.below(100) - 50) * 0.05f, 100 + (rng.below(100) - 50) * 0.05f, 100 + rng.below(100) * 0.03f);
        vec ray = vec(target).sub(o);
        if(ray.iszero()) continue;
        ray.normalize();
        // Index 0 is the nearest solid triangle and index 1 the nearest noclip one; 1e30 stands
        // for no hit.
        double nearest[2] = { 1e30, 1e30 };
        bool nearedge = false;
        loopj(2) loopi(tris[j].length())
        {
            const BIH::tri &t = tris[j][i];
            // The triangles are moved by the entity's origin and not rotated, so this comparison
            // holds only for an entity that is not turned.
            trihit h = oracletri(vec(t.a).add(e.o), vec(t.b).add(e.o), vec(t.c).add(e.o), o, ray);
            if(h.edge < 1e-3 || h.slant < 1e-3) nearedge = true;
            if(h.hit && h.t < nearest[j]) nearest[j] = h.t;
        }
        // Close to an edge, or almost parallel to a triangle, rounding alone can decide between
        // hit and miss, so such rays are left out.
        if(nearedge) continue;
        float dist = -1;
        bool hit = mmintersect(e, o, ray, 0, RAY_ENTITIES | RAY_MODELS, dist);
        EXPECT_EQ(nearest[0] < 1e30, hit) << n;
        // The distance has to be checked here, before the shadow ray below writes to the same
        // variable.
        if(hit) { hits++; EXPECT_NEAR(nearest[0], dist, 1e-3) << n; }
        bool shadow = mmintersect(e, o, ray, 0, RAY_SHADOW | RAY_MODELS, dist);
        // A shadow ray is stopped by solid and noclip triangles alike, whereas the ray above
        // passes through the label.
        EXPECT_EQ(min(nearest[0], nearest[1]) < 1e30, shadow) << n;
        if(shadow && nearest[1] < nearest[0]) shadowhits++;
    }
    // These counts make sure that the loop compared real hits, among them rays that meet the label
    // before the crate, and did not pass on misses alone.
    EXPECT_GT(hits, 50);
    EXPECT_GT(shadowhits, 0);
}
