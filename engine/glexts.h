// GL entry points of the extensions the renderer uses, loaded at run time.
// Each group is loaded all or nothing: a driver that advertises an extension
// but hands back a null pointer for one of its functions gets none of them.
#ifndef BRIM_GLEXTS_H
#define BRIM_GLEXTS_H

#include <GL/gl.h>
#include <GL/glext.h>

// Lists GL entry points as tables that a caller expands with a macro of its own, each row giving
// pointer type, variable and the name to look up. One table can thus produce declarations,
// definitions and loading code that cannot drift apart. The end of the file expands them into
// extern declarations, so each variable still needs one definition in a source file. A pointer may
// be called only after its group has loaded. The trailing underscore keeps the variables distinct
// from functions the GL headers or library may declare.
#define GLEXT_MT(X) \
    X(PFNGLACTIVETEXTUREARBPROC, glActiveTexture_, "glActiveTextureARB") \
    X(PFNGLCLIENTACTIVETEXTUREARBPROC, glClientActiveTexture_, "glClientActiveTextureARB") \
    X(PFNGLMULTITEXCOORD2FARBPROC, glMultiTexCoord2f_, "glMultiTexCoord2fARB") \
    X(PFNGLMULTITEXCOORD3FARBPROC, glMultiTexCoord3f_, "glMultiTexCoord3fARB") \
    X(PFNGLMULTITEXCOORD4FARBPROC, glMultiTexCoord4f_, "glMultiTexCoord4fARB")

// A mapped pointer is valid until the buffer is unmapped, and unmapping can report that the
// contents were lost, in which case the data must be uploaded again.
#define GLEXT_VBO(X) \
    X(PFNGLGENBUFFERSARBPROC, glGenBuffers_, "glGenBuffersARB") \
    X(PFNGLBINDBUFFERARBPROC, glBindBuffer_, "glBindBufferARB") \
    X(PFNGLMAPBUFFERARBPROC, glMapBuffer_, "glMapBufferARB") \
    X(PFNGLUNMAPBUFFERARBPROC, glUnmapBuffer_, "glUnmapBufferARB") \
    X(PFNGLBUFFERDATAARBPROC, glBufferData_, "glBufferDataARB") \
    X(PFNGLBUFFERSUBDATAARBPROC, glBufferSubData_, "glBufferSubDataARB") \
    X(PFNGLDELETEBUFFERSARBPROC, glDeleteBuffers_, "glDeleteBuffersARB") \
    X(PFNGLGETBUFFERSUBDATAARBPROC, glGetBufferSubData_, "glGetBufferSubDataARB")

// The start and end passed to this call must enclose each index used; GL does not promise sensible
// results otherwise.
#define GLEXT_DRE(X) \
    X(PFNGLDRAWRANGEELEMENTSEXTPROC, glDrawRangeElements_, "glDrawRangeElementsEXT")

// Draws several ranges in one call, with counts and offsets supplied as parallel arrays.
#define GLEXT_MDA(X) \
    X(PFNGLMULTIDRAWARRAYSEXTPROC, glMultiDrawArrays_, "glMultiDrawArraysEXT") \
    X(PFNGLMULTIDRAWELEMENTSEXTPROC, glMultiDrawElements_, "glMultiDrawElementsEXT")

