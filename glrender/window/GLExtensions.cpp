/*
 * Finds out which OpenGL and WGL extensions the platform offers, fetches their entry points, reads
 * the context's limits and turns the result into DeviceCaps. InitGLExtensions makes a throwaway
 * window and context, runs the GL load and then the WGL load, and keeps a copy for later calls.
 * The loaders write one process-wide table, which the small query functions read. Within a load
 * the order matters: flags and entry points first, then the limits that depend on them, then the
 * capabilities built from both. Code that calls a loader directly needs a current context.
 */
#include "glrender/window/GLExtensions.h"

#include "glrender/gl/GLCore.h"

#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "glrender/device/DeviceCaps.h"
#include "glrender/window/GLWindowContext.h"
#include "kernel/runtime/Log.h"
#include "platform/GLContext.h"
#include "platform/Window.h"

namespace vexel::glrender {

namespace {

constexpr int kExtensionCount = int(GLExt::Count);

// GL tokens beyond OpenGL 1.1 that the limits need.
constexpr GLenum kMaxTextureUnits = 0x84E2;
constexpr GLenum kMax3DTextureSize = 0x8073;
constexpr GLenum kMaxCubeMapTextureSize = 0x851C;
constexpr GLenum kMaxTextureMaxAnisotropy = 0x84FF;
constexpr GLenum kVertexProgramARB = 0x8620;
constexpr GLenum kFragmentProgramARB = 0x8804;
constexpr GLenum kMaxProgramLocalParameters = 0x88B4;

// The 19 functions that the vertex and fragment program extensions share.
constexpr const char* kProgramFunctions =
    "glProgramStringARB glBindProgramARB glDeleteProgramsARB glGenProgramsARB "
    "glProgramEnvParameter4dARB glProgramEnvParameter4dvARB glProgramEnvParameter4fARB "
    "glProgramEnvParameter4fvARB glProgramLocalParameter4dARB glProgramLocalParameter4dvARB "
    "glProgramLocalParameter4fARB glProgramLocalParameter4fvARB glGetProgramEnvParameterdvARB "
    "glGetProgramEnvParameterfvARB glGetProgramLocalParameterdvARB glGetProgramLocalParameterfvARB "
    "glGetProgramivARB glGetProgramStringARB glIsProgramARB";

// Entry points per extension, in each extension's own order; extensions
// without any are absent from the map.
const std::map<GLExt, std::string>& entryPointLists() {
    // Built once, on the first call. Each value is a list of names split at white space by
    // splitNames, so a missing space between joined pieces would fuse two names into one that no
    // driver knows, and the whole extension would then load as absent.
    static const std::map<GLExt, std::string> lists = [] {
        std::map<GLExt, std::string> m;
        m[GLExt::EXT_histogram] =
            "glGetHistogramEXT glGetHistogramParameterfvEXT glGetHistogramParameterivEXT glGetMinmaxEXT "
            "glGetMinmaxParameterfvEXT glGetMinmaxParameterivEXT glHistogramEXT glMinmaxEXT "
            "glResetHistogramEXT glResetMinmaxEXT";
        std::string multitexture = "glActiveTextureARB glClientActiveTextureARB";
        // Four sizes times four types, each in a plain and a vector form, give 32 names, the first
        // being glMultiTexCoord1dARB and glMultiTexCoord1dvARB; with the two above the list has
        // 34.
        for (const char* n : {"1", "2", "3", "4"}) {
            for (const char* t : {"d", "f", "i", "s"}) {
                multitexture += std::string(" glMultiTexCoord") + n + t + "ARB";
                multitexture += std::string(" glMultiTexCoord") + n + t + "vARB";
            }
        }
        m[GLExt::ARB_multitexture] = multitexture;
        m[GLExt::ARB_transpose_matrix] =
            "glLoadTransposeMatrixfARB glLoadTransposeMatrixdARB glMultTransposeMatrixfARB "
            "glMultTransposeMatrixdARB";
        m[GLExt::ARB_multisample] = "glSampleCoverageARB";
        m[GLExt::ARB_texture_compression] =
            "glCompressedTexImage3DARB glCompressedTexImage2DARB glCompressedTexImage1DARB "
            "glCompressedTexSubImage3DARB glCompressedTexSubImage2DARB glGetCompressedTexImageARB";
        m[GLExt::ARB_point_parameters] = "glPointParameterfARB glPointParameterfvARB";
        m[GLExt::ARB_vertex_shader] = "glBindAttribLocationARB glGetActiveAttribARB glGetAttribLocationARB";
        m[GLExt::ARB_shader_objects] =
            "glDeleteObjectARB glGetHandleARB glDetachObjectARB glCreateShaderObjectARB glShaderSourceARB "
            "glCompileShaderARB glCreateProgramObjectARB glAttachObjectARB glLinkProgramARB "
            "glUseProgramObjectARB glValidateProgramARB glUniform1fARB glUniform2fARB glUniform3fARB "
            "glUniform4fARB glUniform1iARB glUniform2iARB glUniform3iARB glUniform4iARB glUniform1fvARB "
            "glUniform2fvARB glUniform3fvARB glUniform4fvARB glUniform1ivARB glUniform2ivARB "
            "glUniform3ivARB glUniform4ivARB glUniformMatrix2fvARB glUniformMatrix3fvARB "
            "glUniformMatrix4fvARB glGetObjectParameterfvARB glGetObjectParameterivARB glGetInfoLogARB "
            "glGetAttachedObjectsARB glGetUniformLocationARB glGetActiveUniformARB glGetUniformfvARB "
            "glGetUniformivARB glGetShaderSourceARB";
        std::string vertexProgram;
        // These 18 names end in a space, ready for the literal that follows. Size 4 is written out
        // below because it has extra forms, such as the normalized glVertexAttrib4NubARB.
        for (const char* n : {"1", "2", "3"}) {
            for (const char* t : {"s", "f", "d"}) {
                vertexProgram += std::string("glVertexAttrib") + n + t + "ARB ";
                vertexProgram += std::string("glVertexAttrib") + n + t + "vARB ";
            }
        }
        vertexProgram +=
            "glVertexAttrib4sARB glVertexAttrib4fARB glVertexAttrib4dARB glVertexAttrib4NubARB "
            "glVertexAttrib4bvARB glVertexAttrib4svARB glVertexAttrib4ivARB glVertexAttrib4ubvARB "
            "glVertexAttrib4usvARB glVertexAttrib4uivARB glVertexAttrib4fvARB glVertexAttrib4dvARB "
            "glVertexAttrib4NbvARB glVertexAttrib4NsvARB glVertexAttrib4NivARB glVertexAttrib4NubvARB "
            "glVertexAttrib4NusvARB glVertexAttrib4NuivARB glVertexAttribPointerARB "
            "glEnableVertexAttribArrayARB glDisableVertexAttribArrayARB ";
        vertexProgram += kProgramFunctions;
        vertexProgram +=
            " glGetVertexAttribdvARB glGetVertexAttribfvARB glGetVertexAttribivARB "
            "glGetVertexAttribPointervARB";
        m[GLExt::ARB_vertex_program] = vertexProgram;
        // The same functions also stand inside the vertex program's list. Loading or clearing one
        // of the two therefore touches the other's pointers, which loadFragmentProgram takes into
        // account.
        m[GLExt::ARB_fragment_program] = kProgramFunctions;
        m[GLExt::ARB_vertex_buffer_object] =
            "glBindBufferARB glDeleteBuffersARB glGenBuffersARB glIsBufferARB glBufferDataARB "
            "glBufferSubDataARB glGetBufferSubDataARB glMapBufferARB glUnmapBufferARB "
            "glGetBufferParameterivARB glGetBufferPointervARB";
        m[GLExt::EXT_texture3D] = "glTexImage3DEXT glTexSubImage3DEXT";
        m[GLExt::EXT_blend_color] = "glBlendColorEXT";
        m[GLExt::EXT_blend_minmax] = "glBlendEquationEXT";
        m[GLExt::EXT_compiled_vertex_array] = "glLockArraysEXT glUnlockArraysEXT";
        m[GLExt::EXT_draw_range_elements] = "glDrawRangeElementsEXT";
        std::string secondary;
        for (const char* t : {"b", "d", "f", "i", "s", "ub", "ui", "us"}) {
            secondary += std::string("glSecondaryColor3") + t + "EXT ";
            secondary += std::string("glSecondaryColor3") + t + "vEXT ";
        }
        m[GLExt::EXT_secondary_color] = secondary + "glSecondaryColorPointerEXT";
        m[GLExt::EXT_fog_coord] = "glFogCoordfEXT glFogCoordfvEXT glFogCoorddEXT glFogCoorddvEXT glFogCoordPointerEXT";
        m[GLExt::EXT_vertex_weighting] = "glVertexWeightfEXT glVertexWeightPointerEXT";
        m[GLExt::EXT_multisample] = "glSampleMaskEXT glSamplePatternEXT";
        m[GLExt::EXT_stencil_two_side] = "glActiveStencilFaceEXT";
        m[GLExt::EXT_vertex_shader] =
            "glBeginVertexShaderEXT glEndVertexShaderEXT glBindVertexShaderEXT glGenVertexShadersEXT "
            "glDeleteVertexShaderEXT glShaderOp1EXT glShaderOp2EXT glShaderOp3EXT glSwizzleEXT "
            "glWriteMaskEXT glInsertComponentEXT glExtractComponentEXT glGenSymbolsEXT glSetInvariantEXT "
            "glSetLocalConstantEXT glVariantbvEXT glVariantsvEXT glVariantivEXT glVariantfvEXT "
            "glVariantdvEXT glVariantubvEXT glVariantusvEXT glVariantuivEXT glVariantPointerEXT "
            "glEnableVariantClientStateEXT glDisableVariantClientStateEXT glBindLightParameterEXT "
            "glBindMaterialParameterEXT glBindTexGenParameterEXT glBindTextureUnitParameterEXT "
            "glBindParameterEXT glIsVariantEnabledEXT glGetVariantBooleanvEXT glGetVariantIntegervEXT "
            "glGetVariantFloatvEXT glGetVariantPointervEXT glGetInvariantBooleanvEXT "
            "glGetInvariantIntegervEXT glGetInvariantFloatvEXT glGetLocalConstantBooleanvEXT "
            "glGetLocalConstantIntegervEXT glGetLocalConstantFloatvEXT";
        m[GLExt::NV_vertex_array_range] = "glFlushVertexArrayRangeNV glVertexArrayRangeNV";
        m[GLExt::NV_fence] =
            "glDeleteFencesNV glGenFencesNV glIsFenceNV glTestFenceNV glGetFenceivNV glFinishFenceNV "
            "glSetFenceNV";
        m[GLExt::NV_register_combiners] =
            "glCombinerParameterfvNV glCombinerParameterfNV glCombinerParameterivNV glCombinerParameteriNV "
            "glCombinerInputNV glCombinerOutputNV glFinalCombinerInputNV glGetCombinerInputParameterfvNV "
            "glGetCombinerInputParameterivNV glGetCombinerOutputParameterfvNV "
            "glGetCombinerOutputParameterivNV glGetFinalCombinerInputParameterfvNV "
            "glGetFinalCombinerInputParameterivNV";
        m[GLExt::NV_register_combiners2] = "glCombinerStageParameterfvNV glGetCombinerStageParameterfvNV";
        std::string nvProgram =
            "glAreProgramsResidentNV glBindProgramNV glDeleteProgramsNV glExecuteProgramNV glGenProgramsNV "
            "glGetProgramParameterdvNV glGetProgramParameterfvNV glGetProgramivNV glGetProgramStringNV "
            "glGetTrackMatrixivNV glGetVertexAttribdvNV glGetVertexAttribfvNV glGetVertexAttribivNV "
            "glGetVertexAttribPointervNV glIsProgramNV glLoadProgramNV glProgramParameter4dNV "
            "glProgramParameter4dvNV glProgramParameter4fNV glProgramParameter4fvNV "
            "glProgramParameters4dvNV glProgramParameters4fvNV glRequestResidentProgramsNV "
            "glTrackMatrixNV glVertexAttribPointerNV";
        // Adds 24 names, from glVertexAttrib1dNV to glVertexAttrib4svNV; each starts with its own
        // space because the literal above ends without one.
        for (const char* n : {"1", "2", "3", "4"}) {
            for (const char* t : {"d", "f", "s"}) {
                nvProgram += std::string(" glVertexAttrib") + n + t + "NV";
                nvProgram += std::string(" glVertexAttrib") + n + t + "vNV";
            }
        }
        nvProgram += " glVertexAttrib4ubNV glVertexAttrib4ubvNV";
        for (const char* n : {"1", "2", "3", "4"}) {
            for (const char* t : {"d", "f", "s"}) nvProgram += std::string(" glVertexAttribs") + n + t + "vNV";
        }
        nvProgram += " glVertexAttribs4ubvNV";
        m[GLExt::NV_vertex_program] = nvProgram;
        m[GLExt::NV_occlusion_query] =
            "glGenOcclusionQueriesNV glDeleteOcclusionQueriesNV glIsOcclusionQueryNV "
            "glBeginOcclusionQueryNV glEndOcclusionQueryNV glGetOcclusionQueryivNV "
            "glGetOcclusionQueryuivNV";
        m[GLExt::NV_point_sprite] = "glPointParameteriNV glPointParameterivNV";
        m[GLExt::WGL_ARB_extensions_string] = "wglGetExtensionsStringARB";
        m[GLExt::WGL_ARB_buffer_region] =
            "wglCreateBufferRegionARB wglDeleteBufferRegionARB wglSaveBufferRegionARB wglRestoreBufferRegionARB";
        m[GLExt::WGL_ARB_pixel_format] =
            "wglGetPixelFormatAttribivARB wglGetPixelFormatAttribfvARB wglChoosePixelFormatARB";
        m[GLExt::WGL_ARB_make_current_read] = "wglMakeContextCurrentARB wglGetCurrentReadDCARB";
        m[GLExt::WGL_ARB_pbuffer] =
            "wglCreatePbufferARB wglGetPbufferDCARB wglReleasePbufferDCARB wglDestroyPbufferARB wglQueryPbufferARB";
        m[GLExt::WGL_ARB_render_texture] = "wglBindTexImageARB wglReleaseTexImageARB wglSetPbufferAttribARB";
        m[GLExt::WGL_EXT_extensions_string] = "wglGetExtensionsStringEXT";
        m[GLExt::WGL_EXT_pixel_format] =
            "wglGetPixelFormatAttribivEXT wglGetPixelFormatAttribfvEXT wglChoosePixelFormatEXT";
        m[GLExt::WGL_EXT_make_current_read] = "wglMakeContextCurrentEXT wglGetCurrentReadDCEXT";
        m[GLExt::WGL_EXT_pbuffer] =
            "wglCreatePbufferEXT wglGetPbufferDCEXT wglReleasePbufferDCEXT wglDestroyPbufferEXT wglQueryPbufferEXT";
        m[GLExt::WGL_EXT_swap_control] = "wglSwapIntervalEXT wglGetSwapIntervalEXT";
        return m;
    }();
    return lists;
}

// The macro lists must follow the order of GLExt, GL extensions first, because kNames is indexed
// by the enum value. Only the GL ids get a prefix: ARB_multitexture becomes GL_ARB_multitexture,
// while WGL_ARB_pbuffer already carries its own.
const char* const kNames[kExtensionCount] = {
#define VEXEL_EXT_NAME(id) "GL_" #id,
    VEXEL_GL_EXTENSIONS(VEXEL_EXT_NAME)
#undef VEXEL_EXT_NAME
#define VEXEL_EXT_NAME(id) #id,
        VEXEL_WGL_EXTENSIONS(VEXEL_EXT_NAME)
#undef VEXEL_EXT_NAME
};

// Everything one load finds, held as plain values so that InitGLExtensions can save it and put it
// back by assignment. Copying the table copies only the addresses of the entry points.
struct ExtensionTable {
    bool present[kExtensionCount] = {};
    // Entry points of the extensions that are present, by name.
    std::map<std::string, void*, std::less<>> procs;
    GLLimits limits;
    // Local parameters of the vertex and fragment programs, read with the
    // limits so that the capabilities can be filled without a context.
    int32_t vertexProgramLocals = 0;
    int32_t fragmentProgramLocals = 0;
    // For vertex array ranges; outside any extension's list.
    void* allocateMemoryNV = nullptr;
    void* freeMemoryNV = nullptr;
};

ExtensionTable& table() {
    static ExtensionTable instance;
    return instance;
}

std::vector<std::string> splitNames(const std::string& list) {
    std::vector<std::string> names;
    std::istringstream in(list);
    for (std::string name; in >> name;) names.push_back(name);
    return names;
}

// Sets the flag from the string and the entry points; a missing entry point
// clears the flag and every pointer of the extension.
void loadOne(GLExt id, const char* extensions) {
    ExtensionTable& t = table();
    const int index = int(id);
    bool present = extensions && std::strstr(extensions, kNames[index]) != nullptr;
    const auto& lists = entryPointLists();
    auto found = lists.find(id);
    std::vector<std::string> names;
    // An extension without a list leaves names empty, so its flag depends on the extension string
    // alone.
    if (found != lists.end()) names = splitNames(found->second);
    // Pointers from an earlier load go first, so an extension that is now absent leaves none
    // behind.
    for (const std::string& name : names) t.procs.erase(name);
    if (present) {
        for (const std::string& name : names) {
            void* proc = platform::getProcAddress(name.c_str());
            if (!proc) {
                // One missing function makes the whole extension absent. If the second of three
                // names fails, the first is already in procs and the erase below takes it out
                // again.
                present = false;
                break;
            }
            t.procs[name] = proc;
        }
        if (!present) {
            for (const std::string& name : names) t.procs.erase(name);
        }
    }
    t.present[index] = present;
}

// The fragment program shares the vertex program's 19 functions: loaded
// there, its flag is just the presence of its name.
void loadFragmentProgram(const char* extensions) {
    // Going through loadOne here would first erase the shared pointers, and an absent fragment
    // program would then leave the vertex program flagged present without its functions. The
    // vertex program has to be loaded earlier in the same pass, since its flag picks the branch.
    ExtensionTable& t = table();
    if (t.present[int(GLExt::ARB_vertex_program)]) {
        t.present[int(GLExt::ARB_fragment_program)] =
            extensions && std::strstr(extensions, kNames[int(GLExt::ARB_fragment_program)]) != nullptr;
        return;
    }
    loadOne(GLExt::ARB_fragment_program, extensions);
}

// Works from the table and the occlusion query flag alone and makes no GL calls, so it can run
// after the context is gone or from a restored table. Each load calls it again, which is why the
// profile sets are emptied first.
void fillCaps() {
    const ExtensionTable& t = table();
    auto has = [&](GLExt id) { return t.present[int(id)]; };
    DeviceCaps& caps = GetDeviceCaps();
    caps.isD3D9 = false;
    caps.vertexProfiles.clear();
    caps.fragmentProfiles.clear();
    if (has(GLExt::ARB_vertex_program)) {
        caps.vertexProfiles.insert("arbvp1");
        caps.vertexCaps1 = 0;
        caps.vertexCaps2 = 0;
        caps.maxVertexConstants = t.vertexProgramLocals;
        if (has(GLExt::NV_vertex_program2_option)) caps.vertexProfiles.insert("vp30");
        if (has(GLExt::NV_vertex_program3)) caps.vertexProfiles.insert("vp40");
    }
    if (has(GLExt::NV_register_combiners2) && has(GLExt::NV_texture_shader)) caps.fragmentProfiles.insert("fp20");
    if (has(GLExt::ATI_fragment_shader)) {
        for (const char* p : {"ps_1_4", "ps_1_3", "ps_1_2", "ps_1_1"}) caps.fragmentProfiles.insert(p);
        caps.fragmentCaps1 = 0;
        caps.fragmentCaps2 = 0;
        caps.maxFragmentConstants = 8;
    }
    // Has to come after the ATI block: with both extensions the program's local parameter count
    // replaces the 8 set above, while the ps_1 profiles stay in the set.
    if (has(GLExt::ARB_fragment_program)) {
        caps.fragmentProfiles.insert("arbfp1");
        caps.fragmentCaps1 = 0;
        caps.fragmentCaps2 = 0;
        caps.maxFragmentConstants = t.fragmentProgramLocals;
        if (has(GLExt::NV_fragment_program_option)) caps.fragmentProfiles.insert("fp30");
        if (has(GLExt::NV_fragment_program2)) caps.fragmentProfiles.insert("fp40");
    }
    caps.shadingLanguage = has(GLExt::ARB_shading_language_100) && has(GLExt::ARB_shader_objects) &&
                           has(GLExt::ARB_fragment_shader) && has(GLExt::ARB_vertex_shader);
    caps.generateMipmap = has(GLExt::SGIS_generate_mipmap);
    caps.anisotropicFilter = has(GLExt::EXT_texture_filter_anisotropic);
    caps.cubeMap = has(GLExt::ARB_texture_cube_map) || has(GLExt::EXT_texture_cube_map);
    caps.borderClamp = has(GLExt::ARB_texture_border_clamp);
    // Either extension will do. The ARB one is matched outside the table, so its flag has to be
    // set before this runs, both after a probe and after a restore.
    caps.occlusionQuery = glHasARBOcclusionQuery() || has(GLExt::NV_occlusion_query);
    caps.mirroredRepeat = has(GLExt::ARB_texture_mirrored_repeat);
    caps.textureCompression = has(GLExt::ARB_texture_compression);
    caps.texture3D = has(GLExt::EXT_texture3D);
    caps.pbuffer = has(GLExt::WGL_ARB_pbuffer) && has(GLExt::WGL_ARB_pixel_format);
    // Reads caps.pbuffer, so the line above must stay before this one. A render texture thus needs
    // four WGL extensions in all.
    caps.renderTexture = has(GLExt::WGL_ARB_render_texture) && has(GLExt::WGL_ARB_make_current_read) && caps.pbuffer;
    caps.secondaryColor = has(GLExt::EXT_secondary_color);
    caps.fogCoord = has(GLExt::EXT_fog_coord);
    caps.vertexWeighting = has(GLExt::EXT_vertex_weighting);
    caps.textureEnvCrossbar = has(GLExt::ARB_texture_env_crossbar);
    caps.textureEnvCombine4 = has(GLExt::NV_texture_env_combine4);
    caps.vertexBufferObject = has(GLExt::ARB_vertex_buffer_object);
    caps.compiledVertexArray = has(GLExt::EXT_compiled_vertex_array);
    const GLLimits& limits = t.limits;
    caps.maxClipPlanes = limits.maxClipPlanes;
    caps.maxTextureSize = limits.maxTextureSize;
    caps.max3DTextureSize = limits.max3DTextureSize;
    caps.maxCubeMapSize = limits.maxCubeMapSize;
    caps.textureUnits = uint32_t(limits.maxTextureUnits);
    caps.minLineWidth = limits.minLineWidth;
    caps.maxLineWidth = limits.maxLineWidth;
    caps.maxAnisotropy = limits.maxAnisotropy;
}

// Needs a current context and the flags and entry points of this load. The values are collected in
// a local GLLimits and stored at the end, so a limit that is not read gets the default of GLLimits
// and not a value from an earlier context.
void readLimits() {
    ExtensionTable& t = table();
    GLLimits limits;
    // Reading a limit the context does not know leaves the value and sets
    // an error; drain it so the device starts with a clean error state.
    auto readInt = [](GLenum name, int32_t& value) {
        GLint v = value;
        glGetIntegerv(name, &v);
        value = v;
    };
    readInt(GL_MAX_TEXTURE_SIZE, limits.maxTextureSize);
    readInt(GL_MAX_CLIP_PLANES, limits.maxClipPlanes);
    if (t.present[int(GLExt::EXT_texture3D)]) readInt(kMax3DTextureSize, limits.max3DTextureSize);
    if (t.present[int(GLExt::ARB_texture_cube_map)]) readInt(kMaxCubeMapTextureSize, limits.maxCubeMapSize);
    if (t.present[int(GLExt::EXT_texture_filter_anisotropic)]) {
        GLfloat anisotropy = 0.0f;
        glGetFloatv(kMaxTextureMaxAnisotropy, &anisotropy);
        limits.maxAnisotropy = anisotropy;
    }
    // Starts at 0, so a context that does not know the token leaves 0, which is then raised to a
    // single unit.
    int32_t units = 0;
    readInt(kMaxTextureUnits, units);
    kernel::logInfo2("max units %d\r\n", units);
    limits.maxTextureUnits = units > 0 ? units : 1;
    readInt(GL_MODELVIEW_STACK_DEPTH, limits.modelViewStackDepth);
    readInt(GL_PROJECTION_STACK_DEPTH, limits.projectionStackDepth);
    readInt(GL_TEXTURE_STACK_DEPTH, limits.textureStackDepth);
    GLfloat range[2] = {0.0f, 0.0f};
    glGetFloatv(GL_LINE_WIDTH_RANGE, range);
    limits.minLineWidth = range[0];
    limits.maxLineWidth = range[1];
    // Gives 0 when the extension is absent or its query function is not found. Both program kinds
    // ask through the same function and differ only in the target.
    auto readProgramLocals = [&](GLExt id, GLenum target) {
        GLint local = 0;
        using GetProgramiv = void (*)(GLenum, GLenum, GLint*);
        if (t.present[int(id)]) {
            if (auto get = glExtensionProcAs<GetProgramiv>("glGetProgramivARB")) {
                get(target, kMaxProgramLocalParameters, &local);
            }
        }
        return int32_t(local);
    };
    t.vertexProgramLocals = readProgramLocals(GLExt::ARB_vertex_program, kVertexProgramARB);
    t.fragmentProgramLocals = readProgramLocals(GLExt::ARB_fragment_program, kFragmentProgramARB);
    while (glGetError() != GL_NO_ERROR) {
    }
    t.limits = limits;
}

}  // namespace

bool glHasExtension(GLExt extension) {
    const int index = int(extension);
    return index >= 0 && index < kExtensionCount && table().present[index];
}

const char* glExtensionName(GLExt extension) {
    const int index = int(extension);
    return index >= 0 && index < kExtensionCount ? kNames[index] : "";
}

// Finds only entry points of extensions that loaded completely, since the loaders remove the rest.
// The map's std::less<> lets find compare the C string without building a std::string. The pointer
// belongs to the current table; after another load it has to be fetched again.
void* glExtensionProc(const char* name) {
    if (!name) return nullptr;
    const auto& procs = table().procs;
    auto found = procs.find(name);
    return found == procs.end() ? nullptr : found->second;
}

const GLLimits& glLimits() { return table().limits; }

namespace {
// Goes up whenever the GL part of the table is loaded or restored, so code that keeps entry points
// can compare generations and fetch them again. It is 0 until the first load.
uint32_t g_extensionGeneration = 0;
}  // namespace

uint32_t glExtensionGeneration() { return g_extensionGeneration; }

namespace {

// Extensions outside the probed table, matched as a whole name (for
// instance GL_ARB_occlusion_query2 is another extension than
// GL_ARB_occlusion_query) and taken only with all of their entry points,
// which join the table's entry points.
bool g_arbOcclusionQuery = false;
bool g_framebufferBlit = false;

// Takes each place where name occurs and accepts it only between spaces or the ends of the list.
// In "GL_ARB_occlusion_query2 GL_ARB_occlusion_query" the first hit is followed by 2 and refused;
// the search goes on one character later and accepts the hit at offset 24, which ends the string.
// A null list has no extensions.
bool hasWholeName(const char* list, const char* name) {
    if (!list) return false;
    const size_t length = std::strlen(name);
    for (const char* at = std::strstr(list, name); at; at = std::strstr(at + 1, name)) {
        // The test for the list start comes first, because at[-1] would otherwise read before the
        // string.
        const bool starts = at == list || at[-1] == ' ';
        const bool ends = at[length] == '\0' || at[length] == ' ';
        if (starts && ends) return true;
    }
    return false;
}

// Follows loadOne with a stricter name test and the same all-or-nothing rule. N comes from the
// array, so adding a function to a caller's list makes it required too.
template <size_t N>
bool loadWholeExtension(const char* extensions, const char* extension, const char* const (&procs)[N]) {
    ExtensionTable& t = table();
    for (const char* name : procs) t.procs.erase(name);
    if (!hasWholeName(extensions, extension)) return false;
    for (const char* name : procs) {
        void* proc = platform::getProcAddress(name);
        if (!proc) {
            for (const char* other : procs) t.procs.erase(other);
            return false;
        }
        t.procs[name] = proc;
    }
    return true;
}

void loadOcclusionQuery(const char* extensions) {
    static const char* const kProcs[] = {"glGenQueriesARB", "glDeleteQueriesARB", "glBeginQueryARB", "glEndQueryARB",
                                         "glGetQueryObjectuivARB"};
    g_arbOcclusionQuery = loadWholeExtension(extensions, "GL_ARB_occlusion_query", kProcs);
}

// The flag stands for all of GL_ARB_framebuffer_object and not just the blit: all seven functions
// must be found, glGenerateMipmap included. This extension uses names without an ARB suffix.
void loadFramebufferBlit(const char* extensions) {
    static const char* const kProcs[] = {"glGenFramebuffers",      "glDeleteFramebuffers",     "glBindFramebuffer",
                                         "glFramebufferTexture2D", "glCheckFramebufferStatus", "glBlitFramebuffer",
                                         "glGenerateMipmap"};
    g_framebufferBlit = loadWholeExtension(extensions, "GL_ARB_framebuffer_object", kProcs);
}

}  // namespace

bool glHasARBOcclusionQuery() { return g_arbOcclusionQuery; }
bool glHasFramebufferBlit() { return g_framebufferBlit; }

// A null string marks every GL extension as absent, but the limits are still read, so the context
// must be current in that case too.
void LoadGLExtensions(const char* extensions) {
    ++g_extensionGeneration;
    loadOcclusionQuery(extensions);
    loadFramebufferBlit(extensions);
    // IBM_texture_mirrored_repeat has to be the last GL extension of the enum and
    // WGL_ARB_extensions_string the first WGL one. An extension placed between them would be
    // probed by neither loader.
    for (int i = 0; i <= int(GLExt::IBM_texture_mirrored_repeat); ++i) {
        const GLExt id = GLExt(i);
        if (id == GLExt::ARB_fragment_program) {
            loadFragmentProgram(extensions);
        } else {
            loadOne(id, extensions);
        }
    }
    // The limits use the flags and entry points just loaded, and the capabilities use the limits,
    // so neither call can move up.
    readLimits();
    fillCaps();
}

void LoadWGLExtensions(const char* extensions) {
    for (int i = int(GLExt::WGL_ARB_extensions_string); i < kExtensionCount; ++i) loadOne(GLExt(i), extensions);
    ExtensionTable& t = table();
    t.allocateMemoryNV = platform::getProcAddress("wglAllocateMemoryNV");
    t.freeMemoryNV = platform::getProcAddress("wglFreeMemoryNV");
    // Runs a second time because pbuffer and renderTexture depend on WGL flags, which were not
    // loaded yet when LoadGLExtensions filled the capabilities.
    fillCaps();
}

namespace {

// What the last probe found. Creating a context is the costly part of
// opening a window (two per window with a probe each time), and a new
// context offers what the last one did while the window system and the
// platform's offer stay the same, so later windows take the table from here.
// Tests that load the table by hand do not disturb it.
struct ProbedTable {
    bool valid = false;
    uint32_t offerGeneration = 0;
    platform::WindowBackend windowBackend = platform::WindowBackend::Automatic;
    ExtensionTable table;
    bool arbOcclusionQuery = false;
    bool framebufferBlit = false;
};

ProbedTable& probed() {
    static ProbedTable instance;
    return instance;
}

}  // namespace

bool InitGLExtensions() {
    using namespace platform;
    ProbedTable& last = probed();
    const uint32_t offer = glOfferGeneration();
    const WindowBackend windows = activeWindowBackend();
    // The copy is used only if neither the platform's offer nor the window backend has changed
    // since the probe; a change in either leads to a new probe.
    if (last.valid && last.offerGeneration == offer && last.windowBackend == windows) {
        ++g_extensionGeneration;
        table() = last.table;
        g_arbOcclusionQuery = last.arbOcclusionQuery;
        g_framebufferBlit = last.framebufferBlit;
        // The capabilities are not saved but worked out again from the restored table and flags,
        // so those have to be in place before this call.
        fillCaps();
        return true;
    }
    // Cleared before the work starts, so after a failed attempt the next call probes again and
    // does not use the old copy.
    last.valid = false;
    // Extension queries need a current context, and a context needs a window's device context with
    // a pixel format set. This disabled, zero-sized window supplies that and is destroyed before
    // the function returns.
    const HWND dummy = createWindow(0, "STATIC", "vexel dummy window", WS_DISABLED, 0, 0, 0, 0, 0);
    if (!dummy) return false;
    const HDC dc = getDC(dummy);
    PixelFormatDescriptor pfd;
    pfd.nSize = 40;
    pfd.nVersion = 1;
    const int format = FindOpenGLPixelFormat(dc);
    HGLRC context = 0;
    // Each step runs only if the one before worked: a format above 0 is found, then set, and only
    // then is a context created, because WGL requires the pixel format first.
    bool ok = format > 0 && setPixelFormat(dc, format, &pfd);
    if (ok) {
        context = createContext(dc);
        ok = context != 0 && makeCurrent(dc, context);
    }
    // Runs once the context is current and has to come before the load, which already makes GL
    // calls in readLimits.
    if (ok) BindGLCore();
    if (!ok) {
        if (context) deleteContext(context);
        releaseDC(dummy, dc);
        destroyWindow(dummy);
        return false;
    }
    LoadGLExtensions(glExtensionsString());
    // Fetched while the dummy context is still current, since WGL returns extension functions only
    // then.
    auto getARB = reinterpret_cast<PFNWGLGETEXTENSIONSSTRINGARBPROC>(getProcAddress("wglGetExtensionsStringARB"));
    auto getEXT = reinterpret_cast<PFNWGLGETEXTENSIONSSTRINGEXTPROC>(getProcAddress("wglGetExtensionsStringEXT"));
    // The ARB form is preferred and takes the device context; the EXT form takes no argument. If
    // neither exists, LoadWGLExtensions does not run.
    if (getARB) {
        LoadWGLExtensions(getARB(dc));
    } else if (getEXT) {
        LoadWGLExtensions(getEXT());
    }
    // Taken down in the reverse order of creation: the context is released from the thread before
    // it is deleted, and the device context before its window goes.
    makeCurrent(0, 0);
    deleteContext(context);
    releaseDC(dummy, dc);
    destroyWindow(dummy);
    last.table = table();
    last.arbOcclusionQuery = g_arbOcclusionQuery;
    last.framebufferBlit = g_framebufferBlit;
    // This is the value read before the probe. Should the offer change while the probe runs, the
    // next call sees a difference and probes again.
    last.offerGeneration = offer;
    last.windowBackend = windows;
    last.valid = true;
    return true;
}

}  // namespace vexel::glrender
