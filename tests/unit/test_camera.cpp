// The camera: zoom easing, mouse look limits, third-person placement.
#include <gtest/gtest.h>
#include "engine.h"

namespace {

// Each test holds one of these on its stack. The constructor makes the player the camera, sets
// fixed view settings and runs computezoom at time 1000, so the wide view is in place before the
// test changes anything. The destructor undoes zoom, thirdperson, the player's physent part and
// camera1. Other settings are not put back, so a test that changes one not set here, such as
// zoomsens, must reset it itself.
struct camerasetup
{
    physent saved;
    camerasetup()
    {
        player = game::iterdynents(0);
        saved = *player;
        camera1 = player;
        execute("fov 100; zoomfov 35; avatarfov 65; avatarzoomfov 25; zoominvel 250; zoomoutvel 100; sensitivity 3; sensitivityscale 1; mouseaccel 0; invmouse 0; zoomautosens 1; thirdperson 0");
        setvar("zoom", 0);
        totalmillis = 1000;
        computezoom();
    }
    ~camerasetup()
    {
        setvar("zoom", 0);
        execute("thirdperson 0");
        *(physent *)player = saved;
        camera1 = player;
    }
};

// frames 16 ms apart from the moment zoom is set; returns the last curfov
float runzoom(int frames, vector<float> *seen = NULL)
{
    loopi(frames)
    {
        // The clock moves before the zoom is computed, so the first frame is already 16 ms in. A
        // later call goes on from the time the last one left.
        totalmillis += 16;
        computezoom();
        if(seen) seen->add(curfov);
    }
    return curfov;
}

TEST(Zoom, EasesInOverItsDurationAndStopsAtTheLastInterpolatedFrame)
{
    camerasetup c;
    setvar("zoom", 1);
    vector<float> seen;
    runzoom(20, &seen);
    // frame k (16k ms after the start): t = (250 - 16k) / 250 while positive, k = 1..15
    loopk(15)
    {
        // Frame 1 has t = 234 / 250 = 0.936, which gives 93.6 + 2.24 = 95.84.
        float t = (250.0f - 16 * (k + 1)) / 250.0f;
        EXPECT_NEAR(100 * t + 35 * (1 - t), seen[k], 1e-3f) << "frame " << k + 1;
    }
    // Frame 15, at 240 ms, gives 4 + 33.6 = 37.6. Frame 16 is at 256 ms, past the 250, so the view
    // stays at 37.6 and never reaches 35.
    float last = 100 * (10.0f / 250) + 35 * (240.0f / 250);
    for(int k = 15; k < 20; k++) EXPECT_NEAR(last, seen[k], 1e-3f) << "frame " << k + 1;
    EXPECT_NE(35.0f, seen.last());
    EXPECT_EQ(1, zoom);
}

TEST(Zoom, ZeroDurationJumpsAndZoomingOutFromTheWideViewEndsAtOnce)
{
    camerasetup c;
    execute("zoominvel 0");
    setvar("zoom", 1);
    EXPECT_FLOAT_EQ(35, runzoom(1));
    EXPECT_FLOAT_EQ(25, curavatarfov);
    EXPECT_EQ(1, zoom);

    setvar("zoom", 0);
    EXPECT_FLOAT_EQ(100, runzoom(1));
    // Already at the wide view there is nothing to ease, so zoom falls to 0 in one frame although
    // zoomoutvel is 100.
    setvar("zoom", -1);
    runzoom(1);
    EXPECT_EQ(0, zoom);
    EXPECT_FLOAT_EQ(100, curfov);
}

TEST(Zoom, ZoomingOutReturnsToTheWideViewThroughTheNextFrame)
{
    camerasetup c;
    execute("zoominvel 0");
    setvar("zoom", 1);
    runzoom(1);
    setvar("zoom", -1);
    // The 100 ms of zoomoutvel run out in frame 7, at 112 ms, so ten frames are enough for zoom to
    // become 0. The fields of view are checked only after one more frame, run with zoom at 0.
    runzoom(10);
    EXPECT_EQ(0, zoom);
    runzoom(1);
    EXPECT_FLOAT_EQ(100, curfov);
    EXPECT_FLOAT_EQ(65, curavatarfov);
}

// Start angles in degrees, mouse movement in pixels, and the angles expected after it. A negative
// dy looks up: -165 / 11 adds 15 degrees.
struct LookCase { float yaw, pitch; int dx, dy; float wantyaw, wantpitch; };

TEST(MouseLook, ClampsPitchAndWrapsYaw)
{
    camerasetup c;
    // sensitivity 3 over 33: 11 pixels turn by one degree
    const LookCase cases[] = {
        { 0, 80, 0, -165, 0, 90 },     // 95 is held at 90
        { 0, -80, 0, 165, 0, -90 },
        { 0, 0, -110, 0, 350, 0 },     // -10 wraps to 350
        { 355, 0, 4070, 0, 5, 0 },     // 355 + 370 = 725 wraps to 5
        { 10, 0, 0, 0, 10, 0 },
    };
    for(const LookCase &l : cases)
    {
        player->yaw = l.yaw;
        player->pitch = l.pitch;
        mousemove(l.dx, l.dy);
        EXPECT_NEAR(l.wantyaw, player->yaw, 1e-3f) << l.dx;
        EXPECT_NEAR(l.wantpitch, player->pitch, 1e-3f) << l.dy;
    }
    execute("invmouse 1");
    player->pitch = 0;
    mousemove(0, 11);
    EXPECT_NEAR(1, player->pitch, 1e-4f);
    execute("invmouse 0");
}

TEST(MouseLook, ZoomScalesTheSensitivityByTheFieldsOfView)
{
    camerasetup c;
    setvar("zoom", 1);
    player->yaw = 0;
    mousemove(110, 0);
    // 110 pixels turn 10 degrees unzoomed, and 3.5 here.
    EXPECT_NEAR(10 * 35.0f / 100, player->yaw, 1e-3f);
    // Without the automatic scale zoomsens replaces the sensitivity of 3: 33 * 2 / 33 = 2 degrees.
    execute("zoomautosens 0; zoomsens 2");
    player->yaw = 0;
    mousemove(33, 0);
    EXPECT_NEAR(2, player->yaw, 1e-3f);
    execute("zoomautosens 1; zoomsens 1");
}

TEST(ThirdPerson, DetachedCameraKeepsItsOrientationAndFollowsThePlayer)
{
    camerasetup c;
    emptymap(10, true, NULL, false);
    player->pos = vec(512, 512, 600);
    player->yaw = 90;
    player->pitch = 0;
    execute("thirdperson 1");
    recomputecamera();
    ASSERT_NE(camera1, (physent *)player);
    EXPECT_FLOAT_EQ(90, camera1->yaw);
    // yaw 90 looks along -x, so the camera stands 20 units toward +x, clear of any geometry
    EXPECT_NEAR(532, camera1->pos.x, 1e-3f);
    EXPECT_EQ(DYN_CAMERA, camera1->type);
    mousemove(110, 0);
    EXPECT_NEAR(100, player->yaw, 1e-3f) << "third person turns the player too";

    execute("thirdperson 2");
    recomputecamera();
    mousemove(110, 0);
    // Moving the player after the camera has turned shows that the next recomputecamera updates
    // the position but keeps the camera's own yaw of 110. It ends near x 530.79, y 523.84.
    player->pos.y += 5;
    recomputecamera();
    EXPECT_NEAR(110, camera1->yaw, 1e-3f);
    EXPECT_NEAR(100, player->yaw, 1e-3f) << "a detached camera turns alone";
    // still 20 units behind its own view direction
    EXPECT_NEAR(512 + 20 * sinf(110 * RAD), camera1->pos.x, 1e-3f);
    EXPECT_NEAR(517 - 20 * cosf(110 * RAD), camera1->pos.y, 1e-3f);

    execute("thirdperson 1");
    recomputecamera();
    EXPECT_NEAR(100, camera1->yaw, 1e-3f) << "reattaching copies the player again";
    execute("thirdperson 0");
    recomputecamera();
    EXPECT_EQ(camera1, (physent *)player);
}

TEST(Camera, PositionCommandPrintsTheCamera)
{
    camerasetup c;
    // camera1 is the player here, so this places the camera.
    player->pos = vec(1.5f, 2, -3.25f);
    char *r = executeret("getcampos");
    EXPECT_STREQ("1.5 2.0 -3.25", r);
    // The caller owns the string executeret returns.
    delete[] r;
}

}
