// Occlusion queries of the OpenGL device: one query object, begun and ended
// around a draw, whose result the next caller reads.
#include "glrender/device/DeviceCaps.h"
#include "glrender/gl/GLCore.h"
#include "glrender/gl/IGLDevice.h"
#include "glrender/window/GLExtensions.h"

namespace vexel::glrender {

namespace {

using GenQueries = void (*)(GLsizei, GLuint*);
using DeleteQueries = void (*)(GLsizei, const GLuint*);
using BeginQuery = void (*)(GLenum, GLuint);
using EndQuery = void (*)(GLenum);
using BeginQueryNV = void (*)(GLuint);
using EndQueryNV = void (*)();
using GetQueryUint = void (*)(GLuint, GLenum, GLuint*);

constexpr GLenum kSamplesPassed = 0x8914;   // GL_SAMPLES_PASSED_ARB
constexpr GLenum kQueryResult = 0x8866;     // GL_QUERY_RESULT_ARB
constexpr GLenum kPixelCountNV = 0x8866;    // GL_PIXEL_COUNT_NV

}  // namespace

bool IGLDevice::BeginOcclusionQuery() {
    const bool arb = glHasARBOcclusionQuery();
    const bool nv = !arb && glHasExtension(GLExt::NV_occlusion_query);
    if (!arb && !nv) return false;
    if (occlusionQuery == 0 || occlusionQueryNV != nv) {
        ReleaseOcclusionQuery();
        auto gen = glExtensionProcAs<GenQueries>(arb ? "glGenQueriesARB" : "glGenOcclusionQueriesNV");
        if (!gen) return false;
        GLuint name = 0;
        gen(1, &name);
        if (name == 0) return false;
        occlusionQuery = name;
        occlusionQueryNV = nv;
    }
    if (nv) {
        auto begin = glExtensionProcAs<BeginQueryNV>("glBeginOcclusionQueryNV");
        if (!begin) return false;
        begin(occlusionQuery);
    } else {
        auto begin = glExtensionProcAs<BeginQuery>("glBeginQueryARB");
        if (!begin) return false;
        begin(kSamplesPassed, occlusionQuery);
    }
    return true;
}

void IGLDevice::EndOcclusionQuery() {
    if (occlusionQuery == 0) return;
    if (occlusionQueryNV) {
        if (auto end = glExtensionProcAs<EndQueryNV>("glEndOcclusionQueryNV")) end();
    } else {
        if (auto end = glExtensionProcAs<EndQuery>("glEndQueryARB")) end(kSamplesPassed);
    }
    occlusionQueryEnded = true;
}

uint32_t IGLDevice::GetOcclusionQueryResult() {
    if (occlusionQuery == 0) return GetDeviceCaps().occlusionQuery ? 0xFFFFFFFFu : 0u;
    if (!occlusionQueryEnded) return 0xFFFFFFFFu;
    GLuint pixels = 0;
    if (occlusionQueryNV) {
        auto get = glExtensionProcAs<GetQueryUint>("glGetOcclusionQueryuivNV");
        if (!get) return 0;
        get(occlusionQuery, kPixelCountNV, &pixels);
    } else {
        auto get = glExtensionProcAs<GetQueryUint>("glGetQueryObjectuivARB");
        if (!get) return 0;
        get(occlusionQuery, kQueryResult, &pixels);
    }
    return pixels;
}

void IGLDevice::ReleaseOcclusionQuery() {
    if (occlusionQuery != 0) {
        const char* name = occlusionQueryNV ? "glDeleteOcclusionQueriesNV" : "glDeleteQueriesARB";
        if (auto remove = glExtensionProcAs<DeleteQueries>(name)) remove(1, &occlusionQuery);
    }
    occlusionQuery = 0;
    occlusionQueryNV = false;
    occlusionQueryEnded = false;
}

}  // namespace vexel::glrender
