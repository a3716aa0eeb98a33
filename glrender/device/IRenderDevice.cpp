/*
 * Holds the parts of a render device that do not depend on the graphics interface: the link to its
 * window, the light table, the named key tables and the software cursor. Lights live in a growing
 * table addressed by handle, and a small slot array records which of them are enabled. The cursor
 * is set up by SetCursor, which builds a quad around the hotspot, and DrawCursor then moves that
 * quad by a world matrix. Window and device point at each other, so each change of window and the
 * destructor undo the back pointer first.
 */
#include "glrender/device/IRenderDevice.h"

#include <cinttypes>
#include <cstring>

#include "glrender/device/VertexArray.h"
#include "glrender/texture/ITexture.h"
#include "glrender/window/IRenderWindow.h"
#include "kernel/objects/ObjectFactory.h"
#include "kernel/runtime/Log.h"

namespace vexel::glrender {

namespace {
// Lights are allocated 32 at a time; at most 8 can hold a slot at once.
constexpr int32_t kLightChunk = 32;
constexpr int32_t kLightSlots = 8;
}  // namespace

IRenderDevice::IRenderDevice() = default;

void ReleaseHeldTexture(IRenderDevice* device, ITexture*& texture) {
    if (texture == nullptr) return;
    // The device is told while the reference is still held, so the texture is still there for the
    // call. Clearing the caller's pointer makes a second call do nothing.
    if (device) device->ReleaseTexture(texture);
    kernel::l3Kernel_ReleaseObject(texture);
    texture = nullptr;
}

namespace {

// The factory may tear down every object at once, in any order: a window
// it already destroyed must not be touched.
bool windowAlive(IRenderWindow* window) {
    kernel::l3ObjectFactory* factory = kernel::l3ObjectFactory::installed();
    // Without an installed factory there is nobody to ask, and a non-null window counts as alive.
    return window && (!factory || factory->isAlive(window));
}

}  // namespace

IRenderDevice::~IRenderDevice() {
    lights.reset();
    lightCapacity = 0;
    // The back pointer is cleared only if it still names this device, because the window may have
    // been given to another one since.
    if (windowAlive(window.get()) && window->GetDevice() == this) window->SetDevice(nullptr);
    cursorGroup.reset();
    window.reset();
    vectorKeys.clear();
    matrixKeys.clear();
}

void IRenderDevice::GiveUpNames() {
    if (windowAlive(window.get()) && window->GetDevice() == this && window->getObjectName()) window->renameObject("");
    if (getObjectName()) renameObject("");
}

void IRenderDevice::SetWindow(IRenderWindow* renderWindow) {
    // The old window is unlinked before its reference is dropped. Setting the same window again
    // skips this and merely renews the link.
    if (window && window.get() != renderWindow && window->GetDevice() == this) window->SetDevice(nullptr);
    window.reset(renderWindow);
    if (renderWindow) renderWindow->SetDevice(this);
}

void IRenderDevice::GetFogColor(float& r, float& g, float& b, float& a) {
    r = fogColor[0];
    g = fogColor[1];
    b = fogColor[2];
    a = fogColor[3];
}

void IRenderDevice::SetWindDirection(const math::vec3& direction) {
    windDirection[0] = direction.m[0];
    windDirection[1] = direction.m[1];
    windDirection[2] = direction.m[2];
}

// ---- Light table ----

LightDesc* IRenderDevice::lightEntry(int32_t handle) const {
    // Handles start at 1, which leaves 0 free to mean no light and an empty slot. Handle 33 has
    // index 32 and so is entry 0 of chunk 1. Entries not in use are returned too; IsLightValid
    // tells them apart by type 0.
    if (handle < 1 || handle > lightCapacity) return nullptr;
    const int32_t index = handle - 1;
    return &lights[index / kLightChunk][index % kLightChunk];
}

int32_t IRenderDevice::AddLight(const LightDesc* light) {
    if (!light) return 0;
    for (int32_t handle = 1; handle <= lightCapacity; ++handle) {
        LightDesc* entry = lightEntry(handle);
        // The lowest free entry is taken, so the handle of a removed light can come back for a new
        // one.
        if (entry->type == 0) {
            *entry = *light;
            return handle;
        }
    }
    // Grow by one chunk; existing entries keep their addresses.
    const int32_t chunks = lightCapacity / kLightChunk;
    auto grown = std::make_unique<std::unique_ptr<LightDesc[]>[]>(size_t(chunks + 1));
    // Only the chunk pointers move, so a LightDesc pointer obtained from GetLight survives the
    // growth.
    for (int32_t i = 0; i < chunks; ++i) grown[i] = std::move(lights[i]);
    grown[chunks] = std::make_unique<LightDesc[]>(kLightChunk);
    lights = std::move(grown);
    lightCapacity += kLightChunk;
    // The first entry of the new chunk: with one full chunk before it, the handle is 33.
    const int32_t handle = chunks * kLightChunk + 1;
    *lightEntry(handle) = *light;
    return handle;
}

bool IRenderDevice::IsLightValid(int32_t handle) {
    const LightDesc* entry = lightEntry(handle);
    return entry && entry->type != 0;
}

LightDesc* IRenderDevice::GetLight(int32_t handle) {
    // Handle 0 stands for the first light here, while the other light methods refuse it.
    if (handle == 0) handle = 1;
    return IsLightValid(handle) ? lightEntry(handle) : nullptr;
}

bool IRenderDevice::SetLight(int32_t handle, const LightDesc* light) {
    if (!light || !IsLightValid(handle)) return false;
    *lightEntry(handle) = *light;
    // The new description is stored in either case. An enabled light is enabled again with it, and
    // true is returned only if that succeeds.
    return IsLightEnabled(handle) ? EnableLight(handle) : false;
}

int32_t IRenderDevice::TakeLightSlot(int32_t handle) {
    if (!IsLightValid(handle)) return 0;
    // Looking for the handle comes before looking for a gap, so a light never takes two slots.
    // With slots 5, 0, 7, handle 7 gets 3 and handle 9 gets 2. Results are slot numbers from 1; 0
    // means an invalid handle or no free slot.
    for (int32_t slot = 0; slot < kLightSlots; ++slot) {
        if (enabledLights[slot] == handle) return slot + 1;
    }
    for (int32_t slot = 0; slot < kLightSlots; ++slot) {
        if (enabledLights[slot] == 0) {
            enabledLights[slot] = handle;
            return slot + 1;
        }
    }
    return 0;
}

int32_t IRenderDevice::ReleaseLightSlot(int32_t handle) {
    // The range check also keeps out handle 0, which would otherwise match an empty slot.
    if (handle < 1 || handle > lightCapacity) return 0;
    for (int32_t slot = 0; slot < kLightSlots; ++slot) {
        if (enabledLights[slot] == handle) {
            enabledLights[slot] = 0;
            return slot + 1;
        }
    }
    return 0;
}

bool IRenderDevice::IsLightEnabled(int32_t handle) {
    if (!IsLightValid(handle)) return false;
    for (int32_t slot : enabledLights) {
        if (slot == handle) return true;
    }
    return false;
}

void IRenderDevice::RemoveLight(int32_t handle) {
    if (!IsLightValid(handle)) return;
    // Disabled while the handle is still valid: the type 0 written next makes IsLightValid refuse
    // it.
    DisableLight(handle);
    lightEntry(handle)->type = 0;
}

void IRenderDevice::ReapplyLights() {
    for (int32_t slot = 0; slot < kLightSlots; ++slot) {
        if (enabledLights[slot] != 0) EnableLight(enabledLights[slot]);
    }
}

// ---- Named key tables ----

namespace {

void mapKey(std::map<std::string, IRenderDevice::KeyEntry>& keys, const char* name, uintptr_t value,
            int32_t flag, const char* method) {
    if (!name) {
        kernel::logInfo2("[IRenderDevice::%s] Invalid arguments: 0x%08X, 0x%08X, 0x%08X.\n", method, 0u,
                         unsigned(value), unsigned(flag));
        return;
    }
    // A nonzero flag leaves the table as it is. With flag 0 the call toggles: an unknown name is
    // added, a known one is removed whatever the value passed.
    if (flag != 0) return;
    auto found = keys.find(name);
    if (found == keys.end()) {
        // The entry starts without a handler, and evalKey answers false for it as long as that
        // stays so, although the name already counts as mapped.
        keys.emplace(name, IRenderDevice::KeyEntry{nullptr, value});
    } else {
        keys.erase(found);
    }
}

bool evalKey(IRenderDevice* device, std::map<std::string, IRenderDevice::KeyEntry>& keys, const char* name,
             void* argument) {
    if (!name) return false;
    auto found = keys.find(name);
    if (found == keys.end() || !found->second.handler) return false;
    return found->second.handler(device, found->second.value, argument);
}

}  // namespace

void IRenderDevice::MapKeyVector(const char* name, uintptr_t value, int32_t flag) {
    mapKey(vectorKeys, name, value, flag, "MapKeyVector");
}

void IRenderDevice::MapKeyMatrix(const char* name, uintptr_t value, int32_t flag) {
    mapKey(matrixKeys, name, value, flag, "MapKeyMatrix");
}

bool IRenderDevice::IsKeyVectorMapped(const char* name) { return name && vectorKeys.count(name) != 0; }

bool IRenderDevice::IsKeyMatrixMapped(const char* name) { return name && matrixKeys.count(name) != 0; }

bool IRenderDevice::EvalKeyVector(const char* name, void* argument) {
    return evalKey(this, vectorKeys, name, argument);
}

bool IRenderDevice::EvalKeyMatrix(const char* name, void* argument) {
    return evalKey(this, matrixKeys, name, argument);
}

// ---- Texture scripts ----

// ---- Software cursor ----

bool IRenderDevice::SetCursor(ITexture* texture, int32_t hotspotX, int32_t hotspotY) {
    if (!texture) {
        cursorShown = false;
        if (window) window->ShowCursor(true);
        return true;
    }
    // Done before any field changes, so a failure leaves size, hotspot and visibility as they
    // were. The fields below must be set before BuildCursorQuad, which reads them.
    if (!createCursorResources(texture)) return false;
    cursorWidth = cursorTextureWidth(texture);
    cursorHeight = cursorTextureHeight(texture);
    cursorHotspotX = hotspotX;
    cursorHotspotY = hotspotY;
    BuildCursorQuad();
    cursorShown = true;
    if (window) window->ShowCursor(false);
    return true;
}

void IRenderDevice::BuildCursorQuad() {
    if (!window || !cursorPositions) return;
    const DisplayParams& target = window->GetParams();
    // Remembered so that DrawCursor can notice a target of another size.
    cursorTargetWidth = target.width;
    cursorTargetHeight = target.height;
    if (cursorTargetWidth <= 0 || cursorTargetHeight <= 0) return;
    const float w = float(cursorTargetWidth);
    const float h = float(cursorTargetHeight);
    // Places the hotspot at the origin, in units where the target is 2 wide and 2 high, so one
    // pixel is 2/w by 2/h. On an 800 by 600 target, a 32 by 32 cursor with hotspot 8, 8 spans
    // -0.02 to 0.06 across and about 0.027 down to -0.08.
    const float left = -2.0f * float(cursorHotspotX) / w;
    const float right = 2.0f * float(cursorWidth - cursorHotspotX) / w;
    const float top = 2.0f * float(cursorHotspotY) / h;
    const float bottom = 2.0f * float(cursorHotspotY - cursorHeight) / h;
    // The corners follow the order of the cursor's texture coordinates; another order would twist
    // the image.
    const float quad[12] = {left, top, 0.0f, left, bottom, 0.0f, right, bottom, 0.0f, right, top, 0.0f};
    cursorPositions->UpdateData(quad, int32_t(sizeof quad));
}

void IRenderDevice::DrawCursor(int32_t x, int32_t y) {
    if (!window || !cursorShader || !cursorPositions || !cursorTexCoords) return;
    const DisplayParams& target = window->GetParams();
    if (target.width <= 0 || target.height <= 0) return;
    // The corners are fractions of the target size, so after a resize the old quad would draw the
    // cursor at the wrong size.
    if (target.width != cursorTargetWidth || target.height != cursorTargetHeight) BuildCursorQuad();
    const float w = float(target.width);
    const float h = float(target.height);
    // These three matrices are restored at the end. The viewport, shader and stream sources set
    // below are not put back by this method.
    PushMatrix(TRANSFORM_WORLD);
    PushMatrix(TRANSFORM_CAMERA);
    PushMatrix(TRANSFORM_PROJECTION);
    math::mat44 offset;
    offset.setIdentity();
    // Both devices place pixel centres alike (the Direct3D 9 device shifts
    // its projection), so whole offsets put texels on pixels.
    offset.m[12] = 2.0f * float(x) / w;
    // The position is counted in pixels from the centre of the target, y upwards: x = 100 on a
    // width of 800 shifts by 0.25, and 0, 0 puts the hotspot in the middle.
    offset.m[13] = 2.0f * float(y) / h;
    SetTransform(TRANSFORM_WORLD, &offset);
    LoadIdentity(TRANSFORM_CAMERA);
    LoadIdentity(TRANSFORM_PROJECTION);
    SetViewport(0, 0, target.width, target.height);
    SetShader(cursorShader);
    SetStreamSource(cursorPositions, 0);
    SetStreamSource(cursorTexCoords, 0);
    // Two fan triangles use exactly the four vertices of each stream.
    RenderStreams(PRIM_TRIANGLE_FAN, 2, static_cast<void*>(nullptr));
    PopMatrix(TRANSFORM_WORLD);
    PopMatrix(TRANSFORM_CAMERA);
    PopMatrix(TRANSFORM_PROJECTION);
}

}  // namespace vexel::glrender
