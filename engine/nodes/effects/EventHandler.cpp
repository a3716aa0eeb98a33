#include "engine/nodes/effects/EventHandler.h"

#include "engine/scene/files/SceneIO.h"
#include "engine/scene/graph/Node.h"
#include "script/ScriptTask.h"

namespace vexel::engine {

namespace {

// The static class of both variables: scripts reach the members of the
// scene node that received the event and of the node that sent it. An
// object of another class in either is refused member by member at run
// time, never misread.
constexpr const char* kObjectClass = "Node";

}  // namespace

EventHandler::EventHandler() = default;

EventHandler::~EventHandler() {
    // The variables release what they still hold before the task goes.
    if (sender_) sender_->store(kernel::ObjectRef());
    if (receiver_) receiver_->store(kernel::ObjectRef());
    task_.reset();
}

void EventHandler::setScript(const char* path) {
    std::string text;
    // A file that does not open (or never completes) is ignored: the
    // earlier script stays.
    if (!path || !readTreeFile(path, text)) return;
    if (!task_) {
        task_ = std::make_shared<kernel::ScriptTask>();
        sender_ = new kernel::ExpLValue<kernel::ObjectRef>(kObjectClass);
        receiver_ = new kernel::ExpLValue<kernel::ObjectRef>(kObjectClass);
        task_->BindVariable("Sender", sender_.get());
        task_->BindVariable("Receiver", receiver_.get());
    }
    script_ = path;
    // The task has logged the line of a compile error.
    if (!task_->LoadScript(text.c_str(), text.size())) task_.reset();
}

void EventHandler::invoke(kernel::l3Object* sender, Node* receiver) {
    if (!task_) return;
    // The run's own references: a script that sets this handler's "script"
    // may replace or drop the task and its variables while it runs.
    std::shared_ptr<kernel::ScriptTask> task = task_;
    kernel::NodeRef<kernel::ExpLValue<kernel::ObjectRef>> senderSlot = sender_;
    kernel::NodeRef<kernel::ExpLValue<kernel::ObjectRef>> receiverSlot = receiver_;
    senderSlot->store(kernel::ObjectRef(sender));
    receiverSlot->store(kernel::ObjectRef(receiver));
    task->run();
    senderSlot->store(kernel::ObjectRef());
    receiverSlot->store(kernel::ObjectRef());
}

EventHandler::EventHandler_ScriptInterface::EventHandler_ScriptInterface()
    : ClassScriptInterface(kernel::l3Object_ScriptInterface::instance()) {
    using kernel::AttribAccessor;
    addAttribute(new AttribAccessor<EventHandler, int32_t>("enabled", &EventHandler::setEnabledAttribute,
                                                           &EventHandler::getEnabled));
    addAttribute(new AttribAccessor<EventHandler, const std::string&>("script", &EventHandler::setScriptPath,
                                                                      &EventHandler::getScriptPath));
    addAttribute(new AttribAccessor<EventHandler, const std::string&>("eventname", &EventHandler::setEventName,
                                                                      &EventHandler::getEventName));
    addAttribute(new AttribAccessor<EventHandler, int32_t>("assigned", nullptr, &EventHandler::getAssigned));
}

EventHandler::EventHandler_ScriptInterface* EventHandler::EventHandler_ScriptInterface::instance() {
    static EventHandler_ScriptInterface instance;
    return &instance;
}

}  // namespace vexel::engine
