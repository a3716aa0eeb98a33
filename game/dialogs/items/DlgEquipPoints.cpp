// Attribute point allocation on the equipment page: points are added and
// taken back locally, a preview copy of the property record shows what the
// scripts would make of them, and the confirm button sends the allocation.
// The numbers shown in the four attribute texts and the free-points text
// are the allocation's working state; every step reads them back.
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <optional>
#include <cstring>
#include <vector>

#include "engine/gui/controls/Controls.h"
#include "engine/gui/controls/ScrollBar.h"
#include "game/net/ClientNetIO.h"
#include "game/characters/ClientCharUser.h"
#include "game/dialogs/items/DlgEquip.h"
#include "kernel/runtime/Log.h"
#include "kernel/luahost/LuaManager.h"

using namespace vexel::engine;

namespace {

// Keeps a trial allocation of attribute points beside the property record. refreshPoints starts it
// from playerData_; addPoint and removePoint change the texts and pendingPoints_ together and then
// call refreshPointButtons, which ends in updateDataGUI. That last step rebuilds previewData_ from
// the record plus the pending counts, loads it into the own character and reads the derived values
// back. confirmPoints turns the difference between shown and current totals into a message. Texts
// and counts have to change before the preview is rebuilt, since the button states compare a text
// with the preview loaded last.
constexpr const char* kTable = "ClientPlayer_PlayerExtDataInLua";
constexpr const char* kOperations = "UIOperation";
// Index 0 to 3 means the same attribute in the tables below, in recordAttribute, in pendingPoints_
// and in kPointProperties, so a change of order has to be made in all of them.
constexpr int32_t kAttributes = 4;
// The request carries each count in one byte.
constexpr int32_t kMaxPointsPerEntry = 255;

const char* const kAttributeTexts[kAttributes] = {"equip.statictext.str", "equip.statictext.vit",
                                                  "equip.statictext.agi", "equip.statictext.int"};
const char* const kDifferenceTexts[kAttributes] = {"equip.statictext.str_add", "equip.statictext.vit_add",
                                                   "equip.statictext.agi_add", "equip.statictext.int_add"};
const char* const kAddButtons[kAttributes] = {"equip.button.stradd", "equip.button.vitadd", "equip.button.agiadd",
                                              "equip.button.intadd"};
const char* const kSubButtons[kAttributes] = {"equip.button.strsub", "equip.button.vitsub", "equip.button.agisub",
                                              "equip.button.intsub"};
const char* const kScriptKeys[kAttributes] = {"_wStr", "_wVit", "_wAgi", "_wInt"};
// The page's sixteen attribute texts in the order of its layout.
const char* const kSixteenTexts[16] = {
    "equip.statictext.str",      "equip.statictext.vit",      "equip.statictext.agi",      "equip.statictext.int",
    "equip.statictext.str_add",  "equip.statictext.vit_add",  "equip.statictext.agi_add",  "equip.statictext.int_add",
    "equip.statictext.atk",      "equip.statictext.def",      "equip.statictext.skillatk", "equip.statictext.skilldef",
    "equip.statictext.vel",      "equip.statictext.hit",      "equip.statictext.dodge",    "equip.statictext.addpoint"};

CClientCharUser* ownUser() {
    CClientCharBase* own = CDlgEquip::ownCharacter();
    // The type test has to come first because static_cast checks nothing itself. A missing
    // character and one of another type both give null, so callers need a single test.
    return own != nullptr && own->GetCharType() == CHARTYPE_USER ? static_cast<CClientCharUser*>(own) : nullptr;
}

// Takes the index used by kAttributeTexts. Whatever is not 0, 1 or 2 reads wInt, so callers have
// to keep the index within 0 to 3.
int16_t recordAttribute(const tarrow::PlayerData& record, int32_t i) {
    switch (i) {
        case 0: return record.wStr;
        case 1: return record.wVit;
        case 2: return record.wAgi;
        default: return record.wInt;
    }
}

// The sum is formed as a 32-bit number and then narrowed to 16 bits. A pending count of 0 leaves
// the field unchanged.
void addToRecordAttribute(tarrow::PlayerData& record, int32_t i, int32_t amount) {
    switch (i) {
        case 0: record.wStr = int16_t(record.wStr + amount); break;
        case 1: record.wVit = int16_t(record.wVit + amount); break;
        case 2: record.wAgi = int16_t(record.wAgi + amount); break;
        default: record.wInt = int16_t(record.wInt + amount); break;
    }
}

// Pushes ClientPlayer_PlayerExtDataInLua[.UIOperation].name; false when a
// table or the function is missing.
bool pushInLua(lua_State* L, const char* sub, const char* name) {
    // Nothing pushed here is popped again. On success the function lies on top with its tables
    // beneath it, so the caller can push arguments at once; on failure the value that did not pass
    // the test is on top.
    lua_getglobal(L, kTable);
    if (!lua_istable(L, -1)) return false;
    if (sub != nullptr) {
        lua_getfield(L, -1, sub);
        if (!lua_istable(L, -1)) return false;
    }
    lua_getfield(L, -1, name);
    return lua_isfunction(L, -1);
}

// Calls a function of the table for its effect with pushed arguments.
template <class Push>
void callInLua(const char* tag, const char* sub, const char* name, int32_t argCount, Push push) {
    // argCount must equal the number of values push leaves on the stack, because lua_pcall takes
    // that many from above the function. With no results requested, a script's return values are
    // dropped.
    vexel::kernel::guardedLuaCall(tag, [&](lua_State* L) {
        if (!pushInLua(L, sub, name)) return;
        push(L);
        if (lua_pcall(L, argCount, 0, 0) != 0) vexel::kernel::logLuaCallError(L, tag);
    });
}

void callInLua(const char* tag, const char* sub, const char* name) {
    callInLua(tag, sub, name, 0, [](lua_State*) {});
}

}  // namespace

