#pragma once
// Interfaces through which the scene core calls classes of later libraries:
// those libraries implement them and register their classes by name; the
// scene core creates the objects through the object factory and calls them
// only through these.
#include <cstdint>

#include "kernel/objects/Object.h"

namespace vexel::glrender {
class IRenderDevice;
class IShader;
}

namespace vexel::engine {

class Node;
class Pass2;

// A named hook on the render state of everything a node draws, called
// around each shader (old-style material) or pass (scripted material). The
// callbacks are not owned by the nodes that list them.
class RenderCallback {
public:
    virtual ~RenderCallback() = default;
    virtual void beforeShaderDraw(Node* node, glrender::IRenderDevice* device, glrender::IShader* shader) = 0;
    virtual void afterShaderDraw(Node* node, glrender::IRenderDevice* device, glrender::IShader* shader) = 0;
    // False without a shader, else the alpha-blend switch of its first pass.
    virtual bool isShaderBlended(glrender::IShader* shader);
    virtual void beforePassDraw(Node*, glrender::IRenderDevice*, Pass2*) {}
    virtual void afterPassDraw(Node*, glrender::IRenderDevice*, Pass2*) {}
    // The pass's alpha-blend switch, read through the hook the scripted
    // materials install; false until then.
    virtual bool isPassBlended(Pass2* pass);
    virtual const char* getName() const = 0;

    static void setPassBlendedQuery(bool (*query)(Pass2* pass));
};

// A script run for a named node event, created by the class name
// "EventHandler".
class IEventHandler : public kernel::l3Object {
public:
    // Loads and compiles the script file at that path of the file tree; a
    // path that does not open leaves the handler as it was.
    virtual void setScript(const char* path) = 0;
    virtual void setEnabled(bool enabled) = 0;
    // True when a compiled script is attached.
    virtual bool isAssigned() const = 0;
    // Runs the script once for an event the receiver got from the sender
    // (null when the event carries none).
    virtual void fire(kernel::l3Object* sender, Node* receiver) = 0;
};

// An animation channel, created by the class name "Channel".
class IChannel : public kernel::l3Object {
public:
    virtual const char* getChannelName() const = 0;
    virtual void setChannelName(const char* name) = 0;
    // Restarts the channel's time; the node does it when it makes one.
    virtual void reset() {}
};

}  // namespace vexel::engine
