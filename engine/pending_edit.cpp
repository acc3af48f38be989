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
bool coopedit_collectedits() { return false; }
int changeEditCollectionCubesCounter() { return 0; }
// no selection can be made yet
int selchildcount() { return 0; }
void renderblendbrush() {}
void rendereditcursor() {}
void rendertexturepanel(int w, int h) { (void)w; (void)h; }

// Without the game's entity models: a map model's turned box, or a small box
// around the position.
void entselectionbox(entity &e, vec &eo, vec &es)
{
    model *m = e.type == ET_MAPMODEL ? loadmodel(NULL, e.attr2) : NULL;
    vec center(0, 0, 0), radius(entselradius, entselradius, entselradius);
    if(m)
    {
        m->boundbox(0, center, radius);
        if(m->collideradius) { center.x = center.y = 0; radius.x = radius.y = m->collideradius; }
        if(m->collideheight) { center.z = radius.z = m->collideheight / 2; }
        rotatebb(center, radius, e.attr1);
    }
    center.add(e.o);
    eo = vec(center).sub(radius);
    es = vec(radius).mul(2);
}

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
