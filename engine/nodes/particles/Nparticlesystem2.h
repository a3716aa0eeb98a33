#pragma once
// Nparticlesystem2: a scene node drawing a cloud of camera-facing, textured
// quads whose behaviour two engine scripts decide. The init script runs once
// for every new particle, the update script for every live particle at every
// simulation step; both read key-frame curves (paths) through the node's
// command "EvalPath". Settings, scripts and paths come from an XML particle
// file with the root "ps".
//
// The node simulates inside its cull, on the kernel's millisecond clock: it
// advances only while a camera culls it, and a pause is caught up in one
// step. Particle records are recycled through a free list. Every particle is
// drawn as one quad facing the camera, sorted back to front and drawn with
// one indexed call through the node's own shader.
//
// Main thread only; the script variables are shared by all particles and by
// both scripts, so runs of one node never overlap.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/scene/graph/Node.h"
#include "engine/scene/render/RenderDatas.h"
#include "kernel/objects/Value.h"
#include "script/DynamicValue.h"
#include "script/ScriptTask.h"
#include "script/expressions/ValueNodes.h"

namespace vexel::glrender {
class IRenderDevice;
class IShader;
class ITexture;
class ITexMap;
}  // namespace vexel::glrender

namespace vexel::engine {

class Skin;

// One particle. The colour bytes are what the scripts left in the low 8
// bits of "_red_" ... "_alpha_".
struct ScriptParticle {
    vec3 position{0.0f, 0.0f, 0.0f};
    uint8_t red = 0, green = 0, blue = 0, alpha = 0;
    float age = 0.0f;
    float sizeX = 0.0f, sizeY = 0.0f;  // half-width and half-height
    float lifetime = 0.0f;
    float rotation = 0.0f;  // radians about the view direction
    uint32_t lastUpdate = 0;  // ms of the last script run on it
    vec3 tempv[4] = {vec3(0.0f, 0.0f, 0.0f), vec3(0.0f, 0.0f, 0.0f), vec3(0.0f, 0.0f, 0.0f), vec3(0.0f, 0.0f, 0.0f)};
    mat44 tempm[2];
    ScriptParticle* next = nullptr;
};

class Nparticlesystem2 : public Node, public RenderDatas {
public:
    // 16-bit indices reach 65536 vertices, four per particle: the live
    // count never exceeds this, whatever the capacity or a spawn asks.
    static constexpr uint32_t kMaxParticles = 16384;
    // Scripts resize the path list by attribute; beyond this it is refused.
    static constexpr int32_t kMaxPaths = 4096;

    Nparticlesystem2();
    ~Nparticlesystem2() override;

    static const char* scriptClassName() { return "Nparticlesystem2"; }

    // ---- Node ----
    // Scene files keep only "class", "file" and "name".
    bool loadAttribute(TiXmlElement* element) override;
    bool writeAttribute(TiXmlElement* element) override;
    // Submits the node's render data with its skin (layer 1, kind 1).
    void cullChildren(kernel::l3Object* view, RenderQueue* queue) override;
    // The simulation step, then the base cull while particles live.
    void cull(kernel::l3Object* view, RenderQueue* queue) override;
    using Node::load;
    // The hook the base cull calls for a visible node: loads the particle
    // file once per change of the file name.
    bool load(kernel::l3Object* view, const char* loadPath) override;
    // The bound from the local box of the live particles.
    void computeBound() override;
    using Node::getBound;

    virtual void spawnParticles(uint32_t count, uint32_t now);
    virtual void killAllParticles();
    virtual void updateParticles(uint32_t now);

    // ---- RenderDatas ----
    // Builds, sorts and uploads the quads; false with nothing to draw.
    bool BeginRender(glrender::IRenderDevice* device) override;
    void Render(glrender::IRenderDevice* device) override;

    // ---- Commands ----
    void FadeIn(int32_t count);
    void FadeOut();
    void PopOut();
    void InitPath(int32_t index, kernel::FloatArray times, kernel::FloatArray values, int32_t repeat,
                  int32_t interpolation);
    // The new path's index; -1 (nothing appended) when values has fewer
    // entries than times.
    int32_t AppendPath(kernel::FloatArray times, kernel::FloatArray values, int32_t repeat, int32_t interpolation);
    void RemovePath(int32_t index);
    // 0 for an index outside the path list.
    float EvalPath(int32_t index, float seconds);
    // The command "load": stores the path and loads it with the device
    // found under "$RenderDevice"; 1 on success, 0 otherwise.
    int32_t loadCommand(std::string path);

    // Reads and applies the particle file now (the path stored in `file`).
    // False, with the node unchanged, when the file or one of its script
    // files cannot be read or the file has no root "ps".
    bool loadFile();
    // The same for the text of a particle file (its script files are still
    // read through the file tree).
    bool loadText(const std::string& text);

