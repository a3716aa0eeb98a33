// The drawing side of the OpenGL device: the frame, vertex streams as
// client arrays, draws over the passes of the current shader, display
// lists, immediate mode, and the resource slots that forward to the
// device's managers.
#include <algorithm>
#include <cinttypes>
#include <string>

#include "glrender/d3d9/GPUProgram2.h"
#include "glrender/device/ArrayManager.h"
#include "glrender/device/DeviceCaps.h"
#include "glrender/gl/GLCore.h"
#include "glrender/gl/IGLDevice.h"
#include "glrender/gl/IGLShaderPass.h"
#include "glrender/gl/IGLTexture.h"
#include "glrender/material/IShader.h"
#include "glrender/window/GLExtensions.h"
#include "glrender/window/IRenderWindow.h"
#include "kernel/runtime/Log.h"
#include "kernel/runtime/Time.h"
#include "vfs/ResLoader.h"

namespace vexel::glrender {

namespace {

// Indexed by the primitiveType argument of the draws and of Begin, so the order is part of the
// interface: 0 is quads, 2 is triangles, 8 is points. Callers must check the range before
// indexing. The indexed draws accept only 0 to 6, which leaves out line loops and points.
constexpr GLenum kModes[9] = {GL_QUADS,          GL_QUAD_STRIP, GL_TRIANGLES,  GL_TRIANGLE_STRIP, GL_TRIANGLE_FAN,
                              GL_LINES,          GL_LINE_STRIP, GL_LINE_LOOP, GL_POINTS};
// OpenGL extension enumerants for the client arrays. Their values are fixed by the extension
// specifications and are passed straight to glEnableClientState.
constexpr GLenum kSecondaryColorArray = 0x845E, kFogCoordArray = 0x8457, kWeightArray = 0x850C;
constexpr GLenum kTexture0 = 0x84C0;

// Keeps only the low 32 bits so that the value fits the 0x%08X log formats. It serves for log
// messages only and cannot be turned back into a pointer on a 64-bit build.
uint32_t pointerBits(const void* p) { return uint32_t(reinterpret_cast<uintptr_t>(p)); }
bool has(GLExt extension) { return glHasExtension(extension); }

using LockArrays = void (*)(GLint, GLsizei);
using UnlockArrays = void (*)();
using ClientActiveTexture = void (*)(GLenum);
using PointerSized = void (*)(GLint, GLenum, GLsizei, const GLvoid*);
using PointerUnsized = void (*)(GLenum, GLsizei, const GLvoid*);

// Chooses the texture unit that later texture-coordinate array calls act on. Without multitexture
// there is only one unit, so nothing needs choosing.
void clientActiveTexture(int32_t set) {
    if (!has(GLExt::ARB_multitexture)) return;
    // The static inside the lambda is constructed on the first call that gets past the extension
    // test, and is then kept. A null entry point makes the call a no-op. The other extension calls
    // here follow the same pattern.
    if (auto active = [] { static GLProc<ClientActiveTexture> proc("glClientActiveTextureARB"); return proc.get(); }()) active(kTexture0 + GLenum(set));
}

// The whole two-bit field of a texture-coordinate set.
constexpr uint32_t setBits(int32_t set) { return 3u << (30 - 2 * set); }

int32_t textureUnits() { return int32_t(GetDeviceCaps().textureUnits); }

// Arrays are locked only without buffer objects, so that the passes of a
// multi-pass shader reuse the vertices transformed once.
bool lockArrays() { return has(GLExt::EXT_compiled_vertex_array) && !has(GLExt::ARB_vertex_buffer_object); }

}  // namespace

// ---- Frame ----

bool IGLDevice::BeginScene() {
    // Set only while it is still 0, so it marks the first scene and not the start of each frame.
    // The three counters below restart with every scene.
    if (frameStartTime == 0) frameStartTime = int32_t(uint32_t(::l3Kernel_GetTimeMs()));
    primitiveCount = 0;
    drawCount = 0;
    indexedDrawCount = 0;
    ReapplyLights();
    return true;
}

bool IGLDevice::EndScene() {
    // The frame is counted once, when it is presented (SwapBuffers): FRAME
    // texture maps advance at the same speed on both devices.
    FlushDeletedVertexBuffers();
    FlushDeletedIndexBuffers();
    // Released textures wait out their delay and are freed here, during
    // play, not only when the whole view is cleared.
    if (textureManager) textureManager->CollectDirtyTextures();
    return true;
}

void IGLDevice::SwapBuffers() {
    // The cursor is drawn into the back buffer just before the swap, so it lies on top of
    // everything else in the frame.
    if (cursorShown && window) {
        int32_t x = 0, y = 0;
        window->GetCursorPos(x, y);
        const DisplayParams& target = window->GetParams();
        // Moves the origin from the corner to the centre of the target and flips y. On an 800 by
        // 600 target, (100, 50) becomes (-300, 250).
        DrawCursor(x - target.width / 2, target.height / 2 - y);
    }
    ++frameCount;
    if (window) window->SwapBuffers();
}

// ---- Streams ----

void IGLDevice::enableArray(uint32_t bit, uint32_t glArray, bool enable) {
    // Both bits of a texture-coordinate field must be set to count as on, so callers pass the
    // whole field from setBits, whatever the number of coordinates. enabledArrays mirrors the
    // client state of GL and saves redundant calls. Switching an array elsewhere without updating
    // it would make later calls here skip work that is needed.
    const bool on = (enabledArrays & bit) == bit;
    if (enable && !on) {
        glEnableClientState(glArray);
        enabledArrays |= bit;
    } else if (!enable && on) {
        glDisableClientState(glArray);
        enabledArrays &= ~bit;
    }
}

// Points the streams named by the mask at an array, or switches them off when the array is null.
// Streams outside the mask keep their earlier source, so several calls can combine different
// arrays. boundStreams records which streams have a pointer, while enabledArrays records which are
// switched on at the moment.
void IGLDevice::SetStreamSource(IVertexArray* array, uint32_t mask) {
    uint32_t effective = mask;
    int32_t stride = 0;
    if (array) {
        const uint32_t format = array->GetFormat();
        stride = array->GetStride();
        // With an array, mask 0 means every stream of its format, and otherwise streams that the
        // format lacks are dropped. With a null array the mask is used as given, so 0 then changes
        // nothing.
        effective = mask == 0 ? format : (mask & format);
        // The buffer must be bound before any pointer is set, because with buffer objects the
        // gl...Pointer calls capture the buffer bound at that moment.
        if (IVertexBuffer* buffer = array->GetBuffer()) buffer->Bind();
    }
    auto pointer = [array](uint32_t bit) {
        return reinterpret_cast<const GLvoid*>(array->GetDataPointer(bit));
    };
    // Handles one stream other than texture coordinates: leaves it alone if the mask does not name
    // it, otherwise enables it and sets its pointer, or disables it for a null array. stride is
    // captured by reference and is already final here.
    auto stream = [&](uint32_t bit, GLenum glArray, auto&& setPointer) {
        if (!(effective & bit)) return;
        if (array) {
            enableArray(bit, glArray, true);
            setPointer(pointer(bit));
            boundStreams |= bit;
        } else {
            enableArray(bit, glArray, false);
            boundStreams &= ~bit;
        }
    };
    stream(kStreamPosition, GL_VERTEX_ARRAY, [&](const GLvoid* p) { glVertexPointer(3, GL_FLOAT, stride, p); });
    stream(kStreamNormal, GL_NORMAL_ARRAY, [&](const GLvoid* p) { glNormalPointer(GL_FLOAT, stride, p); });
    stream(kStreamColor0, GL_COLOR_ARRAY, [&](const GLvoid* p) { glColorPointer(4, GL_UNSIGNED_BYTE, stride, p); });
    if (has(GLExt::EXT_secondary_color)) {
        stream(kStreamColor1, kSecondaryColorArray, [&](const GLvoid* p) {
            if (auto f = [] { static GLProc<PointerSized> proc("glSecondaryColorPointerEXT"); return proc.get(); }()) f(3, GL_UNSIGNED_BYTE, stride, p);
        });
    }
    // The fog coordinate and the vertex weight share one stream bit: the
    // array enabled first keeps it.
    if (has(GLExt::EXT_fog_coord)) {
        stream(kStreamFogCoord, kFogCoordArray, [&](const GLvoid* p) {
            if (auto f = [] { static GLProc<PointerUnsized> proc("glFogCoordPointerEXT"); return proc.get(); }()) f(GL_FLOAT, stride, p);
        });
    }
    if (has(GLExt::EXT_vertex_weighting)) {
        stream(kStreamFogCoord, kWeightArray, [&](const GLvoid* p) {
            if (auto f = [] { static GLProc<PointerSized> proc("glVertexWeightPointerEXT"); return proc.get(); }()) f(1, GL_FLOAT, stride, p);
        });
    }
    for (int32_t set = 0; set < 8; ++set) {
        // The sets fill the mask from the top down: set 0 has bits 30 and 31, set 1 has bits 28
        // and 29, and set 7 has bits 16 and 17.
        const uint32_t bits = setBits(set);
        if (!(effective & bits)) continue;
        // Set 0 works without multitexture. A higher set without a unit ends the call when an
        // array is given, since the sets above it would lack one too: with 4 units, set 4 logs
        // that 5 are required. Sets already handled stay bound. When switching off, such a set is
        // just skipped.
        if (set > 0 && (!has(GLExt::ARB_multitexture) || set >= textureUnits())) {
            if (!array) continue;
            kernel::logInfo2("[IGLDevice::SetStreamSource] At least %d texture units required.\n", int(set + 1));
            return;
        }
        // Switching a set off that is off needs no client unit chosen.
        if (!array && (enabledArrays & bits) != bits) {
            boundStreams &= ~bits;
            continue;
        }
        // The enable and the pointer below apply to the chosen client unit. The choice is not put
        // back afterwards, so any code that touches GL_TEXTURE_COORD_ARRAY must choose its unit
        // first.
        clientActiveTexture(set);
        if (array) {
            enableArray(bits, GL_TEXTURE_COORD_ARRAY, true);
            // The two-bit field of the set also tells how many coordinates each vertex has, which
            // TexCoordCount reads out for the size argument.
            glTexCoordPointer(GLint(TexCoordCount(effective, set)), GL_FLOAT, stride, pointer(effective & bits));
            boundStreams |= bits;
        } else {
            enableArray(bits, GL_TEXTURE_COORD_ARRAY, false);
            boundStreams &= ~bits;
        }
    }
}

// Switches client arrays on and off to match the mask, without touching pointers or boundStreams.
// A stream that one pass leaves out therefore keeps its source and can be switched on again by the
// next pass.
void IGLDevice::applyStreamMask(uint32_t mask) {
    enableArray(kStreamPosition, GL_VERTEX_ARRAY, (mask & kStreamPosition) != 0);
    enableArray(kStreamNormal, GL_NORMAL_ARRAY, (mask & kStreamNormal) != 0);
    enableArray(kStreamColor0, GL_COLOR_ARRAY, (mask & kStreamColor0) != 0);
    if (has(GLExt::EXT_secondary_color)) enableArray(kStreamColor1, kSecondaryColorArray, (mask & kStreamColor1) != 0);
    if (has(GLExt::EXT_fog_coord)) enableArray(kStreamFogCoord, kFogCoordArray, (mask & kStreamFogCoord) != 0);
    if (has(GLExt::EXT_vertex_weighting)) enableArray(kStreamFogCoord, kWeightArray, (mask & kStreamFogCoord) != 0);
    // The mask has room for eight sets, so further units are ignored even if the hardware has
    // them.
    const int32_t units = std::min(textureUnits(), 8);
    for (int32_t set = 0; set < units; ++set) {
        const uint32_t bits = setBits(set);
        const bool want = (mask & bits) != 0;
        // Skips sets already in the wanted state, which also avoids choosing a client unit for
        // nothing.
        if (want == ((enabledArrays & bits) == bits)) continue;
        clientActiveTexture(set);
        enableArray(bits, GL_TEXTURE_COORD_ARRAY, want);
    }
}

// ---- Draws ----

void IGLDevice::RenderStreams(int32_t primitiveType, int32_t count, void* passParameter) {
    RenderStreamsFrom(primitiveType, 0, count, passParameter);
}

void IGLDevice::RenderStreamsFrom(int32_t primitiveType, int32_t firstVertex, int32_t count, void* passParameter) {
    // An empty draw is not an error: it returns without a log message and leaves the counters
    // alone.
    if (count == 0) return;
    if (primitiveType < 0 || primitiveType > 8 || count < 0) {
        kernel::logInfo2("[IGLDevice::RenderStreams] Invalid arguments: %d, %d\n", int(primitiveType), int(count));
        return;
    }
    if (firstVertex < 0) {
        kernel::logInfo2("[IGLDevice::RenderStreamsFrom] Invalid first vertex: %d\n", int(firstVertex));
        return;
    }
    const int32_t vertices = primitiveVertexCount(primitiveType, count);
    // Without a shader the geometry is drawn in the global colour from positions alone. The colour
    // array has to be off, or it would override glColor.
    if (!currentShader) {
        glColor4ubv(globalColor);
        applyStreamMask(kStreamPosition);
    }
    const int32_t passes = currentShader ? currentShader->GetPassCount() : 0;
    const bool lock = lockArrays();
    // Runs at least once, so geometry is still drawn without a shader or with a shader that has no
    // passes; pass then stays null and the pass calls are skipped.
    for (int32_t i = 0; i < std::max(passes, 1); ++i) {
        IShaderPass* pass = nullptr;
        if (passes > 0) {
            SetShaderPass(currentShader->GetPass(i));
            pass = currentPass;
            if (pass) {
                // The arrays of this pass are enabled before the lock below, because
                // glLockArraysEXT locks the arrays that are enabled when it is called.
                applyStreamMask(pass->desc.GetStreamMask());
                pass->Prepare();
            }
        }
        if (lock) {
            // The locked range matches the vertices drawn. With firstVertex 6 and 12 vertices,
            // elements 6 to 17 are locked.
            if (auto f = [] { static GLProc<LockArrays> proc("glLockArraysEXT"); return proc.get(); }()) f(firstVertex, vertices);
        }
        // passParameter carries a small integer in a pointer argument, not an address; only its
        // low 32 bits reach the pass.
        if (pass) pass->BeginPass(i, int32_t(reinterpret_cast<intptr_t>(passParameter)));
        // The returned flag must go to resumeColorMaterial right after the draw, so that the two
        // calls bracket just that draw.
        const bool suspended = suspendColorMaterial();
        glDrawArrays(kModes[primitiveType], firstVertex, vertices);
        resumeColorMaterial(suspended);
        if (lock) {
            if (auto f = [] { static GLProc<UnlockArrays> proc("glUnlockArraysEXT"); return proc.get(); }()) f();
        }
        if (pass) pass->EndPass();
        // Counted once per pass, not once per call: 10 primitives under a three-pass shader add 30
        // here and 3 to drawCount.
        primitiveCount += count;
        drawCount += 1;
    }
}

// Shared check of both indexed draws. It fills in vertices, the number of indices to read, and
// that value counts only when the result is true. False means draw nothing, either because the
// count is zero, which is not logged, or because an argument is bad, which is.
bool IGLDevice::checkIndexRange(IIndexArray* indices, int32_t primitiveType, int32_t count, int32_t first,
                                int32_t& vertices) {
    if (!indices) {
        kernel::logInfo2("[IGLDevice::RenderStreamsIndexed] Invalid arguments: 0x%08X, %d, %d.\n", pointerBits(indices),
                         int(primitiveType), int(count));
        return false;
    }
    if (count == 0) return false;
    if (primitiveType < 0 || primitiveType > 6 || count < 0) {
        kernel::logInfo2("[IGLDevice::RenderStreams] Invalid arguments: %d, %d\n", int(primitiveType), int(count));
        return false;
    }
    vertices = primitiveVertexCount(primitiveType, count);
    // The draw reads indices first .. first + vertices - 1: all of them must
    // lie inside the array.
    if (first < 0 || int64_t(first) + vertices > indices->GetIndexCount()) {
        kernel::logInfo2("[IGLDevice::RenderStreamsIndexed] Primitive count overflow: %d.\n", int(count));
        return false;
    }
    return true;
}

namespace {

// Binds the index buffer as a side effect, which must happen before glDrawElements, since with
// buffer objects the address is read as an offset into the bound buffer.
const GLvoid* indexAddress(IIndexArray* indices, int32_t first) {
    IIndexBuffer* buffer = indices->GetBuffer();
    if (!buffer) return nullptr;
    buffer->Bind();
    return reinterpret_cast<const GLvoid*>(buffer->GetIndexPointer(indices, first));
}

}  // namespace

void IGLDevice::RenderStreamsIndexed(IIndexArray* indices, int32_t primitiveType, int32_t count, int32_t first,
                                     void* passParameter) {
    int32_t vertices = 0;
    if (!checkIndexRange(indices, primitiveType, count, first, vertices)) return;
    if (!currentShader) glColor4ubv(globalColor);
    // Taken once ahead of the loop: every pass draws the same indices from the same buffer, so the
    // binding has to survive the pass calls.
    const GLvoid* address = indexAddress(indices, first);
    const int32_t passes = currentShader ? currentShader->GetPassCount() : 0;
    for (int32_t i = 0; i < std::max(passes, 1); ++i) {
        IShaderPass* pass = nullptr;
        if (passes > 0) {
            SetShaderPass(currentShader->GetPass(i));
            pass = currentPass;
            if (pass) {
                // Limited to streams that have a source. An array enabled without a pointer would
                // make glDrawElements fetch from an undefined place.
                applyStreamMask(pass->desc.GetStreamMask() & boundStreams);
                pass->Prepare();
            }
        }
        if (pass) pass->BeginPass(i, int32_t(reinterpret_cast<intptr_t>(passParameter)));
        const bool suspended = suspendColorMaterial();
        // Indices are 16 bits wide, so one draw can address vertices 0 to 65535.
        glDrawElements(kModes[primitiveType], vertices, GL_UNSIGNED_SHORT, address);
        resumeColorMaterial(suspended);
        if (pass) pass->EndPass();
        primitiveCount += count;
        indexedDrawCount += 1;
    }
}

// Draws once with the pass state already in force and does not walk the passes of the shader. A
// caller that wants them all loops over GetPassCount and brackets each draw with BeginPass and
// EndPass.
void IGLDevice::RenderStreams(int32_t primitiveType, int32_t count, uint32_t streamMask) {
    if (count == 0) return;
    if (primitiveType < 0 || primitiveType > 8 || count < 0) {
        kernel::logInfo2("[IGLDevice::RenderStreams] Invalid arguments: %d, %d\n", int(primitiveType), int(count));
        return;
    }
    const int32_t vertices = primitiveVertexCount(primitiveType, count);
    // Mask 0 stands for positions alone. Other masks are applied as given, so the caller must have
    // set a source for each stream it names.
    applyStreamMask(streamMask == 0 ? kStreamPosition : streamMask);
    const bool lock = lockArrays();
    if (lock) {
        if (auto f = [] { static GLProc<LockArrays> proc("glLockArraysEXT"); return proc.get(); }()) f(0, vertices);
    }
    const bool suspended = suspendColorMaterial();
    glDrawArrays(kModes[primitiveType], 0, vertices);
    resumeColorMaterial(suspended);
    if (lock) {
        if (auto f = [] { static GLProc<UnlockArrays> proc("glUnlockArraysEXT"); return proc.get(); }()) f();
    }
    primitiveCount += count;
    drawCount += 1;
}

// Indexed counterpart of the single draw above: no pass loop and no global colour, only the
// requested streams that have a source.
void IGLDevice::RenderStreamsIndexed(IIndexArray* indices, int32_t primitiveType, int32_t count, int32_t first,
                                     uint32_t streamMask) {
    int32_t vertices = 0;
    if (!checkIndexRange(indices, primitiveType, count, first, vertices)) return;
    applyStreamMask(streamMask & boundStreams);
    const bool suspended = suspendColorMaterial();
    glDrawElements(kModes[primitiveType], vertices, GL_UNSIGNED_SHORT, indexAddress(indices, first));
    resumeColorMaterial(suspended);
    primitiveCount += count;
    indexedDrawCount += 1;
}

// ---- Passes and shaders ----

int32_t IGLDevice::GetPassCount() {
    // Never returns 0, so a caller looping over the passes still draws once when there is no
    // shader or the shader is empty.
    if (!currentShader || currentShader->GetPassCount() == 0) return 1;
    return currentShader->GetPassCount();
}

bool IGLDevice::BeginPass(int32_t index) {
    IShaderPass* pass = nullptr;
    // An index outside the shader, or no shader at all, leaves no pass current; the result is
    // still true and the caller may go on to draw.
    if (currentShader && index >= 0 && index < currentShader->GetPassCount()) pass = currentShader->GetPass(index);
    SetShaderPass(pass);
    if (currentPass) currentPass->Prepare();
    return true;
}

void IGLDevice::EndPass() {
    if (currentPass) currentPass->EndPass();
}

void IGLDevice::SetShaderPass(IShaderPass* pass) {
    // Choosing the current pass again leaves the state flag alone. A real change marks the state
    // dirty, since what the previous pass set up no longer applies.
    if (pass == currentPass) return;
    currentPass = pass;
    SetStateDirty(true);
}

IShaderPass* IGLDevice::CreateShaderPass() { return new IGLShaderPass(this); }

void IGLDevice::DestroyShaderPass(IShaderPass* pass) {
    // Cleared before the delete so that the device keeps no dangling pointer. Otherwise a new pass
    // allocated at the same address would also look current to SetShaderPass and be skipped.
    if (pass == currentPass) currentPass = nullptr;
    delete pass;
}

IShader* IGLDevice::AllocShader(const char* name) {
    if (!shaderManager) return nullptr;
    const std::string owned = MakeResourceName(name, nullptr);
    return shaderManager->AllocShader(owned.c_str());
}

IShader* IGLDevice::LoadShader(const char* text, int32_t* errorLine) {
    if (!text) {
        kernel::logInfo2("[IGLDevice::LoadShader] Invalid arguments: 0x%08X, 0x%08X.\n", pointerBits(text),
                         pointerBits(errorLine));
        return nullptr;
    }
    return LoadShaderText(this, text, errorLine);
}

IShader* IGLDevice::LookupShader(const char* name) { return shaderManager ? shaderManager->LookupShader(name) : nullptr; }

void IGLDevice::FreeShader(IShader* shader) {
    // Deselecting first also drops the current pass, which belongs to the shader about to be
    // freed.
    if (shader && shader == currentShader) SetShader(nullptr);
    if (shaderManager) shaderManager->FreeShader(shader);
}

void IGLDevice::SetShader(IShader* shader) {
    if (shader == currentShader) return;
    currentShader = shader;
    // The current pass came from the previous shader, so it is dropped here; the draws or
    // BeginPass pick one from the new shader.
    SetShaderPass(nullptr);
}

// Programs load as resources of the OpenGL program class. That class never
// finishes loading (this device draws with fixed-function state), so a
// program made here is never ready to draw with. Loaded at once, as the
// other device's programs are.
GPUProgram2* IGLDevice::CreateGPUProgram(const char* name) {
    if (!name) return nullptr;
    kernel::l3Resource* resource =
        kernel::l3Kernel_LoadResource(OGL_GPUProgram2::scriptClassName(), name, true, 0, true);
    // Gives null when the load returned nothing or a resource of another class, so callers must
    // check the result.
    return dynamic_cast<GPUProgram2*>(resource);
}

// ---- Arrays ----

IVertexArray* IGLDevice::AllocVertexArray(uint32_t format, int32_t vertexCount, int32_t usage) {
    // The manager takes usage before the vertex count, the reverse of this method. Both are 32-bit
    // integers, so the compiler would not notice a swap. AllocIndexArray reorders its arguments in
    // the same way.
    return vbManager ? vbManager->AllocVertexArray(format, usage, vertexCount) : nullptr;
}

IVertexArray* IGLDevice::AllocShadowVertexArray(uint32_t format, IVertexArray* source) {
    return vbManager ? vbManager->AllocShadowVertexArray(format, source) : nullptr;
}

void IGLDevice::FreeVertexArray(IVertexArray* array) {
    if (vbManager) vbManager->FreeVertexArray(array);
}

IIndexArray* IGLDevice::AllocIndexArray(int32_t indexCount, int32_t usage) {
    return ibManager ? ibManager->AllocIndexArray(usage, indexCount) : nullptr;
}

void IGLDevice::FreeIndexArray(IIndexArray* array) {
    if (ibManager) ibManager->FreeIndexArray(array);
}

void IGLDevice::FreeAllArrays() {
    if (vbManager) vbManager->FreeAll();
    if (ibManager) ibManager->FreeAll();
}

void IGLDevice::ReportResources(bool) {
    if (vbManager) vbManager->Report();
    if (ibManager) ibManager->Report();
}

// ---- Display lists ----

IDisplayList* IGLDevice::CreateDisplayList() {
    const GLuint name = glGenLists(1);
    auto* list = new IGLDisplayList(name);
    // The device keeps track of the list until DeleteDisplayList, which removes it from here, so
    // lists should be released through that method and not deleted directly.
    displayLists.push_back(list);
    return list;
}

void IGLDevice::DeleteDisplayList(IDisplayList* list) {
    if (!list) return;
    auto* glList = dynamic_cast<IGLDisplayList*>(list);
    auto it = std::find(displayLists.begin(), displayLists.end(), glList);
    if (it != displayLists.end()) displayLists.erase(it);
    // The GL name is released before the wrapper is deleted, because the wrapper holds it.
    if (glList) glDeleteLists(glList->GetListName(), 1);
    delete list;
}

// Replays the recorded commands once per pass of the current shader, or once in the global colour
// without a shader. Unlike the stream draws it leaves the primitive and draw counters unchanged.
void IGLDevice::ExecuteDisplayList(IDisplayList* list) {
    auto* glList = dynamic_cast<IGLDisplayList*>(list);
    if (!glList) {
        kernel::logInfo2("[IGLDevice::ExecuteDisplayList] Invalid arguments: 0x%08X.\n", pointerBits(list));
        return;
    }
    if (!currentShader) glColor4ubv(globalColor);
    const int32_t passes = currentShader ? currentShader->GetPassCount() : 0;
    for (int32_t i = 0; i < std::max(passes, 1); ++i) {
        IShaderPass* pass = nullptr;
        if (passes > 0) {
            SetShaderPass(currentShader->GetPass(i));
            pass = currentPass;
            if (pass) {
                // Light positions were fixed with the model-view in force
                // when they were programmed.
                if (lightsDirty) {
                    // Enabling each light again reprograms it under the present model-view. The
                    // flag is cleared afterwards, so this happens in the first pass only and later
                    // passes reuse the result.
                    for (int32_t handle : enabledLights) {
                        if (handle > 0) EnableLight(handle);
                    }
                    lightsDirty = false;
                }
                pass->Prepare();
            }
        }
        if (pass) pass->BeginPass(i, 0);
        glCallList(glList->GetListName());
        if (pass) pass->EndPass();
    }
}

bool IGLDisplayList::Begin() {
    if (recording) {
        kernel::logInfo2("[IGLDisplayList::Begin] Already in begin: %d\n", int(name));
        return false;
    }
    // GL_COMPILE records without drawing; the commands take effect when the list is executed.
    // Recording again under the same name replaces the earlier contents. GL allows one open list
    // at a time, while the flag covers only this object, so callers must end one list before
    // beginning another.
    glNewList(name, GL_COMPILE);
    recording = true;
    return true;
}

void IGLDisplayList::End() {
    // Makes an unmatched End harmless, where glEndList without an open list would be a GL error.
    if (!recording) return;
    glEndList();
    recording = false;
}

// ---- Immediate mode ----

bool IGLDevice::Begin(int32_t primitiveType) {
    if (inImmediateMode) {
        kernel::logInfo2("[IGLDevice::Begin] Already in begin: %d\n", int(primitiveType));
        return false;
    }
    if (primitiveType < 0 || primitiveType > 8) {
        kernel::logInfo2("[IGLDevice::Begin] Invalid arguments: %d\n", int(primitiveType));
        return false;
    }
    // From here until End, GL accepts little besides vertex attributes, so state changes and other
    // draws must wait. The flag lets the attribute methods below tell whether they are inside the
    // pair.
    glBegin(kModes[primitiveType]);
    inImmediateMode = true;
    return true;
}

void IGLDevice::End() {
    if (!inImmediateMode) return;
    glEnd();
    inImmediateMode = false;
}

void IGLDevice::Vertex(float x, float y, float z) {
    // glVertex emits a vertex with the latest normal, colour and texture coordinates, so those
    // must be given before it.
    if (inImmediateMode) glVertex3f(x, y, z);
}

void IGLDevice::Normal(float x, float y, float z) {
    if (inImmediateMode) glNormal3f(x, y, z);
}

void IGLDevice::Color3(float r, float g, float b) {
    // GL itself would accept a colour outside Begin and End, but here it is dropped, so a colour
    // set before Begin has no effect. The same goes for the normal and the other attributes.
    if (inImmediateMode) glColor3f(r, g, b);
}

void IGLDevice::Color4(float r, float g, float b, float a) {
    if (inImmediateMode) glColor4f(r, g, b, a);
}

void IGLDevice::SecondaryColor(float r, float g, float b) {
    // Without the extension the value is silently ignored and the primitive is drawn without it.
    // FogCoord and VertexWeight do the same.
    if (!inImmediateMode || !has(GLExt::EXT_secondary_color)) return;
    using Color3f = void (*)(GLfloat, GLfloat, GLfloat);
    if (auto f = [] { static GLProc<Color3f> proc("glSecondaryColor3fEXT"); return proc.get(); }()) f(r, g, b);
}

void IGLDevice::FogCoord(float value) {
    if (!inImmediateMode || !has(GLExt::EXT_fog_coord)) return;
    using Float1 = void (*)(GLfloat);
    if (auto f = [] { static GLProc<Float1> proc("glFogCoordfEXT"); return proc.get(); }()) f(value);
}

void IGLDevice::VertexWeight(float w) {
    if (!inImmediateMode || !has(GLExt::EXT_vertex_weighting)) return;
    using Float1 = void (*)(GLfloat);
    if (auto f = [] { static GLProc<Float1> proc("glVertexWeightfEXT"); return proc.get(); }()) f(w);
}

void IGLDevice::TexCoord1(int32_t layer, float s) {
    if (!inImmediateMode) return;
    // With multitexture the layer picks the unit by offset, so layer 2 goes to kTexture0 + 2.
    // Without it only layer 0 exists and coordinates for other layers are dropped, which lets
    // callers send all their layers either way. TexCoord2 and TexCoord3 differ only in the number
    // of coordinates.
    if (has(GLExt::ARB_multitexture)) {
        using MultiTexCoord1 = void (*)(GLenum, GLfloat);
        if (auto f = [] { static GLProc<MultiTexCoord1> proc("glMultiTexCoord1fARB"); return proc.get(); }()) f(kTexture0 + GLenum(layer), s);
    } else if (layer == 0) {
        glTexCoord1f(s);
    }
}

void IGLDevice::TexCoord2(int32_t layer, float s, float t) {
    if (!inImmediateMode) return;
    if (has(GLExt::ARB_multitexture)) {
        using MultiTexCoord2 = void (*)(GLenum, GLfloat, GLfloat);
        if (auto f = [] { static GLProc<MultiTexCoord2> proc("glMultiTexCoord2fARB"); return proc.get(); }()) f(kTexture0 + GLenum(layer), s, t);
    } else if (layer == 0) {
        glTexCoord2f(s, t);
    }
}

void IGLDevice::TexCoord3(int32_t layer, float s, float t, float r) {
    if (!inImmediateMode) return;
    if (has(GLExt::ARB_multitexture)) {
        using MultiTexCoord3 = void (*)(GLenum, GLfloat, GLfloat, GLfloat);
        if (auto f = [] { static GLProc<MultiTexCoord3> proc("glMultiTexCoord3fARB"); return proc.get(); }()) f(kTexture0 + GLenum(layer), s, t, r);
    } else if (layer == 0) {
        glTexCoord3f(s, t, r);
    }
}

}  // namespace vexel::glrender
