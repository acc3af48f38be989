// Placeholder for the shader system until it lands: the fixed-function path
// needs no shaders, so binding does nothing; the settings the GL probe adjusts
// and the GLSL check it runs.
#include "engine.h"

void Shader::set() {}
Shader *defaultshader = NULL;

VARN(shaders, useshaders, -1, -1, 1);
VAR(forceglsl, 0, 0, 1);
VAR(shaderprecision, 0, 0, 2);

void loadshaders() {}
void cleanupshaders() {}
void reloadshaders() {}

int reservevpparams = 16;
int reservedynlighttc = 0;
int reserveshadowmaptc = 0;

static bool compileshader(GLenum type, const char *source, GLhandleARB &obj)
{
    obj = glCreateShaderObject_(type);
    if(!obj) return false;
    glShaderSource_(obj, 1, &source, NULL);
    glCompileShader_(obj);
    GLint ok = 0;
    glGetObjectParameteriv_(obj, GL_OBJECT_COMPILE_STATUS_ARB, &ok);
    return ok != 0;
}

bool checkglslsupport()
{
    static const char *vs = "void main(void) { gl_Position = ftransform(); }";
    static const char *ps = "void main(void) { gl_FragColor = vec4(1.0); }";
    GLhandleARB v = 0, p = 0, prog = 0;
    bool ok = compileshader(GL_VERTEX_SHADER_ARB, vs, v) && compileshader(GL_FRAGMENT_SHADER_ARB, ps, p);
    if(ok)
    {
        prog = glCreateProgramObject_();
        ok = prog != 0;
        if(ok)
        {
            glAttachObject_(prog, v);
            glAttachObject_(prog, p);
            glLinkProgram_(prog);
            GLint linked = 0;
            glGetObjectParameteriv_(prog, GL_OBJECT_LINK_STATUS_ARB, &linked);
            ok = linked != 0;
        }
    }
    if(v) glDeleteObject_(v);
    if(p) glDeleteObject_(p);
    if(prog) glDeleteObject_(prog);
    return ok;
}

// Slot shaders: without shader records every slot gets the standard world
// shader, which does not exist yet, so there is nothing to link against.
Shader *stdworldshader = NULL;

// Interned names live as long as the program.
static struct paramnames : hashtable<const char *, char *>
{
    paramnames() : hashtable<const char *, char *>(256) {}
    ~paramnames() { enumerate(*this, char *, name, delete[] name); }
} shaderparamnames;

const char *getshaderparamname(const char *name)
{
    char **exists = shaderparamnames.access(name);
    if(exists) return *exists;
    char *copy = newstring(name);
    shaderparamnames[copy] = copy;
    return copy;
}

void setslotshader(Slot &s) { s.shader = stdworldshader; }
void resetslotshader() {}

void linkslotshader(Slot &s, bool load)
{
    if(!s.shader || !load) return;
    loopi(s.params.length()) s.params[i].location = -1;
}

void linkvslotshader(VSlot &s, bool load)
{
    if(!s.slot || !s.slot->shader || !load) return;
    loopi(s.params.length()) s.params[i].location = -1;
}