// --- the working state in the texts -----------------------------------------------------

int32_t CDlgEquip::pointText(int32_t attribute) const {
    // atoi gives 0 for a caption that does not start with a number, so an empty text counts the
    // same as a missing control.
    Widget* widget = control(kAttributeTexts[attribute]);
    return widget != nullptr ? std::atoi(widget->getCaption().c_str()) : 0;
}

void CDlgEquip::setPointText(int32_t attribute, int32_t value) {
    char text[16];
    // Sixteen bytes are enough for any value: the longest, -2147483648, takes 11 characters and
    // the terminator.
    std::snprintf(text, sizeof text, "%d", value);
    setControlText(kAttributeTexts[attribute], text);
}

int32_t CDlgEquip::freePointsText() const {
    Widget* widget = control("equip.statictext.addpoint");
    return widget != nullptr ? std::atoi(widget->getCaption().c_str()) : 0;
}

void CDlgEquip::setFreePointsText(int32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    setControlText("equip.statictext.addpoint", text);
}

uint8_t CDlgEquip::attributeTextIndexOf(const Widget* widget) const {
    // A missing control also comes back as null from the lookup, so without this test a null
    // widget would match the first absent text.
    if (widget == nullptr) return kNoPart;
    for (int32_t i = 0; i < 16; ++i)
        if (control(kSixteenTexts[i]) == widget) return uint8_t(i);
    return kNoPart;
}

// --- the allocation -----------------------------------------------------------------------

void CDlgEquip::refreshPoints(bool cancel) {
    // Counts, free points and preview are reset before the character test, so they agree with the
    // record even without a user character. The attribute texts are then left as they were.
    pendingPoints_ = {};
    setFreePointsText(playerData_.wAddPoint);
    previewData_ = playerData_;
    CClientCharUser* user = ownUser();
    if (user == nullptr) return;
    // The preview has to be loaded before the loop, because getDataExtValue4GUI is read there as
    // the total belonging to it. The cancel call stands between the two so that the totals are
    // read after the scripts have dropped their own points.
    user->updateDataExtGUI(&previewData_);
    if (cancel) luaCancelAddPoint();
    for (int32_t i = 0; i < kAttributes; ++i) {
        const int32_t base = recordAttribute(previewData_, i);
        const int32_t total = user->getDataExtValue4GUI(kScriptKeys[i]);
        setPointText(i, base);
        Widget* difference = control(kDifferenceTexts[i]);
        if (difference == nullptr) continue;
        char text[16] = "";
        // The attribute text holds the base alone and the difference goes beside it: base 20 with
        // total 25 shows +5, with total 17 it shows -3. When both are equal the text stays empty,
        // which clears a difference shown earlier.
        if (base < total) {
            difference->setColor(0, 255, 0, 255);
            std::snprintf(text, sizeof text, "+%d", total - base);
        } else if (total < base) {
            difference->setColor(255, 0, 0, 255);
            std::snprintf(text, sizeof text, "-%d", base - total);
        }
        difference->setText(text);
    }
    refreshPointButtons();
}

