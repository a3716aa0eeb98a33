#pragma once
// The OpenGL and WGL extensions the layer may use, probed before a context
// is created (once while the platform offers the same; later windows take
// the probed table again). An extension counts as present only when its name occurs in the
// extension string and every one of its entry points was obtained; then its
// pointers are set, else all of them are null. The OpenGL device calls
// extension functions only through this table and tests the flag first.
// Process-wide, main thread only; rewritten by every InitGLExtensions.
#include <cstdint>

namespace vexel::glrender {

// One row per probed extension, in probing order.
#define VEXEL_GL_EXTENSIONS(X)                                                                   \
    X(ARB_imaging) X(EXT_histogram) X(ARB_multitexture) X(ARB_transpose_matrix) X(ARB_multisample) \
    X(ARB_texture_env_add) X(ARB_texture_cube_map) X(ARB_texture_compression)                      \
    X(ARB_texture_border_clamp) X(ARB_point_parameters) X(ARB_texture_env_combine)                 \
    X(ARB_texture_env_crossbar) X(ARB_texture_env_dot3) X(ARB_texture_mirrored_repeat)             \
    X(ARB_depth_texture) X(ARB_shadow) X(ARB_shadow_ambient) X(ARB_vertex_shader)                  \
    X(ARB_fragment_shader) X(ARB_shader_objects) X(ARB_vertex_program) X(ARB_fragment_program)     \
    X(NV_vertex_program2_option) X(NV_vertex_program3) X(ATI_fragment_shader)                       \
    X(NV_fragment_program_option) X(NV_fragment_program2) X(ARB_shading_language_100)              \
    X(ARB_vertex_buffer_object) X(EXT_texture3D) X(EXT_abgr) X(EXT_bgra) X(EXT_texture_cube_map)   \
    X(EXT_blend_color) X(EXT_blend_minmax) X(EXT_blend_subtract) X(SGIS_generate_mipmap)           \
    X(SGIS_shadow) X(SGIS_texture_edge_clamp) X(SGIS_texture_border_clamp)                         \
    X(EXT_compiled_vertex_array) X(EXT_draw_range_elements) X(HP_occlusion_test)                   \
    X(EXT_separate_specular_color) X(EXT_secondary_color) X(EXT_fog_coord)                         \
    X(EXT_texture_env_combine) X(EXT_texture_env_add) X(EXT_texture_env_dot3)                      \
    X(EXT_texture_lod_bias) X(EXT_texture_filter_anisotropic) X(EXT_stencil_wrap)                  \
    X(EXT_vertex_weighting) X(EXT_multisample) X(EXT_stencil_two_side) X(EXT_vertex_shader)        \
    X(NV_vertex_array_range) X(NV_fence) X(NV_texgen_reflection) X(NV_texgen_emboss)               \
    X(NV_blend_square) X(NV_texture_env_combine4) X(NV_register_combiners)                         \
    X(NV_register_combiners2) X(NV_texture_rectangle) X(NV_texture_shader) X(NV_texture_shader2)   \
    X(NV_texture_shader3) X(NV_vertex_array_range2) X(NV_vertex_program) X(NV_copy_depth_to_color) \
    X(NV_depth_clamp) X(NV_occlusion_query) X(NV_point_sprite) X(NV_vertex_program1_1)             \
    X(IBM_texture_mirrored_repeat)

#define VEXEL_WGL_EXTENSIONS(X)                                                                    \
    X(WGL_ARB_extensions_string) X(WGL_ARB_buffer_region) X(WGL_ARB_multisample)                   \
    X(WGL_ARB_pixel_format) X(WGL_ARB_make_current_read) X(WGL_ARB_pbuffer) X(WGL_ARB_render_texture) \
    X(WGL_EXT_extensions_string) X(WGL_EXT_pixel_format) X(WGL_EXT_make_current_read)             \
    X(WGL_EXT_pbuffer) X(WGL_EXT_swap_control)

enum class GLExt : int32_t {
#define VEXEL_EXT_ENUM(id) id,
    VEXEL_GL_EXTENSIONS(VEXEL_EXT_ENUM) VEXEL_WGL_EXTENSIONS(VEXEL_EXT_ENUM)
#undef VEXEL_EXT_ENUM
        Count
};

// The presence flag of an extension.
bool glHasExtension(GLExt extension);
// The full name ("GL_ARB_multitexture", "WGL_ARB_pbuffer").
const char* glExtensionName(GLExt extension);
// The entry point of a present extension by its name, null otherwise
// (also null for names of no probed extension).
void* glExtensionProc(const char* name);
template <class F>
F glExtensionProcAs(const char* name) {
    return reinterpret_cast<F>(glExtensionProc(name));
}

// Counts the loads of the extension table: an entry point cached under an
// older count may be stale.
uint32_t glExtensionGeneration();

// One entry point looked up by name once per load of the extension table,
// for calls made on every draw.
template <class F>
class GLProc {
public:
    explicit constexpr GLProc(const char* procName) : name(procName) {}
    F get() {
        const uint32_t now = glExtensionGeneration();
        if (now != generation) {
            function = glExtensionProcAs<F>(name);
            generation = now;
        }
        return function;
    }

private:
    const char* name;
    F function = nullptr;
    uint32_t generation = ~0u;
};

// Limits read after loading.
struct GLLimits {
    int32_t maxTextureSize = 0;
    int32_t maxClipPlanes = 0;
    int32_t max3DTextureSize = 0;
    int32_t maxCubeMapSize = 0;
    float maxAnisotropy = 0.0f;
    int32_t maxTextureUnits = 1;
    int32_t modelViewStackDepth = 0;  // current depths, not the maximums
    int32_t projectionStackDepth = 0;
    int32_t textureStackDepth = 0;
    float minLineWidth = 0.0f;
    float maxLineWidth = 0.0f;
};
const GLLimits& glLimits();

// True when the last load found GL_ARB_occlusion_query with its entry
// points (not one of the probed table's rows).
bool glHasARBOcclusionQuery();
// True when the last load found GL_ARB_framebuffer_object with the entry
// points of framebuffer objects, blits and mipmap generation.
bool glHasFramebufferBlit();

// Fills the GL table from the string, reads the limits from the current
// context and fills the capabilities record.
void LoadGLExtensions(const char* extensions);
// Fills the WGL table from the string.
void LoadWGLExtensions(const char* extensions);
// Probes the driver on a throw-away window and context, or takes again what
// the last probe found while the platform's offer and window system are
// unchanged; false when that context cannot be made.
bool InitGLExtensions();

}  // namespace vexel::glrender
