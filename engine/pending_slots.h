// Stand-in for the virtual slots until the slot tables land: the fields the
// shader parameters read and write.
#ifndef BRIM_PENDING_SLOTS_H
#define BRIM_PENDING_SLOTS_H

enum { TEXTYPE_EXTRA = TEXTYPE_UNKNOWN };

struct VSlot
{
    Slot *slot;
    VSlot *next;
    int index, changed;
    vector<ShaderParam> params;
    bool linked;
    vec glowcolor, pulseglowcolor;
    float pulseglowspeed;
    vec envscale;

    VSlot(Slot *slot = NULL, int index = -1)
        : slot(slot), next(NULL), index(index), changed(0), linked(false),
          glowcolor(1, 1, 1), pulseglowcolor(0, 0, 0), pulseglowspeed(0), envscale(0, 0, 0)
    {
        if(slot && !slot->variants) slot->variants = this;
    }
};

extern Slot dummyslot;
extern VSlot dummyvslot;
extern void linkslotshaders();

#endif
