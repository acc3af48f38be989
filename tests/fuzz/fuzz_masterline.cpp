// Hostile master lines: bytes from the master's end of the link, read and
// dispatched as the server slice does.
#include "game.h"
#include <sys/socket.h>
#include <signal.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool ready = false;
    if(!ready)
    {
        setsvar("mastername", "127.0.0.1");
        setvar("updatemaster", 0);
        // a write after the server cut the link off must not end the run
        signal(SIGPIPE, SIG_IGN);
        ready = true;
    }
    int fds[2];
    if(socketpair(AF_UNIX, SOCK_STREAM, 0, fds) < 0) return 0;
    usemastersocket(fds[0]);
    // in pieces, so that lines also span reads
    for(size_t done = 0; done < size;)
    {
        size_t n = min(size - done, size_t(1 + data[done] % 97));
        if(write(fds[1], data + done, n) != ssize_t(n)) break;
        done += n;
        checkserversockets();
    }
    close(fds[1]);
    checkserversockets();
    disconnectmaster();
    return 0;
}
