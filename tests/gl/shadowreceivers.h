// The shadow map's receiver region opened over the whole world, or shut, for
// tests of the passes that draw receivers without drawing a map first.
#ifndef BRIM_TEST_SHADOWRECEIVERS_H
#define BRIM_TEST_SHADOWRECEIVERS_H

static inline void openreceivers(bool open)
{
    shadowfocus = vec(0, 0, 0);
    shadowmapmaxz = open ? 1e9f : 0;
    const float wide[4] = { -1e6f, -1e6f, 1e6f, 1e6f }, shut[4] = { 1, 1, -1, -1 };
    memcpy(shadowmaptex.scissorbox, open ? wide : shut, sizeof(wide));
    loopi(BLURTILES) shadowmaptex.blurtilemask[i] = open ? BLURTILEMASK : 0;
}

#endif
