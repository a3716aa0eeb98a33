#pragma once
// CDlgmail: the older mail list's requests, kept for the callers that still
// send them: opening a letter of the list (162) and the list's two buttons
// (158 with the selected letter, and with 0). Each request is 6 bytes.
#include <cstdint>

class CDlgmail {
public:
    static void openMail(uint32_t mailId);
    static void mailRequest158(uint32_t mailId);
    static void mailRequest158Zero();
};
