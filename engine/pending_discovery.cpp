// Placeholder for the server list until the browser lands: nothing saved.
#include "engine.h"
#include "serverbrowser.h"

void writeservercfg() {}

// the server list: nothing is kept until the browser lands
void addserver(const char *name, int port, const char *password, bool keep) { (void)name; (void)port; (void)password; (void)keep; }
