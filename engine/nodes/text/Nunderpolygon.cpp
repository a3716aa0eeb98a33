/*
 * Drapes a textured grid over the ground and draws it in a single colour. load builds what stays
 * the same between frames: texture coordinates and, for the render queue, indices and vertex
 * colours. cullChildren calls it when a flag marks something as stale, then computes the positions
 * and either writes triangles into the shadow batch or queues the object itself, whose Render
 * draws the strips. Vertex i * s + j is row i, column j in positions and coordinates alike, with s
 * = density + 2.
 */
#include "engine/nodes/text/Nunderpolygon.h"

#include "engine/scene/cameras/Camera.h"
#include "engine/scene/render/Doodads.h"
#include "engine/scene/render/PackedColor.h"
#include "engine/scene/render/RenderQueue.h"
#include "engine/scene/skins/Skin.h"
#include "glrender/device/IRenderDevice.h"
#include "glrender/device/RenderGL.h"
#include "glrender/device/VertexArray.h"

namespace vexel::engine {

namespace {
// Shared by all instances. While it is null, a grid lies flat at the height of its first corner.
Nunderpolygon::HeightCallback g_heightCallback = nullptr;
// Lift above the ground against depth fighting.
constexpr float kLift = 0.01f;
}  // namespace

Nunderpolygon::Nunderpolygon() {
    // Half of the default width and height of 1; the two size setters keep it in step.
    bound_.halfExtent = vec3(0.5f, 0.0f, 0.5f);
}

Nunderpolygon::~Nunderpolygon() = default;

void Nunderpolygon::setHeightCallback(HeightCallback callback) { g_heightCallback = callback; }
Nunderpolygon::HeightCallback Nunderpolygon::getHeightCallback() { return g_heightCallback; }

void Nunderpolygon::setWidth(float w) {
    width_ = w;
    // Keeps the z half as it is, so the size setters work in either order. A width of 4 gives a
    // half extent of 2.
    bound_.halfExtent = vec3(w * 0.5f, 0.0f, bound_.halfExtent.m[2]);
    invalidateBound(true);
}

void Nunderpolygon::setHeight(float h) {
    height_ = h;
    // Height is the size along the node's z axis, not upwards.
    bound_.halfExtent = vec3(bound_.halfExtent.m[0], 0.0f, h * 0.5f);
    invalidateBound(true);
}

// Refused values leave the old density in place. The largest, 253, gives 255 x 255 = 65025
// vertices, so the highest index is 65024. The layout itself waits for the next load.
void Nunderpolygon::setDensity(int32_t n) {
    // Indices are 16-bit: (n + 2)^2 vertices must stay addressable.
    if (n < 0 || n > 253 || n == density_) return;
    density_ = n;
    gridDirty_ = true;
}

void Nunderpolygon::setColor(float r, float g, float b, float a) {
    baseColor_ = vec4(r, g, b, a);
    currentColor_ = baseColor_;
}

void Nunderpolygon::setColorChange(float r, float g, float b, float a) { colorChange_ = vec4(r, g, b, a); }

void Nunderpolygon::reset(int32_t ignored) {
    Nsebase::reset(ignored);
    currentColor_ = baseColor_;
}

void Nunderpolygon::updateChildren(uint32_t milliseconds, float seconds) {
    // A change of -0.5 per second over a 0.1 s step takes 1.0 to 0.95. Only a real difference
    // raises the flag, so a constant colour does not cause new vertex colours.
    const vec4 before = currentColor_;
    for (int i = 0; i < 4; ++i) currentColor_.m[i] += colorChange_.m[i] * seconds;
    for (int i = 0; i < 4; ++i)
        if (currentColor_.m[i] != before.m[i]) colorDirty_ = true;
    Nsebase::updateChildren(milliseconds, seconds);
}

bool Nunderpolygon::load(kernel::l3Object* view, const char* loadPath) {
    // Decided once, on the first load; a skin path set later keeps the mode.
    if (shadowMode_ == -1) shadowMode_ = (skinPath_.find("shadow") != std::string::npos && glrender::useDirect3D9) ? 1 : 0;
    if (!gridBuilt_ || gridDirty_) {
        gridBuilt_ = true;
        gridDirty_ = false;
        const int32_t s = side();
        const int32_t vertices = s * s;
        // A new density replaces the whole layout.
        releaseStreams();
        clear();
        if (shadowMode_ == 0) {
            format = 0;
            indexed = false;
            useSeparatePositions();
            updateTexCoordFlags(0);
            indexed = true;
            format |= glrender::kStreamColor0;
            texCoordsChanged[0] = indicesChanged = colorsChanged = positionsChanged = true;
            boundStale = true;
            usage = 1;
            addColors(nullptr, vertices);
            // Sizes the array that the loop below writes through indices[k++]: s - 1 rows of 2 * s
            // entries each.
            addIndices(nullptr, 2 * s * (s - 1));
            size_t k = 0;
            for (int32_t i = 0; i + 1 < s; ++i) {
                for (int32_t j = 0; j < s; ++j) {
                    // Pairs each vertex with the one in the next row. With s = 3, row 0 gives 0 3
                    // 1 4 2 5 and row 1 gives 3 6 4 7 5 8.
                    indices[k++] = static_cast<uint16_t>(j + i * s);
                    indices[k++] = static_cast<uint16_t>(j + (i + 1) * s);
                }
            }
            primitiveType = glrender::PRIM_TRIANGLE_STRIP;
            // Covers one row, as Render issues one call per row: 2 * s indices make 2 * s - 2
            // triangles.
            primitiveCount = 2 * s - 2;
            // The new colour array still needs its values, so the fill below has to run.
            colorDirty_ = true;
        }
        addVertices(nullptr, vertices);
        addTexCoords(0, nullptr, vertices);
        // Density is at least 0, so s is at least 2 and the divisor at least 1. With s = 3 the
        // coordinates run 0, 0.5, 1.
        const float step = 1.0f / float(s - 1);
        for (int32_t i = 0; i < s; ++i)
            for (int32_t j = 0; j < s; ++j) texCoords2[0][size_t(i * s + j)] = math::vec2(float(j) * step, float(i) * step);
    }
    // Vertex colours belong to queue mode; the shadow batch gets its colour in cullChildren.
    if (colorDirty_ && shadowMode_ == 0) {
        const uint32_t packed = packColorVec4(currentColor_);
        for (uint32_t& c : colors) c = packed;
        colorsChanged = true;
        colorDirty_ = false;
    }
    return Nsebase::load(view, loadPath);
}

bool Nunderpolygon::skinReady() const {
    // The cast also yields null for a missing skin or a resource of another type, and both count
    // as not ready.
    const Skin* skin = dynamic_cast<const Skin*>(skin_.get());
    return skin && skin->getState() == kernel::vxRes::kStateLoaded;
}

void Nunderpolygon::cullChildren(kernel::l3Object* view, RenderQueue* queue) {
    if (runState_ != kRunning || !queue) return;
    auto* device = dynamic_cast<glrender::IRenderDevice*>(view);
    if (!gridBuilt_ || skinPending_ || gridDirty_ || colorDirty_) load(view, getLoadPath());
    if (!skinReady()) return;

    const mat44& world = queue->cullMatrix;
    // Takes a local point with y = 0 to world space, which is why m[4] to m[6] do not appear.
    auto place = [&](float x, float z) {
        const float* m = world.m;
        return vec3(x * m[0] + z * m[8] + m[12], x * m[1] + z * m[9] + m[13], x * m[2] + z * m[10] + m[14]);
    };
    const vec3 c0 = place(-width_ * 0.5f, -height_ * 0.5f);
    const vec3 c1 = place(width_ * 0.5f, -height_ * 0.5f);
    const vec3 c2 = place(-width_ * 0.5f, height_ * 0.5f);
    const int32_t s = side();
    const float cells = float(s - 1);
    // World steps per cell along columns and rows, so a turned node turns the grid. An unrotated
    // width of 2 with s = 3 gives sxx = 1. Heights need no step, as they are set per vertex.
    const float sxx = (c1.m[0] - c0.m[0]) / cells, sxz = (c1.m[2] - c0.m[2]) / cells;
    const float szx = (c2.m[0] - c0.m[0]) / cells, szz = (c2.m[2] - c0.m[2]) / cells;
    positions.resize(size_t(s * s));
    for (int32_t i = 0; i < s; ++i) {
        for (int32_t j = 0; j < s; ++j) {
            const float x = c0.m[0] + float(j) * sxx + float(i) * szx;
            const float z = c0.m[2] + float(j) * sxz + float(i) * szz;
            const float y = (g_heightCallback ? g_heightCallback(x, z) : c0.m[1]) + kLift;
            positions[size_t(i * s + j)] = vec3(x, y, z);
        }
    }

    if (shadowMode_ == 1) {
        DoodadRequest request;
        request.name = "Shadow";
        request.skin = dynamic_cast<Skin*>(skin_.get());
        request.layer = 1;
        // The request holds a pointer to this copy, so it must outlive the getManager call.
        mat44 pose = queue->camera ? queue->camera->getMatrix() : mat44();
        request.cameraMatrix = &pose;
        request.projectionMatrix = &queue->getProjection();
        request.primitiveType = glrender::PRIM_TRIANGLES;
        DynamicDoodadsMgr* batch = queue->getDoodadsCollector().getManager(request);
        const uint32_t colour = packColorVec4(currentColor_);
        int32_t triangles = 0;
        // Writes complete vertices without indices, so a corner shared by several triangles is
        // added again for each.
        auto put = [&](int32_t r, int32_t c) {
            const size_t v = size_t(r * s + c);
            batch->addPosition(positions[v].m[0], positions[v].m[1], positions[v].m[2]);
            batch->addTexCoord(texCoords2[0][v].m[0], texCoords2[0][v].m[1]);
            batch->addColor(colour);
        };
        // Two triangles per cell, split along the same diagonal: s = 3 gives 4 cells, 8 triangles
        // and 24 vertices.
        for (int32_t r = 0; r + 1 < s; ++r) {
            for (int32_t c = 0; c + 1 < s; ++c) {
                put(r, c);
                put(r + 1, c);
                put(r + 1, c + 1);
                put(r, c);
                put(r + 1, c + 1);
                put(r, c + 1);
                triangles += 2;
            }
        }
        batch->addPrimitives(triangles);
        return;
    }
    // The positions were rewritten above, so the streams have to take them again. They are already
    // in world space, hence no node transform in the submit.
    markVerticesChanged();
    queue->submit(device, 1, this, mat44(), queue->getProjection(), this, skin_.get(), 1);
}

void Nunderpolygon::Render(glrender::IRenderDevice* device) {
    if (!device) return;
    prepare(device);
    if (!indexArray) return;
    const int32_t s = side();
    // Each row's strip starts 2 * s indices after the one before: with s = 3, row 1 starts at
    // index 6 and draws 4 triangles.
    for (int32_t i = 0; i + 1 < s; ++i)
        device->RenderStreamsIndexed(indexArray, glrender::PRIM_TRIANGLE_STRIP, 2 * s - 2, i * s * 2,
                                     static_cast<void*>(nullptr));
}

Nunderpolygon::Nunderpolygon_ScriptInterface::Nunderpolygon_ScriptInterface()
    : ClassScriptInterface(Nsebase::Nsebase_ScriptInterface::instance()) {
    using kernel::PersistentAttribAccessor;
    using U = Nunderpolygon;
    addAttribute(new PersistentAttribAccessor<U, float>("Width", &U::setWidth, &U::getWidth, 1.0f));
    addAttribute(new PersistentAttribAccessor<U, float>("Height", &U::setHeight, &U::getHeight, 1.0f));
    addAttribute(new PersistentAttribAccessor<U, int32_t>("Density", &U::setDensity, &U::getDensity, 0));
    // The getter returns the base colour, so the attribute does not show how far the colour has
    // moved over time.
    addAttribute(new PersistentAttribAccessor<U, const math::vec4&>("Color", &U::setColorAttribute, &U::getColor,
                                                                    math::vec4(1, 1, 1, 1)));
    addAttribute(new PersistentAttribAccessor<U, const math::vec4&>(
        "ColorChange", &U::setColorChangeAttribute, &U::getColorChange, math::vec4(0, 0, 0, 0)));
}

Nunderpolygon::Nunderpolygon_ScriptInterface* Nunderpolygon::Nunderpolygon_ScriptInterface::instance() {
    static Nunderpolygon_ScriptInterface instance;
    return &instance;
}

}  // namespace vexel::engine
