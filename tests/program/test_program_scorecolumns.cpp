// The scoreboard of a client on the real dedicated server, read off a
// screenshot: its column headers "frags", "ping" and "name" stand apart as
// three words, each as wide as the font makes it.
#include <gtest/gtest.h>
#include "fontmetrics.h"

namespace {

// the headers' yellow over the black the fog makes, not the players' paler lines
bool headerink(const uchar *p) { return p[0] > 60 && p[1] > 60 && p[2] < p[0] * 7 / 10; }

// the runs of inked columns on the lowest line of header ink
void lowestline(const frame &f, vector<int> &starts, vector<int> &ends)
{
    starts.setsize(0);
    ends.setsize(0);
    int top = -1, bottom = -1;
    for(int y = f.h - 1; y >= 0; y--)
    {
        bool ink = false;
        for(int x = 0; x < f.w && !ink; x++) ink = headerink(f.at(x, y));
        if(ink && bottom < 0) bottom = y;
        if(ink) top = y;
        else if(bottom >= 0) break;
    }
    if(bottom < 0) return;
    bool was = false;
    for(int x = 0; x <= f.w; x++)
    {
        bool ink = false;
        for(int y = top; x < f.w && y <= bottom && !ink; y++) ink = headerink(f.at(x, y));
        if(ink && !was) starts.add(x);
        if(!ink && was) ends.add(x);
        was = ink;
    }
}

TEST(ProgramScoreboard, ColumnHeadersStandApart)
{
    fontmetrics font;
    ASSERT_TRUE(font.load());
    program server;
    const int port = startserver(server, scratch("columnserver"));
    ASSERT_NE(0, port);
    char script[1024];

    // coop edit, so that the player may fog the map black behind the board; the board grows in
    // over 300 ms of the program's clock, and a spawn closes it, which the watch reports
    const char *home = scratch("columns");
    snprintf(script, sizeof(script), "-xname alice; lobbymode 1; lobbymap arena; highlightscore 0; hidehud 1; hudgun 0; "
             "sbwas = -1; alias sbwatch [if (= $scoreboard $sbwas) [] [sbwas = $scoreboard; echo SB $scoreboard]; sleep 20 [sbwatch]]; sbwatch; "
             "bind F9 [scoreboard 1; sleep 400 [%s]]; alias mapstart [fogcolour 0; fog 16; skyboxcolour 0; %s]; connect 127.0.0.1 %d",
             afterframe("echo SHOWN"), afterframe("echo STARTED"), port);
    program p;
    p.start(home, { "-w800", "-h600", script });
    fixedstring win;
    ASSERT_TRUE(findwindow(win)) << p.log();
    ASSERT_TRUE(p.waitfor("STARTED\n", 60000)) << p.log() << server.log();

    auto count = [&](const char *line) { p.said(""); int n = 0; for(const char *s = strstr(p.text(), line); s; s = strstr(s + 1, line)) n++; return n; };
    frame shot;
    bool shown = false;
    for(int tries = 0; tries < 3 && !shown; tries++)
    {
        const int before = count("SHOWN\n");
        ASSERT_TRUE(holdkey(win, "F9", [&]() { return count("SHOWN\n") > before; })) << p.log();
        ASSERT_TRUE(grabwindow(win, home, shot)) << p.log();
        // still open after the shot: no spawn closed it meanwhile
        int sb = -1;
        p.said("");
        shown = lastvalue(p.text(), "SB ", sb) && sb == 1;
    }
    ASSERT_TRUE(shown) << p.log();

    vector<int> starts, ends;
    lowestline(shot, starts, ends);
    ASSERT_GE(starts.length(), 3) << "no header line";
    ASSERT_EQ(starts.length(), ends.length());
    // the two widest gaps part the words; within a word the letters stand far closer
    vector<int> gaps;
    for(int i = 1; i < starts.length(); i++) gaps.add(starts[i] - ends[i - 1]);
    int first = 0;
    loopi(gaps.length()) if(gaps[i] > gaps[first]) first = i;
    int second = first ? 0 : 1;
    loopi(gaps.length()) if(i != first && gaps[i] > gaps[second]) second = i;
    int inword = 0;
    loopi(gaps.length()) if(i != first && i != second) inword = max(inword, gaps[i]);
    int cut1 = min(first, second), cut2 = max(first, second);
    EXPECT_GE(min(gaps[first], gaps[second]), 3 * max(inword, 1)) << "the headers run together";

    // each word as wide as the font lays it out, at one scale for all three
    const char *const words[] = { "frags", "ping", "name" };
    const int wordstart[] = { starts[0], starts[cut1 + 1], starts[cut2 + 1] }, wordend[] = { ends[cut1], ends[cut2], ends.last() };
    float scale[3];
    loopi(3) scale[i] = float(wordend[i] - wordstart[i]) / font.width(words[i]);
    loopi(3) EXPECT_NEAR(scale[0], scale[i], 0.15f * scale[0]) << words[i];
    // and apart by more than a character
    float charw = font.defaultw * (scale[0] + scale[1] + scale[2]) / 3;
    EXPECT_GT(wordstart[1] - wordend[0], charw) << "frags and ping";
    EXPECT_GT(wordstart[2] - wordend[1], charw) << "ping and name";
}

} // namespace
