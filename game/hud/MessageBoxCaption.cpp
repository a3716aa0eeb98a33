/*
 * Turns a button index into its caption through a string-table key, keeping a copy per index so
 * that returned pointers stay valid across calls.
 */
#include "game/hud/MessageBoxCaption.h"

#include <string>

#include "game/data/StringRes.h"

const char* MessageBoxCaption(int32_t index) {
    static const char* const kKeys[] = {"STRING_OK",     "STRING_CANCEL", "STRING_ACCEPT",
                                        "STRING_REFUSE", "STRING_WILL",   "STRING_UNWILL"};
    constexpr int32_t kCount = static_cast<int32_t>(sizeof kKeys / sizeof kKeys[0]);
    if (index < 0 || index >= kCount) return "";
    // Copies: the string table's miss text is a buffer the next miss reuses.
    static std::string captions[kCount];
    // A separate flag marks the lookup as done, since an empty caption alone could not show that.
    static bool looked[kCount] = {};
    if (!looked[index]) {
        captions[index] = g_StringRes.GetString(kKeys[index]);
        looked[index] = true;
    }
    return captions[index].c_str();
}
