// Stand-in for the editor's selection until world editing lands.
#ifndef BRIM_PENDING_EDIT_H
#define BRIM_PENDING_EDIT_H

enum { EDIT_FACE = 0, EDIT_TEX, EDIT_MAT, EDIT_FLIP, EDIT_COPY, EDIT_PASTE, EDIT_ROTATE, EDIT_REPLACE, EDIT_DELCUBE, EDIT_REMIP };

struct selinfo
{
    int corner;
    int cx, cxs, cy, cys;
    ivec o, s;
    int grid, orient;
};

extern selinfo sel;
extern vector<ushort> texmru;
extern int nompedit;
extern bool noedit(bool view = false, bool msg = true);
extern void compacteditvslots();
extern void compactmruvslots();
extern void cancelsel();
extern void pruneundos(int maxremain = 0);
extern void coopedit_collecteditsclear();
extern bool coopedit_collectedits();
extern int changeEditCollectionCubesCounter();
extern int selchildcount();
extern void renderblendbrush();
extern void rendereditcursor();
extern void rendertexturepanel(int w, int h);
extern void entselectionbox(entity &e, vec &eo, vec &es);

// blend map
extern void resetblendmap();
extern void enlargeblendmap();
extern void shrinkblendmap(int octant);
extern bool shouldsaveblendmap();
extern void saveblendmap(stream *f);
extern void loadblendmap(stream *f, int info);

#endif