// A framebuffer has to be complete before drawing to it, which the status call reports. Mipmap
// generation belongs to this extension as well, so it is unavailable when this group fails to
// load.
#define GLEXT_FBO(X) \
    X(PFNGLBINDRENDERBUFFEREXTPROC, glBindRenderbuffer_, "glBindRenderbufferEXT") \
    X(PFNGLDELETERENDERBUFFERSEXTPROC, glDeleteRenderbuffers_, "glDeleteRenderbuffersEXT") \
    X(PFNGLGENRENDERBUFFERSEXTPROC, glGenRenderbuffers_, "glGenRenderbuffersEXT") \
    X(PFNGLRENDERBUFFERSTORAGEEXTPROC, glRenderbufferStorage_, "glRenderbufferStorageEXT") \
    X(PFNGLCHECKFRAMEBUFFERSTATUSEXTPROC, glCheckFramebufferStatus_, "glCheckFramebufferStatusEXT") \
    X(PFNGLBINDFRAMEBUFFEREXTPROC, glBindFramebuffer_, "glBindFramebufferEXT") \
    X(PFNGLDELETEFRAMEBUFFERSEXTPROC, glDeleteFramebuffers_, "glDeleteFramebuffersEXT") \
    X(PFNGLGENFRAMEBUFFERSEXTPROC, glGenFramebuffers_, "glGenFramebuffersEXT") \
    X(PFNGLFRAMEBUFFERTEXTURE2DEXTPROC, glFramebufferTexture2D_, "glFramebufferTexture2DEXT") \
    X(PFNGLFRAMEBUFFERRENDERBUFFEREXTPROC, glFramebufferRenderbuffer_, "glFramebufferRenderbufferEXT") \
    X(PFNGLGENERATEMIPMAPEXTPROC, glGenerateMipmap_, "glGenerateMipmapEXT")

// Kept apart from the framebuffer group because blitting is a separate extension: a driver can
// offer framebuffer objects without it.
#define GLEXT_FBB(X) \
    X(PFNGLBLITFRAMEBUFFEREXTPROC, glBlitFramebuffer_, "glBlitFramebufferEXT")

// Asks how many bits the query counter has. GL permits zero, meaning the queries exist but count
// nothing, so this matters before relying on the next group.
#define GLEXT_OQWIDTH(X) \
    X(PFNGLGETQUERYIVARBPROC, glGetQueryiv_, "glGetQueryivARB")

// Reading a result that is not ready makes the caller wait; asking for its availability first
// avoids the stall.
#define GLEXT_OQ(X) \
    X(PFNGLGENQUERIESARBPROC, glGenQueries_, "glGenQueriesARB") \
    X(PFNGLDELETEQUERIESARBPROC, glDeleteQueries_, "glDeleteQueriesARB") \
    X(PFNGLBEGINQUERYARBPROC, glBeginQuery_, "glBeginQueryARB") \
    X(PFNGLENDQUERYARBPROC, glEndQuery_, "glEndQueryARB") \
    X(PFNGLGETQUERYOBJECTIVARBPROC, glGetQueryObjectiv_, "glGetQueryObjectivARB") \
    X(PFNGLGETQUERYOBJECTUIVARBPROC, glGetQueryObjectuiv_, "glGetQueryObjectuivARB")

// Serves both vertex and fragment assembly programs, told apart by the target argument.
// Environment parameters are shared by the programs of one target, so they survive a program
// change.
#define GLEXT_VP(X) \
    X(PFNGLGENPROGRAMSARBPROC, glGenPrograms_, "glGenProgramsARB") \
    X(PFNGLDELETEPROGRAMSARBPROC, glDeletePrograms_, "glDeleteProgramsARB") \
    X(PFNGLBINDPROGRAMARBPROC, glBindProgram_, "glBindProgramARB") \
    X(PFNGLPROGRAMSTRINGARBPROC, glProgramString_, "glProgramStringARB") \
    X(PFNGLGETPROGRAMIVARBPROC, glGetProgramiv_, "glGetProgramivARB") \
    X(PFNGLPROGRAMENVPARAMETER4FARBPROC, glProgramEnvParameter4f_, "glProgramEnvParameter4fARB") \
    X(PFNGLPROGRAMENVPARAMETER4FVARBPROC, glProgramEnvParameter4fv_, "glProgramEnvParameter4fvARB")

// A group of its own, as both assembly programs and GLSL shaders take generic vertex attributes.
#define GLEXT_VATTRIB(X) \
    X(PFNGLENABLEVERTEXATTRIBARRAYARBPROC, glEnableVertexAttribArray_, "glEnableVertexAttribArrayARB") \
    X(PFNGLDISABLEVERTEXATTRIBARRAYARBPROC, glDisableVertexAttribArray_, "glDisableVertexAttribArrayARB") \
    X(PFNGLVERTEXATTRIBPOINTERARBPROC, glVertexAttribPointer_, "glVertexAttribPointerARB")

