// Timed dynamic lights: ageing, the per-pass choice of close lights, the
// per-vertex-array masks and their shader parameters.
#include "engine.h"

// Keeps timed lights sorted by expiry, ages their radius and colour, and picks those near enough
// to light the current view. updatedynlights must run first, as new lights have zero radius until
// then; finddynlights then builds the close list, calcdynlightmask packs the lights reaching a
// vertex array into its mask, and setdynlights turns that mask into shader parameters. The close
// list points into the main one, so adding or removing lights makes it stale until finddynlights
// runs again.
VARP(ffdynlights, 0, 5, DYNLIGHTMASK);
VARP(maxdynlights, 0, 3, MAXDYNLIGHTS);
VARP(dynlightdist, 0, 1024, 10000);

vector<dynlight> dynlights;
vector<dynlight *> closedynlights;

void dynlight::calcradius()
{
    int total = fade + peak;
    if(!total) { curradius = radius; return; }
    // Life runs through peak first, then fade, and rem counts down to 0; rem above fade means the
    // peak phase.
    int rem = expire - lastmillis;
    // Grows over the whole life: from 20 to 100 with total 400 and rem 200, the radius is 20 + 80
    // * 0.5 = 60.
    if(flags & DL_EXPAND) curradius = initradius + (radius - initradius) * (1.0f - rem / float(total));
    else if(!(flags & DL_FLASH) && rem > fade) curradius = initradius + (radius - initradius) * (1.0f - float(rem - fade) / peak);
    // a flash with no fading phase has nothing to shrink over: it keeps its radius
    else if(flags & DL_SHRINK && fade > 0) curradius = radius * rem / float(fade);
    else curradius = radius;
}

void dynlight::calccolor()
{
    int rem = expire - lastmillis;
    if(!(flags & DL_FLASH) && peak > 0 && rem - fade > 0) curcolor = vec(color).sub(initcolor).mul(1.0f - float(rem - fade) / peak).add(initcolor);
    else curcolor = color;
    // Dims linearly to black over the fade: fade 200 with rem 50 leaves a quarter of the colour.
    if(fade > 0 && rem < fade) curcolor.mul(rem / float(fade));
    // a channel on an exact multiple of 1/256 would be lost to rounding
    loopk(3) if(fmod(curcolor[k], 1.0f / 256) < 0.001f) curcolor[k] += 0.001f;
}

static inline bool shaderpath() { return renderpath != RENDERPATH_FIXEDFUNCTION; }

static bool dynlightsshown()
{
    if(shaderpath()) return maxdynlights > 0;
    return ffdynlights > 0 && maxtmus >= 3;
}

void adddynlight(const vec &o, float radius, const vec &color, int fade, int peak, int flags, float initradius, const vec &initcolor, physent *owner)
{
    if(!dynlightsshown()) return;
    if(camera1 && o.dist(camera1->pos) > dynlightdist) return;
    // Searching from the end keeps the list ordered by expiry, which cleardynlights relies on;
    // equal expiries keep their order of arrival.
    int expire = lastmillis + fade + peak, insert = dynlights.length();
    while(insert > 0 && dynlights[insert - 1].expire > expire) insert--;
    dynlight d;
    d.o = o;
    d.radius = radius;
    d.initradius = initradius;
    d.curradius = d.dist = 0;
    d.color = color;
    d.initcolor = initcolor;
    d.curcolor = vec(0, 0, 0);
    d.fade = fade;
    d.peak = peak;
    d.expire = expire;
    d.flags = flags;
    d.owner = owner;
    dynlights.insert(insert, d);
}

void removetrackeddynlights(physent *owner)
{
    // A null argument removes the lights that have an owner and leaves unowned ones alone. Going
    // backwards keeps removal from skipping entries.
    loopirev(dynlights.length()) if(dynlights[i].owner && (!owner || dynlights[i].owner == owner)) dynlights.remove(i);
}

void cleardynlights()
{
    int n = 0;
    while(n < dynlights.length() && dynlights[n].expire <= lastmillis) n++;
    if(n) dynlights.remove(0, n);
}

void updatedynlights()
{
    // Clearing precedes the game's additions, so a light with no fade or peak, which expires at
    // once, still lasts for this frame.
    cleardynlights();
    game::adddynlights();
    loopi(dynlights.length())
    {
        dynlight &d = dynlights[i];
        if(d.owner) game::dynlighttrack(d.owner, d.o);
        d.calcradius();
        d.calccolor();
    }
}

// A light whose sphere meets no geometry lights no wall.
static bool touchesworld(const dynlight &d)
{
    physent e;
    e.type = DYN_PLAYER;
    e.pos = d.o;
    e.radius = e.xradius = e.yradius = e.eyeheight = e.aboveeye = d.curradius;
    return !collide(&e, vec(0, 0, 0), 0, false);
}

