/*
 * Routes every OpenGL function in its list through a table of function pointers, with one table
 * member and one inline function for each entry. FERRO_GL_CORE_FUNCTIONS is the single source: it
 * is expanded here to declare the members of GLCoreTable and the functions, and again in
 * GLCore.cpp to fill g_glCore. A call such as glClear(mask) made inside the namespace enters the
 * inline function, which jumps to whatever g_glCore.glClear holds at that moment. Calls made
 * before and after BindGLCore can therefore land in different libraries, so the binding has to
 * come before the first call meant for the new context.
 */
#pragma once
// The OpenGL 1.1 entry points this layer calls, taken from the backend that
// made the current context. The process's gl* symbols (libGL) reach EGL and
// GLX contexts only: with the OSMesa fallback current they draw into no
// context at all, so a frame would stay black while every call "succeeds".
//
// Each function below has the name of the GL function it stands for and
// lives in this namespace, so an unqualified call such as glClear(...) made
// anywhere inside vexel::glrender finds it before the global declaration
// from <GL/gl.h> (the arguments are plain numbers and pointers: no
// argument-dependent lookup can bring the global one back). Include this
// header in every file of the layer that calls GL.
#include <GL/gl.h>

namespace vexel::glrender {

// X(return type, name, (parameters), (arguments))
#define FERRO_GL_CORE_FUNCTIONS(X)                                                                             \
    X(void, glAlphaFunc, (GLenum func, GLclampf ref), (func, ref))                                             \
    X(void, glBlendFunc, (GLenum s, GLenum d), (s, d))                                                         \
    X(void, glClear, (GLbitfield mask), (mask))                                                                \
    X(void, glClearColor, (GLclampf r, GLclampf g, GLclampf b, GLclampf a), (r, g, b, a))                      \
    X(void, glClearDepth, (GLclampd depth), (depth))                                                           \
    X(void, glClearStencil, (GLint s), (s))                                                                    \
    X(void, glColor4f, (GLfloat r, GLfloat g, GLfloat b, GLfloat a), (r, g, b, a))                             \
    X(void, glColorMask, (GLboolean r, GLboolean g, GLboolean b, GLboolean a), (r, g, b, a))                   \
    X(void, glColorMaterial, (GLenum face, GLenum mode), (face, mode))                                         \
    X(void, glCullFace, (GLenum mode), (mode))                                                                 \
    X(void, glDepthFunc, (GLenum func), (func))                                                                \
    X(void, glDepthMask, (GLboolean flag), (flag))                                                             \
    X(void, glDepthRange, (GLclampd zNear, GLclampd zFar), (zNear, zFar))                                      \
    X(void, glDisable, (GLenum cap), (cap))                                                                    \
    X(void, glDrawBuffer, (GLenum mode), (mode))                                                               \
    X(void, glEnable, (GLenum cap), (cap))                                                                     \
    X(void, glFinish, (), ())                                                                                  \
    X(void, glFlush, (), ())                                                                                   \
    X(void, glFrontFace, (GLenum mode), (mode))                                                                \
    X(void, glGetBooleanv, (GLenum pname, GLboolean* params), (pname, params))                                 \
    X(GLenum, glGetError, (), ())                                                                              \
    X(void, glGetFloatv, (GLenum pname, GLfloat* params), (pname, params))                                     \
    X(void, glGetIntegerv, (GLenum pname, GLint* params), (pname, params))                                     \
    X(const GLubyte*, glGetString, (GLenum name), (name))                                                      \
    X(void, glHint, (GLenum target, GLenum mode), (target, mode))                                              \
    X(GLboolean, glIsEnabled, (GLenum cap), (cap))                                                             \
    X(void, glLightModelfv, (GLenum pname, const GLfloat* params), (pname, params))                            \
    X(void, glLightModeli, (GLenum pname, GLint param), (pname, param))                                        \
    X(void, glLightf, (GLenum light, GLenum pname, GLfloat param), (light, pname, param))                      \
    X(void, glLightfv, (GLenum light, GLenum pname, const GLfloat* params), (light, pname, params))            \
    X(void, glLoadMatrixf, (const GLfloat* m), (m))                                                            \
    X(void, glMatrixMode, (GLenum mode), (mode))                                                               \
    X(void, glPixelStorei, (GLenum pname, GLint param), (pname, param))                                        \
    X(void, glPolygonMode, (GLenum face, GLenum mode), (face, mode))                                           \
    X(void, glPolygonOffset, (GLfloat factor, GLfloat units), (factor, units))                                 \
    X(void, glPopMatrix, (), ())                                                                               \
    X(void, glPushMatrix, (), ())                                                                              \
    X(void, glReadBuffer, (GLenum mode), (mode))                                                               \
    X(void, glReadPixels, (GLint x, GLint y, GLsizei w, GLsizei h, GLenum format, GLenum type, GLvoid* pixels), \
      (x, y, w, h, format, type, pixels))                                                                      \
    X(void, glScissor, (GLint x, GLint y, GLsizei w, GLsizei h), (x, y, w, h))                                 \
    X(void, glShadeModel, (GLenum mode), (mode))                                                               \
    X(void, glStencilFunc, (GLenum func, GLint ref, GLuint mask), (func, ref, mask))                           \
    X(void, glStencilMask, (GLuint mask), (mask))                                                              \
    X(void, glStencilOp, (GLenum fail, GLenum zfail, GLenum zpass), (fail, zfail, zpass))                      \
    X(void, glTexEnvf, (GLenum target, GLenum pname, GLfloat param), (target, pname, param))                   \
    X(void, glTexEnvi, (GLenum target, GLenum pname, GLint param), (target, pname, param))                     \
    X(void, glTexGeni, (GLenum coord, GLenum pname, GLint param), (coord, pname, param))                       \
    X(void, glViewport, (GLint x, GLint y, GLsizei w, GLsizei h), (x, y, w, h))                                \
    X(void, glBegin, (GLenum mode), (mode))                                                                    \
    X(void, glEnd, (), ())                                                                                     \
    X(void, glVertex3f, (GLfloat x, GLfloat y, GLfloat z), (x, y, z))                                          \
    X(void, glNormal3f, (GLfloat x, GLfloat y, GLfloat z), (x, y, z))                                          \
    X(void, glColor3f, (GLfloat r, GLfloat g, GLfloat b), (r, g, b))                                           \
    X(void, glColor4ubv, (const GLubyte* v), (v))                                                              \
    X(void, glTexCoord1f, (GLfloat s), (s))                                                                    \
    X(void, glTexCoord2f, (GLfloat s, GLfloat t), (s, t))                                                      \
    X(void, glTexCoord3f, (GLfloat s, GLfloat t, GLfloat r), (s, t, r))                                        \
    X(void, glClipPlane, (GLenum plane, const GLdouble* eq), (plane, eq))                                      \
    X(void, glGetClipPlane, (GLenum plane, GLdouble* eq), (plane, eq))                                         \
    X(void, glPushAttrib, (GLbitfield mask), (mask))                                                           \
    X(void, glPopAttrib, (), ())                                                                               \
    X(void, glPixelTransferf, (GLenum pname, GLfloat param), (pname, param))                                   \
    X(void, glPointSize, (GLfloat size), (size))                                                               \
    X(void, glLineWidth, (GLfloat width), (width))                                                             \
    X(void, glFogf, (GLenum pname, GLfloat param), (pname, param))                                             \
    X(void, glFogfv, (GLenum pname, const GLfloat* params), (pname, params))                                   \
    X(void, glFogi, (GLenum pname, GLint param), (pname, param))                                               \
    X(void, glTexGenfv, (GLenum coord, GLenum pname, const GLfloat* params), (coord, pname, params))           \
    X(void, glTexEnvfv, (GLenum target, GLenum pname, const GLfloat* params), (target, pname, params))         \
    X(void, glMaterialfv, (GLenum face, GLenum pname, const GLfloat* params), (face, pname, params))           \
    X(void, glMaterialf, (GLenum face, GLenum pname, GLfloat param), (face, pname, param))                     \
    X(void, glEnableClientState, (GLenum array), (array))                                                      \
    X(void, glDisableClientState, (GLenum array), (array))                                                     \
    X(void, glVertexPointer, (GLint size, GLenum type, GLsizei stride, const GLvoid* p), (size, type, stride, p)) \
    X(void, glNormalPointer, (GLenum type, GLsizei stride, const GLvoid* p), (type, stride, p))                \
    X(void, glColorPointer, (GLint size, GLenum type, GLsizei stride, const GLvoid* p), (size, type, stride, p))  \
    X(void, glTexCoordPointer, (GLint size, GLenum type, GLsizei stride, const GLvoid* p),                     \
      (size, type, stride, p))                                                                                 \
    X(void, glDrawArrays, (GLenum mode, GLint first, GLsizei count), (mode, first, count))                     \
    X(void, glDrawElements, (GLenum mode, GLsizei count, GLenum type, const GLvoid* indices),                  \
      (mode, count, type, indices))                                                                            \
    X(GLuint, glGenLists, (GLsizei range), (range))                                                            \
    X(void, glNewList, (GLuint list, GLenum mode), (list, mode))                                               \
    X(void, glEndList, (), ())                                                                                 \
    X(void, glCallList, (GLuint list), (list))                                                                 \
    X(void, glDeleteLists, (GLuint list, GLsizei range), (list, range))                                        \
    X(void, glGenTextures, (GLsizei n, GLuint* textures), (n, textures))                                       \
    X(void, glDeleteTextures, (GLsizei n, const GLuint* textures), (n, textures))                              \
    X(void, glBindTexture, (GLenum target, GLuint texture), (target, texture))                                 \
    X(void, glTexParameteri, (GLenum target, GLenum pname, GLint param), (target, pname, param))               \
    X(void, glTexParameterf, (GLenum target, GLenum pname, GLfloat param), (target, pname, param))             \
    X(void, glTexImage1D,                                                                                      \
      (GLenum t, GLint l, GLint i, GLsizei w, GLint b, GLenum f, GLenum ty, const GLvoid* p),                 \
      (t, l, i, w, b, f, ty, p))                                                                               \
    X(void, glTexImage2D,                                                                                      \
      (GLenum t, GLint l, GLint i, GLsizei w, GLsizei h, GLint b, GLenum f, GLenum ty, const GLvoid* p),      \
      (t, l, i, w, h, b, f, ty, p))                                                                            \
    X(void, glTexSubImage2D,                                                                                   \
      (GLenum t, GLint l, GLint x, GLint y, GLsizei w, GLsizei h, GLenum f, GLenum ty, const GLvoid* p),      \
      (t, l, x, y, w, h, f, ty, p))                                                                            \
    X(void, glCopyTexImage2D, (GLenum t, GLint l, GLenum i, GLint x, GLint y, GLsizei w, GLsizei h, GLint b),  \
      (t, l, i, x, y, w, h, b))                                                                                \
    X(void, glCopyTexSubImage2D,                                                                               \
      (GLenum t, GLint l, GLint xo, GLint yo, GLint x, GLint y, GLsizei w, GLsizei h), (t, l, xo, yo, x, y, w, h)) \
    X(void, glGetTexImage, (GLenum t, GLint l, GLenum f, GLenum ty, GLvoid* p), (t, l, f, ty, p))              \
    X(void, glTexSubImage1D, (GLenum t, GLint l, GLint x, GLsizei w, GLenum f, GLenum ty, const GLvoid* p),    \
      (t, l, x, w, f, ty, p))                                                                                  \
    X(void, glCopyTexImage1D, (GLenum t, GLint l, GLenum i, GLint x, GLint y, GLsizei w, GLint b),            \
      (t, l, i, x, y, w, b))                                                                                   \
    X(void, glCopyTexSubImage1D, (GLenum t, GLint l, GLint xo, GLint x, GLint y, GLsizei w), (t, l, xo, x, y, w)) \
    X(void, glGetTexLevelParameteriv, (GLenum t, GLint l, GLenum pname, GLint* params), (t, l, pname, params))

// The table the calls go through. Until BindGLCore runs it holds libGL's own
// functions. One table serves the process: its contexts all come from one
// backend (headless windows from the selected one, X11 windows from GLX).
struct GLCoreTable {
// Turns one entry of the list into one function pointer member. The entry for glCullFace, for
// example, becomes void(*glCullFace) (GLenum mode); and the argument list at its end is left
// unused here. The parameters and arguments stand in parentheses in the list so that the commas
// inside them do not split the macro's own arguments, and so that they can be pasted directly
// behind a name. The return type comes first for the same reason: it needs nothing around it, even
// for const GLubyte* in glGetString.
#define FERRO_GL_CORE_MEMBER(ret, name, params, args) ret(*name) params;
    // The members stand in the order of the list, and the initialiser in GLCore.cpp depends on
    // that: it gives plain addresses without names, so the first address goes to the first member
    // and so on. Since both sides expand the same list they cannot drift apart, whereas a member
    // written by hand in front of this expansion would shift every address by one place. To add a
    // function, add its entry to the list: the member, the start value, the lookup by name and the
    // wrapper all follow from it.
    FERRO_GL_CORE_FUNCTIONS(FERRO_GL_CORE_MEMBER)
#undef FERRO_GL_CORE_MEMBER
};
// Defined once in GLCore.cpp and shared by all files that include this header. Its start values
// are addresses of linked functions, so it is usable before any code has run, but the program must
// link against a library that exports every name in the list. The members are ordinary pointers
// without a lock or atomic access: BindGLCore rewrites them one after another, so it must not run
// while another thread is making calls through the wrappers.
extern GLCoreTable g_glCore;

// Takes every entry point from the backend of the context current on this
// thread; names it does not offer keep libGL's. Call after this layer made a
// context current.
void BindGLCore();

// Makes the function that the layer's unqualified calls find. The glFinish entry becomes inline
// void glFinish() { return g_glCore.glFinish(); }, and the one for glGetError hands its GLenum
// back in the same way. A single form serves both because C++ lets a void function return a void
// expression. The argument names in an entry must be spelled as in its parameter list, since the
// body is compiled with them. Being inline, the functions can be defined in a header that many
// files include without clashing when the program is linked.
#define FERRO_GL_CORE_WRAPPER(ret, name, params, args) \
    inline ret name params { return g_glCore.name args; }
FERRO_GL_CORE_FUNCTIONS(FERRO_GL_CORE_WRAPPER)
#undef FERRO_GL_CORE_WRAPPER

}  // namespace vexel::glrender