// These are the ARB forms, where shaders and programs are both objects deleted by the same call.
// Attribute locations take effect at the next link, so they must be bound before it, and uniform
// calls act on the program currently in use.
#define GLEXT_GLSL(X) \
    X(PFNGLCREATEPROGRAMOBJECTARBPROC, glCreateProgramObject_, "glCreateProgramObjectARB") \
    X(PFNGLDELETEOBJECTARBPROC, glDeleteObject_, "glDeleteObjectARB") \
    X(PFNGLUSEPROGRAMOBJECTARBPROC, glUseProgramObject_, "glUseProgramObjectARB") \
    X(PFNGLCREATESHADEROBJECTARBPROC, glCreateShaderObject_, "glCreateShaderObjectARB") \
    X(PFNGLSHADERSOURCEARBPROC, glShaderSource_, "glShaderSourceARB") \
    X(PFNGLCOMPILESHADERARBPROC, glCompileShader_, "glCompileShaderARB") \
    X(PFNGLGETOBJECTPARAMETERIVARBPROC, glGetObjectParameteriv_, "glGetObjectParameterivARB") \
    X(PFNGLATTACHOBJECTARBPROC, glAttachObject_, "glAttachObjectARB") \
    X(PFNGLGETINFOLOGARBPROC, glGetInfoLog_, "glGetInfoLogARB") \
    X(PFNGLLINKPROGRAMARBPROC, glLinkProgram_, "glLinkProgramARB") \
    X(PFNGLGETUNIFORMLOCATIONARBPROC, glGetUniformLocation_, "glGetUniformLocationARB") \
    X(PFNGLUNIFORM1FARBPROC, glUniform1f_, "glUniform1fARB") \
    X(PFNGLUNIFORM2FARBPROC, glUniform2f_, "glUniform2fARB") \
    X(PFNGLUNIFORM3FARBPROC, glUniform3f_, "glUniform3fARB") \
    X(PFNGLUNIFORM4FARBPROC, glUniform4f_, "glUniform4fARB") \
    X(PFNGLUNIFORM1FVARBPROC, glUniform1fv_, "glUniform1fvARB") \
    X(PFNGLUNIFORM2FVARBPROC, glUniform2fv_, "glUniform2fvARB") \
    X(PFNGLUNIFORM3FVARBPROC, glUniform3fv_, "glUniform3fvARB") \
    X(PFNGLUNIFORM4FVARBPROC, glUniform4fv_, "glUniform4fvARB") \
    X(PFNGLUNIFORM1IARBPROC, glUniform1i_, "glUniform1iARB") \
    X(PFNGLBINDATTRIBLOCATIONARBPROC, glBindAttribLocation_, "glBindAttribLocationARB") \
    X(PFNGLGETACTIVEUNIFORMARBPROC, glGetActiveUniform_, "glGetActiveUniformARB")

// Uploads a run of consecutive parameters in one call, where the single-parameter functions need
// one call per register.
#define GLEXT_PP(X) \
    X(PFNGLPROGRAMENVPARAMETERS4FVEXTPROC, glProgramEnvParameters4fv_, "glProgramEnvParameters4fvEXT") \
    X(PFNGLPROGRAMLOCALPARAMETERS4FVEXTPROC, glProgramLocalParameters4fv_, "glProgramLocalParameters4fvEXT")

