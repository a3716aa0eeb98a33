#pragma once
// Registration of the text and ground nodes: their rows of the engine class
// table ("Ntextsegment", "Ntextpolygon", "Nunderpolygon"). May run more than
// once.
namespace vexel::engine {

void fillTextNodeEngineClasses();

}  // namespace vexel::engine
