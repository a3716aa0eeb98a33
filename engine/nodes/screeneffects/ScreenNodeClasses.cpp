/*
 * Ties the script-visible names of the screen, post-effect, polygon and group helper nodes to
 * their C++ classes and attribute interfaces. A file-level constant hands the fill function over
 * during static initialisation, so no explicit call is needed here.
 */
#include "engine/nodes/screeneffects/ScreenNodeClasses.h"

#include "engine/nodes/screeneffects/GroupHelperNodes.h"
#include "engine/nodes/screeneffects/NPostEffect.h"
#include "engine/nodes/screeneffects/PolygonNodes.h"
#include "engine/nodes/screeneffects/PostEffectKinds.h"
#include "engine/nodes/screeneffects/ScreenEffectNodes.h"
#include "engine/scene/files/EngineClasses.h"

namespace vexel::engine {

// Each instance() visible in this directory's screen-effect classes builds its interface on first
// use, so the rows do not depend on the initialisation order of other source files.
void fillScreenNodeEngineClasses() {
    setEngineClass<NShake>("NShake", NShake::NShake_ScriptInterface::instance());
    setEngineClass<NFaint>("NFaint", NFaint::NFaint_ScriptInterface::instance());
    // This class declares no attributes of its own, so its row uses the base interface directly;
    // the rows below with l3Object's or Group's interface likewise expose only that interface's
    // attributes.
    setEngineClass<BlackBackGround>("BlackBackGround", Nsebase::Nsebase_ScriptInterface::instance());
    setEngineClass<Nfade>("Nfade", Nfade::Nfade_ScriptInterface::instance());
    setEngineClass<NPostEffect>("NPostEffect", NPostEffect::NPostEffect_ScriptInterface::instance());
    setEngineClass<PostEffectBloom>("PostEffectBloom", kernel::l3Object_ScriptInterface::instance());
    setEngineClass<PostEffectVolumnLight>("PostEffectVolumnLight", kernel::l3Object_ScriptInterface::instance());
    setEngineClass<Npolygon>("Npolygon", Npolygon::Npolygon_ScriptInterface::instance());
    setEngineClass<NBGImage>("NBGImage", NBGImage::NBGImage_ScriptInterface::instance());
    setEngineClass<Nsceneloadhelper>("Nsceneloadhelper", Group::Group_ScriptInterface::instance());
    setEngineClass<Nrendertotexture>("Nrendertotexture", Group::Group_ScriptInterface::instance());
    setEngineClass<Nsequence>("Nsequence", Group::Group_ScriptInterface::instance());
}

namespace {
const EngineClassFillAtLoad g_fillAtLoad(&fillScreenNodeEngineClasses);
}  // namespace

}  // namespace vexel::engine
