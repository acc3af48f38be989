// Model skins with a GL context: the generated skins and masks load from the
// model's directory, and the masks stub becomes the real masks texture once
// the skin's shader is chosen.
#include <gtest/gtest.h>
#include "glwindow.h"
#include "engine.h"
#include "animmodel.h"

TEST(ModelSkins, ConfiguredSkinAndMasksLoad)
{
    REQUIRE_GL();
    model *m = loadmodel("mapmodels/crate");
    ASSERT_TRUE(m);
    animmodel::skin &s = ((animmodel *)m)->parts[0]->skins[0];
    ASSERT_NE(notexture, s.tex);
    EXPECT_TRUE(strstr(s.tex->name, "packages/models/mapmodels/crate/skin.png")) << s.tex->name;
    EXPECT_EQ(64, s.tex->w);
    ASSERT_NE(notexture, s.masks);
    EXPECT_FALSE(s.masks->type & TEXFLAG_STUB) << s.masks->name;
    EXPECT_TRUE(strstr(s.masks->name, "<ffmask:0.75,0.00>")) << s.masks->name;
    EXPECT_NE(0u, s.masks->id);
}

TEST(ModelSkins, DefaultSkinIsFoundBesideTheMeshFile)
{
    REQUIRE_GL();
    clearconsole();
    model *m = loadmodel("test/md2");
    ASSERT_TRUE(m);
    animmodel::skin &s = ((animmodel *)m)->parts[0]->skins[0];
    ASSERT_NE(notexture, s.tex);
    EXPECT_TRUE(strstr(s.tex->name, "packages/models/test/md2/skin.png")) << s.tex->name;
    // no masks file: the masks stay the placeholder
    EXPECT_EQ(notexture, s.masks);
    loopi(conlines.length()) EXPECT_FALSE(strstr(conlines[i].line, "could not load model skin")) << conlines[i].line;
    // its configuration ran: pitch and an animation of its own
    EXPECT_FLOAT_EQ(0.5f, ((animmodel *)m)->parts[0]->pitchscale);
    ASSERT_TRUE(((animmodel *)m)->parts[0]->anims[0]);
    EXPECT_EQ(1, ((animmodel *)m)->parts[0]->anims[0][ANIM_TAUNT].length());
}
