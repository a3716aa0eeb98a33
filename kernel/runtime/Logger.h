#pragma once
// The process-wide logger and its appenders.
//
// A line is "<Level> MMDD-hhmmss message": the logger adds the prefix and the
// local time stamp, never a line end; by convention messages begin with
// "[Class::method]" and end with "\r\n". Any thread may log.
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kernel/runtime/Lock.h"
#include "kernel/runtime/Log.h"
#include "platform/HostFiles.h"

namespace vexel::kernel {

// Level bits of a 32-bit mask; 2 belongs to no level.
enum LogLevel : uint32_t {
    LOG_INFO = 1,
    LOG_WARNING = 4,
    LOG_ERROR = 8,
    LOG_FATAL = 16,
    LOG_ALL = 31,
};

// A sink of finished lines. Appenders are process-lifetime objects; the
// logger calls them under its lock, so they must not log themselves.
class AppenderBase {
public:
    // The target is a path for the file appender and ignored by the others.
    virtual bool open(const char* target) = 0;
    // True when something was closed.
    virtual bool close() = 0;
    // One finished, zero-terminated line.
    virtual void write(const char* line) = 0;
    // The same line with its length, as the logger hands it over; appenders
    // that copy the line take the length instead of measuring it again.
    virtual void writeLine(const char* line, size_t length) {
        (void)length;
        write(line);
    }
    // Hands every line written so far to the destination. The logger calls
    // it after each Error or Fatal line, once a second while lines come, once
    // a frame and when it closes; appenders that do not hold lines back keep
    // this default.
    virtual void flush() {}

protected:
    AppenderBase() = default;
    ~AppenderBase() = default;
};

// Lines held back for one system call: appending costs a copy, and the block
// goes out when it is full or at the logger's flush. Guarded by the logger's
// lock, like the appender that owns it.
class PendingLines {
public:
    static constexpr size_t kCapacity = 16384;
    // Appends the line; sends what is pending first when the line would not
    // fit, and sends a line longer than the whole block on its own.
    template <class Sink>
    void add(const char* line, size_t length, Sink&& sink) {
        if (used_ + length > kCapacity) send(sink);
        if (length > kCapacity) {
            sink(line, length);
            return;
        }
        std::memcpy(block_ + used_, line, length);
        used_ += length;
    }
    template <class Sink>
    void send(Sink&& sink) {
        if (used_ == 0) return;
        const size_t used = used_;
        used_ = 0;
        sink(block_, used);
    }
    bool empty() const { return used_ == 0; }

private:
    char block_[kCapacity];
    size_t used_ = 0;
};

// Writes every line to one file. Lines reach the file in blocks: at every
// Error or Fatal line (so the lines before a crash report are on disk when
// the report takes the file), once a second and once a frame, and when the
// file closes.
class Appender_File : public AppenderBase {
public:
    Appender_File() = default;
    ~Appender_File();
    Appender_File(const Appender_File&) = delete;
    Appender_File& operator=(const Appender_File&) = delete;

    // Absolute targets ('/' or '\\' first, or a ':' inside) are used as full
    // paths, others are taken under the kernel working directory. The file is
    // created or emptied; no folder is created.
    bool open(const char* target) override;
    bool close() override;
    void write(const char* line) override;
    void writeLine(const char* line, size_t length) override;
    void flush() override;

    // The full path of the last open, empty before the first.
    const std::string& getPath() const { return path_; }

private:
    std::unique_ptr<platform::HostFile> file_;
    std::string path_;
    PendingLines pending_;
};

// Standard output, in blocks as the file appender.
class Appender_Console : public AppenderBase {
public:
    bool open(const char*) override { return true; }
    bool close() override;
    void write(const char* line) override;
    void writeLine(const char* line, size_t length) override;
    void flush() override;

private:
    PendingLines pending_;
};

// The debugger output: each line is handed at once to a capture attached
// to it (platform::setDebugOutputHook); with none attached it goes nowhere,
// since standard error, where the platform's debugger output goes then, is
// the console the console appender writes to.
class Appender_OutputDebug : public AppenderBase {
public:
    bool open(const char*) override { return true; }
    bool close() override { return true; }
    void write(const char* line) override;
};

class Appender_MDebug : public AppenderBase {
public:
    bool open(const char*) override { return true; }
    bool close() override { return true; }
    void write(const char*) override {}
};

// The single instance of each appender, built on first use, never deleted.
Appender_File& GetFileAppender();
Appender_Console& GetConsoleAppender();
Appender_OutputDebug& GetOutputDebugAppender();
Appender_MDebug& GetMDebugAppender();

// The appender table and the line buffer are guarded by the lock base.
class LOGGER : public LockCS {
public:
    LOGGER() = default;
    ~LOGGER() override;
    LOGGER(const LOGGER&) = delete;
    LOGGER& operator=(const LOGGER&) = delete;

    // Builds "prefix + time + ' ' + message" and hands it to every appender
    // whose mask shares a bit with the level.
    void write(const char* prefix, uint32_t level, const char* format, va_list args);

    // False for null or an appender already registered; otherwise opens it
    // with the target and registers it only when the open succeeded.
    bool addAppender(AppenderBase* appender, uint32_t mask, const char* target);
    // Closes and unregisters; false when it was not registered.
    bool removeAppender(AppenderBase* appender);
    bool setAppenderMask(AppenderBase* appender, uint32_t mask);
    bool getAppenderMask(AppenderBase* appender, uint32_t* mask);
    // Every registered appender hands on the lines it holds back.
    void flush();

    // Closes every appender and frees the line buffer; the logger stays
    // usable as a logger with no appenders (lines logged at process exit
    // after this are dropped instead of reaching closed files).
    void shutdown();

    // Registers the four kernel appenders with LOG_ALL, the file appender on
    // "<logDir>/YYYYMMDD-hhmm.log" after the local time (logDir null or
    // empty means "log"). A failed open only leaves that appender out.
    void attachDefaultAppenders(const char* logDir);

    // The log file path attachDefaultAppenders uses for a folder and a time.
    static std::string defaultLogFile(const char* logDir, int64_t wallSeconds);

    int32_t bufferCapacity() const { return capacity_; }

private:
    // Appenders in the order of registration, with their level masks.
    std::vector<std::pair<AppenderBase*, uint32_t>> appenders_;
    std::vector<std::pair<AppenderBase*, uint32_t>>::iterator find(AppenderBase* appender);
    char* buffer_ = nullptr;
    int32_t capacity_ = 0;
    int64_t flushedSecond_ = 0;  // wall second of the last flush
    // "MMDD-hhmmss " of stampSecond_ in the zone of stampZone_ changes.
    char stamp_[12] = {};
    int64_t stampSecond_ = 0;
    uint32_t stampZone_ = 0;
    bool stampValid_ = false;
};

// The process logger. Its first use loads the core configuration for the
// log folder; lines logged meanwhile find no appender yet.
LOGGER& l3Kernel_GetLogger();

}  // namespace vexel::kernel
