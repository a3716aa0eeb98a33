#pragma once
// The process-wide logger and its appenders.
//
// A line is "<Level> MMDD-hhmmss message": the logger adds the prefix and the
// local time stamp, never a line end; by convention messages begin with
// "[Class::method]" and end with "\r\n". Any thread may log.
#include <cstdarg>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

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

protected:
    AppenderBase() = default;
    ~AppenderBase() = default;
};

// Writes every line to one file, flushed at once so the log survives a crash.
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

    // The full path of the last open, empty before the first.
    const std::string& getPath() const { return path_; }

private:
    std::unique_ptr<platform::HostFile> file_;
    std::string path_;
};

class Appender_Console : public AppenderBase {
public:
    bool open(const char*) override { return true; }
    bool close() override { return true; }
    void write(const char* line) override;
};

// The debugger output (platform::debugOutput).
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
    std::map<AppenderBase*, uint32_t> appenders_;
    char* buffer_ = nullptr;
    int32_t capacity_ = 0;
};

// The process logger. Its first use loads the core configuration for the
// log folder; lines logged meanwhile find no appender yet.
LOGGER& l3Kernel_GetLogger();

}  // namespace vexel::kernel
