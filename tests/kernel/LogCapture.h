#pragma once
// Test helper: an appender that keeps every line, registered on the process
// logger while it lives.
#include <string>
#include <vector>

#include "kernel/runtime/Logger.h"

namespace ferro::test {

class CaptureAppender : public vexel::kernel::AppenderBase {
public:
    bool open(const char*) override {
        ++opens;
        return openResult;
    }
    bool close() override {
        ++closes;
        return true;
    }
    void write(const char* line) override { lines.emplace_back(line); }

    // Lines that contain the text.
    int count(const std::string& text) const {
        int n = 0;
        for (const auto& line : lines)
            if (line.find(text) != std::string::npos) ++n;
        return n;
    }

    std::vector<std::string> lines;
    bool openResult = true;
    int opens = 0;
    int closes = 0;
};

class ScopedLogCapture : public CaptureAppender {
public:
    explicit ScopedLogCapture(uint32_t mask = vexel::kernel::LOG_ALL) {
        vexel::kernel::l3Kernel_GetLogger().addAppender(this, mask, nullptr);
    }
    ~ScopedLogCapture() { vexel::kernel::l3Kernel_GetLogger().removeAppender(this); }
};

}  // namespace ferro::test
