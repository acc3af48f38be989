// Hostile waypoint files through the loader the bots' set-up calls, then the
// graph they make through the queries, the route search and renumbering.
#include "game.h"
#include "fuzzstreams.h"

#include <fcntl.h>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    (void)argc; (void)argv;
    if(!freopen("/dev/null", "w", stdout)) abort();
    game::initclient();
    camera1 = player = game::iterdynents(0);
    emptymap(10, true, NULL, false);
    // the loader reads a file by name, below the working directory
    if(chdir(fuzzscratch("waypoints"))) abort();
    mkdir("packages", 0777);
    mkdir("packages/base", 0777);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static memsink packed;
    const uchar *bytes = data;
    if(!(size >= 2 && data[0] == 0x1F && data[1] == 0x8B))
    {
        gzipstored(packed, data, size);
        bytes = packed.buf.getbuf();
        size = packed.buf.length();
    }
    // the file stays open: writing over it in place costs two calls, not a new file
    static int fd = -1;
    if(fd < 0 && (fd = open("packages/base/fuzz.wpt", O_WRONLY | O_CREAT | O_TRUNC, 0666)) < 0) abort();
    if(pwrite(fd, bytes, size, 0) != ssize_t(size) || ftruncate(fd, off_t(size))) abort();
    ai::clearwaypoints(true);
    ai::loadwaypoints(true, "fuzz");
    int n = ai::waypoints.length();
    if(n > 1)
    {
        vector<int> route;
        ai::route(NULL, 1, n - 1, route, ai::obstacles);
        ai::route(NULL, n - 1, 1, route, ai::obstacles);
        ai::closestwaypoint(ai::waypoints[n / 2].o, 64, true);
        // the marks an obstacle makes, as the bots' avoid sets take them
        ai::avoidset near;
        near.avoidnear(NULL, 16, ai::waypoints[n / 2].o, 16);
        ai::findwaypointswithin(ai::waypoints[1].o, 0, 200, route);
        // renumbering moves waypoints only when the file marked some deleted;
        // otherwise the cache still fits and building it again adds nothing
        ai::remapwaypoints();
        if(ai::waypoints.length() != n) ai::clearwpcache();
        ai::closestwaypoint(vec(512, 512, 512), 1e6f, false);
    }
    clearconsole();
    return 0;
}
