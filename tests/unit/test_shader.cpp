// Generated shader texts and the blur kernel, which need no GL.
#include "engine.h"
#include <gtest/gtest.h>

// The searches take plain text and return where or what they matched, so the tables below hold
// exact offsets and component numbers.
TEST(ShaderText, SearchFunctions)
{
    struct MainCase { const char *text; int pos; };
    // pos is the offset where the match starts, or -1 for NULL. "uniform vec4 a;" is 15
    // characters, so after a newline the match is at 16, after a carriage return and newline at
    // 17, while with a space on the same line it starts at the space itself, 15.
    const MainCase maincases[] = {
        { "void main(void) {}", 0 }, { "uniform vec4 a;\nvoid main(void) {}", 16 }, { "uniform vec4 a; void main() {}", 15 },
        { "uniform vec4 a;\r\nvoid main() {}", 17 }, { "void f() {}", -1 },
    };
    for(const MainCase &c : maincases)
    {
        const char *main = findglslmain(c.text);
        EXPECT_EQ(c.pos, main ? int(main - c.text) : -1) << c.text;
    }
    struct CompCase { const char *text; bool found; int texcoord, component; };
    // component counts x, y, z, w from 0. Writes to one texcoord add up: .rg then .b leaves only
    // w, so 3, while .yw leaves x, so 0. A write without a mask uses all four, and index 16 is not
    // accepted.
    const CompCase compcases[] = {
        { "MOV result.texcoord[0].xy, a;", true, 0, 2 },
        { "MOV result.texcoord[0], a; MOV result.texcoord[1].xyz, b;", true, 1, 3 },
        { "MOV result.texcoord[3].rg, a; MOV result.texcoord[3].b, c;", true, 3, 3 },
        { "MOV result.texcoord[2].yw, a;", true, 2, 0 },
        { "MOV result.texcoord[0], a;", false, 0, 0 },
        { "MOV result.texcoord[16].x, a;", false, 0, 0 },
        { "", false, 0, 0 },
    };
    for(const CompCase &c : compcases)
    {
        int tc = -1, comp = -1;
        EXPECT_EQ(c.found, findunusedtexcoordcomponent(c.text, tc, comp)) << c.text;
        // The outputs are compared only on success, so the zeros in the failing rows are
        // placeholders that nothing checks.
        if(c.found) { EXPECT_EQ(c.texcoord, tc) << c.text; EXPECT_EQ(c.component, comp) << c.text; }
    }
}

TEST(ShaderText, EmulatedFogRewritesBothPrograms)
{
    vector<char> vs, ps;
    const char *vstext = "!!ARBvp1.0\nMOV result.fogcoord.x, vertex.position.z;\nEND\n",
               *pstext = "!!ARBfp1.0\nOPTION ARB_fog_linear;\nMOV result.color, fragment.color;\nMOV result.color.a, fragment.fogcoord.x;\nEND\n";
    // The extra byte copies the terminating NUL, which EXPECT_STREQ later needs to find the end of
    // the buffer.
    vs.put(vstext, int(strlen(vstext)) + 1);
    ps.put(pstext, int(strlen(pstext)) + 1);
    // Texcoord 2, component 3 is what turns both fogcoord.x references into texcoord[2].w.
    genemufog(vs, ps, 2, 3);
    EXPECT_STREQ("!!ARBvp1.0\nMOV result.texcoord[2].w, vertex.position.z;\nEND\n", vs.getbuf());
    // The first two edits keep the length of the text they replace: the OPTION line is 22
    // characters, as is the TEMP line with its five spaces, and " emufogcolor" is as long as
    // "result.color". The alpha write stays on the real output; only rgb goes through the fog
    // blend added before END.
    EXPECT_STREQ("!!ARBfp1.0\nTEMP emufogcolor;     \nMOV  emufogcolor, fragment.color;\nMOV result.color.a, fragment.texcoord[2].w;\n"
                 "TEMP emufog;\nSUB emufog.x, state.fog.params.z, fragment.texcoord[2].w;\nMUL_SAT emufog.x, emufog.x, state.fog.params.w;\n"
                 "LRP result.color.rgb, emufog.x, emufogcolor, state.fog.color;\nEND\n", ps.getbuf());
}

TEST(Blur, KernelWeightsSumToOneAndLeaveOtherRadiiAlone)
{
    float weights[8], offsets[8];
    loopi(8) weights[i] = offsets[i] = -1;
    // Radii 0 and 8 must write nothing, which the -1 fill makes visible.
    setupblurkernel(0, 0.5f, weights, offsets);
    setupblurkernel(8, 0.5f, weights, offsets);
    loopi(8) { EXPECT_EQ(-1, weights[i]); EXPECT_EQ(-1, offsets[i]); }
    setupblurkernel(3, 0.5f, weights, offsets);
    // The centre weight counts once and the other three twice, since each serves both sides of the
    // centre.
    EXPECT_NEAR(1, weights[0] + 2 * (weights[1] + weights[2] + weights[3]), 1e-6);
    for(int i = 4; i < 8; i++) { EXPECT_EQ(0, weights[i]); EXPECT_EQ(0, offsets[i]); }
    EXPECT_EQ(0, offsets[0]);
    // Offsets 1, 2 and 3 must lie strictly within 1 to 2, 3 to 4 and 5 to 6.
    loopi(3) { EXPECT_GT(offsets[i + 1], 2 * i + 1); EXPECT_LT(offsets[i + 1], 2 * i + 2); }
}

// There is no value to compare: the test passes by reaching SUCCEED.
TEST(ShaderScripts, SelfForcingAndOpenAlternativeRingsEnd)
{
    // each would crash or never return if definitions were followed blindly
    execute("defershader 0 selfforced [forceshader selfforced]; forceshader selfforced");
    execute("defershader 0 forcesa [forceshader forcesb]; defershader 0 forcesb [forceshader forcesa]; forceshader forcesa");
    execute("defershader 0 ringa []; defershader 0 ringb []; defershader 0 ringc []");
    // The ring is b to c to b and does not include the starting shader a, so a walk that only
    // watches for its starting point would not stop.
    execute("altshader ringa ringb; altshader ringb ringc; altshader ringc ringb; forceshader ringa");
    SUCCEED();
}
