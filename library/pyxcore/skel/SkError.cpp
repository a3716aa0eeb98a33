/*
 * Keeps the latest failure in one record behind a mutex. recordError replaces its fields under a
 * single lock, while each getter locks again and returns one field, so two getters called in a row
 * can describe different failures if another thread reports in between. The description table is
 * constant and is read without the lock.
 */
#include "library/pyxcore/skel/SkError.h"

#include <mutex>

namespace {

struct ErrorRecord {
    std::mutex lock;
    int32_t code = 0;
    std::string file;
    int32_t line = 0;
    std::string text;
};

ErrorRecord& record() {
    // Created on first use, which the language makes thread-safe, so errors can be recorded even
    // during static initialisation.
    static ErrorRecord r;
    return r;
}

// Indexed by code, so the order must follow the Code enum; a code added without a text would leave
// a null pointer here.
const char* const kErrorTexts[SkLastError::ERR_CODE_COUNT] = {
    "No error found",
    "Internal error",
    "Invalid handle as argument",
    "Memory allocation failed",
    "File not found",
    "Invalid file format",
    "Parser failed to process file",
    "Building of the index failed",
    "There is no document to parse",
    "The duration of the animation is invalid",
    "Bone not found",
    "Invalid attribute value",
    "Invalid number of keyframes",
    "Invalid animation type",
    "Failed to create file",
    "Failed to write to file",
    "Incompatible file version",
    "No mesh attached to the model",
    "Cannot read from data source",
    "Memory buffer is null",
    "The SkModel mixer is not a SkMixer instance",
};

}  // namespace

void SkLastError::recordError(int32_t code, const char* file, int32_t line, const std::string& text) {
    ErrorRecord& r = record();
    std::lock_guard<std::mutex> guard(r.lock);
    // A code of 25 is stored as 1, while -3 stays -3 and errorText then answers "Unknown error".
    r.code = code >= ERR_CODE_COUNT ? static_cast<int32_t>(ERR_INTERNAL) : code;
    r.file = file ? file : "";
    r.line = line;
    r.text = text;
}

int32_t SkLastError::lastErrorCode() {
    ErrorRecord& r = record();
    std::lock_guard<std::mutex> guard(r.lock);
    return r.code;
}

std::string SkLastError::lastErrorFile() {
    ErrorRecord& r = record();
    std::lock_guard<std::mutex> guard(r.lock);
    return r.file;
}

int32_t SkLastError::lastErrorLine() {
    ErrorRecord& r = record();
    std::lock_guard<std::mutex> guard(r.lock);
    return r.line;
}

std::string SkLastError::lastErrorDetail() {
    ErrorRecord& r = record();
    std::lock_guard<std::mutex> guard(r.lock);
    return r.text;
}

const char* SkLastError::errorText(int32_t code) {
    if (code < 0 || code >= ERR_CODE_COUNT) return "Unknown error";
    return kErrorTexts[code];
}
