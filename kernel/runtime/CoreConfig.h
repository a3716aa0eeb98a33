#pragma once
// A store of named settings in three typed tables (text, integer, float),
// loaded from and saved to the "config" XML format of "coreconfig.xml".
//
// Not locked: readers and writers run on the main thread.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

class TiXmlDocument;

namespace vexel::kernel {

struct StreamBuffer;

class CoreConfig {
public:
    // A null name means "coreconfig.xml"; relative names (absolute false)
    // are taken under the kernel working directory. A load failure logs
    // "[CoreConfig::CoreConfig] <path> error." and keeps what was read.
    explicit CoreConfig(const char* fileName = nullptr, bool absolute = false);
    // The whole contents of a readable stream.
    struct StreamBytes {
        const void* data;
        size_t size;
    };
    // Loads from the bytes of a stream; the file path stays empty.
    explicit CoreConfig(StreamBytes stream);
    // Loads from the whole contents of a stream, wherever its position
    // stands; a null stream or one with no bytes is a load error.
    explicit CoreConfig(const StreamBuffer* stream);
    virtual ~CoreConfig() = default;

    // Absent names log (integer and float at Error, text at Info) and give
    // 0, 0.0 or null. Returned text stays valid until that value is set
    // again, the store is reloaded or destroyed.
    int32_t getIntegerVar(const char* name);
    float getFloatVar(const char* name);
    const char* getStringVar(const char* name);

    // Silent look-ups; the out value is untouched when false.
    bool queryIntegerVar(const char* name, int32_t& out) const;
    bool queryFloatVar(const char* name, float& out) const;
    bool queryStringVar(const char* name, std::string& out) const;

    // Insert or replace in memory only; a null name or text does nothing.
    void setIntegerVar(const char* name, int32_t value);
    void setFloatVar(const char* name, float value);
    void setStringVar(const char* name, const char* value);

    // Writes the store to the given path (which then becomes the stored
    // one) or to the stored path; false when the file cannot be written.
    bool save(const char* filePath = nullptr);

    const char* getFileName() const { return path_.c_str(); }

private:
    bool loadDocument(TiXmlDocument& document);

    std::map<std::string, std::string> strings_;
    std::map<std::string, int32_t> integers_;
    std::map<std::string, float> floats_;
    std::string path_;
};

// The process-wide store over "coreconfig.xml" in the working directory.
CoreConfig& l3Kernel_GetCoreConfig();
// True on the thread that is loading the process-wide store, while it does:
// the logger, which reads the store when it starts, drops that thread's
// lines instead of recursing into the store or waiting for itself.
bool isCoreConfigLoading();

}  // namespace vexel::kernel
