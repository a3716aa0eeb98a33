/*
 * Binds the kernel's functions and the TinyXML classes to Lua through luabind. Small free
 * functions stand between scripts and TinyXML: they pick one overload each, and several replace or
 * ignore null arguments. registerKernelLua takes the state from the Lua manager and runs all the
 * registrations on it, registerXmlLua among them. Each of the two has its own static flag, so the
 * bindings go into a single state per process.
 */
#include "vfs/KernelLua.h"

#include <tinyxml.h>

#include <stdexcept>
#include <string>

#include "kernel/bindings/KernelLua.h"
#include "kernel/bindings/MathLua.h"
#include "kernel/bindings/RandomLua.h"
#include "kernel/bindings/ScriptEventMgr.h"
#include "kernel/luahost/LuaManager.h"
#include "vfs/LuaDebugger.h"
#include "vfs/LuaUtil.h"
#include "vfs/XmlFile.h"

namespace vexel::kernel {

namespace {

// --- nodes ---------------------------------------------------------------------------

const char* nodeValue(const TiXmlNode& node) { return node.Value(); }
// TinyXML keeps the value in a string, which cannot be made from a null pointer, so null is stored
// as an empty text.
void nodeSetValue(TiXmlNode& node, const char* value) { node.SetValue(value != nullptr ? value : ""); }
TiXmlNode* nodeFirstChild(TiXmlNode& node) { return node.FirstChild(); }
TiXmlNode* nodeLastChild(TiXmlNode& node) { return node.LastChild(); }
TiXmlNode* nodeNextSibling(TiXmlNode& node) { return node.NextSibling(); }
TiXmlNode* nodePreviousSibling(TiXmlNode& node) { return node.PreviousSibling(); }
// The name is compared with the node's value, exactly and with regard to case. For an element the
// value is its tag, for a text node the text itself. Null means that no child matches.
TiXmlNode* nodeFirstChildNamed(TiXmlNode& node, const char* value) { return node.FirstChild(value); }
TiXmlNode* nodeLastChildNamed(TiXmlNode& node, const char* value) { return node.LastChild(value); }
TiXmlNode* nodeNextSiblingNamed(TiXmlNode& node, const char* value) { return node.NextSibling(value); }
TiXmlNode* nodePreviousSiblingNamed(TiXmlNode& node, const char* value) { return node.PreviousSibling(value); }
TiXmlNode* nodeInsertEndChild(TiXmlNode& node, const TiXmlNode& child) {
    // TinyXML refuses a document as a child and says so on stderr; refuse
    // it here quietly.
    if (child.Type() == TiXmlNode::TINYXML_DOCUMENT) return nullptr;
    // TinyXML adds a copy of the child and returns that copy. Later changes to the node passed in
    // do not reach the tree; a script has to go on with the returned node.
    return node.InsertEndChild(child);
}
TiXmlElement* nodeFirstChildElement(TiXmlNode& node) { return node.FirstChildElement(); }

// The common end of the text setters, also bound directly as "SetAttributeStr". A null name is
// ignored, and a null text is stored as an empty one.
void setAttributeText(TiXmlElement& element, const char* name, const char* text) {
    if (name != nullptr) element.SetAttribute(name, text != nullptr ? text : "");
}
void nodeSetAttribute(TiXmlNode& node, const char* name, const char* text) {
    // ToElement gives null for documents, texts and other nodes that are no elements; the call
    // then does nothing.
    if (TiXmlElement* element = node.ToElement()) setAttributeText(*element, name, text);
}

// --- elements ------------------------------------------------------------------------

TiXmlElement* elementFirstChildElement(TiXmlElement& element) { return element.FirstChildElement(); }
TiXmlElement* elementNextSiblingElement(TiXmlElement& element) { return element.NextSiblingElement(); }
// Null when the attribute is absent, which a script sees as nil and can tell from an attribute
// with an empty text.
const char* elementAttribute(const TiXmlElement& element, const char* name) {
    return name != nullptr ? element.Attribute(name) : nullptr;
}
// "SetAttribute" takes any value but only a text is stored.
void elementSetAttributeAny(TiXmlElement& element, const char* name, const luabind::object& value) {
    // Tests the type itself and not whether the value could be converted: the number 5 is refused
    // although Lua could turn it into "5". luabind passes the exception on to the script as a Lua
    // error.
    if (luabind::type(value) != LUA_TSTRING) throw std::invalid_argument("SetAttribute: the value must be a string");
    const std::string text = luabind::object_cast<std::string>(value);
    setAttributeText(element, name, text.c_str());
}
int32_t elementGetInt(const TiXmlElement& element, const char* name) {
    int value = 0;
    // An absent attribute and one that is no number, such as "abc", both give 0, so the result
    // alone does not tell them from a stored "0".
    if (name != nullptr && element.QueryIntAttribute(name, &value) != TIXML_SUCCESS) value = 0;
    return value;
}
void elementSetInt(TiXmlElement& element, const char* name, int32_t value) {
    if (name != nullptr) element.SetAttribute(name, value);
}
double elementGetDouble(const TiXmlElement& element, const char* name) {
    double value = 0;
    if (name != nullptr && element.QueryDoubleAttribute(name, &value) != TIXML_SUCCESS) value = 0;
    return value;
}
void elementSetDouble(TiXmlElement& element, const char* name, double value) {
    // TinyXML writes the number with "%g", which keeps six significant digits: 1234567 is stored
    // as "1.23457e+06" and read back as 1234570.
    if (name != nullptr) element.SetDoubleAttribute(name, value);
}

// --- documents -----------------------------------------------------------------------

TiXmlElement* documentRootElement(TiXmlDocument& document) { return document.RootElement(); }
// Deletes all child nodes. Nodes that a script took from the document earlier must not be used
// afterwards: keepOwner keeps the document alive, not its single nodes.
void documentClear(TiXmlDocument& document) { document.Clear(); }
bool documentOpen(TiXmlDocument& document, const char* path) {
    return path != nullptr && loadXmlDocument(path, document);
}
bool documentSave(TiXmlDocument& document, const char* path) {
    return path != nullptr && saveXmlDocument(path, document);
}

}  // namespace

void registerXmlLua(lua_State* L) {
    static bool registered = false;
    // A null state leaves the flag unset, so a later call with a real state still binds. After
    // that a call with any other state does nothing.
    if (registered || L == nullptr) return;
    registered = true;
    installLuaDebugger();
    using luabind::class_;
    using luabind::constructor;
    // A node handed to a script points into its document: it keeps the
    // object it came from (and so the document) alive.
    constexpr auto keepOwner = luabind::dependency(luabind::result, luabind::_1);
    // TiXmlNode comes first because the other three classes name it as their base, and luabind
    // needs a base to be registered before its derived classes. It has no constructor here, so
    // scripts get plain nodes only from other nodes.
    luabind::module(L)[(
        class_<TiXmlNode>("TiXmlNode")
            .def("InsertEndChild", &nodeInsertEndChild, keepOwner)
            .def("SetAttribute", &nodeSetAttribute)
            .property("Value", &nodeValue, &nodeSetValue)
            .property("FirstChild", &nodeFirstChild, keepOwner)
            .property("LastChild", &nodeLastChild, keepOwner)
            .property("NextSibling", &nodeNextSibling, keepOwner)
            .property("PreviousSibling", &nodePreviousSibling, keepOwner)
            .def("FirstChild_Name", &nodeFirstChildNamed, keepOwner)
            .def("LastChild_Name", &nodeLastChildNamed, keepOwner)
            .def("NextSibling_Name", &nodeNextSiblingNamed, keepOwner)
            .def("PreviousSibling_Name", &nodePreviousSiblingNamed, keepOwner),
        class_<TiXmlDocument, TiXmlNode>("TiXmlDocument")
            .def(constructor<>())
            .def("RootElement", &documentRootElement, keepOwner)
            .def("FirstChildElement", &nodeFirstChildElement, keepOwner)
            .def("Clear", &documentClear)
            .def("OpenXml", &documentOpen)
            .def("SaveXml", &documentSave),
        class_<TiXmlElement, TiXmlNode>("TiXmlElement")
            .def(constructor<const char*>())
            .def("FirstChildElement", &elementFirstChildElement, keepOwner)
            .def("NextSiblingElement", &elementNextSiblingElement, keepOwner)
            .def("GetAttribute", &elementAttribute)
            .def("GetAttributeStr", &elementAttribute)
            .def("SetAttribute", &elementSetAttributeAny)
            .def("SetAttributeStr", &setAttributeText)
            .def("GetAttributeInt", &elementGetInt)
            .def("SetAttributeInt", &elementSetInt)
            .def("GetAttributeDbl", &elementGetDouble)
            .def("SetAttributeDbl", &elementSetDouble),
        class_<TiXmlText, TiXmlNode>("TiXmlText").def(constructor<const char*>()))];
}

void registerKernelLua() {
    static bool registered = false;
    if (registered) return;
    lua_State* L = l3Kernel_GetLuaManager()->state();
    // Leaves before the flag is set, so the call can be repeated once the manager has a state.
    if (L == nullptr) return;
    registered = true;
    luabind::bind_class_info(L);
    registerMathLua(L);
    // Returns at once if the XML classes were bound by an earlier direct call; the remaining
    // registrations go on as usual.
    registerXmlLua(L);
    registerLuaBufferLua(L);
    LuaUtil::registerLua(L);
    ScriptEventMgr::registerLua(L);
    registerRandLua(L);
    registerObjectLua(L);
    registerVectorLua(L);
    registerKernelFunctionsLua(L);
}

}  // namespace vexel::kernel
