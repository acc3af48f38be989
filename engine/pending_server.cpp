// Placeholder for the network client and the server until they land: no
// server options, no connection; a dedicated server only waits, and stops
// cleanly when told to by a signal.
#include "engine.h"
#include <signal.h>
#include <unistd.h>

bool serveroption(char *opt) { (void)opt; return false; }

void serverslice(bool dedicated, uint timeout)
{
    if(dedicated && timeout) usleep(timeout * 1000);
}

static volatile sig_atomic_t stopserver = 0;

static void stopsignal(int sig) { (void)sig; stopserver = 1; }

void initserver(bool listen, bool dedicated)
{
    (void)listen;
    if(!dedicated) return;
    execfile("server-init.cfg", false);
    // an admin ends the server with Ctrl-C or a kill; either leaves it with status 0
    signal(SIGINT, stopsignal);
    signal(SIGTERM, stopsignal);
    puts("dedicated server started, waiting for clients...\nCtrl-C to exit\n");
    fflush(stdout);
    while(!stopserver) serverslice(true, 5);
    cleanupserver();
    exit(EXIT_SUCCESS);
}

void cleanupserver() {}
void writeservercfg() {}
bool haslocalclients() { return false; }