int finddynlights()
{
    closedynlights.setsize(0);
    if(!dynlightsshown()) return 0;
    loopi(dynlights.length())
    {
        dynlight &d = dynlights[i];
        if(d.curradius <= 0) continue;
        // Distance to the sphere's surface, negative when the camera is inside it.
        d.dist = (camera1 ? camera1->pos.dist(d.o) : d.o.magnitude()) - d.curradius;
        if(d.dist > dynlightdist || isfoggedsphere(d.curradius, d.o)) continue;
        int half = int(d.curradius) + 1;
        if(pvsoccluded(ivec(int(d.o.x) - half, int(d.o.y) - half, int(d.o.z) - half), ivec(2 * half, 2 * half, 2 * half))) continue;
        // A reflection, or refracting above 0, drops lights wholly below reflectz; the next line
        // drops those wholly above it when refracting is below 0.
        if((reflecting || refracting > 0) && d.o.z + d.curradius < reflectz) continue;
        if(refracting < 0 && d.o.z - d.curradius > reflectz) continue;
        if(!touchesworld(d)) continue;
        int insert = closedynlights.length();
        while(insert > 0 && closedynlights[insert - 1]->dist > d.dist) insert--;
        closedynlights.insert(insert, &d);
        // A mask field stores index + 1 in 6 bits, so 63 is the largest count it can express.
        if(closedynlights.length() >= DYNLIGHTMASK) break;
    }
    // Trimming after the sort keeps the nearest lights.
    if(!shaderpath() && closedynlights.length() > ffdynlights) closedynlights.setsize(ffdynlights);
    return closedynlights.length();
}

bool getdynlight(int n, vec &o, float &radius, vec &color)
{
    if(!closedynlights.inrange(n)) return false;
    dynlight &d = *closedynlights[n];
    o = d.o;
    radius = d.curradius;
    color = d.curcolor;
    return true;
}

int calcdynlightmask(vtxarray *va)
{
    // Measures from each light to the nearest point of the array's bounds. If close lights 0 and 2
    // reach it, the mask is 1 | 3 << 6 = 193. Lights are tried nearest first, so the distant ones
    // are left out when the fields run out.
    int mask = 0, offset = 0;
    loopi(closedynlights.length())
    {
        dynlight &d = *closedynlights[i];
        vec away(0, 0, 0);
        loopk(3)
        {
            if(d.o[k] < va->geommin[k]) away[k] = va->geommin[k] - d.o[k];
            else if(d.o[k] > va->geommax[k]) away[k] = d.o[k] - va->geommax[k];
        }
        if(away.magnitude() >= d.curradius) continue;
        if(offset >= maxdynlights * DYNLIGHTBITS) break;
        mask |= (i + 1) << offset;
        offset += DYNLIGHTBITS;
    }
    va->dynlightmask = mask;
    return mask;
}

static const char *dlposnames[MAXDYNLIGHTS], *dlcolornames[MAXDYNLIGHTS], *dloffsetnames[MAXDYNLIGHTS];

static void initdlnames()
{
    // The first name doubles as the flag that the table is built.
    if(dlposnames[0]) return;
    loopk(MAXDYNLIGHTS)
    {
        formatfixedstring(pos)("dynlight%dpos", k);
        formatfixedstring(color)("dynlight%dcolor", k);
        formatfixedstring(offset)("dynlight%doffset", k);
        dlposnames[k] = newstring(pos);
        dlcolornames[k] = newstring(color);
        dloffsetnames[k] = newstring(offset);
    }
}

int setdynlights(vtxarray *va)
{
    if(closedynlights.empty() || !va->dynlightmask) return 0;
    initdlnames();
    vec4 pos0(0, 0, 0, 1);
    float s0 = 1;
    int index = 0;
    for(uint mask = va->dynlightmask; mask && index < MAXDYNLIGHTS; mask >>= DYNLIGHTBITS, index++)
    {
        // An empty field yields -1, which fails the range check and ends the loop.
        int n = int(mask & DYNLIGHTMASK) - 1;
        if(!closedynlights.inrange(n)) break;
        dynlight &d = *closedynlights[n];
        float s = 1.0f / d.curradius;
        // Scaling a world position by w and adding xyz gives its offset from the light in radii:
        // for x = 100 and radius 50, a vertex at 125 gives 125 * 0.02 - 2 = 0.5.
        vec4 pos(-d.o.x * s, -d.o.y * s, -d.o.z * s, s);
        if(!index) { pos0 = pos; s0 = s; }
        setenvparamf(dlposnames[index], PARAMKIND_VERTEX, 10 + index, pos.x, pos.y, pos.z, pos.w);
        if(index > 0)
        {
            // Lets a shader derive this light's vector from the first one's: multiply by scale,
            // then add the offset. The first light needs none, hence index - 1.
            float scale = s / s0;
            setenvparamf(dloffsetnames[index], PARAMKIND_PIXEL, index - 1, pos.x - pos0.x * scale, pos.y - pos0.y * scale, pos.z - pos0.z * scale, scale);
        }
        setenvparamf(dlcolornames[index], PARAMKIND_PIXEL, 10 + index, d.curcolor.x, d.curcolor.y, d.curcolor.z, 0);
    }
    return index;
}

// Adds to the caller's colour from the full list, not just the close one, and leaves dir
// untouched. Falloff is linear: at distance 25 from a light of radius 100, 0.75 of its colour is
// added.
void dynlightreaching(const vec &target, vec &color, vec &dir)
{
    (void)dir;
    loopi(dynlights.length())
    {
        dynlight &d = dynlights[i];
        if(d.curradius <= 0) continue;
        float dist = target.dist(d.o);
        if(dist >= d.curradius) continue;
        color.add(vec(d.curcolor).mul(1 - dist / d.curradius));
    }
}
