#pragma once
// Registration of the screen-effect nodes, the post-effect node and kinds,
// the polygon and background-image nodes and the three group helpers:
// their rows of the engine class table.

namespace vexel::engine {

// Fills the rows "NShake", "NFaint", "BlackBackGround", "Nfade",
// "NPostEffect", "PostEffectBloom", "PostEffectVolumnLight", "Npolygon",
// "NBGImage", "Nsceneloadhelper", "Nrendertotexture" and "Nsequence";
// registerEngineClasses then registers them.
void fillScreenNodeEngineClasses();

}  // namespace vexel::engine
