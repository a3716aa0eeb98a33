/*
 * Turns scene text into live nodes and nodes back into XML. A text is either a path, which becomes
 * one node through loadFileReference, or a document, whose elements go through loadTreeAt and
 * loadChildrenAt, calling each other down the tree with load making one node per step. loadScene
 * does this at once, or with background loading on hands the file to a SceneResource and a helper
 * node, and loadResource later builds the tree from it. Parents are created and attached before
 * their children. The timing state and callbacks belong to the single SceneIO instance.
 */
#include "engine/scene/files/SceneIO.h"

#include <tinyxml.h>

#include <cctype>
#include <cstring>
#include <string>

#include "engine/scene/files/SceneClasses.h"
#include "engine/scene/graph/Group.h"
#include "engine/scene/graph/Node.h"
#include "kernel/objects/AttributeAccess.h"
#include "kernel/objects/ObjectFactory.h"
#include "kernel/objects/ScriptInterface.h"
#include "kernel/objects/Value.h"
#include "kernel/runtime/Log.h"
#include "kernel/runtime/Time.h"
#include "kernel/runtime/XmlNesting.h"
#include "kernel/runtime/XmlText.h"
#include "kernel/server/KernelApi.h"
#include "vfs/FileStream.h"
#include "vfs/ResLoader.h"
#include "vfs/StreamApi.h"

