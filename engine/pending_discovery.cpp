// Placeholder for server information replies and the master-server link
// until they land: no replies, no registration, nothing saved.
#include "engine.h"
#include "serverbrowser.h"

SVAR(mastername, server::defaultmaster());
VAR(masterport, 1, server::masterport(), 0xFFFF);
VAR(updatemaster, 0, 1, 1);
int lastupdatemaster = 0;

void flushmasteroutput() {}
bool requestmaster(const char *line) { (void)line; return false; }

void updatemasterserver()
{
    lastupdatemaster = totalmillis ? totalmillis : 1;
}

void writeservercfg() {}

// the server list: nothing is kept until the browser lands
void addserver(const char *name, int port, const char *password, bool keep) { (void)name; (void)port; (void)password; (void)keep; }
