// Stand-in for world editing until it is built.
#include "engine.h"

selinfo sel = { 0, 0, 0, 0, 0, ivec(0, 0, 0), ivec(0, 0, 0), 0, 0 };

vector<ushort> texmru;
VARP(nompedit, 0, 1, 1);

// without the editor there is no selection to be out of view
bool noedit(bool view, bool msg)
{
    (void)view;
    if(editmode) return false;
    if(msg) conoutf(CONMSG_ERROR, "operation only allowed in edit mode");
    return true;
}

// the editor keeps no virtual-slot references yet
void compacteditvslots() {}
void compactmruvslots() {}

void cancelsel() {}
void pruneundos(int maxremain) { (void)maxremain; }
void coopedit_collecteditsclear() {}

// the default blend map is all solid, which is never stored
void resetblendmap() {}
void enlargeblendmap() {}
void shrinkblendmap(int octant) { (void)octant; }
bool shouldsaveblendmap() { return false; }
void saveblendmap(stream *f) { (void)f; }
void loadblendmap(stream *f, int info) { (void)f; (void)info; }

bool editmode = false;

void tryedit() {}
void cleanupblendmap() {}
