#pragma once
// The tool's hold on the kernel's log: the lines a step wrote, to explain
// its failure.
#include <mutex>
#include <string>
#include <vector>

#include "kernel/runtime/Log.h"
#include "kernel/runtime/Logger.h"
#include "kernel/server/KernelApi.h"
#include "platform/DebugOutput.h"

namespace ferrodev {

// Keeps the kernel's log lines out of the step lines: the console and
// debugger appenders are taken off, the log file stays, and the last lines
// are kept to explain a failure. The platform's diagnostics (a missing
// optional file, say) go to the log file too instead of stderr; those
// written before the logger started are handed over once it has.
class LogTail : public vexel::kernel::AppenderBase {
public:
    LogTail() {
        platform::setDebugOutputHook(&LogTail::platformLine, this);
        vexel::kernel::LOGGER& logger = vexel::kernel::l3Kernel_GetLogger();
        logger.removeAppender(&vexel::kernel::GetConsoleAppender());
        logger.removeAppender(&vexel::kernel::GetOutputDebugAppender());
        logger.addAppender(this, vexel::kernel::LOG_ALL, nullptr);
        drain();
    }
    ~LogTail() {
        platform::setDebugOutputHook(nullptr, nullptr);
        drain();
        vexel::kernel::l3Kernel_GetLogger().removeAppender(this);
    }
    bool open(const char*) override { return true; }
    bool close() override { return true; }
    void write(const char* line) override {
        std::string text(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        lines_.push_back(std::move(text));
        if (lines_.size() > 64) lines_.erase(lines_.begin());
    }
    // Marks where a step starts; since() gives what it logged.
    size_t mark() {
        drain();
        return lines_.size();
    }
    std::string since(size_t mark) {
        drain();
        std::string out;
        for (size_t i = mark < lines_.size() ? mark : lines_.size(); i < lines_.size(); ++i)
            out += (out.empty() ? "log: \"" : "\", \"") + lines_[i];
        return out.empty() ? out : out + "\"";
    }
    bool saw(const std::string& text) {
        drain();
        for (const std::string& line : lines_)
            if (line.find(text) != std::string::npos) return true;
        return false;
    }

private:
    // Called under the platform's output lock, possibly from inside the
    // logger: only queue the text; drain() logs it outside that lock.
    static void platformLine(const char* text, void* user) {
        auto* self = static_cast<LogTail*>(user);
        std::lock_guard<std::mutex> guard(self->pendingLock_);
        self->pending_.emplace_back(text);
    }
    void drain() {
        std::vector<std::string> lines;
        {
            std::lock_guard<std::mutex> guard(pendingLock_);
            lines.swap(pending_);
        }
        for (std::string& line : lines) {
            while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
            vexel::kernel::logInfo("%s\n", line.c_str());
        }
    }

    std::vector<std::string> lines_;
    std::mutex pendingLock_;
    std::vector<std::string> pending_;
};

}  // namespace ferrodev