    // ---- Attributes ----
    int32_t getMaxParticleCount() const { return maxParticleCount_; }
    void setMaxParticleCount(int32_t value) { maxParticleCount_ = value; }
    int32_t getMinParticleCount() const { return minParticleCount_; }
    void setMinParticleCount(int32_t value) { minParticleCount_ = value; }
    int32_t getLoopCount() const { return loopCount_; }
    void setLoopCount(int32_t value) { loopCount_ = value; }
    float getEmitRate() const { return emitRate_; }
    void setEmitRate(float value) { emitRate_ = value; }
    int32_t getFixCountEnabled() const { return fixCountEnabled_ ? 1 : 0; }
    void setFixCountEnabled(int32_t value) { fixCountEnabled_ = value != 0; }
    int32_t getFixedCount() const { return fixedCount_; }
    void setFixedCount(int32_t value) { fixedCount_ = value; }
    int32_t getBlendingMode() const { return blendingMode_; }
    void setBlendingMode(int32_t value) { blendingMode_ = value; }
    const std::string& getTexture() const { return textureName_; }
    void setTexture(const std::string& name);
    int32_t getPathCount() const { return static_cast<int32_t>(paths_.size()); }
    void setPathCount(int32_t count);
    int32_t getRunning() const { return running_ ? 1 : 0; }

    // ---- State, for the owner and tests ----
    const std::string& getFile() const { return file_; }
    void setFile(const std::string& path) { file_ = path; }
    uint32_t getLiveCount() const { return liveCount_; }
    // The capacity emission fills up to: FixedCount or MaxParticleCount,
    // taken as unsigned and kept within kMaxParticles.
    uint32_t getCapacity() const;
    bool isFadingOut() const { return fadingOut_; }
    int32_t getEmptyPassCount() const { return emptyPassCount_; }
    uint32_t getStartTime() const { return startTime_; }
    uint32_t getLastEmitTime() const { return lastEmitTime_; }
    // Head of the live list (newest first).
    const ScriptParticle* firstParticle() const { return live_; }
    const vec3& getBoxMin() const { return boxMin_; }
    const vec3& getBoxMax() const { return boxMax_; }
    Skin* getSkin() const { return skin_.get(); }
    glrender::IShader* getShader() const { return shader_; }
    glrender::ITexture* getDeviceTexture() const { return texture_.get(); }
    glrender::ITexMap* getTexMap() const { return texMap_.get(); }
    kernel::ScriptTask& initTask() { return initTask_; }
    kernel::ScriptTask& updateTask() { return updateTask_; }

    // ---- Device objects ----
    // Texture, texture map and pass, in this order; clears the texture mark.
    void refreshDeviceObjects(glrender::IRenderDevice* device);
    void loadTexture(glrender::IRenderDevice* device);
    void buildTextureMap(glrender::IRenderDevice* device);
    void buildPass(glrender::IRenderDevice* device);
    // Buffers for max(capacity, live count) particles, four vertices and
    // four indices each; too small ones are freed and made again.
    bool ensureBuffers(glrender::IRenderDevice* device);
    // Texture and texture map go, the skin loses its group and the pass its
    // stage; the shader stays.
    void releaseDeviceObjects(glrender::IRenderDevice* device);

    class Nparticlesystem2_ScriptInterface : public kernel::ClassScriptInterface {
    public:
        static Nparticlesystem2_ScriptInterface* getInstance();

    private:
        Nparticlesystem2_ScriptInterface();
    };

private:
    struct Variables;

    void emitParticles();
    // Takes a record from the free list, or a new one.
    ScriptParticle* takeParticle();
    void copyIn(const ScriptParticle& particle);
    void copyOut(ScriptParticle& particle);
    void beginRun(uint32_t now);
    void endRun();
    void freeList(ScriptParticle*& head);
    void setPassStage(bool textured);
    void sortByKey();

    std::string file_;
    int32_t maxParticleCount_ = 100;
    int32_t minParticleCount_ = 0;
    uint32_t liveCount_ = 0;
    int32_t fixedCount_ = 0;
    int32_t loopCount_ = 0;
    int32_t emptyPassCount_ = 0;
    float emitRate_ = 10.0f;
    uint32_t startTime_ = 0;
    uint32_t lastEmitTime_ = 0;
    bool running_ = false;
    bool fadingOut_ = false;
    bool fixCountEnabled_ = false;
    int32_t blendingMode_ = 4;
    vec3 boxMin_{0.0f, 0.0f, 0.0f};
    vec3 boxMax_{0.0f, 0.0f, 0.0f};
    ScriptParticle* live_ = nullptr;
    ScriptParticle* free_ = nullptr;
    std::vector<float> sortKeys_;
    std::vector<uint32_t> sortOrder_;
    std::vector<uint32_t> sortScratch_;
    std::vector<uint32_t> sortBits_;
    std::vector<uint32_t> sortBitsScratch_;
    kernel::ScriptTask initTask_;
    kernel::ScriptTask updateTask_;
    glrender::IShader* shader_ = nullptr;  // owned by the device's shader manager
    utils::AutoRef<glrender::ITexMap> texMap_;
    utils::AutoRef<glrender::ITexture> texture_;
    utils::AutoRef<Skin> skin_;
    // Particles the buffers hold room for.
    uint32_t bufferParticles_ = 0;
    std::string textureName_;
    bool textureDirty_ = false;
    // The device refresh ran once: a device that makes no shader is not
    // asked again every frame.
    bool refreshed_ = false;
    Variables* vars_ = nullptr;
    std::vector<math::DynamicValue<float>> paths_;
    // The file name last loaded through the visibility hook.
    std::string loadedFile_;
    bool fileTried_ = false;
};

// Fills the class-table row of "Nparticlesystem2".
void fillParticleSystemEngineClasses();

}  // namespace vexel::engine
