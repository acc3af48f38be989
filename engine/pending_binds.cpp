// Placeholder for key bindings and command completion until they land.
#include "engine.h"

const char *addreleaseaction(const char *s) { (void)s; return NULL; }
void writebinds(stream *f) { (void)f; }
void writecompletions(stream *f) { (void)f; }
