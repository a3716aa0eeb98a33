#pragma once
// EventHandler: an engine-language script bound to a named event of a scene
// node. The node's event map creates it by class name and fires it; each
// run sees two object variables, "Sender" (the object the event came from,
// empty when it carries none) and "Receiver" (the node that got it), which
// are emptied again after the run so that the handler keeps neither alive.
// A plain kernel object, not a node; nothing of it is written to scene
// files. Main thread only.
#include <memory>
#include <string>

#include "engine/scene/graph/SceneInterfaces.h"
#include "kernel/objects/ScriptInterface.h"
#include "kernel/objects/Value.h"
#include "script/Expression.h"
#include "script/expressions/ValueNodes.h"

namespace vexel::kernel {
class ScriptTask;
}

namespace vexel::engine {

class EventHandler : public IEventHandler {
public:
    EventHandler();
    ~EventHandler() override;

    static const char* scriptClassName() { return "EventHandler"; }

    // Reads the file (open flags 17) and compiles it. A file that does not
    // open changes nothing; a compile error drops the script, so the handler
    // is unassigned and inert until a later script compiles.
    void setScript(const char* path) override;
    void setEnabled(bool on) override { enabled_ = on; }
    bool isAssigned() const override { return task_ != nullptr; }
    void fire(kernel::l3Object* sender, Node* receiver) override { invoke(sender, receiver); }
    void invoke(kernel::l3Object* sender, Node* receiver);

    // Attribute accessors. "enabled" reads 1 only while a script is attached.
    int32_t getEnabled() const { return enabled_ && task_ ? 1 : 0; }
    void setEnabledAttribute(int32_t on) { enabled_ = on != 0; }
    const std::string& getScriptPath() const { return script_; }
    void setScriptPath(const std::string& path) { setScript(path.c_str()); }
    const std::string& getEventName() const { return eventName_; }
    void setEventName(const std::string& name) { eventName_ = name; }
    int32_t getAssigned() const { return task_ ? 1 : 0; }

    class EventHandler_ScriptInterface : public kernel::ClassScriptInterface {
    public:
        static EventHandler_ScriptInterface* instance();

    private:
        EventHandler_ScriptInterface();
    };

private:
    std::string eventName_;
    std::string script_;
    bool enabled_ = false;
    std::shared_ptr<kernel::ScriptTask> task_;
    kernel::NodeRef<kernel::ExpLValue<kernel::ObjectRef>> sender_;
    kernel::NodeRef<kernel::ExpLValue<kernel::ObjectRef>> receiver_;
};

}  // namespace vexel::engine