// The lookup names carry no ARB suffix, unlike most groups here, because this extension defines
// them that way. A bound range must start at a multiple of the alignment the driver reports.
#define GLEXT_UBO(X) \
    X(PFNGLGETUNIFORMINDICESPROC, glGetUniformIndices_, "glGetUniformIndices") \
    X(PFNGLGETACTIVEUNIFORMSIVPROC, glGetActiveUniformsiv_, "glGetActiveUniformsiv") \
    X(PFNGLGETUNIFORMBLOCKINDEXPROC, glGetUniformBlockIndex_, "glGetUniformBlockIndex") \
    X(PFNGLGETACTIVEUNIFORMBLOCKIVPROC, glGetActiveUniformBlockiv_, "glGetActiveUniformBlockiv") \
    X(PFNGLUNIFORMBLOCKBINDINGPROC, glUniformBlockBinding_, "glUniformBlockBinding") \
    X(PFNGLBINDBUFFERBASEPROC, glBindBufferBase_, "glBindBufferBase") \
    X(PFNGLBINDBUFFERRANGEPROC, glBindBufferRange_, "glBindBufferRange")

// An older, different route to buffer-backed uniforms: a buffer is attached to one uniform
// location rather than to a numbered block binding.
#define GLEXT_BUE(X) \
    X(PFNGLUNIFORMBUFFEREXTPROC, glUniformBuffer_, "glUniformBufferEXT") \
    X(PFNGLGETUNIFORMBUFFERSIZEEXTPROC, glGetUniformBufferSize_, "glGetUniformBufferSizeEXT") \
    X(PFNGLGETUNIFORMOFFSETEXTPROC, glGetUniformOffset_, "glGetUniformOffsetEXT")

#define GLEXT_BE(X) \
    X(PFNGLBLENDEQUATIONEXTPROC, glBlendEquation_, "glBlendEquationEXT")

// Sets the constant that the constant-colour blend factors refer to; with other factors it has no
// effect.
#define GLEXT_BC(X) \
    X(PFNGLBLENDCOLOREXTPROC, glBlendColor_, "glBlendColorEXT")

// Supplies fog coordinates per vertex; they matter only while GL's fog source is set to them.
#define GLEXT_FC(X) \
    X(PFNGLFOGCOORDPOINTEREXTPROC, glFogCoordPointer_, "glFogCoordPointerEXT")

// The size passed to an upload must match what the format and dimensions imply, or GL rejects the
// call.
#define GLEXT_TC(X) \
    X(PFNGLCOMPRESSEDTEXIMAGE3DARBPROC, glCompressedTexImage3D_, "glCompressedTexImage3DARB") \
    X(PFNGLCOMPRESSEDTEXIMAGE2DARBPROC, glCompressedTexImage2D_, "glCompressedTexImage2DARB") \
    X(PFNGLCOMPRESSEDTEXIMAGE1DARBPROC, glCompressedTexImage1D_, "glCompressedTexImage1DARB") \
    X(PFNGLCOMPRESSEDTEXSUBIMAGE3DARBPROC, glCompressedTexSubImage3D_, "glCompressedTexSubImage3DARB") \
    X(PFNGLCOMPRESSEDTEXSUBIMAGE2DARBPROC, glCompressedTexSubImage2D_, "glCompressedTexSubImage2DARB") \
    X(PFNGLCOMPRESSEDTEXSUBIMAGE1DARBPROC, glCompressedTexSubImage1D_, "glCompressedTexSubImage1DARB") \
    X(PFNGLGETCOMPRESSEDTEXIMAGEARBPROC, glGetCompressedTexImage_, "glGetCompressedTexImageARB")

// A new group must be added here too, or its variables are not declared below.
#define GLEXT_ALL(X) \
    GLEXT_MT(X) GLEXT_VBO(X) GLEXT_DRE(X) GLEXT_MDA(X) GLEXT_FBO(X) GLEXT_FBB(X) GLEXT_OQWIDTH(X) GLEXT_OQ(X) \
    GLEXT_VP(X) GLEXT_VATTRIB(X) GLEXT_GLSL(X) GLEXT_PP(X) GLEXT_UBO(X) GLEXT_BUE(X) GLEXT_BE(X) GLEXT_BC(X) \
    GLEXT_FC(X) GLEXT_TC(X)

// Ignores the name column, which is of use only when loading.
#define GLEXT_DECLARE(type, var, name) extern type var;
GLEXT_ALL(GLEXT_DECLARE)
#undef GLEXT_DECLARE

#endif
