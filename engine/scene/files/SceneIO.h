#pragma once
// Scene files: XML descriptions of node trees, read into nodes and written
// back. A scene file holds top-level "node" elements; each names the class
// to create ("class"), optionally an object name ("name", an existing node
// of that name is reused), and carries the class's persistent attributes;
// nested "node" elements become children of groups. A scene text starting
// with "/" is a file reference: one node of class "N" + the extension,
// with the path as its "file".
//
// With background loading on, loadScene hands the file to a SceneResource
// read on the stream-loading thread and a loader node ("Nsceneloadhelper",
// built by a later library, reached through ISceneLoadHelper) builds the
// tree once the resource is ready. Main thread only, except
// SceneResource::read.
#include <cstdint>
#include <memory>
#include <string>

#include "kernel/server/Resource.h"

class TiXmlDocument;
class TiXmlElement;
class TiXmlNode;

namespace vexel::engine {

class Node;

// The deepest nesting of elements a scene text may have. Deeper documents
// are refused as a whole, before any recursive parse or load, so that a
// document nested without end cannot exhaust the stack.
constexpr int kMaxSceneNesting = 64;


// A scene file parsed on the loading thread.
class SceneResource : public kernel::l3Resource {
public:
    SceneResource();
    ~SceneResource() override;
    bool canLoadInBackground() override { return true; }
    // The base read, then the stream's text parsed into the document.
    bool read() override;

    TiXmlDocument* getDocument() const { return document_.get(); }
    // The virtual directory the file came from (the load path of its nodes).
    const char* getMountName() const { return mountName_.c_str(); }
    // True when the text was a file reference ("/...") rather than XML.
    bool isFileReference() const { return !reference_.empty(); }
    const char* getReference() const { return reference_.c_str(); }

    static const char* scriptClassName() { return "SceneResource"; }

private:
    std::unique_ptr<TiXmlDocument> document_;
    std::string mountName_;
    std::string reference_;
};

// What the scene loader needs of its loader node: it is handed the
// resource (retained) and builds the tree under itself once it is loaded,
// with the view given.
class ISceneLoadHelper {
public:
    virtual ~ISceneLoadHelper() = default;
    virtual void setSceneResource(SceneResource* resource, kernel::l3Object* view) = 0;
};

// Objects start without references: one created by name that nobody took
// (the wrong class, a failed step) is destroyed through the factory.
void discardUnreferenced(kernel::l3Object* object);

// Reads a file of the file tree whole (open flags 17: read, text), waiting
// for its data; its virtual directory into mountName when given. False
// when it cannot be opened or its data do not complete.
bool readTreeFile(const char* path, std::string& text, std::string* mountName = nullptr);

class SceneIO {
public:
    using TimingCallback = void (*)(const char* nodeName, int32_t milliseconds);
    // Told, while a scene file loads on the calling thread, the bytes of
    // the file behind each top-level node as it is done; the counts of one
    // load add up to the file's size.
    using ProgressCallback = void (*)(void* data, uint32_t bytes);

    static SceneIO& getInstance();

    Node* load(kernel::l3Object* view, TiXmlElement* element, const char* loadPath, Node* parent);
    Node* loadTree(kernel::l3Object* view, TiXmlElement* element, const char* loadPath, Node* parent);
    void loadChildren(kernel::l3Object* view, TiXmlNode* element, const char* loadPath, Node* parent);
    Node* loadNodeText(kernel::l3Object* view, const char* text, const char* loadPath, Node* parent);
    bool loadScene(kernel::l3Object* view, const char* path, Node* parent);
    // Builds the tree of a loaded resource under parent (what the loader
    // node does once the resource is ready). False while it is not loaded
    // or when its load failed.
    bool loadResource(kernel::l3Object* view, SceneResource* resource, Node* parent);
    void writeNode(Node* node, TiXmlNode* parentElement, bool keepNames);
    void setTimingCallback(TimingCallback callback) { timingCallback_ = callback; }
    // Null removes it.
    void setProgressCallback(ProgressCallback callback, void* data) {
        progressCallback_ = callback;
        progressData_ = data;
    }

    // The file-reference rule: a node of class "N" + extension with "file"
    // = path; null when nothing was created.
    Node* loadFileReference(kernel::l3Object* view, const char* path, const char* loadPath, Node* parent);
    // Parses text that is not a file reference into document; false (with
    // a log line naming caller, and source, the file, when given) when it
    // nests too deep or its DTD entries would cut the document short.
    static bool parseDocument(TiXmlDocument& document, const char* text, size_t size, const char* caller,
                              const char* source = nullptr);

private:
    SceneIO() = default;
    Node* loadTreeAt(kernel::l3Object* view, TiXmlElement* element, const char* loadPath, Node* parent, int depth);
    void loadChildrenAt(kernel::l3Object* view, TiXmlNode* element, const char* loadPath, Node* parent, int depth);

    uint32_t lastTime_ = 0;
    TimingCallback timingCallback_ = nullptr;
    ProgressCallback progressCallback_ = nullptr;
    void* progressData_ = nullptr;
};

// Registers "SceneResource" with the object factory and installs the
// loader the Lua functions "LoadObject", "LoadObjectFromXml" and
// "LoadObjectFromXmlString" use. May run more than once.
void registerSceneIO();
// Lets scripts load scene elements through SceneIO.
void installSceneElementLoader();

}  // namespace vexel::engine
