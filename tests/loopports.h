// Ports on 127.0.0.1 for a test's own server, with the information port above
// free too. They are drawn below the range the system hands out for port 0: a
// client socket of a test running beside this one then cannot take the pair
// between this check and the server's bind.
#ifndef BRIM_TEST_LOOPPORTS_H
#define BRIM_TEST_LOOPPORTS_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdint.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

namespace {

// a UDP socket on the loopback address; port 0 lets the system choose
inline int bindloopback(int port, int &fd)
{
    fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(port));
    socklen_t len = sizeof(a);
    if(fd < 0 || bind(fd, (sockaddr *)&a, sizeof(a)) || getsockname(fd, (sockaddr *)&a, &len)) return 0;
    return ntohs(a.sin_port);
}

// a free game port for a server bound to the loopback address, clear of the game's own ports
inline int loopbackport()
{
    static uint32_t seed = uint32_t(getpid()) * 2654435761u ^ uint32_t(time(NULL));
    for(int tries = 0; tries < 200; tries++)
    {
        seed = seed * 1103515245u + 12345u;
        int port = 20000 + int((seed >> 8) % 12000);
        if(port >= 28780 && port <= 28790) continue;
        int fd = -1, next = -1;
        bool ok = bindloopback(port, fd) && bindloopback(port + 1, next);
        if(fd >= 0) close(fd);
        if(next >= 0) close(next);
        if(ok) return port;
    }
    return 0;
}

} // namespace

#endif
