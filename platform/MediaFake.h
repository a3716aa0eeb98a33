#pragma once
// A scripted media back end for tests (install it with
// setBackendForTesting): pipelines that record every call, finish when the
// test says so, refuse the files the test names and hand out the frames it
// sets. Thread-safe: the code under test may call from its own thread.
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/Media.h"

namespace platform::media {

class FakeMediaBackend final : public Backend {
public:
    FakeMediaBackend() = default;
    ~FakeMediaBackend() override;

    std::unique_ptr<Pipeline> open(const std::string& hostPath, const OpenOptions& options) override;

    bool available() override;
    // false: the back end behaves as one that cannot start at all.
    void setAvailable(bool available);
    // open answers null for this host path from now on.
    void refuse(const std::string& hostPath);
    // The calls so far, oldest first: "open P", "run P", "pause P", "stop P",
    // "seek P", "volume P V", "close P" (P the host path, V hundredths of a dB).
    std::vector<std::string> calls() const;
    void clearCalls();
    // How many recorded calls are exactly this text.
    int count(const std::string& call) const;
    // Every open pipeline of the path reports completion at its next event
    // read (once); false when none is open.
    bool finish(const std::string& hostPath);
    // The frame video pipelines of the path hand out from now on.
    void setFrame(const std::string& hostPath, int32_t width, int32_t height, std::vector<uint8_t> rgba);
    // Pipelines opened and not yet destroyed.
    int openCount() const;

private:
    friend class FakePipeline;
    struct Entry;
    void record(std::string call);

    mutable std::mutex lock_;
    std::vector<std::string> calls_;
    std::set<std::string> refused_;
    bool available_ = true;
    std::vector<Entry*> open_;
    struct FrameScript {
        std::string path;
        VideoFrame frame;
    };
    std::vector<FrameScript> frames_;
};

}  // namespace platform::media
