// A GUI window that draws nothing and is never hit: tests derive from it and
// record or answer only the widgets they judge.
#ifndef BRIM_TEST_NULLGUI_H
#define BRIM_TEST_NULLGUI_H

#include "3dgui.h"

struct nullgui : g3d_gui
{
    void start(int, float, int *, bool) override {}
    void end() override {}
    int text(const char *, int, const char *) override { return 0; }
    int button(const char *, int, const char *) override { return 0; }
    int title(const char *, int, const char *) override { return 0; }
    void background(int, int, int) override {}
    void allowautotab(bool) override {}
    void tab(const char *, int) override {}
    int image(Texture *, float, bool) override { return 0; }
    int texture(VSlot &, float, bool) override { return 0; }
    void slider(int &, int, int, int, char *) override {}
    void separator() override {}
    void progress(float) override {}
    void strut(float) override {}
    void space(float) override {}
    char *keyfield(const char *, int, int, int, const char *, int) override { return NULL; }
    char *field(const char *, int, int, int, const char *, int) override { return NULL; }
    void textbox(const char *, int, int, int) override {}
    void mergehits(bool) override {}
};

#endif
