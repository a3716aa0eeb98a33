#pragma once
// The game's message-box button captions, installed in the message boxes by
// the application's scene set-up: index 0..5 gives the texts of
// "STRING_OK", "STRING_CANCEL", "STRING_ACCEPT", "STRING_REFUSE",
// "STRING_WILL" and "STRING_UNWILL", each looked up once and kept; other
// indices give "".
#include <cstdint>

const char* MessageBoxCaption(int32_t index);
