// One particle system of 10,000 live particles, in one run:
// - the update step: the engine's update script (the system's default one:
//   move, four path look-ups for size and colour, fade) run per particle,
//   against the same update as a Lua 5.1 function called per particle with
//   the fields as arguments and results, its path look-ups calling the same
//   key-frame curves;
// - drawing preparation on the OpenGL device (Mesa): quads built, radix
//   sorted and uploaded, against a plain loop that sorts the particles by
//   depth with std::sort and writes and uploads the same vertices.
#include <benchmark/benchmark.h>

#include <lua.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/nodes/particles/Nparticlesystem2.h"
#include "engine/scene/files/EngineClasses.h"
#include "engine/scene/skins/Skin2.h"
#include "glrender/device/RenderGL.h"
#include "glrender/device/VertexArray.h"
#include "kernel/objects/ObjectFactory.h"
#include "kernel/server/KernelApi.h"
#include "kernel/server/KernelServer.h"
#include "platform/Window.h"
#include "script/DynamicValue.h"
#include "script/lib/BuiltinLibrary.h"
#include "tests/engine/scene/VertexColourDrawing.h"

namespace {

using namespace vexel;
using engine::Nparticlesystem2;
using engine::ScriptParticle;
using kernel::vec3;

// The system's limit, the number faded in and the count for the live check are all this value, and
// it scales the items-per-second figures. The drawing peer writes four vertices for each particle,
// so 40,000 in all.
constexpr int32_t kParticles = 10000;
constexpr int32_t kSize = 64;

// Spread over a cube, long-lived, drifting; the paths give size and colour.
const char* const kInitScript =
    "void main () { _lifetime_ = 100000; _age_ = 0;"
    " _position_ = [_rand_range(-10, 10), _rand_range(-10, 10), _rand_range(-10, 10)];"
    " _tempv1_ = [_rand_range(-0.1, 0.1), _rand_range(-0.1, 0.1), _rand_range(-0.1, 0.1)];"
    " _red_ = 255; _green_ = 255; _blue_ = 255; _alpha_ = 255; _size_x_ = 0.1; _size_y_ = 0.1; }";

// The curves both sides read: size, red, green, blue over the age.
void fillPath(math::DynamicValue<float>& path, int index) {
    // Linear interpolation and looping must match what InitPath is given in World, or the two
    // sides would read different curves.
    path._nInterpType = math::DynamicModes::LINEAR;
    path._nRepeatMode = math::DynamicModes::LOOPED;
    // Keys lie one second apart, at 0 to 4000 ms. Path 1 gets 11, 48, 85, 122, 159; the largest
    // value over the four paths is 148 + 33 = 181, so each key fits a colour byte.
    for (int k = 0; k < 5; ++k) path.InsertKey(k * 1000, float((k * 37 + index * 11) % 255));
}

// Built once and shared by all four cases: kernel and classes first, then the display, then the
// particle system. A failed script load returns early and leaves ok false. A missing display
// leaves device empty but does not touch ok, so the update cases can still run while the drawing
// cases skip.
struct World {
    World() {
        kernel::l3Kernel_Initialize();
        kernel::registerScriptLibrary();
        kernel::l3ObjectFactory::install(kernel::l3Kernel_GetServer()->getFactory());
        engine::registerMaterialClasses();
        kernel::l3Kernel_RegisterClass("Nparticlesystem2", &engine::createEngineObject<Nparticlesystem2>,
                                       &engine::destroyEngineObject<Nparticlesystem2>,
                                       Nparticlesystem2::Nparticlesystem2_ScriptInterface::getInstance());
        // The backend has to be chosen before OpenDisplay makes the window.
        platform::selectWindowBackend(platform::WindowBackend::Headless);
        glrender::RegisterRenderClasses();
        glrender::useDirect3D9 = false;
        // The cast gives null when the created object is not an l3RenderGL, and the test below
        // then leaves device empty.
        render.reset(dynamic_cast<glrender::l3RenderGL*>(kernel::l3Kernel_CreateObject("l3RenderGL", nullptr)));
        if (render && render->OpenDisplay(kSize, kSize, 32, 24, 8, 0, "particles bench", false, nullptr))
            device = render->GetDevice();
        if (device) ferro::test::setUpFlatDrawing(*device, kSize, kSize);

        system.reset(dynamic_cast<Nparticlesystem2*>(kernel::l3Kernel_CreateObject("Nparticlesystem2", nullptr)));
        // The script sets each particle's starting fields, so it has to be loaded before FadeIn
        // makes the particles.
        if (!system || !system->initTask().LoadScript(kInitScript)) return;
        system->setPathCount(4);
        for (int i = 0; i < 4; ++i) {
            std::vector<float> times, values;
            math::DynamicValue<float> path;
            fillPath(path, i);
            for (const auto& key : path.keys()) {
                // InitPath is given seconds while the keys hold milliseconds: 3000 becomes 3.0.
                times.push_back(float(key.time) / 1000.0f);
                values.push_back(key.value);
            }
            system->InitPath(i, times, values, math::DynamicModes::LOOPED, math::DynamicModes::LINEAR);
            // A second copy of the curve, kept outside the system, for the Lua peer to read.
            fillPath(paths[i], i);
        }
        system->setMaxParticleCount(kParticles);
        system->FadeIn(kParticles);
        // Steps go on from the kernel time the particles were made at.
        now = system->getStartTime();
        // Reached only when the script loaded; a system that made fewer particles than asked for
        // also counts as not usable.
        ok = system->getLiveCount() == uint32_t(kParticles);
    }
    utils::AutoRef<glrender::l3RenderGL> render;
    utils::AutoRef<glrender::IRenderDevice> device;
    utils::AutoRef<Nparticlesystem2> system;
    math::DynamicValue<float> paths[4];
    // Clock in milliseconds, advanced by the engine's update case alone. It persists when the
    // library calls that case again with more iterations, so time never steps back for the system.
    uint32_t now = 0;
    bool ok = false;
};

World& world() {
    static World* shared = new World;  // lives until exit: the context must outlast every case
    return *shared;
}

// ---------------------------------------------------------------- update step

void BM_UpdateStep_Ours(benchmark::State& state) {
    World& w = world();
    if (!w.ok) return state.SkipWithError("no particle system");
    for (auto _ : state) {
        // One step is 16 ms. With a lifetime of 100,000 seconds, a particle lasts about 6.25
        // million steps.
        w.now += 16;
        w.system->updateParticles(w.now);
    }
    // With fewer live particles the loop would have done less work than the item count below
    // claims.
    if (w.system->getLiveCount() != uint32_t(kParticles)) state.SkipWithError("particles died");
    state.SetItemsProcessed(state.iterations() * kParticles);
}
BENCHMARK(BM_UpdateStep_Ours)->Unit(benchmark::kMillisecond);

// Lua calls this as evalPath(index, seconds). The array of curves comes in as upvalue 1, and an
// index outside 0 to 3 yields 0. Seconds go back to whole milliseconds for the curve, so 1.5 asks
// for 1500.
int luaEvalPath(lua_State* L) {
    auto* paths = static_cast<math::DynamicValue<float>*>(lua_touserdata(L, lua_upvalueindex(1)));
    const int index = int(lua_tointeger(L, 1));
    const float seconds = float(lua_tonumber(L, 2));
    lua_pushnumber(L, index >= 0 && index < 4 ? paths[index].GetValue(int32_t(seconds * 1000.0f)) : 0.0);
    return 1;
}

// The chunk runs once and returns the update function, which keeps evalPath as a local upvalue and
// so avoids a global look-up per call. Alpha fades linearly with age: at 25,000 of 100,000 seconds
// it is 191.25, stored as 191.
const char* const kLuaUpdate =
    "local eval = evalPath\n"
    "return function(x, y, z, vx, vy, vz, age, lifetime)\n"
    "  x, y, z = x + vx, y + vy, z + vz\n"
    "  local sx = eval(0, age)\n"
    "  local sy = eval(0, age)\n"
    "  local r = eval(1, age)\n"
    "  local g = eval(2, age)\n"
    "  local b = eval(3, age)\n"
    "  local a = 255.0 * (lifetime - age) / lifetime\n"
    "  if a < 0 then a = 0 end\n"
    "  return x, y, z, sx, sy, r, g, b, a\n"
    "end\n";

// Works on copies of the particles, so the shared system keeps its state for the other cases. The
// copied next pointers still lead into the system's own list; the loops here go through the vector
// instead.
void BM_UpdateStep_Peer(benchmark::State& state) {
    World& w = world();
    if (!w.ok) return state.SkipWithError("no particle system");
    // The same particles, as plain records.
    std::vector<ScriptParticle> particles;
    for (const ScriptParticle* p = w.system->firstParticle(); p; p = p->next) particles.push_back(*p);
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    // A light userdata is a bare pointer that Lua neither owns nor frees. The curves belong to the
    // shared World, which outlives this Lua state.
    lua_pushlightuserdata(L, w.paths);
    lua_pushcclosure(L, &luaEvalPath, 1);
    lua_setglobal(L, "evalPath");
    // Loading leaves the chunk on the stack, and running it replaces it with the update function
    // it returns. If loading fails, the call is not tried.
    if (luaL_loadstring(L, kLuaUpdate) != 0 || lua_pcall(L, 0, 1, 0) != 0) {
        lua_close(L);
        return state.SkipWithError("the Lua update does not load");
    }
    // Takes the function off the stack and anchors it in the registry, where the collector leaves
    // it alone and an integer key finds it again.
    const int update = luaL_ref(L, LUA_REGISTRYINDEX);
    // A local clock, so this case does not move the time of the engine's system.
    uint32_t now = w.now;
    for (auto _ : state) {
        now += 16;
        for (ScriptParticle& p : particles) {
            if (p.lifetime < p.age) continue;
            // Ages are in seconds and the clock in milliseconds: a 16 ms step adds 0.016.
            const float age = p.age + float(now - p.lastUpdate) / 1000.0f;
            lua_rawgeti(L, LUA_REGISTRYINDEX, update);
            for (int k = 0; k < 3; ++k) lua_pushnumber(L, p.position.m[k]);
            for (int k = 0; k < 3; ++k) lua_pushnumber(L, p.tempv[0].m[k]);
            lua_pushnumber(L, age);
            lua_pushnumber(L, p.lifetime);
            // Eight arguments go in: position, velocity, age and lifetime. Nine results come back,
            // x at index -9 up to alpha at -1, and the reads below depend on that order.
            lua_call(L, 8, 9);
            for (int k = 0; k < 3; ++k) p.position.m[k] = float(lua_tonumber(L, -9 + k));
            p.sizeX = float(lua_tonumber(L, -6));
            p.sizeY = float(lua_tonumber(L, -5));
            // Conversion drops the fraction, so 66.5 is stored as 66.
            p.red = uint8_t(int32_t(lua_tonumber(L, -4)));
            p.green = uint8_t(int32_t(lua_tonumber(L, -3)));
            p.blue = uint8_t(int32_t(lua_tonumber(L, -2)));
            p.alpha = uint8_t(int32_t(lua_tonumber(L, -1)));
            // Without this the stack would grow by nine values per particle.
            lua_pop(L, 9);
            p.age = age;
            p.lastUpdate = now;
        }
    }
    state.SetItemsProcessed(state.iterations() * kParticles);
    luaL_unref(L, LUA_REGISTRYINDEX, update);
    lua_close(L);
}
BENCHMARK(BM_UpdateStep_Peer)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------- drawing preparation

// The camera: turned a little and moved back, so that depths differ.
void placeCamera(glrender::IRenderDevice& device) {
    math::mat44 view;
    view.MakeTranslation(0.5f, -0.25f, -30.0f);
    device.SetTransform(glrender::TRANSFORM_CAMERA, &view);
}

// Nothing advances the particles between iterations, so each pass prepares the same set again from
// the same camera.
void BM_DrawPreparation_Ours(benchmark::State& state) {
    World& w = world();
    if (!w.ok || !w.device) return state.SkipWithError("no OpenGL display or particle system");
    placeCamera(*w.device);
    for (auto _ : state) {
        if (!w.system->BeginRender(w.device.get())) return state.SkipWithError("nothing was prepared");
    }
    state.SetItemsProcessed(state.iterations() * kParticles);
}
BENCHMARK(BM_DrawPreparation_Ours)->Unit(benchmark::kMillisecond);

// Does the work in plain steps: depth per particle, sort, four vertices per quad, upload. Arrays
// and buffers are allocated before the loop, so the timed part reuses them.
void BM_DrawPreparation_Peer(benchmark::State& state) {
    World& w = world();
    if (!w.ok || !w.device) return state.SkipWithError("no OpenGL display or particle system");
    placeCamera(*w.device);
    std::vector<ScriptParticle> particles;
    for (const ScriptParticle* p = w.system->firstParticle(); p; p = p->next) particles.push_back(*p);
    const int32_t vertices = kParticles * 4;
    glrender::IVertexArray* positionArray = w.device->AllocVertexArray(glrender::kStreamPosition, vertices, 1);
    glrender::IVertexArray* uvArray = w.device->AllocVertexArray(glrender::TexCoordMask(0, 2), vertices, 1);
    glrender::IVertexArray* colourArray = w.device->AllocVertexArray(glrender::kStreamColor0, vertices, 1);
    if (!positionArray || !uvArray || !colourArray) return state.SkipWithError("no arrays");
    std::vector<vec3> positions(size_t(vertices), vec3(0, 0, 0));
    std::vector<math::vec2> uvs(static_cast<size_t>(vertices), math::vec2(0, 0));
    std::vector<uint32_t> colours(static_cast<size_t>(vertices), 0u);
    std::vector<std::pair<float, const ScriptParticle*>> order(particles.size());
    for (auto _ : state) {
        math::mat44 m, inverse;
        w.device->GetTransform(glrender::TRANSFORM_WORLDVIEW, m);
        w.device->GetTransform(glrender::TRANSFORM_INVERSE_WORLDVIEW, inverse);
        // The inverse matrix maps the camera's origin back into the particles' space, so its
        // translation part is the eye position there.
        const vec3 eye(inverse.m[12], inverse.m[13], inverse.m[14]);
        // The camera's axes in the particles' space, read across the matrix with a stride of four.
        // Quads built from right and up face the camera.
        const vec3 right(m.m[0], m.m[4], m.m[8]), up(m.m[1], m.m[5], m.m[9]), view(m.m[2], m.m[6], m.m[10]);
        for (size_t i = 0; i < particles.size(); ++i) {
            const ScriptParticle& p = particles[i];
            float depth = 0.0f;
            // Distance along the view axis, not the straight-line distance. With the eye at z 30,
            // a particle at z 10 and a view axis of (0, 0, 1), it is 20.
            for (int k = 0; k < 3; ++k) depth += (eye.m[k] - p.position.m[k]) * view.m[k];
            // The pointers stay valid because the particles vector is not resized after this.
            order[i] = {std::fabs(depth), &p};
        }
        // Farthest first, the order in which blended quads must be drawn.
        std::sort(order.begin(), order.end(),
                  [](const auto& a, const auto& b) { return a.first > b.first; });
        size_t v = 0;
        for (const auto& [depth, p] : order) {
            // The sizes act as half extents: a sizeX of 0.1 makes a quad 0.2 wide.
            const vec3 r = right.scaled3(p->sizeX), u = up.scaled3(p->sizeY);
            for (int k = 0; k < 3; ++k) {
                const float c = p->position.m[k];
                positions[v].m[k] = c - r.m[k] - u.m[k];
                positions[v + 1].m[k] = c + r.m[k] - u.m[k];
                positions[v + 2].m[k] = c + r.m[k] + u.m[k];
                positions[v + 3].m[k] = c - r.m[k] + u.m[k];
            }
            // Same corner order as the positions: lower left, lower right, upper right, upper
            // left, with the second coordinate 1 at the bottom edge.
            uvs[v] = math::vec2(0, 1), uvs[v + 1] = math::vec2(1, 1), uvs[v + 2] = math::vec2(1, 0),
            uvs[v + 3] = math::vec2(0, 0);
            // Alpha goes in the top byte and red in the lowest: alpha 0xFF, blue 0x10, green 0x20,
            // red 0x30 give 0xFF102030.
            const uint32_t colour = uint32_t(p->alpha) << 24 | uint32_t(p->blue) << 16 | uint32_t(p->green) << 8 |
                                    uint32_t(p->red);
            colours[v] = colours[v + 1] = colours[v + 2] = colours[v + 3] = colour;
            v += 4;
        }
        // Sizes are passed in bytes; the colours, for example, take 40,000 * 4 = 160,000.
        positionArray->UpdateData(positions.data(), int32_t(positions.size() * sizeof(vec3)));
        uvArray->UpdateData(uvs.data(), int32_t(uvs.size() * sizeof(math::vec2)));
        colourArray->UpdateData(colours.data(), int32_t(colours.size() * sizeof(uint32_t)));
        benchmark::DoNotOptimize(positions.data());
    }
    state.SetItemsProcessed(state.iterations() * kParticles);
    w.device->FreeVertexArray(positionArray);
    w.device->FreeVertexArray(uvArray);
    w.device->FreeVertexArray(colourArray);
}
BENCHMARK(BM_DrawPreparation_Peer)->Unit(benchmark::kMillisecond);

}  // namespace
