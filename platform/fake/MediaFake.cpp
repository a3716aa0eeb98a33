// The scripted media back end of the tests.
#include <algorithm>

#include "platform/MediaFake.h"

namespace platform::media {

// Stands in for real playback: it logs the calls it gets as text and hands out what a test has
// scripted. open makes an Entry for each pipeline, lists it in open_ and leaves it to the
// FakePipeline's destructor to free, so pipelines must be gone before their backend. finish and
// setFrame plant the completions and frames that nextEvent and takeFrame return. lock_ guards the
// shared state and is not recursive, so code already holding it appends to calls_ directly instead
// of through record.
struct FakeMediaBackend::Entry {
    std::string path;
    bool video = false;
    bool finished = false;  // a completion waits to be read
};

class FakePipeline final : public Pipeline {
public:
    FakePipeline(FakeMediaBackend* owner, FakeMediaBackend::Entry* entry) : owner_(owner), entry_(entry) {}
    ~FakePipeline() override {
        std::lock_guard<std::mutex> lock(owner_->lock_);
        owner_->calls_.push_back("close " + entry_->path);
        auto& open = owner_->open_;
        open.erase(std::remove(open.begin(), open.end(), entry_), open.end());
        delete entry_;
    }
    bool run() override { return note("run"); }
    bool pause() override { return note("pause"); }
    bool stop() override { return note("stop"); }
    bool seekToStart() override { return note("seek"); }
    void setVolume(int32_t v) override { owner_->record("volume " + entry_->path + " " + std::to_string(v)); }
    int32_t nextEvent(int32_t* code) override {
        std::lock_guard<std::mutex> lock(owner_->lock_);
        // Reading clears the flag, so a completion is reported once; two finish calls before a
        // read also give a single event.
        if (!entry_->finished) return kResultNoEvent;
        entry_->finished = false;
        if (code) *code = kEventComplete;
        return kResultOk;
    }
    bool takeFrame(VideoFrame& frame) override {
        std::lock_guard<std::mutex> lock(owner_->lock_);
        if (!entry_->video) return false;
        for (auto& script : owner_->frames_) {
            // A reader whose frame already bears the script's serial gets false. setFrame raises
            // the serial, so a replaced picture is handed out again.
            if (script.path != entry_->path || script.frame.serial == frame.serial) continue;
            frame = script.frame;
            return true;
        }
        return false;
    }

private:
    // Logs a line such as "run a.ogg" and reports success. The entry's state does not change, so
    // stopping or seeking leaves a waiting completion in place.
    bool note(const char* what) {
        owner_->record(std::string(what) + " " + entry_->path);
        return true;
    }
    FakeMediaBackend* owner_;
    FakeMediaBackend::Entry* entry_;
};

FakeMediaBackend::~FakeMediaBackend() = default;

std::unique_ptr<Pipeline> FakeMediaBackend::open(const std::string& hostPath, const OpenOptions& options) {
    std::lock_guard<std::mutex> lock(lock_);
    // Logged before the refusal is looked up, so a refused open shows in calls() too.
    calls_.push_back("open " + hostPath);
    if (refused_.count(hostPath)) return nullptr;
    auto* entry = new Entry{hostPath, options.kind == Kind::Video, false};
    open_.push_back(entry);
    return std::make_unique<FakePipeline>(this, entry);
}

bool FakeMediaBackend::available() {
    std::lock_guard<std::mutex> lock(lock_);
    return available_;
}

void FakeMediaBackend::setAvailable(bool available) {
    std::lock_guard<std::mutex> lock(lock_);
    available_ = available;
}

void FakeMediaBackend::refuse(const std::string& hostPath) {
    std::lock_guard<std::mutex> lock(lock_);
    refused_.insert(hostPath);
}

std::vector<std::string> FakeMediaBackend::calls() const {
    std::lock_guard<std::mutex> lock(lock_);
    return calls_;
}

void FakeMediaBackend::clearCalls() {
    std::lock_guard<std::mutex> lock(lock_);
    calls_.clear();
}

int FakeMediaBackend::count(const std::string& call) const {
    std::lock_guard<std::mutex> lock(lock_);
    return static_cast<int>(std::count(calls_.begin(), calls_.end(), call));
}

// The same file may be open several times: each pipeline on this path is marked. False means none
// was open.
bool FakeMediaBackend::finish(const std::string& hostPath) {
    std::lock_guard<std::mutex> lock(lock_);
    bool any = false;
    for (Entry* e : open_) {
        if (e->path != hostPath) continue;
        e->finished = true;
        any = true;
    }
    return any;
}

void FakeMediaBackend::setFrame(const std::string& hostPath, int32_t width, int32_t height,
                                std::vector<uint8_t> rgba) {
    std::lock_guard<std::mutex> lock(lock_);
    for (auto& script : frames_) {
        if (script.path != hostPath) continue;
        // The old serial is read before the assignment, so 1 becomes 2. The first frame for a path
        // gets 1 below.
        script.frame = {width, height, script.frame.serial + 1, std::move(rgba)};
        return;
    }
    frames_.push_back({hostPath, {width, height, 1, std::move(rgba)}});
}

int FakeMediaBackend::openCount() const {
    std::lock_guard<std::mutex> lock(lock_);
    return static_cast<int>(open_.size());
}

void FakeMediaBackend::record(std::string call) {
    std::lock_guard<std::mutex> lock(lock_);
    calls_.push_back(std::move(call));
}

}  // namespace platform::media
