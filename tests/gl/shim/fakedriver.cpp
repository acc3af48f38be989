// Preloaded into a child test run to pose as another driver: glGetString
// answers FAKEGL_VENDOR and FAKEGL_RENDERER when set, and SDL's entry-point
// lookup answers null for the names listed in FAKEGL_NULLPROCS.
#include <dlfcn.h>
#include <stdlib.h>
#include <string.h>
#include <GL/gl.h>

extern "C" const GLubyte *glGetString(GLenum name)
{
    const char *fake = name == GL_VENDOR ? getenv("FAKEGL_VENDOR") : name == GL_RENDERER ? getenv("FAKEGL_RENDERER") : NULL;
    if(fake) return (const GLubyte *)fake;
    typedef const GLubyte *(*getstring)(GLenum);
    static getstring real = (getstring)dlsym(RTLD_NEXT, "glGetString");
    return real ? real(name) : NULL;
}

extern "C" void *SDL_GL_GetProcAddress(const char *proc)
{
    const char *names = getenv("FAKEGL_NULLPROCS");
    size_t len = strlen(proc);
    for(const char *s = names; s && (s = strstr(s, proc)); s += len)
        if((s == names || s[-1] == ' ') && (!s[len] || s[len] == ' ')) return NULL;
    typedef void *(*getproc)(const char *);
    static getproc real = (getproc)dlsym(RTLD_NEXT, "SDL_GL_GetProcAddress");
    return real ? real(proc) : NULL;
}
