// Placeholder for the network client and the server until they land: no
// server options, no connection; a dedicated server only waits.
#include "engine.h"
#include <unistd.h>

bool serveroption(char *opt) { (void)opt; return false; }

void serverslice(bool dedicated, uint timeout)
{
    if(dedicated && timeout) usleep(timeout * 1000);
}

void initserver(bool listen, bool dedicated)
{
    (void)listen;
    if(!dedicated) return;
    execfile("server-init.cfg", false);
    for(;;) serverslice(true, 5);
}

void clientkeepalive() {}
void abortconnect() {}
void disconnect(bool async, bool cleanup) { (void)async; (void)cleanup; }
void localdisconnect(bool cleanup) { (void)cleanup; }
void cleanupserver() {}
void writeservercfg() {}
bool multiplayer(bool msg) { (void)msg; return false; }
bool isconnected(bool attempt) { (void)attempt; return false; }
bool haslocalclients() { return false; }
