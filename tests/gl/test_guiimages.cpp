// Pictures in a script menu, drawn by the real frame driver frame after
// frame: a picture that does not load is reported once, not every frame.
#include "guitest.h"

namespace {

int linescontaining(const char *s)
{
    int n = 0;
    loopi(conlines.length()) if(strstr(conlines[i].line, s)) n++;
    return n;
}

TEST(GuiImages, AFailedPictureIsReportedOnce)
{
    ASSERT_TRUE(glwindow());
    ASSERT_TRUE(guifont());
    physent cam;
    physent *oldcam = camera1;
    camera1 = &cam;
    // not an image at all, and two names no file has
    stream *f = openrawfile(tmpfile("notapicture.png"), "wb");
    ASSERT_TRUE(f);
    f->putstring("this is plain text, no picture");
    delete f;
    clearconsole();
    newgui("imagetest", "guiimage notapicture.png [] 1 0 nosuchalternative.png; guiimage nosuchpicture.png [] 1 0; guibutton go [] nosuchicon");
    guistack.setsize(0);
    showgui("imagetest");
    totalmillis = menustart + 100000;
    const int frames = 30;
    loopi(frames)
    {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_TEXTURE_2D);
        g3d_render();
        glDisable(GL_TEXTURE_2D);
        ASSERT_EQ(1, guis2d.length());
    }
    EXPECT_EQ(1, linescontaining("unsupported image format: notapicture.png"));
    EXPECT_EQ(1, linescontaining("could not load texture packages/icons/nosuchicon.jpg"));
    // the menu asks for its pictures without messages
    EXPECT_EQ(0, linescontaining("nosuchpicture.png"));
    EXPECT_EQ(0, linescontaining("nosuchalternative.png"));
    // what did load is kept as before
    EXPECT_NE(notexture, guiimageload("packages/icons/action.jpg", 3, true));
    EXPECT_EQ(notexture, guiimageload("nosuchpicture.png", 0, true));
    EXPECT_EQ(0, linescontaining("nosuchpicture.png")) << "asked again, with messages";
    guistack.setsize(0);
    guis2d.shrink(0);
    windowhit = NULL;
    camera1 = oldcam;
}

} // namespace
