// Occlusion queries of the OpenGL device: one query object per slot, begun
// and ended around a draw, whose result the slot's next reader takes.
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

void deleteQuery(GLuint query, bool nv) {
    // A slot that never got an object holds name 0, so callers may pass it unchecked.
    if (query == 0) return;
    if (auto remove = glExtensionProcAs<DeleteQueries>(nv ? "glDeleteOcclusionQueriesNV" : "glDeleteQueriesARB"))
        remove(1, &query);
}

}  // namespace

bool IGLDevice::BeginOcclusionQuery(uint32_t slot) {
    const bool arb = glHasARBOcclusionQuery();
    const bool nv = !arb && glHasExtension(GLExt::NV_occlusion_query);
    if ((!arb && !nv) || slot >= kOcclusionQuerySlots) return false;
    // The slot list grows on demand: first use of slot 3 on an empty list makes four entries. This
    // has to come before the reference below is taken, since resize may move the entries.
    if (slot >= occlusionQueries.size()) occlusionQueries.resize(slot + 1);
    OcclusionQuerySlot& query = occlusionQueries[slot];
    // An object made through one extension cannot be used through the other, so a slot whose kind
    // no longer matches is deleted and made anew.
    if (query.name == 0 || query.nv != nv) {
        deleteQuery(query.name, query.nv);
        // Clearing the slot first means that a failed generation below leaves name 0, which the
        // end and result calls take as no query.
        query = OcclusionQuerySlot();
        auto gen = glExtensionProcAs<GenQueries>(arb ? "glGenQueriesARB" : "glGenOcclusionQueriesNV");
        if (!gen) return false;
        GLuint name = 0;
        gen(1, &name);
        if (name == 0) return false;
        query.name = name;
        query.nv = nv;
    }
    if (nv) {
        auto begin = glExtensionProcAs<BeginQueryNV>("glBeginOcclusionQueryNV");
        if (!begin) return false;
        begin(query.name);
    } else {
        auto begin = glExtensionProcAs<BeginQuery>("glBeginQueryARB");
        if (!begin) return false;
        begin(kSamplesPassed, query.name);
    }
    return true;
}

void IGLDevice::EndOcclusionQuery(uint32_t slot) {
    if (slot >= occlusionQueries.size() || occlusionQueries[slot].name == 0) return;
    OcclusionQuerySlot& query = occlusionQueries[slot];
    if (query.nv) {
        if (auto end = glExtensionProcAs<EndQueryNV>("glEndOcclusionQueryNV")) end();
    } else {
        if (auto end = glExtensionProcAs<EndQuery>("glEndQueryARB")) end(kSamplesPassed);
    }
    query.ended = true;
}

uint32_t IGLDevice::GetOcclusionQueryResult(uint32_t slot) {
    // A slot without a query reads as the largest count where the device has occlusion queries, so
    // a caller testing for zero pixels does not take an unmeasured object for hidden.
    if (slot >= occlusionQueries.size() || occlusionQueries[slot].name == 0)
        return GetDeviceCaps().occlusionQuery ? 0xFFFFFFFFu : 0u;
    const OcclusionQuerySlot& query = occlusionQueries[slot];
    if (!query.ended) return 0xFFFFFFFFu;
    GLuint pixels = 0;
    if (query.nv) {
        // Asking for the result itself, and not for its availability, makes the driver wait until
        // the GPU has finished the query.
        auto get = glExtensionProcAs<GetQueryUint>("glGetOcclusionQueryuivNV");
        if (!get) return 0;
        get(query.name, kPixelCountNV, &pixels);
    } else {
        auto get = glExtensionProcAs<GetQueryUint>("glGetQueryObjectuivARB");
        if (!get) return 0;
        get(query.name, kQueryResult, &pixels);
    }
    return pixels;
}

void IGLDevice::ReleaseOcclusionQuery() {
    // The names belong to the OpenGL context, so it must still be current here. Clearing the list
    // afterwards makes the next begin generate new objects.
    for (const OcclusionQuerySlot& query : occlusionQueries) deleteQuery(query.name, query.nv);
    occlusionQueries.clear();
}

}  // namespace vexel::glrender
