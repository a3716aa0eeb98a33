/*
 * Checks the static record of the last error and the lookup of its text. The first test stores
 * errors and reads back code, file, line, detail and text; the second asks for texts by code
 * without recording anything.
 */
#include <gtest/gtest.h>

#include "library/pyxcore/skel/SkError.h"

TEST(SkLastError, RecordsAndDescribes) {
    SkLastError::recordError(5, "loader.cpp", 42, "bad magic");
    EXPECT_EQ(SkLastError::lastErrorCode(), 5);
    EXPECT_EQ(SkLastError::lastErrorFile(), "loader.cpp");
    EXPECT_EQ(SkLastError::lastErrorLine(), 42);
    EXPECT_EQ(SkLastError::lastErrorDetail(), "bad magic");
    // The text is looked up from the stored code, 5, and does not include the detail.
    EXPECT_STREQ(SkLastError::lastErrorText(), "Invalid file format");

    // Codes beyond the table are stored as internal errors; negative ones as given.
    SkLastError::recordError(25, "x", 1);
    EXPECT_EQ(SkLastError::lastErrorCode(), 1);
    EXPECT_STREQ(SkLastError::lastErrorText(), "Internal error");
    SkLastError::recordError(-3, "x", 1);
    EXPECT_EQ(SkLastError::lastErrorCode(), -3);
    EXPECT_STREQ(SkLastError::lastErrorText(), "Unknown error");
}

TEST(SkLastError, TextsOfEveryCode) {
    // The position in the array is the code, so the order must match the codes, and the bound of
    // the loop below must follow the length.
    const char* const expected[] = {
        "No error found", "Internal error", "Invalid handle as argument", "Memory allocation failed",
        "File not found", "Invalid file format", "Parser failed to process file", "Building of the index failed",
        "There is no document to parse", "The duration of the animation is invalid", "Bone not found",
        "Invalid attribute value", "Invalid number of keyframes", "Invalid animation type", "Failed to create file",
        "Failed to write to file", "Incompatible file version", "No mesh attached to the model",
        "Cannot read from data source", "Memory buffer is null", "The SkModel mixer is not a SkMixer instance"};
    for (int code = 0; code < 21; ++code) EXPECT_STREQ(SkLastError::errorText(code), expected[code]) << code;
    // 21 is the first code past the table. Looking it up gives the unknown text, whereas recording
    // such a code stores 1.
    EXPECT_STREQ(SkLastError::errorText(21), "Unknown error");
    EXPECT_STREQ(SkLastError::errorText(-1), "Unknown error");
}
