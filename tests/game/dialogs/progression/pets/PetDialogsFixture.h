#pragma once
// The pet page's fixture with what the pet dialogs around it report: the
// composite box's result cell and the hints the chat log showed since the
// last look.
#include "PetFixture.h"

#include <cstdio>


namespace ferro::test {

class PetDialogs : public PetPage {
protected:
    void SetUp() override {
        PetPage::SetUp();
        if (HasFatalFailure()) return;
        clearShownTexts();
    }

    // The hints shown since the last look (code page 936).
    static std::vector<std::string> hints() {
        std::vector<std::string> out = shownTexts();
        clearShownTexts();
        return out;
    }
    // A key's text as a hint with one number shows it.
    static std::string hint(const char* key, int32_t value) {
        char text[256];
        std::snprintf(text, sizeof text, g_StringRes.GetString(key), value);
        return text;
    }
    static std::string hint(const char* key) { return g_StringRes.GetString(key); }
    // A property message through the server; read once the pet's value is
    // what `done` waits for.
    void sendProperty(int32_t slot, int32_t code, int32_t value, uint32_t extra0 = 0, uint32_t extra1 = 0) {
        send("send game PET_PROPERTY slot=" + std::to_string(slot) + " code=" + std::to_string(uint8_t(code)) +
             " value=" + std::to_string(uint32_t(value)) + " extra0=" + std::to_string(extra0) +
             " extra1=" + std::to_string(extra1));
    }
    tarrow::PetData& pet(int32_t index) { return *pets_->getPetDataPtr(index); }
};

}  // namespace ferro::test
