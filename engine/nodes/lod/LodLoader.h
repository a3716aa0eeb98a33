#pragma once
// LodLoader: the resource of a level-of-detail file. The file is XML: a
// "root" element (optional "showfar") holding one "node" element per level,
// each an ordinary scene-file node element with one extra attribute,
// "loddistance", the camera distance up to which the level is chosen. A
// level without "loddistance" takes the previous level's limit (0 for the
// first).
//
// The read step parses the XML, on the stream-loading thread when
// background loading is on, and only fills this object's entry list. The
// finish step (main thread) builds a node from every entry, so that the
// levels' own files start loading; Nlod builds its own levels from the
// element copies. Nothing else touches the entries while a read may run:
// Nlod looks at a loader only once ensureLoaded reports it loaded.
#include <tinyxml.h>

#include <memory>
#include <vector>

#include "engine/scene/graph/Node.h"
#include "kernel/server/Resource.h"

namespace vexel::engine {

class LodLoader : public kernel::l3Resource {
public:
    struct Entry {
        float distance = 0.0f;
        std::unique_ptr<TiXmlElement> element;
        utils::AutoRef<Node> node;
    };

    LodLoader();
    ~LodLoader() override;

    static const char* scriptClassName() { return "LodLoader"; }

    bool canLoadInBackground() override { return true; }
    // The base operation; once loaded, the entries' nodes that are not yet
    // loaded get their load step (their own files), then true.
    bool ensureLoaded() override;
    // The stream's bytes parsed; false for text that does not parse or has
    // no "root" element.
    bool read() override;
    // Builds the entries' nodes, drops entries that build nothing, closes
    // the stream.
    bool finish() override;

    bool getShowFar() const { return showFar_; }
    const std::vector<Entry>& getEntries() const { return entries_; }

    // Parses LOD file text into the show-far flag and the entries (no nodes
    // built); false for text that does not parse or has no "root". Exposed
    // for the fuzz target; read uses it.
    static bool parse(const char* text, size_t size, bool& showFar, std::vector<Entry>& entries);

private:
    bool showFar_ = false;
    std::vector<Entry> entries_;
};

}  // namespace vexel::engine
