// A model that only has bounds: the parts of the interface collision and ray
// tests do not reach do nothing.
#ifndef BRIM_TEST_STUBMODEL_H
#define BRIM_TEST_STUBMODEL_H

#include "engine.h"

struct stubmodel : model
{
    void render(int, int, int, const vec &, float, float, dynent *, modelattach *, const vec &, const vec &, float) override {}
    bool load() override { return true; }
    const char *name() const override { return "stub"; }
    int type() const override { return MDL_OBJ; }
};

#endif
