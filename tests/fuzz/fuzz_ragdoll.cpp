// Ragdoll definitions as a model configuration could give them (records of
// any index and small coordinates), checked as the skeleton's preparation
// checks them; accepted ones are set up, created and stepped onto the world floor.
#include "engine.h"
#include "skelmodel.h"

// Turns the input into a ragdoll skeleton and runs it in an empty world built once at start-up and
// shared by the inputs. The bytes become records that are stored unjudged, then the skeleton's own
// check refuses or accepts them as a whole. An accepted skeleton is posed, moved for a few frames,
// tested for finite positions and cleaned up.
typedef databuf<const uchar> bytes;

enum { FUZZBONES = 17 };

// Where plain char is signed, byte 0xFF gives -1, so a record can hold negative indices as well as
// ones past the end.
static int getindex(bytes &in) { return int(char(in.get())); }
// Quarter steps around zero: byte 0 gives -32, 128 gives 0 and 255 gives 31.75.
static float getcoord(bytes &in) { return (int(in.get()) - 128) * 0.25f; }

static void readdefinition(bytes &in, ragdollskel &r)
{
    // Tested only between records, so a last record cut short is still added.
    while(in.remaining() > 0)
    {
        switch(in.get() % 6)
        {
            case 0:
            {
                ragdollskel::vert &v = r.verts.add();
                v.pos.x = getcoord(in);
                v.pos.y = getcoord(in);
                v.pos.z = getcoord(in);
                v.radius = max(getcoord(in), 0.0f) + 0.5f;
                v.weight = 0;
                break;
            }
            case 1: { ragdollskel::tri &t = r.tris.add(); loopk(3) t.vert[k] = getindex(in); break; }
            case 2:
            {
                ragdollskel::joint &j = r.joints.add();
                j.bone = getindex(in);
                j.tri = getindex(in);
                loopk(3) j.vert[k] = getindex(in);
                j.weight = 0;
                j.orient.identity();
                break;
            }
            case 3:
            {
                ragdollskel::distlimit &d = r.distlimits.add();
                d.vert[0] = getindex(in);
                d.vert[1] = getindex(in);
                d.mindist = fabsf(getcoord(in));
                // Taking the larger value keeps the range ordered: 5 followed by 3 gives 5 to 5.
                d.maxdist = max(d.mindist, fabsf(getcoord(in)));
                break;
            }
            case 4:
            {
                ragdollskel::rotlimit &l = r.rotlimits.add();
                l.tri[0] = getindex(in);
                l.tri[1] = getindex(in);
                l.maxangle = in.get() * RAD;
                quat q(getcoord(in), getcoord(in), getcoord(in), getcoord(in));
                l.middle = matrix3x3(q);
                break;
            }
            default: r.eye = getindex(in); r.animjoints = (in.get() & 1) != 0; break;
        }
    }
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    (void)argc; (void)argv;
    if(!freopen("/dev/null", "w", stdout)) abort();
    freeocta(worldroot);
    worldroot = newcubes(FACE_EMPTY);
    worldscale = 10;
    worldsize = 1 << 10;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    bytes in((const uchar *)data, int(min(size, size_t(1) << 16)));
    ragdollskel r;
    readdefinition(in, r);
    // Must come before setup, as the records still hold raw indices here.
    if(r.invalid(FUZZBONES)) return 0;
    r.setup();
    dynent d;
    d.pos = vec(512, 512, 80);
    // The ragdoll is given a pointer to the local r, so it must not outlive this call.
    d.ragdoll = new ragdolldata(&r, 0.25f);
    loopv(r.verts) d.ragdoll->verts[i].pos = r.verts[i].pos;
    matrix3x4 id;
    id.identity();
    loopv(r.joints) d.ragdoll->calcanimjoint(i, id);
    glmatrixf m;
    m.identity();
    // Heights run from -32 to 31.75, so a lift of 40 gives 8 to 71.75, above the floor at 0.
    m.translate(vec(512, 512, 40));
    d.ragdoll->init(&d, m, vec(0, 0, 0));
    // Restarting the clock gives each input the same twelve frames, from 1016 to 1192.
    lastmillis = 1000;
    loopi(12)
    {
        lastmillis += 16;
        curtime = 16;
        moveragdoll(&d);
    }
    loopv(r.verts) if(!isfinite(d.ragdoll->verts[i].pos.x) || !isfinite(d.ragdoll->verts[i].pos.z)) abort();
    if(!isfinite(d.pos.x) || !isfinite(d.pos.y) || !isfinite(d.pos.z)) abort();
    cleanragdoll(&d);
    return 0;
}
