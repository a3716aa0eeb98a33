// Twenty billboard emitters of 500 live particles each, one frame per
// iteration: the Euler step of every particle and the camera-facing quads
// (six vertices and colours each) written into the render arrays, against
// a plain loop doing the same step and the same vertex writes over flat
// arrays. Emission is saturated (every emitter is full), so both sides do
// the same work per particle.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/nodes/particles/EmitterNodeClasses.h"
#include "engine/nodes/particles/Nparticlesys.h"
#include "engine/scene/cameras/Camera.h"
#include "engine/scene/files/EngineClasses.h"
#include "engine/scene/render/PackedColor.h"
#include "engine/scene/render/RenderQueue.h"
#include "kernel/objects/ObjectFactory.h"
#include "kernel/server/KernelApi.h"
#include "kernel/server/KernelServer.h"
#include "platform/CRuntime.h"

namespace {

using namespace vexel;
using engine::Nparticlesys;
using kernel::vec3;
using kernel::vec4;
using math::mat44;

constexpr int kEmitters = 20;
constexpr int kParticles = 500;
constexpr float kDt = 1.0f / 60.0f;

// Shared by both benchmarks. An early return from the constructor leaves ok false, and both then
// skip with an error.
struct World {
    World() {
        // The kernel, the object factory and the class registrations must be in place before the
        // first emitter is created by name below.
        kernel::l3Kernel_Initialize();
        kernel::l3ObjectFactory::install(kernel::l3Kernel_GetServer()->getFactory());
        engine::fillEmitterNodeEngineClasses();
        engine::registerEngineClasses();
        platform::crtSrand(1);
        camera.setPerspective(1.0472f, 1.0f, 0.1f, 1000.0f);
        mat44 pose;
        pose.MakeTranslation(0.0f, 2.0f, 30.0f);
        camera.setMatrix(pose);
        for (int i = 0; i < kEmitters; ++i) {
            utils::AutoRef<Nparticlesys> s(dynamic_cast<Nparticlesys*>(kernel::l3Kernel_CreateObject("Nparticlesys")));
            if (!s) return;
            s->setCullDistance(-1.0f);
            s->setCountMax(kParticles);
            // A life far longer than the run, so no particle expires and the count stays at 500.
            s->setLife(1.0e9f);
            // 5,000 per second over the 0.1 second step below gives exactly the 500 wanted.
            s->setEmitRate(float(kParticles) * 10.0f);  // all 500 in the first clamped step
            s->setEmitRangeMin(-1.0f, 0.0f, -1.0f);
            s->setEmitRangeMax(1.0f, 0.0f, 1.0f);
            // The peer loop repeats the gravity, resistance, colour and size numbers set here as
            // its own constants; change both together or the two sides do different work.
            s->setGravity(vec3(0.0f, -0.1f, 0.0f));
            s->setResistance(0.001f);
            s->setColorChange(vec4(0.0f, 0.0f, 0.0f, -0.0001f));
            s->setSizeChange(0.0001f);
            mat44 world;
            // Lays the emitters out in four rows of five: i = 7 gives column 2 and row 1, so x = 0
            // and z = -4.
            world.MakeTranslation(float(i % 5) * 4.0f - 8.0f, 0.0f, float(i / 5) * -4.0f);
            worlds.push_back(world);
            frame(*s, world);  // sizes the arrays
            s->update(0, 0.1f);
            systems.push_back(s);
        }
        ok = true;
        // Checks that each emitter is really full, since the item counts and the peer's array
        // sizes assume 500 particles.
        for (const auto& s : systems) ok = ok && s->getParticles().size() == size_t(kParticles);
    }
    // Culls one emitter through the shared queue, which is reset first so that entries from the
    // previous emitter do not pile up.
    void frame(Nparticlesys& s, const mat44& world) {
        queue.reset();
        queue.camera = &camera;
        queue.cullFlags = 4;
        queue.cullMatrix = world;
        s.cull(nullptr, &queue);
    }
    engine::Camera camera;
    engine::RenderQueue queue;
    std::vector<utils::AutoRef<Nparticlesys>> systems;
    std::vector<mat44> worlds;
    bool ok = false;
};

// Allocated and not deleted, so the emitters are not released during static destruction at exit.
World& world() {
    static World* shared = new World;  // lives until exit
    return *shared;
}

void BM_EmitterFrame_Ours(benchmark::State& state) {
    World& w = world();
    if (!w.ok) return state.SkipWithError("no emitters");
    for (auto _ : state) {
        for (int i = 0; i < kEmitters; ++i) {
            w.systems[size_t(i)]->update(0, kDt);
            w.frame(*w.systems[size_t(i)], w.worlds[size_t(i)]);
        }
        benchmark::DoNotOptimize(w.systems[0]->positions.data());
    }
    // Each iteration counts 20 x 500 = 10,000 particles.
    state.SetItemsProcessed(state.iterations() * kEmitters * kParticles);
}
BENCHMARK(BM_EmitterFrame_Ours)->Unit(benchmark::kMicrosecond);

// The same particles as flat records and the same arithmetic, written
// straight into plain vertex arrays.
struct PlainParticle {
    // The field order must match the braced list that fills these records in the peer benchmark.
    vec3 position, velocity;
    vec4 colour;
    float size, age, rotation, rotationSpeed;
};

void BM_EmitterFrame_Peer(benchmark::State& state) {
    World& w = world();
    if (!w.ok) return state.SkipWithError("no emitters");
    // The peer steps its own copies, so the shared emitters are left as they were. The copies
    // start from whatever state the emitters have reached by then.
    std::vector<std::vector<PlainParticle>> clouds(kEmitters);
    for (int i = 0; i < kEmitters; ++i)
        for (const auto& p : w.systems[size_t(i)]->getParticles())
            clouds[size_t(i)].push_back({p.position, p.velocity, p.colour, p.size, p.age, p.rotation, p.rotationSpeed});
    // Each emitter owns its arrays, as the nodes do.
    std::vector<std::vector<vec3>> positionArrays(kEmitters, std::vector<vec3>(size_t(kParticles) * 6));
    // Six vertices for each of 500 particles make 3,000 entries per emitter.
    std::vector<std::vector<uint32_t>> colourArrays(kEmitters, std::vector<uint32_t>(size_t(kParticles) * 6));
    const vec3 gravity(0.0f, -0.1f, 0.0f);
    const vec4 change(0.0f, 0.0f, 0.0f, -0.0001f);
    // Read once outside the loop, as the camera does not move.
    const mat44 view = w.camera.getViewMatrix();
    for (auto _ : state) {
        for (int e = 0; e < kEmitters; ++e) {
            mat44 m;
            // Combines view and world, so particle positions come out in camera space, where
            // offsets in x and y alone make a quad face the camera.
            mat44::multiply44(m, view, w.worlds[size_t(e)]);
            std::vector<vec3>& positions = positionArrays[size_t(e)];
            std::vector<uint32_t>& colours = colourArrays[size_t(e)];
            size_t q = 0;
            for (PlainParticle& p : clouds[size_t(e)]) {
                p.age += kDt;
                for (int k = 0; k < 3; ++k) {
                    // Velocity is updated before position, which then uses the new value. The
                    // resistance factor applies per step and is not scaled by time. From rest, y
                    // velocity becomes -0.1 / 60 x 0.999 = -0.001665, and position moves by a
                    // sixtieth of that.
                    p.velocity.m[k] = (p.velocity.m[k] + gravity.m[k] * kDt) * (1.0f - 0.001f);
                    p.position.m[k] += p.velocity.m[k] * kDt;
                }
                for (int k = 0; k < 4; ++k) p.colour.m[k] += change.m[k] * kDt;
                p.size += 0.0001f * kDt;
                p.rotation += p.rotationSpeed * kDt;
                const vec3 a = m.transformPoint44(p.position);
                // The size is used as half an edge, so a particle of size 1 gives a quad 2 units
                // wide.
                const float h = p.size;
                // Two triangles: bottom left, bottom right, top right, then top right, top left,
                // bottom left. The corners on the diagonal are written twice because there is no
                // index array.
                const float dx[6] = {-h, h, h, h, -h, -h}, dy[6] = {-h, -h, h, h, h, -h};
                const uint32_t c = engine::packColorVec4(p.colour);
                for (int k = 0; k < 6; ++k) {
                    // Each particle owns six consecutive slots; the one with q = 2 fills 12 to 17.
                    positions[q * 6 + size_t(k)] = vec3(a.m[0] + dx[k], a.m[1] + dy[k], a.m[2]);
                    colours[q * 6 + size_t(k)] = c;
                }
                ++q;
            }
            // Nothing reads the arrays afterwards, so without these two calls the vertex writes
            // could be optimised away.
            benchmark::DoNotOptimize(positions.data());
            benchmark::DoNotOptimize(colours.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * kEmitters * kParticles);
}
BENCHMARK(BM_EmitterFrame_Peer)->Unit(benchmark::kMicrosecond);

}  // namespace
