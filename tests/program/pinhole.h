// Where a world point lands in the program's 640 x 480 frame, and the colour
// the frame shows there.
#ifndef BRIM_TEST_PINHOLE_H
#define BRIM_TEST_PINHOLE_H

#include "programtools.h"

const int screenw = 640, screenh = 480;

struct colour { float c[3]; };

// the pinhole of the program's camera: horizontal fov 100, yaw 0 along +y with -x on the right
inline bool onscreen(const vec &eye, const vec &p, int &sx, int &sy)
{
    vec d = vec(p).sub(eye);
    float tanx = tanf(50 * RAD), tany = tanx * screenh / screenw;
    if(d.y <= 0) return false;
    sx = int(screenw / 2.0f * (1 - d.x / (d.y * tanx)));
    sy = int(screenh / 2.0f * (1 - d.z / (d.y * tany)));
    return sx >= 4 && sy >= 4 && sx < screenw - 4 && sy < screenh - 4;
}

// the mean colour of the square of pixels around where p lands
inline colour seen(const frame &f, const vec &eye, const vec &p, int half)
{
    int sx = 0, sy = 0;
    colour c = { { 0, 0, 0 } };
    EXPECT_TRUE(onscreen(eye, p, sx, sy)) << p.x << " " << p.y << " " << p.z;
    int n = 0;
    for(int y = max(sy - half, 0); y <= min(sy + half, f.h - 1); y++) for(int x = max(sx - half, 0); x <= min(sx + half, f.w - 1); x++)
    {
        loopk(3) c.c[k] += f.at(x, y)[k];
        n++;
    }
    if(n) loopk(3) c.c[k] /= n;
    return c;
}

#endif