namespace vexel::engine {

namespace {

// Open flags of scene and configuration files: read, text.
constexpr uint32_t kOpenReadText = 17;
constexpr int32_t kScenePriority = 0x3000;

// The tag is compared without regard to case, so "Node" counts as well.
bool isNodeElement(const TiXmlElement* element) {
    const char* value = element->Value();
    return value && strcasecmp(value, "node") == 0;
}

// True when the document's <!DOCTYPE> carries an internal subset with
// markup in it. The XML library reads a <!...> up to its first '>', which
// then lies inside the subset, and stops reading the document there
// without an error: every node after it would be lost in silence. A subset
// with no markup ("[ ]") ends at its own "]>" and loses nothing.
bool internalSubsetCut(const TiXmlDocument& document) {
    for (const TiXmlNode* node = document.FirstChild(); node; node = node->NextSibling()) {
        // A DOCTYPE has no node type of its own in TinyXML and turns up as an "unknown" node.
        if (!node->ToUnknown()) continue;
        const std::string value = node->ValueStr();
        if (value.rfind("!DOCTYPE", 0) != 0) continue;
        const size_t open = value.find('[');
        // Without a bracket there is no internal subset, so the first '>' really ends the
        // declaration.
        if (open == std::string::npos) continue;
        const size_t last = value.find_last_not_of(" \t\r\n");
        // For <!DOCTYPE s [<!ENTITY a "b">]> the stored value stops at the entity's '>', so it
        // ends in a quote and the text counts as cut. For <!DOCTYPE s [ ]> it ends in ']' and
        // passes.
        if (last == std::string::npos || value[last] != ']') return true;
    }
    return false;
}

}  // namespace


// True says only that neither check refused the text; an XML error stays recorded in the document
// and is not reported here.
bool SceneIO::parseDocument(TiXmlDocument& document, const char* text, size_t size, const char* caller,
                            const char* source) {
    // This must come before the parse, which itself recurses once per nested element.
    if (!kernel::xmlNestingWithin(text, size, kMaxSceneNesting)) {
        kernel::logError("[%s]: the scene text nests elements deeper than %d levels; refused.\r\n", caller,
                         kMaxSceneNesting);
        return false;
    }
    // The length is taken up to the first zero byte, so text must be zero-terminated as well as
    // come with its size.
    kernel::parseXmlText(document, text, std::strlen(text));
    if (internalSubsetCut(document)) {
        kernel::logError("[%s]: \"%s\" declares its own DTD entries (<!DOCTYPE ... [ ... ]>), which scene files "
                         "cannot hold; none of its nodes is loaded.\r\n",
                         caller, source ? source : "the text");
        return false;
    }
    return true;
}

// Does nothing when the object is null, someone holds a reference, or no factory is installed, so
// error paths can call it without testing first.
void discardUnreferenced(kernel::l3Object* object) {
    if (!object || object->getRefCount() > 0) return;
    if (kernel::l3ObjectFactory* factory = kernel::l3ObjectFactory::installed()) factory->destroyObject(object);
}

bool readTreeFile(const char* path, std::string& text, std::string* mountName) {
    kernel::FileStream* stream = kernel::l3Kernel_OpenStream(path, kOpenReadText, false, 0);
    if (!stream || !stream->waitLoaded()) {
        // A stream that opened but did not finish loading still has to be closed.
        if (stream) kernel::l3Kernel_CloseStream(stream);
        return false;
    }
    text.assign(stream->GetBuffer() ? stream->GetBuffer() : "", stream->GetSize());
    // Copied out while the stream is still open.
    if (mountName) *mountName = stream->getVirtualDir();
    kernel::l3Kernel_CloseStream(stream);
    return true;
}

// --- SceneResource --------------------------------------------------------

SceneResource::SceneResource() : document_(std::make_unique<TiXmlDocument>()) {}
// Defined here and not in the header, where TiXmlDocument is only declared: the unique_ptr needs
// the full type to delete it.
SceneResource::~SceneResource() = default;

// Leaves either reference_ or document_ filled, which is what isFileReference later tells apart. A
// base read without a stream counts as success and leaves both empty.
bool SceneResource::read() {
    if (!l3Resource::read()) return false;
    kernel::FileStream* stream = getStream();
    if (!stream) return true;
    const char* text = stream->GetBuffer();
    const uint32_t size = stream->GetSize();
    if (!text) return false;
    // Set before the two cases split, since a referenced file's node needs the load path as much
    // as an XML tree does.
    mountName_ = stream->getVirtualDir();
    if (size > 0 && text[0] == '/') {
        // A reference is one path: cut at the first line end.
        const std::string whole(text, size);
        // Without a line end find_first_of gives npos, and substr then keeps the whole text.
        reference_ = whole.substr(0, whole.find_first_of("\r\n"));
        return true;
    }
    return SceneIO::parseDocument(*document_, text, size, "SceneResource::read", getPath());
}

// --- SceneIO ----------------------------------------------------------------

SceneIO& SceneIO::getInstance() {
    static SceneIO instance;
    return instance;
}

// Makes the node for one element and leaves its children to loadTreeAt. Null means that the
// element's children are skipped too.
Node* SceneIO::load(kernel::l3Object* view, TiXmlElement* element, const char* loadPath, Node* parent) {
    if (!element || !view) {
        kernel::logInfo("[SceneIO::load]: Invalid params.\r\n");
        return nullptr;
    }
    const char* className = element->Attribute("class");
    if (!className) {
        kernel::logInfo("[SceneIO::load]: Some node has not class attribute .\r\n");
        return nullptr;
    }
    const char* name = element->Attribute("name");
    if (name && *name) {
        // An object of this name that is not a node is ignored here, and creation goes on. An
        // existing node is returned as it stands: the element's attributes are not applied and it
        // is not moved under parent.
        if (auto* existing = dynamic_cast<Node*>(kernel::l3Kernel_FindObject(name))) {
            // The element's children go to the node of that name. When that
            // node holds the place they are loaded into, a file naming it
            // would build into itself: a cluster or sector loading its file
            // there adds another one that loads the same file, without end.
            for (Node* p = parent; p; p = p->getParent()) {
                if (p == existing) {
                    kernel::logError("[SceneIO::load]: the node <%s> holds the place it is loaded into; refused.\r\n",
                                     name);
                    return nullptr;
                }
            }
            return existing;
        }
    }
    // An empty name is passed as null, so the node is created unnamed.
    kernel::l3Object* object = kernel::l3Kernel_CreateObject(className, name && *name ? name : nullptr);
    Node* node = dynamic_cast<Node*>(object);
    if (!node) {
        discardUnreferenced(object);
        kernel::logInfo("[SceneIO::load]: the node type <%s> is not supported.\r\n", className);
        return nullptr;
    }
    // Attached before its attributes are read and it is loaded, so both steps already see the
    // parent. Without a group as parent the node is returned unattached, and the caller has to
    // take it.
    if (auto* group = dynamic_cast<Group*>(parent)) group->addChild(node);
    node->setLoadPath(loadPath);
    if (!node->loadAttribute(element)) {
        kernel::logInfo("[SceneIO::load]: node loadAttribute failed.class=<%s>.", className);
        // Attached it stays with its parent; a node nobody holds is freed.
        if (!node->getParent()) discardUnreferenced(node);
        return nullptr;
    }
    node->updateSortKey();
    // With background loading on, load is not called from here.
    if (!kernel::l3Kernel_IsAsyncLoading()) node->load(view, loadPath);
    const uint32_t now = static_cast<uint32_t>(::l3Kernel_GetTimeMs());
    // The time runs from the last node finished, not from this node's start: with a scene started
    // at 1000 ms and nodes done at 1012 and 1030, the callback gets 12 and 18. Failed and reused
    // nodes leave lastTime_ alone, so their time falls to the next node created. The unsigned
    // difference stays right when the clock wraps.
    if (timingCallback_) timingCallback_(name ? name : "", static_cast<int32_t>(now - lastTime_));
    lastTime_ = now;
    return node;
}

// The element itself is level 1, while loadChildren starts at 0 so that its children are level 1.
// Either way 64 levels load and the 65th is left out.
Node* SceneIO::loadTree(kernel::l3Object* view, TiXmlElement* element, const char* loadPath, Node* parent) {
    return loadTreeAt(view, element, loadPath, parent, 1);
}

Node* SceneIO::loadTreeAt(kernel::l3Object* view, TiXmlElement* element, const char* loadPath, Node* parent,
                          int depth) {
    // Elements handed over by scripts have not passed the text nesting check, so depth is counted
    // again on the way down.
    if (depth > kMaxSceneNesting) {
        kernel::logError("[SceneIO::loadTree]: nodes nested deeper than %d levels are left out.\r\n",
                         kMaxSceneNesting);
        return nullptr;
    }
    Node* node = load(view, element, loadPath, parent);
    // The children go to whatever node load returned, including an existing one found by name.
    // Under a node that is not a group, nested elements are ignored.
    if (dynamic_cast<Group*>(node)) loadChildrenAt(view, element, loadPath, node, depth);
    return node;
}

void SceneIO::loadChildren(kernel::l3Object* view, TiXmlNode* element, const char* loadPath, Node* parent) {
    loadChildrenAt(view, element, loadPath, parent, 0);
}

void SceneIO::loadChildrenAt(kernel::l3Object* view, TiXmlNode* element, const char* loadPath, Node* parent,
                             int depth) {
    if (!element) return;
    for (TiXmlElement* child = element->FirstChildElement(); child; child = child->NextSiblingElement()) {
        // Any other element is passed over with everything inside it.
        if (isNodeElement(child)) loadTreeAt(view, child, loadPath, parent, depth + 1);
    }
}

// The extension picks the class: "/maps/town.cluster" gives an "Ncluster" whose "file" is the full
// path. The node gets no name, so every call creates a new one. path must not be null; a path
// without a dot, or an extension with no node class behind it, gives null.
Node* SceneIO::loadFileReference(kernel::l3Object* view, const char* path, const char* loadPath, Node* parent) {
    const char* dot = std::strrchr(path, '.');
    if (!dot) return nullptr;
    const std::string className = std::string("N") + (dot + 1);
    kernel::l3Object* object = kernel::l3Kernel_CreateObject(className.c_str(), nullptr);
    Node* node = dynamic_cast<Node*>(object);
    if (!node) {
        discardUnreferenced(object);
        return nullptr;
    }
    if (auto* group = dynamic_cast<Group*>(parent)) group->addChild(node);
    node->setLoadPath(loadPath);
    kernel::Value file(path);
    // Set before load, which would otherwise run on a node that does not know its file.
    kernel::l3Kernel_SetObjectAttribute(node, "file", file);
    if (!kernel::l3Kernel_IsAsyncLoading()) node->load(view, loadPath);
    return node;
}

// Loads only the first top-level element of the text, whatever its tag. The document is local, so
// the element is gone when this returns.
Node* SceneIO::loadNodeText(kernel::l3Object* view, const char* text, const char* loadPath, Node* parent) {
    if (!text || !*text) return nullptr;
    // The whole text is used as the path, with no cut at a line end, so it must hold the path
    // alone.
    if (text[0] == '/') return loadFileReference(view, text, loadPath, parent);
    if (!kernel::xmlNestingWithin(text, std::strlen(text), kMaxSceneNesting)) {
        kernel::logError("[SceneIO::loadNodeText]: the scene text nests elements deeper than %d levels; refused.\r\n",
                         kMaxSceneNesting);
        return nullptr;
    }
    // Parsed as a document: the bare element parse of the XML library
    // asserts on some broken texts instead of failing.
    TiXmlDocument document;
    kernel::parseXmlText(document, text, std::strlen(text));
    TiXmlElement* element = document.Error() ? nullptr : document.RootElement();
    if (!element) return nullptr;
    return loadTree(view, element, loadPath, parent);
}

// True means that the file was read or its background load was started, not that nodes exist: a
// refused document or a reference that creates nothing also gives true.
bool SceneIO::loadScene(kernel::l3Object* view, const char* path, Node* parent) {
    if (!path || !view || !parent) {
        kernel::logInfo("[SceneIO::loadScene]: Invalid params.\r\n");
        return false;
    }
    if (kernel::l3Kernel_IsAsyncLoading()) {
        kernel::l3Object* object = kernel::l3Kernel_CreateObject("Nsceneloadhelper", nullptr);
        Node* helperNode = dynamic_cast<Node*>(object);
        // A cross-cast: ISceneLoadHelper is not derived from l3Object, so only a dynamic_cast can
        // reach it.
        auto* helper = dynamic_cast<ISceneLoadHelper*>(object);
        if (!helperNode || !helper) {
            discardUnreferenced(object);
            kernel::logError("[SceneIO::loadScene]: no scene loader node for \"%s\".\r\n", path);
            return false;
        }
        kernel::l3Resource* resource =
            kernel::l3Kernel_LoadResource("SceneResource", path, false, kScenePriority, false);
        helper->setSceneResource(dynamic_cast<SceneResource*>(resource), view);
        if (auto* group = dynamic_cast<Group*>(parent)) group->addChild(helperNode);
        // Frees the helper if parent was not a group and nothing else took a reference to it.
        discardUnreferenced(helperNode);
        return true;
    }
    // Starts the clock for the first node's timing.
    lastTime_ = static_cast<uint32_t>(::l3Kernel_GetTimeMs());
    std::string text, loadPath;
    if (!readTreeFile(path, text, &loadPath)) {
        kernel::logError("[SceneIO::loadScene]can't open file: \"%s\"\r\n", path);
        return false;
    }
    if (!text.empty() && text[0] == '/') {
        std::string reference = text.substr(0, text.find_first_of("\r\n"));
        loadFileReference(view, reference.c_str(), loadPath.c_str(), parent);
        return true;
    }
    TiXmlDocument document;
    if (!parseDocument(document, text.c_str(), text.size(), "SceneIO::loadScene", path)) return true;
    if (progressCallback_ == nullptr) {
        loadChildren(view, &document, loadPath.c_str(), parent);
        return true;
    }
    // The file's bytes are shared out over its top-level elements in order,
    // so a caller's bar moves as the nodes are built and ends at the size.
    const uint64_t total = text.size();
    // Every top-level element counts, also those that are not nodes, so that the shares reach the
    // full size.
    size_t count = 0;
    for (TiXmlElement* e = document.FirstChildElement(); e; e = e->NextSiblingElement()) ++count;
    size_t done = 0;
    uint64_t reported = 0;
    for (TiXmlElement* e = document.FirstChildElement(); e; e = e->NextSiblingElement()) {
        if (isNodeElement(e)) loadTreeAt(view, e, loadPath.c_str(), parent, 1);
        // Taking the difference of running totals loses nothing to rounding: 1000 bytes over 3
        // elements are reported as 333, 333 and 334. With no elements the loop does not run, so
        // count is never a zero divisor.
        const uint64_t upTo = total * ++done / count;
        // Tested again on each round, so a callback removed while a node was being built is not
        // called.
        if (progressCallback_) progressCallback_(progressData_, static_cast<uint32_t>(upTo - reported));
        reported = upTo;
    }
    return true;
}

// False covers both "not yet" and "failed", so a caller that waits has to check isLoadFailed
// itself. The document belongs to the loading thread until the state is loaded.
bool SceneIO::loadResource(kernel::l3Object* view, SceneResource* resource, Node* parent) {
    if (!resource || resource->isLoadFailed() || resource->getState() != kernel::vxRes::kStateLoaded) return false;
    if (resource->isFileReference()) {
        loadFileReference(view, resource->getReference(), resource->getMountName(), parent);
        return true;
    }
    loadChildren(view, resource->getDocument(), resource->getMountName(), parent);
    return true;
}

// Appends the node and, for a group, its subtree in child order. Without names, loading the result
// creates new nodes; with them, load would hand back nodes of the same names that still exist.
void SceneIO::writeNode(Node* node, TiXmlNode* parentElement, bool keepNames) {
    if (!node || !parentElement) return;
    TiXmlElement element("node");
    node->writeAttribute(&element);
    if (!keepNames) {
        // The object name is also written as its persistent attribute.
        element.RemoveAttribute("name");
        element.RemoveAttribute("ObjectName");
    }
    // InsertEndChild stores a copy and returns it. The children must go into that copy, as the
    // local element is dropped at the end of the call.
    auto* written = parentElement->InsertEndChild(element);
    auto* group = dynamic_cast<Group*>(node);
    const char* className = node->getClassName();
    // An Ncluster is written as a single element, without the nodes below it.
    if (!group || !written || (className && std::strcmp(className, "Ncluster") == 0)) return;
    for (size_t i = 0; i < group->getChildCount(); ++i) writeNode(group->getChild(i), written, keepNames);
}

namespace {

kernel::l3Object* createSceneResource() { return new SceneResource; }
void destroySceneResource(kernel::l3Object* object) {
    if (auto* resource = dynamic_cast<SceneResource*>(object)) delete resource;
}

// The pointers must have been a TiXmlElement and an l3Object before they became void. With no
// parent given, the new node comes back unattached and belongs to the script that asked for it.
Node* loadElementForScripts(void* element, void* view) {
    return SceneIO::getInstance().loadTree(static_cast<kernel::l3Object*>(view),
                                           static_cast<TiXmlElement*>(element), nullptr, nullptr);
}

}  // namespace

void registerSceneIO() {
    kernel::l3Kernel_RegisterClass("SceneResource", &createSceneResource, &destroySceneResource,
                                   kernel::l3Resource_ScriptInterface::instance());
    installSceneElementLoader();
}

// Storing the same pointer again changes nothing, so repeated calls are fine.
void installSceneElementLoader() { setSceneElementLoader(&loadElementForScripts); }

}  // namespace vexel::engine
