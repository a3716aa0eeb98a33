// The file-system table walker and the search for files by kind.
#include "vfs/KernelConfig.h"

#include <tinyxml.h>

#include <cstring>
#include <string>

#include "kernel/runtime/Log.h"
#include "kernel/runtime/XmlNesting.h"
#include "kernel/runtime/XmlText.h"
#include "platform/HostFiles.h"
#include "vfs/FileSystem.h"
#include "vfs/KernelFiles.h"
#include "vfs/ResLoader.h"
#include "vfs/VFS.h"

namespace vexel::kernel {

namespace {

// Folder searches stop this deep: aliases can make the tree a cycle.
constexpr int kMaxSearchDepth = 32;
constexpr size_t kMaxBareName = 127;

// Folds only A to Z, by adding 32 ('M' 77 becomes 'm' 109), so the result does not depend on the
// locale. A shorter text differs at its closing zero, which keeps the loop inside both; neither
// pointer may be null.
bool sameNoCase(const char* a, const char* b) {
    for (;; ++a, ++b) {
        const char x = (*a >= 'A' && *a <= 'Z') ? static_cast<char>(*a + 32) : *a;
        const char y = (*b >= 'A' && *b <= 'Z') ? static_cast<char>(*b + 32) : *b;
        if (x != y) return false;
        if (x == '\0') return true;
    }
}

// An empty directory becomes the root "/", and "/tex" and "/tex/" both give "/tex/", so a name can
// be appended directly.
std::string withSlash(std::string dir) {
    if (dir.empty() || dir.back() != '/') dir += '/';
    return dir;
}

}  // namespace

KernelConfig::KernelConfig(l3VFS* fileSystem) : fileSystem_(fileSystem) {}

KernelConfig::~KernelConfig() = default;

// Looked up on each call, not stored. The result may be null, which apply and seekFilePath test
// before the search methods rely on it.
l3VFS* KernelConfig::fs() const { return fileSystem_ != nullptr ? fileSystem_ : l3Kernel_GetFileSystem(); }

// --- The table ------------------------------------------------------------------------

bool KernelConfig::autoMountAndMakeFileTypePath(const char* fileName) {
    const char* name = fileName != nullptr ? fileName : "vfs.cfg";
    TiXmlDocument document;
    // The table is read from the host disk, not through the tree, because its entries are what
    // mounts folders on the tree.
    const std::string hostPath = platform::resolvePath(name);
    std::string text;
    if (!platform::readWholeFile(hostPath, &text)) {
        logError("[KernelConfig::autoMountAndMakeFileTypePath]: Load config file <%s> failed.\r\n", name);
        return false;
    }
    // TinyXML parses nested elements recursively, so the depth is checked on the raw text before
    // the parser sees it.
    if (!xmlNestingWithin(text.data(), text.size())) {
        logError("[KernelConfig::autoMountAndMakeFileTypePath]: config file <%s> nests elements deeper than %d "
                 "levels; refused.\r\n", name, kMaxXmlNesting);
        return false;
    }
    parseXmlText(document, text.data(), text.size());
    if (document.Error()) {
        logError("[KernelConfig::autoMountAndMakeFileTypePath]: Load config file <%s> failed.\r\n", name);
        return false;
    }
    // Document order: an element, its children, then its next sibling. An
    // explicit stack keeps deep documents off the call stack.
    std::vector<const TiXmlNode*> pending;
    // Siblings are pushed last to first so that the first one is popped first: for A with child
    // A1, followed by B, the stack holds B, A; A is applied, A1 goes on top, and B comes last.
    // Entries can thus build on mounts made earlier in the file.
    for (const TiXmlNode* n = document.LastChild(); n != nullptr; n = n->PreviousSibling()) pending.push_back(n);
    while (!pending.empty()) {
        const TiXmlNode* node = pending.back();
        pending.pop_back();
        if (const TiXmlElement* element = node->ToElement()) apply(element);
        for (const TiXmlNode* n = node->LastChild(); n != nullptr; n = n->PreviousSibling()) pending.push_back(n);
    }
    return true;
}

// object must be a TiXmlElement, as the cast checks nothing. An entry with an unknown tag or a
// missing attribute is passed over and the walk goes on.
void KernelConfig::apply(const void* object) {
    const auto* element = static_cast<const TiXmlElement*>(object);
    l3VFS* tree = fs();
    const char* tag = element->Value();
    if (tag == nullptr || tree == nullptr) return;
    if (sameNoCase(tag, "mount")) {
        const char* host = element->Attribute("osfs");
        const char* point = element->Attribute("vfs");
        if (host == nullptr || point == nullptr || point[0] != '/') return;
        tree->CreateDirectory(point);
        // A folder on the host decides first; otherwise the text after the last dot does:
        // "data/ui.zip" gives "zip" and kMountZip, while "rvp", another ending or none keeps
        // kMountPack.
        uint8_t kind = kMountPack;
        if (platform::isDirectory(host)) {
            kind = kMountHostFolder;
        } else {
            const char* dot = std::strrchr(host, '.');
            const char* extension = dot != nullptr ? dot + 1 : "";
            if (std::strcmp(extension, "zip") == 0) {
                kind = kMountZip;
            } else if (std::strcmp(extension, "rvp") != 0) {
                logInfo("mount: %s as rvp.\r\n", host);
            }
        }
        tree->MountVFS(point, kind, host);
    } else if (sameNoCase(tag, "mount_remote")) {
        const char* point = element->Attribute("vfs");
        const char* url = element->Attribute("url");
        if (point == nullptr || url == nullptr) return;
        tree->CreateDirectory(point);
        tree->MountVFS(point, kMountRemote, url);
    } else if (sameNoCase(tag, "alias")) {
        const char* target = element->Attribute("target");
        const char* point = element->Attribute("vfs");
        if (target == nullptr || point == nullptr) {
            logError("vfs mount %s as %s.\r\n", target != nullptr ? target : "", point != nullptr ? point : "");
            return;
        }
        tree->CreateDirectory(point);
        tree->MountVFS(point, kMountAlias, target);
    } else if (sameNoCase(tag, "directory")) {
        addFileTypePath(element->Attribute("type"), element->Attribute("path"));
    }
}

void KernelConfig::addFileTypePath(const char* kind, const char* path) {
    if (kind == nullptr || path == nullptr || path[0] != '/') return;
    auto& set = fileTypes_[kind];
    if (!set) set = std::make_unique<PrimeHashSet<std::string>>(100);
    set->insert(path);
}

std::vector<std::string> KernelConfig::directoriesOf(const char* kind) const {
    if (kind == nullptr) return {};
    auto it = fileTypes_.find(kind);
    return it != fileTypes_.end() ? it->second->keys() : std::vector<std::string>{};
}

// --- Finding files --------------------------------------------------------------------

std::string KernelConfig::searchBelow(const std::string& name, const std::string& folder, int depth) {
    l3VFS* tree = fs();
    // The budget is needed besides the depth, since a branching cycle can hold a vast number of
    // paths within 32 levels. An empty result stands for not found and for budget spent alike.
    if (depth > kMaxSearchDepth || searchBudget_ <= 0 || !tree->IsDirectory(folder.c_str())) return {};
    if (tree->Exists((folder + name).c_str())) return folder + name;
    // Names are copied and the search handle closed before descending, so this method holds one
    // folder search open at a time however deep the recursion goes.
    std::vector<std::string> entries;
    int32_t handle = 0;
    for (const char* entry = tree->FindFirst(folder.c_str(), &handle); entry != nullptr && searchBudget_ > 0;
         entry = tree->FindNext(handle)) {
        if (std::strcmp(entry, ".") == 0 || std::strcmp(entry, "..") == 0) continue;
        --searchBudget_;
        entries.emplace_back(entry);
    }
    if (handle != 0) tree->FindClose(handle);
    for (const std::string& entry : entries) {
        if (searchBudget_ <= 0) return {};
        const std::string sub = folder + entry + "/";
        if (!tree->IsDirectory((folder + entry).c_str())) continue;
        if (tree->Exists((sub + name).c_str())) return sub + name;
        // Depth first: with folders x and then y below "/tex/", a hit anywhere below "/tex/x/"
        // wins over "/tex/y/" + name.
        std::string hit = searchBelow(name, sub, depth + 1);
        if (!hit.empty()) return hit;
    }
    return {};
}

bool KernelConfig::seekFilePath(const char* kind, const char* firstDirectory, const char* fileName,
                                std::string* out, uint8_t skipCache, uint8_t search) {
    if (kind == nullptr || fileName == nullptr || fileName[0] == '\0' || out == nullptr) {
        logError("[KernelConfig::seekFilePath]: Invalid params.\r\n");
        return false;
    }
    const bool haveFirst = firstDirectory != nullptr && firstDirectory[0] != '\0';
    // Without search the path is only put together, not tested for existence: "/ui" and "a.xml"
    // give "/ui/a.xml".
    if (!search) {
        if (fileName[0] == '/') {
            *out = fileName;
            return true;
        }
        if (!haveFirst) return false;
        if (firstDirectory[0] != '/')
            logWarning(
                "[KernelConfig::seekFilePath]: The sFirstSeekDirectory<%s> is not an absolute path.You'd better "
                "check check.\r\n",
                firstDirectory);
        *out = withSlash(firstDirectory) + fileName;
        return true;
    }
    l3VFS* tree = fs();
    if (tree == nullptr) return false;
    // An absolute name that does not exist goes on to the search, where its bare name may still be
    // found elsewhere.
    if (fileName[0] == '/' && tree->Exists(fileName)) {
        *out = fileName;
        return true;
    }
    if (fileTypes_.find(kind) == fileTypes_.end()) {
        logError("[KernelConfig::seekFilePath]: There is no the type <%s>'s info..\r\n", kind);
        return false;
    }
    // A miss is remembered only where changes to the tree can be seen.
    auto* mainTree = dynamic_cast<l3FileSystem*>(tree);
    std::string missKey;
    if (mainTree != nullptr) {
        // One changed count drops all misses, as the change could have created any of the files.
        if (mainTree->changeCount() != missesAt_) {
            misses_.clear();
            missesAt_ = mainTree->changeCount();
        }
        // The first directory belongs to the key because it widens the search; the newlines keep
        // the parts apart, so "ab" + "c" and "a" + "bc" differ.
        missKey = std::string(kind) + '\n' + (haveFirst ? firstDirectory : "") + '\n' + fileName;
        if (!skipCache && misses_.count(missKey) != 0) return false;
    }
    searchBudget_ = kMaxSearchEntries;
    if (searchFile(kind, firstDirectory, fileName, skipCache != 0, out)) return true;
    // Searching changes nothing, so the count read above still holds.
    if (mainTree != nullptr) misses_.insert(missKey);
    return false;
}

// Relies on seekFilePath having checked the tree and the kind and set the budget. The order is:
// full name, then bare name below the first directory; the remembered hit; the full name in the
// kind's directories; and last the bare name from the root.
bool KernelConfig::searchFile(const char* kind, const char* firstDirectory, const char* fileName, bool skipCache,
                              std::string* out) {
    l3VFS* tree = fs();
    const bool haveFirst = firstDirectory != nullptr && firstDirectory[0] != '\0';
    auto kindIt = fileTypes_.find(kind);
    char bare[kMaxBareName + 1] = "";
    tree->ExtractName(fileName, bare, sizeof bare);
    if (haveFirst) {
        const std::string first = withSlash(firstDirectory);
        std::string hit = searchBelow(fileName, first, 0);
        if (hit.empty() && bare[0] != '\0') hit = searchBelow(bare, first, 0);
        // This hit is not cached: the cache is keyed by kind and name only and would hand it to
        // callers with another first directory.
        if (!hit.empty()) {
            *out = hit;
            return true;
        }
    }
    auto& cache = found_[kind];
    if (!skipCache) {
        auto cached = cache.find(fileName);
        if (cached != cache.end()) {
            *out = cached->second;
            return true;
        }
    }
    std::string hit;
    for (const std::string& dir : kindIt->second->keys()) {
        if (dir.empty()) continue;
        hit = searchBelow(fileName, withSlash(dir), 0);
        if (!hit.empty()) break;
    }
    if (hit.empty() && bare[0] != '\0') hit = searchBelow(bare, "/", 0);
    if (hit.empty()) return false;
    // Stored with skipCache too, so a forced search refreshes the remembered hit.
    cache[fileName] = hit;
    *out = hit;
    return true;
}

l3Resource* KernelConfig::seekAndLoadResource(const char* firstDirectory, const char* kind, const char* className,
                                              const char* fileName, bool raw, bool skipCache) {
    if (kind == nullptr || className == nullptr || fileName == nullptr || fileName[0] == '\0') {
        logError("[KernelConfig::seekAndLoadResource]: function argument is invalid.\r\n");
        return nullptr;
    }
    if (fileName[0] == '/') {
        if (l3Resource* resource = l3Kernel_LoadResource(className, fileName, raw, 0, false)) return resource;
    }
    std::string path;
    // With search 0 the path is only built, so this fails for a relative name without a first
    // directory; a missing file shows up as the result of the load below.
    if (!seekFilePath(kind, firstDirectory, fileName, &path, skipCache ? 1 : 0, 0)) {
        logError("[KernelConfig::seekAndLoadResource]: Can't find the file <%s>.\r\n", fileName);
        return nullptr;
    }
    return l3Kernel_LoadResource(className, path.c_str(), raw, 0, false);
}

// --- Variables ------------------------------------------------------------------------

const char* KernelConfig::getString(const char* name) const {
    // The pointer goes into the stored string, so a later setString of the same name can
    // invalidate it.
    if (name == nullptr) return nullptr;
    auto it = strings_.find(name);
    return it != strings_.end() ? it->second.c_str() : nullptr;
}
void KernelConfig::setString(const char* name, const char* value) {
    if (name != nullptr) strings_[name] = value != nullptr ? value : "";
}
// A null value pointer turns the call into a test whether the name is set; on a miss *value keeps
// what it held, so a caller can preset a default. Strings, integers and reals are kept apart, so
// one name can hold one of each.
bool KernelConfig::getInt(const char* name, int32_t* value) const {
    if (name == nullptr) return false;
    auto it = ints_.find(name);
    if (it == ints_.end()) return false;
    if (value != nullptr) *value = it->second;
    return true;
}
void KernelConfig::setInt(const char* name, int32_t value) {
    if (name != nullptr) ints_[name] = value;
}
bool KernelConfig::getReal(const char* name, float* value) const {
    if (name == nullptr) return false;
    auto it = reals_.find(name);
    if (it == reals_.end()) return false;
    if (value != nullptr) *value = it->second;
    return true;
}
void KernelConfig::setReal(const char* name, float value) {
    if (name != nullptr) reals_[name] = value;
}

}  // namespace vexel::kernel