void CDlgEquip::addPoint(int32_t attribute) {
    if (attribute < 0 || attribute >= kAttributes) return;
    const int32_t free = freePointsText();
    // One click moves one point: 5 free and 12 shown become 4 and 13, and the pending count rises
    // by one. With nothing free no value moves, yet the script check and the button refresh below
    // still run.
    if (free > 0) {
        setFreePointsText(free - 1);
        setPointText(attribute, pointText(attribute) + 1);
        ++pendingPoints_[size_t(attribute)];
    }
    // The scripts are called while previewData_ still holds the counts from before the click; the
    // refresh that follows loads the new ones.
    luaReturn2LuaCheck();
    refreshPointButtons();
}

void CDlgEquip::removePoint(int32_t attribute) {
    if (attribute < 0 || attribute >= kAttributes) return;
    CClientCharUser* user = ownUser();
    if (user == nullptr) return;
    // GUI total minus preview base is what the scripts add to the base, and adding it to the text
    // gives the total as shown. With text 12, GUI total 15 and preview base 12 this is 12 + 3 =
    // 15.
    const int32_t shown = pointText(attribute) + user->getDataExtValue4GUI(kScriptKeys[attribute]) -
                          recordAttribute(previewData_, attribute);
    // The current total is the lower limit. If it is 14, a shown 15 can go down once; at 14 the
    // call ends before text, pending count or free points change.
    if (shown <= user->getDataExtValue(kScriptKeys[attribute])) return;
    setPointText(attribute, pointText(attribute) - 1);
    --pendingPoints_[size_t(attribute)];
    setFreePointsText(freePointsText() + 1);
    luaReturn2LuaCheck();
    refreshPointButtons();
}

void CDlgEquip::refreshPointButtons() {
    const int32_t free = freePointsText();
    // The scripts receive the same condition as the four add buttons, and receive it even when
    // there is no user character.
    luaSetStaAddBtnEnable(free > 0);
    bool anyTakeBack = false;
    if (CClientCharUser* user = ownUser()) {
        for (int32_t i = 0; i < kAttributes; ++i) {
            if (Widget* add = control(kAddButtons[i])) {
                add->setEnable(free > 0);
                add->setDirty(true);
            }
            // The text already contains the latest click while the GUI total and previewData_
            // still come from the previous load. Their difference stays valid because both belong
            // to the same load; replacing only one of them before this line would count the click
            // twice or not at all.
            const int32_t shown =
                pointText(i) + user->getDataExtValue4GUI(kScriptKeys[i]) - recordAttribute(previewData_, i);
            const bool takeBack = shown > user->getDataExtValue(kScriptKeys[i]);
            anyTakeBack = anyTakeBack || takeBack;
            if (Widget* sub = control(kSubButtons[i])) {
                sub->setEnable(takeBack);
                sub->setDirty(true);
            }
        }
    }
    // One attribute with a point to take back is enough to enable both buttons. Without a user
    // character the loop is skipped, anyTakeBack stays false and both are disabled.
    for (const char* name : {"equip.button.addpointok", "equip.button.addpointreset"})
        if (Widget* button = control(name)) button->setEnable(anyTakeBack);
    luaCheckPoint();
    // Has to stay after the loop, since it replaces the preview the loop compares with.
    updateDataGUI();
}

void CDlgEquip::updateDataGUI() {
    // Starting from the record each time keeps repeated calls from adding the same points again: a
    // base of 10 with 2 pending gives 12 however often this runs.
    previewData_ = playerData_;
    for (int32_t i = 0; i < kAttributes; ++i) addToRecordAttribute(previewData_, i, pendingPoints_[size_t(i)]);
    CClientCharUser* user = ownUser();
    if (user == nullptr) return;
    const std::optional<double> stamina = vexel::kernel::guardedLuaCall(
        "[CDlgEquip::updateDataGUI]", std::optional<double>(), [](lua_State* L) -> std::optional<double> {
            // Each pass of the loop goes one table deeper, from the outer table to UIOperation and
            // then to Enum, where PRO_STA is read. A missing table or a value that is not a number
            // gives no result, and wSta then keeps the record's value.
            lua_getglobal(L, kTable);
            if (!lua_istable(L, -1)) return std::nullopt;
            for (const char* field : {kOperations, "Enum"}) {
                lua_getfield(L, -1, field);
                if (!lua_istable(L, -1)) return std::nullopt;
            }
            lua_getfield(L, -1, "PRO_STA");
            if (lua_type(L, -1) != LUA_TNUMBER) return std::nullopt;
            return lua_tonumber(L, -1);
        });
    // wSta has no entry in pendingPoints_, so its added amount is asked from the scripts. It must
    // be in the preview before updateDataExtGUI, or the values read below would be derived without
    // it.
    if (stamina) previewData_.wSta = int16_t(previewData_.wSta + luaGetAddPoint(int32_t(*stamina)));
    user->updateDataExtGUI(&previewData_);
    // The first seven keys pair with texts by position, so both lists need the same order. The
    // last two, at index 7 and 8, go to showHP and showMP instead.
    static const char* const keys[9] = {"_nAtk", "_nDef", "_nMAtk", "_nMDef", "_wVel", "_wHit", "_wDodge",
                                        "_nHPMax", "_nMPMax"};
    static const char* const texts[7] = {"equip.statictext.atk", "equip.statictext.def",
                                         "equip.statictext.skillatk", "equip.statictext.skilldef",
                                         "equip.statictext.vel", "equip.statictext.hit", "equip.statictext.dodge"};
    int32_t values[9];
    for (int32_t k = 0; k < 9; ++k) values[k] = user->getDataExtValue4GUI(keys[k]);
    for (int32_t k = 0; k < 7; ++k) {
        char text[16];
        std::snprintf(text, sizeof text, "%d", values[k]);
        setControlText(texts[k], text);
    }
    showHP(playerData_.nHP, values[7]);
    showMP(playerData_.nMP, values[8]);
    callInLua("[CDlgEquip::updateDataGUI]", nullptr, "calGUI");
}

