// Ports on 127.0.0.1 for a test's own server: the system hands one out, and
// the information port above it must be free too.
#ifndef BRIM_TEST_LOOPPORTS_H
#define BRIM_TEST_LOOPPORTS_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdint.h>
#include <sys/socket.h>
#include <unistd.h>

static inline bool udpfree(int port)
{
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(port));
    bool ok = fd >= 0 && bind(fd, (sockaddr *)&a, sizeof(a)) == 0;
    if(fd >= 0) close(fd);
    return ok;
}

// a game port whose information port is free too, or 0
static inline int freeports()
{
    for(int tries = 0; tries < 200; tries++)
    {
        int fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof(a);
        bind(fd, (sockaddr *)&a, sizeof(a));
        getsockname(fd, (sockaddr *)&a, &len);
        close(fd);
        int port = ntohs(a.sin_port);
        if(port < 65535 && udpfree(port) && udpfree(port + 1)) return port;
    }
    return 0;
}

#endif
