/*
 * Finds a class's commands and attributes along a chain of interfaces: each answers from its own
 * table and hands the rest to its base. The concrete interfaces are function-local statics built
 * on first use, whose constructors fix their base and add their entries. A derived constructor
 * calls its base's instance(), so the base is complete first and is destroyed last.
 */
#include "kernel/objects/ScriptInterface.h"

#include <cstring>

namespace vexel::kernel {

ClassScriptInterface::~ClassScriptInterface() = default;

void ClassScriptInterface::addCommand(CommandCallerBase* command) {
    if (command) commands_.emplace_back(command);
}

void ClassScriptInterface::addAttribute(AttribAccessorBase* attribute) {
    if (attribute) attributes_.emplace_back(attribute);
}

// Counts the whole chain, including base entries hidden by an own entry of the same name, so each
// stays reachable by index.
uint32_t ClassScriptInterface::getCommandCount() const {
    return static_cast<uint32_t>(commands_.size()) + (base_ ? base_->getCommandCount() : 0);
}

uint32_t ClassScriptInterface::getAttributeCount() const {
    return static_cast<uint32_t>(attributes_.size()) + (base_ ? base_->getAttributeCount() : 0);
}

CommandCallerBase* ClassScriptInterface::getCommandByName(const char* name) const {
    if (!name) return nullptr;
    for (const auto& command : commands_)
        if (command->getSignature().name == name) return command.get();
    return base_ ? base_->getCommandByName(name) : nullptr;
}

AttribAccessorBase* ClassScriptInterface::getAttributeByName(const char* name) const {
    if (!name) return nullptr;
    for (const auto& attribute : attributes_)
        if (attribute->getName() == name) return attribute.get();
    return base_ ? base_->getAttributeByName(name) : nullptr;
}

CommandCallerBase* ClassScriptInterface::getCommandByIndex(uint32_t index) const {
    // This check also covers a missing base: an index that passes it and lies beyond the own table
    // proves that base_ is set. With 2 own and 3 base commands, index 3 becomes the base's index
    // 1.
    if (index >= getCommandCount()) return nullptr;
    if (index < commands_.size()) return commands_[index].get();
    return base_->getCommandByIndex(index - static_cast<uint32_t>(commands_.size()));
}

AttribAccessorBase* ClassScriptInterface::getAttributeByIndex(uint32_t index) const {
    if (index >= getAttributeCount()) return nullptr;
    if (index < attributes_.size()) return attributes_[index].get();
    return base_->getAttributeByIndex(index - static_cast<uint32_t>(attributes_.size()));
}

l3Object_ScriptInterface::l3Object_ScriptInterface() : ClassScriptInterface(nullptr) {
    // The null setter makes the attribute read-only, and the plain accessor type keeps it out of
    // XML.
    addAttribute(new AttribAccessor<l3Object, std::string>("ClassName", nullptr, &l3Object::getClassNameText));
    addAttribute(new PersistentAttribAccessor<l3Object, std::string, const std::string&>(
        "ObjectName", &l3Object::renameObject, &l3Object::getObjectNameText, ""));
}

l3Object_ScriptInterface* l3Object_ScriptInterface::instance() {
    static l3Object_ScriptInterface instance;
    return &instance;
}

vxRes_ScriptInterface::vxRes_ScriptInterface() : ClassScriptInterface(l3Object_ScriptInterface::instance()) {}

vxRes_ScriptInterface* vxRes_ScriptInterface::instance() {
    static vxRes_ScriptInterface instance;
    return &instance;
}

l3Resource_ScriptInterface::l3Resource_ScriptInterface() : ClassScriptInterface(vxRes_ScriptInterface::instance()) {}

l3Resource_ScriptInterface* l3Resource_ScriptInterface::instance() {
    static l3Resource_ScriptInterface instance;
    return &instance;
}

}  // namespace vexel::kernel
