#pragma once
// The library's failure report: operations return false, null, 0 or -1 and
// overwrite one process-wide last-error record; nothing throws. Callers read
// the record right after the failed call. The record is guarded by a lock, so
// reports from the loading thread and the main thread replace each other
// whole, but the last one wins regardless of which call a reader made.
#include <cstdint>
#include <string>

class SkLastError {
public:
    enum Code : int32_t {
        ERR_NONE = 0,
        ERR_INTERNAL = 1,
        ERR_BAD_HANDLE = 2,
        ERR_NO_MEMORY = 3,
        ERR_NO_FILE = 4,
        ERR_BAD_FORMAT = 5,
        ERR_PARSE = 6,
        ERR_INDEX = 7,
        ERR_NO_DOCUMENT = 8,
        ERR_BAD_DURATION = 9,
        ERR_NO_BONE = 10,
        ERR_BAD_ATTRIBUTE = 11,
        ERR_BAD_KEY_COUNT = 12,
        ERR_BAD_ANIM_KIND = 13,
        ERR_CREATE_FILE = 14,
        ERR_WRITE_FILE = 15,
        ERR_VERSION = 16,
        ERR_NO_MESH = 17,
        ERR_BAD_SOURCE = 18,
        ERR_NULL_BUFFER = 19,
        ERR_MIXER_KIND = 20,
        ERR_CODE_COUNT = 21,
    };

    // Stores the record; a code of 21 or more is stored as ERR_INTERNAL
    // (negative codes are stored as given).
    static void recordError(int32_t code, const char* file, int32_t line, const std::string& text = {});

    static int32_t lastErrorCode();
    static std::string lastErrorFile();
    static int32_t lastErrorLine();
    static std::string lastErrorDetail();

    // The fixed description of a code; "Unknown error" outside 0..20.
    static const char* errorText(int32_t code);
    static const char* lastErrorText() { return errorText(lastErrorCode()); }
};

// Records an error at the current source position.
#define SK_ERROR(code) SkLastError::recordError((code), __FILE__, __LINE__)