void CDlgEquip::confirmPoints() {
    CClientCharUser* user = ownUser();
    if (user == nullptr) return;
    // The message number goes in low byte first, followed by a count of entries that starts at 0.
    // Each entry adds three bytes, so two changed attributes make 3 + 2 * 3 = 9 bytes.
    std::vector<uint8_t> request = {uint8_t(kMsgAddPoints), uint8_t(kMsgAddPoints >> 8), 0};
    for (int32_t i = 0; i < kAttributes; ++i) {
        // This is the shown total of refreshPointButtons minus the current one. Text 14, GUI total
        // 17, preview base 14 and current total 15 give 17 - 15 = 2 points; zero or less adds no
        // entry.
        const int32_t amount = pointText(i) + user->getDataExtValue4GUI(kScriptKeys[i]) -
                               recordAttribute(previewData_, i) -
                               int16_t(user->getDataExtValue(kScriptKeys[i]));
        if (amount <= 0) continue;
        // One byte carries the count: more than 255 points are sent as 255
        // rather than as the count's low byte.
        request.insert(request.end(), {kPointProperties[i], uint8_t(std::min(amount, kMaxPointsPerEntry)), 0});
        ++request[2];
    }
    // A message without entries is not sent, but the scripts' own send function runs in either
    // case.
    if (request[2] > 0) CClientNetIO_M::GetInstance().Send(request.data(), uint32_t(request.size()));
    luaSend2SA();
}

// --- the scripts ----------------------------------------------------------------------------

void CDlgEquip::luaSetStaAddBtnEnable(bool enable) {
    callInLua("[CDlgEquip::luaSetStaAddBtnEnable]", kOperations, "setStaAddEnable", 1,
              [&](lua_State* L) { lua_pushboolean(L, enable ? 1 : 0); });
}

void CDlgEquip::luaCancelAddPoint() { callInLua("[CDlgEquip::luaCancelAddPoint]", kOperations, "CancelAddPoint"); }

int32_t CDlgEquip::luaGetAddPoint(int32_t value) {
    return vexel::kernel::guardedLuaCall("CDlgEquip::luaGetAddPoint", int32_t{0}, [&](lua_State* L) -> int32_t {
        if (!pushInLua(L, nullptr, "getAddPoint")) return 0;
        lua_pushnumber(L, value);
        if (lua_pcall(L, 1, 1, 0) != 0) {
            vexel::kernel::logLuaCallError(L, "CDlgEquip::luaGetAddPoint");
            return 0;
        }
        if (lua_type(L, -1) != LUA_TNUMBER) return 0;
        const double result = lua_tonumber(L, -1);
        // The conversion cuts off the fraction, so the limits lie one beyond the int32_t range on
        // the negative side: -2147483648.5 still becomes -2147483648. NaN fails both comparisons
        // and gives 0, as a failed call does.
        return result > -2147483649.0 && result < 2147483648.0 ? int32_t(result) : 0;
    });
}

void CDlgEquip::luaSend2SA() { callInLua("[CDlgEquip::luaSend2SA]", kOperations, "send2SA"); }

void CDlgEquip::luaCheckPoint() { callInLua("CDlgEquip::luaCheckPoint", nullptr, "checkEnableAddPointBtn"); }

void CDlgEquip::luaReturn2LuaCheck() { callInLua("CDlgEquip::luaReturn2LuaCheck", nullptr, "afterCChangePoint"); }
