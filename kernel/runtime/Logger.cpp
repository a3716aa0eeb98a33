#include "kernel/runtime/Logger.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "kernel/runtime/CoreConfig.h"
#include "kernel/runtime/WorkDir.h"
#include "platform/Clock.h"
#include "platform/DebugOutput.h"
#include "platform/HostFiles.h"

namespace vexel::kernel {

namespace {

constexpr size_t kMaxFullPath = 260;

void putTwoDigits(char* out, int value) {
    value %= 100;
    if (value < 0) value = -value;
    out[0] = static_cast<char>('0' + value / 10);
    out[1] = static_cast<char>('0' + value % 10);
}

// The message as vsnprintf would write it into room + 1 bytes, for the
// conversions nearly every line uses: "%%" and "%s", "%d", "%i", "%u"
// without flags, width, precision or length. False (nothing decided) at any
// other conversion, which the caller leaves to vsnprintf.
bool formatPlain(char* out, size_t room, const char* format, va_list args, size_t& written) {
    size_t used = 0;
    const auto put = [&](const char* text, size_t length) {
        const size_t take = length < room - used ? length : room - used;
        std::memcpy(out + used, text, take);
        used += take;
    };
    for (const char* p = format; *p != '\0';) {
        if (*p != '%') {
            const char* start = p;
            while (*p != '\0' && *p != '%') ++p;
            put(start, static_cast<size_t>(p - start));
            continue;
        }
        char number[16];
        switch (p[1]) {
            case '%': put("%", 1); break;
            case 's': {
                const char* text = va_arg(args, const char*);
                if (!text) text = "(null)";
                put(text, std::strlen(text));
                break;
            }
            case 'd':
            case 'i': {
                const auto result = std::to_chars(number, number + sizeof number, va_arg(args, int));
                put(number, static_cast<size_t>(result.ptr - number));
                break;
            }
            case 'u': {
                const auto result = std::to_chars(number, number + sizeof number, va_arg(args, unsigned));
                put(number, static_cast<size_t>(result.ptr - number));
                break;
            }
            default: return false;
        }
        p += 2;
    }
    out[used] = '\0';
    written = used;
    return true;
}

// The process logger, and the levels its appenders take between them. The
// levels are published under the logger's lock at every change of its table,
// so a line of a level no appender takes is dropped before the lock: an Info
// line the masks drop costs two loads, not a lock round trip.
std::atomic<const LOGGER*> processLogger{nullptr};
std::atomic<uint32_t> processLevels{0};

uint32_t levelsTaken(const std::vector<std::pair<AppenderBase*, uint32_t>>& appenders) {
    uint32_t levels = 0;
    for (const auto& entry : appenders) levels |= entry.second;
    return levels;
}

// Called under the logger's lock after its table changed.
void publishLevels(const LOGGER* logger, const std::vector<std::pair<AppenderBase*, uint32_t>>& appenders) {
    if (logger == processLogger.load(std::memory_order_acquire))
        processLevels.store(levelsTaken(appenders), std::memory_order_release);
}

}  // namespace

// ---------------------------------------------------------------- appenders

Appender_File::~Appender_File() { close(); }

bool Appender_File::open(const char* target) {
    close();
    if (!target) target = "";
    std::string stored;
    const bool absolute = target[0] == '/' || target[0] == '\\' || std::strchr(target, ':');
    if (absolute) {
        stored = platform::fullPath(target);
        if (stored.size() >= kMaxFullPath) stored.clear();
    }
    if (stored.empty()) stored = workDir() + "/" + target;
    path_ = stored;
    // No folder is made, and a missing one is what a program started where
    // there is no log folder meets: the false result says so, without the
    // line the platform writes for a file that cannot be opened.
    const size_t cut = path_.find_last_of("/\\");
    if (cut != std::string::npos && !platform::isDirectory(path_.substr(0, cut == 0 ? 1 : cut))) return false;
    // Binary: lines carry their own "\r\n" and are written as they are.
    file_ = platform::HostFile::openMode(path_, "w+b");
    return file_ != nullptr;
}

bool Appender_File::close() {
    if (!file_) return false;
    flush();
    file_.reset();
    return true;
}

void Appender_File::write(const char* line) {
    if (line) writeLine(line, std::strlen(line));
}

void Appender_File::writeLine(const char* line, size_t length) {
    if (!file_ || !line) return;
    pending_.add(line, length, [this](const char* bytes, size_t size) { file_->write(bytes, size); });
}

void Appender_File::flush() {
    // The file has no user-space buffer of its own: a sent block is with
    // the system and survives a crash of the process.
    if (file_) pending_.send([this](const char* bytes, size_t length) { file_->write(bytes, length); });
}

namespace {

void toStandardOutput(const char* bytes, size_t length) {
    std::fwrite(bytes, 1, length, stdout);
    std::fflush(stdout);
}

}  // namespace

bool Appender_Console::close() {
    flush();
    return true;
}

void Appender_Console::write(const char* line) {
    if (line) writeLine(line, std::strlen(line));
}

void Appender_Console::writeLine(const char* line, size_t length) {
    if (line) pending_.add(line, length, toStandardOutput);
}

void Appender_Console::flush() { pending_.send(toStandardOutput); }

void Appender_OutputDebug::write(const char* line) {
    // With nothing attached, the platform's debugger output is standard
    // error, the console the console appender already writes every line to:
    // the line goes only to a capture attached to the debugger output, as
    // it is logged.
    platform::debugOutputIfHooked(line);
}

// Appenders live for the whole process: the logger may still hold them while
// other static objects are destroyed.
Appender_File& GetFileAppender() {
    static Appender_File* appender = new Appender_File;
    return *appender;
}

Appender_Console& GetConsoleAppender() {
    static Appender_Console* appender = new Appender_Console;
    return *appender;
}

Appender_OutputDebug& GetOutputDebugAppender() {
    static Appender_OutputDebug* appender = new Appender_OutputDebug;
    return *appender;
}

Appender_MDebug& GetMDebugAppender() {
    static Appender_MDebug* appender = new Appender_MDebug;
    return *appender;
}

// ------------------------------------------------------------------- logger

LOGGER::~LOGGER() { shutdown(); }

std::vector<std::pair<AppenderBase*, uint32_t>>::iterator LOGGER::find(AppenderBase* appender) {
    return std::find_if(appenders_.begin(), appenders_.end(),
                        [appender](const auto& entry) { return entry.first == appender; });
}

void LOGGER::shutdown() {
    lock();
    for (auto& entry : appenders_) entry.first->close();
    appenders_.clear();
    publishLevels(this, appenders_);
    std::free(buffer_);
    buffer_ = nullptr;
    capacity_ = 0;
    unlock();
}

void LOGGER::write(const char* prefix, uint32_t level, const char* format, va_list args) {
    // Unlocked peek: a line of no level, or one the process logger's
    // appenders all drop, costs nothing and allocates nothing; the table is
    // checked again under the lock.
    if (level == 0 || !format) return;
    if (this == processLogger.load(std::memory_order_relaxed) &&
        (processLevels.load(std::memory_order_acquire) & level) == 0)
        return;
    lock();
    // A line no appender takes is neither timed nor formatted: a level
    // dropped by every mask costs a look at the masks only.
    bool taken = false;
    for (const auto& entry : appenders_) taken = taken || (entry.second & level) != 0;
    if (!taken) {
        unlock();
        return;
    }

    // The buffer follows the format's length, not the message's: long
    // formatted messages are cut, the buffer never shrinks.
    const size_t formatLength = std::strlen(format);
    int64_t wanted = (static_cast<int64_t>(formatLength) / 1024 + 2) * 1024;
    if (!buffer_ && wanted < 16384) wanted = 16384;
    if (!buffer_ || wanted > capacity_) {
        std::free(buffer_);
        buffer_ = static_cast<char*>(std::malloc(static_cast<size_t>(wanted)));
        capacity_ = buffer_ ? static_cast<int32_t>(wanted) : 0;
        if (!buffer_) {
            unlock();
            return;
        }
    }

    const size_t capacity = static_cast<size_t>(capacity_);
    size_t length = 0;
    if (prefix) {
        length = std::strlen(prefix);
        if (length > capacity - 32) length = capacity - 32;
        std::memcpy(buffer_, prefix, length);
    }
    // The stamp is made once per wall second (and zone): lines of the same
    // second share it.
    const int64_t wall = platform::wallTimeSeconds();
    const uint32_t zone = platform::timeZoneChanges();
    if (!stampValid_ || wall != stampSecond_ || zone != stampZone_) {
        const platform::CalendarTime now = platform::localTime(wall);
        putTwoDigits(stamp_, now.month);
        putTwoDigits(stamp_ + 2, now.day);
        stamp_[4] = '-';
        putTwoDigits(stamp_ + 5, now.hour);
        putTwoDigits(stamp_ + 7, now.minute);
        putTwoDigits(stamp_ + 9, now.second);
        stamp_[11] = ' ';
        stampSecond_ = wall;
        stampZone_ = zone;
        stampValid_ = true;
    }
    std::memcpy(buffer_ + length, stamp_, sizeof stamp_);
    length += sizeof stamp_;
    const size_t head = length;
    // The message gets at most capacity - length - 2 characters, so a cut
    // line fills the buffer less one byte and stays terminated.
    size_t written = 0;
    va_list copy;
    va_copy(copy, args);
    const bool plain = formatPlain(buffer_ + length, capacity - length - 2, format, copy, written);
    va_end(copy);
    if (!plain) {
        va_copy(copy, args);
        std::vsnprintf(buffer_ + length, capacity - length - 1, format, copy);
        va_end(copy);
    }
    buffer_[capacity - 1] = '\0';
    // A line handed to vsnprintf ends at its first zero byte ("%c" of 0).
    const size_t lineLength = plain ? head + written : std::strlen(buffer_);

    for (auto& entry : appenders_)
        if (entry.second & level) entry.first->writeLine(buffer_, lineLength);
    // Held-back lines go out with an Error or Fatal line (a crash report
    // logs one before it takes the file) and at least once a second while
    // lines come.
    if ((level & (LOG_ERROR | LOG_FATAL)) != 0 || wall != flushedSecond_) {
        for (auto& entry : appenders_) entry.first->flush();
        flushedSecond_ = wall;
    }
    unlock();
}

void LOGGER::flush() {
    lock();
    for (auto& entry : appenders_) entry.first->flush();
    unlock();
}

bool LOGGER::addAppender(AppenderBase* appender, uint32_t mask, const char* target) {
    if (!appender) return false;
    lock();
    bool added = false;
    if (find(appender) == appenders_.end() && appender->open(target)) {
        appenders_.emplace_back(appender, mask);
        added = true;
        publishLevels(this, appenders_);
    }
    unlock();
    return added;
}

bool LOGGER::removeAppender(AppenderBase* appender) {
    lock();
    auto it = find(appender);
    const bool found = it != appenders_.end();
    if (found) {
        appender->close();
        appenders_.erase(it);
        publishLevels(this, appenders_);
    }
    unlock();
    return found;
}

bool LOGGER::setAppenderMask(AppenderBase* appender, uint32_t mask) {
    lock();
    auto it = find(appender);
    const bool found = it != appenders_.end();
    if (found) {
        it->second = mask;
        publishLevels(this, appenders_);
    }
    unlock();
    return found;
}

bool LOGGER::getAppenderMask(AppenderBase* appender, uint32_t* mask) {
    lock();
    auto it = find(appender);
    const bool found = it != appenders_.end();
    if (found && mask) *mask = it->second;
    unlock();
    return found;
}

std::string LOGGER::defaultLogFile(const char* logDir, int64_t wallSeconds) {
    const platform::CalendarTime t = platform::localTime(wallSeconds);
    char name[64];
    std::snprintf(name, sizeof(name), "%04d%02d%02d-%02d%02d.log", t.year, t.month, t.day, t.hour, t.minute);
    std::string path = (logDir && *logDir) ? logDir : "log";
    if (path.back() != '/' && path.back() != '\\') path += '/';
    return path + name;
}

void LOGGER::attachDefaultAppenders(const char* logDir) {
    const std::string path = defaultLogFile(logDir, platform::wallTimeSeconds());
    addAppender(&GetFileAppender(), LOG_ALL, path.c_str());
    addAppender(&GetOutputDebugAppender(), LOG_ALL, path.c_str());
    addAppender(&GetConsoleAppender(), LOG_ALL, path.c_str());
    addAppender(&GetMDebugAppender(), LOG_ALL, path.c_str());
}

namespace {

struct LoggerShutdown {
    LOGGER* logger;
    ~LoggerShutdown() { logger->shutdown(); }
};

}  // namespace

LOGGER& l3Kernel_GetLogger() {
    // The logger reads the configuration, and the configuration logs: the
    // object exists (with no appenders) before the configuration is asked,
    // so the lines of the thread that is building the configuration are
    // dropped instead of recursing into this start-up or waiting for it.
    // Every other thread that logs while the logger starts waits until the
    // appenders are attached, so no line reaches a logger that is still
    // empty. The object itself is never freed so that lines logged late in
    // process exit find a valid, empty logger.
    static LOGGER* const logger = [] {
        LOGGER* made = new LOGGER;
        processLogger.store(made, std::memory_order_release);
        return made;
    }();
    static std::atomic<bool> started{false};
    static std::once_flag once;
    thread_local bool starting = false;
    if (started.load(std::memory_order_acquire) || starting || isCoreConfigLoading()) return *logger;
    std::call_once(once, [] {
        starting = true;
        static LoggerShutdown closer{logger};
        const char* dir = l3Kernel_GetCoreConfig().getStringVar("logdir");
        logger->attachDefaultAppenders(dir);
        starting = false;
        started.store(true, std::memory_order_release);
    });
    return *logger;
}

namespace {

void dispatch(const char* prefix, uint32_t level, const char* format, va_list args) {
    l3Kernel_GetLogger().write(prefix, level, format, args);
}

}  // namespace

void logInfo(const char* format, ...) {
    va_list args;
    va_start(args, format);
    dispatch("<Info> ", LOG_INFO, format, args);
    va_end(args);
}

void logInfo2(const char* format, ...) {
    va_list args;
    va_start(args, format);
    dispatch("<Info> ", LOG_INFO, format, args);
    va_end(args);
}

void logWarning(const char* format, ...) {
    va_list args;
    va_start(args, format);
    dispatch("<Warning> ", LOG_WARNING, format, args);
    va_end(args);
}

void logError(const char* format, ...) {
    va_list args;
    va_start(args, format);
    dispatch("<Error> ", LOG_ERROR, format, args);
    va_end(args);
}

void logFatal(const char* format, ...) {
    va_list args;
    va_start(args, format);
    dispatch("<Fatal> ", LOG_FATAL, format, args);
    va_end(args);
    throw 0;
}

}  // namespace vexel::kernel
