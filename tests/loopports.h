// Ports on 127.0.0.1 for a test's own server: the system hands one out, and
// the information port above it must be free too.
#ifndef BRIM_TEST_LOOPPORTS_H
#define BRIM_TEST_LOOPPORTS_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdint.h>
#include <sys/socket.h>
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

// a free game port for a server bound to the loopback address, its information port free too
inline int loopbackport()
{
    for(int tries = 0; tries < 100; tries++)
    {
        int fd, next;
        int port = bindloopback(0, fd);
        bool ok = port && port < 65535 && bindloopback(port + 1, next);
        close(fd);
        if(port && port < 65535) close(next);
        if(ok) return port;
    }
    return 0;
}

} // namespace

#endif
