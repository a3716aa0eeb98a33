#pragma once
// The dialogs of character select: the role commands (enter, back, create,
// delete, turn), the role list (one row per role), role creation (name,
// profession, sex, looks, the request record) and the deletion
// confirmation. They hold no role data: they read and change the select
// screen's summaries, previews and flags.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/gui/dlg/DlgSingleton.h"
#include "game/app/GameTables.h"

namespace vexel::engine {
class GUI_checkbox;
class GUI_edit;
}  // namespace vexel::engine

class CSelect;
struct RolePreview;

constexpr uint16_t kMsgCreateRole = 349;
constexpr uint32_t kCreateRoleSize = 29;

// The creation request record.
struct CreateRoleRequest {
    uint8_t slot = 0;
    std::string name;  // code page 936, at most 20 bytes
    int32_t profession = 0;
    uint8_t bodyModel = 1;
    uint8_t hairStyle = 0;
    uint8_t hairColour = 0;
    uint8_t faceStyle = 0;
    void write(uint8_t out[kCreateRoleSize]) const;
};

class CDlgSelect_RoleShow : public vexel::engine::CDlgSingleton {
    DLG_SINGLETON(CDlgSelect_RoleShow)
public:
    bool Create(bool show, bool modal) override;
    int32_t ProcessMsg(const vexel::engine::GuiQueuedEvent& event) override;
    static void Release() { Destroy(); }

    void EnableEnterAndDelete(bool enable);
    void DisableCreateAndDelete();
    void EnableCreateAndDelete();
};

class CDlgSelect_Operate : public vexel::engine::CDlgBase {
public:
    static CDlgSelect_Operate* GetInstance();
    static CDlgSelect_Operate* peekInstance();
    static void Release();
    static bool IsShown();
    static void Hide();

    ~CDlgSelect_Operate() override;
    bool Create(bool show, bool modal) override;
    int32_t ProcessMsg(const vexel::engine::GuiQueuedEvent& event) override;
    int32_t ProcessKeyDown(int32_t key) override;
    int32_t ProcessKeyUp(int32_t key) override;
    void Show(bool show, bool playSound = true) override;
    // Enter and Escape; 2 when handled.
    int32_t OnChar(uint16_t code, uint16_t second);

    void SetRow(int32_t row, const char* name, uint16_t level, uint8_t professionBits, uint16_t mapId);
    void ClearRows();
    void SelectRow(int32_t row);
    int32_t currentRow() const { return currentRow_; }

private:
    CDlgSelect_Operate() = default;
    int32_t currentRow_ = -1;
};

class CDlgSelect_NewChar : public vexel::engine::CDlgBase {
public:
    static CDlgSelect_NewChar* GetInstance();
    static CDlgSelect_NewChar* peekInstance();
    static void Release();
    static bool IsShown();
    static void Hide();

    ~CDlgSelect_NewChar() override;
    bool Create(bool show, bool modal) override;
    void onInitDlg() override;
    int32_t ProcessMsg(const vexel::engine::GuiQueuedEvent& event) override;
    int32_t OnChar(uint16_t code, uint16_t second);

    void SetSlot(int32_t slot);
    void Reset();
    void SetSex(bool male);
    void SetBodyModel(int32_t model);
    void SetProfession(int32_t profession);
    void Redress();
    // The creation request: checks the name, sends record 349.
    void OnOk();
    void OnBack();
    void Close();
    void EnableOkAndBack();
    // Steps one look option list (0 face, 1 hair style, 2 hair colour).
    void StepOption(int32_t list, int32_t step);
    void RandomLooks();

    int32_t profession() const { return profession_; }
    int32_t bodyModel() const { return bodyModel_; }
    bool isMale() const { return male_; }
    int32_t optionIndex(int32_t list) const { return optionIndex_[list]; }
    uint8_t optionValue(int32_t list) const { return optionValue_[list]; }
    vexel::engine::Widget* okButton() const { return ok_; }
    vexel::engine::GUI_edit* nameField() const { return name_; }

    // One look option for role creation: its value and display name (code
    // page 936).
    struct LookOption {
        uint8_t value = 0;
        std::string name;
    };
    // The look options of a body model: face styles, hair styles and hair
    // colours from its character look (each option's value its "show"
    // number, its name its description). False when the model has no look.
    static bool lookOptions(int32_t bodyModel, std::vector<LookOption> lists[3]);

private:
    CDlgSelect_NewChar() = default;
    RolePreview* preview() const;
    void showOption(int32_t list);
    bool professionAllowed(int32_t profession) const;

    int32_t slot_ = -1;
    bool male_ = true;
    int32_t profession_ = 0;
    int32_t bodyModel_ = 1;
    std::vector<LookOption> options_[3];
    int32_t optionIndex_[3] = {0, 0, 0};
    uint8_t optionValue_[3] = {0, 0, 0};
    vexel::engine::GUI_edit* name_ = nullptr;
    vexel::engine::Widget* description_ = nullptr;
    vexel::engine::Widget* ok_ = nullptr;
    vexel::engine::Widget* cancel_ = nullptr;
    vexel::engine::Widget* left_ = nullptr;
    vexel::engine::Widget* right_ = nullptr;
    vexel::engine::GUI_checkbox* professions_[6] = {};
    vexel::engine::GUI_checkbox* maleBox_ = nullptr;
    vexel::engine::GUI_checkbox* femaleBox_ = nullptr;
    vexel::engine::Widget* optionButtons_[3][2] = {};
    vexel::engine::Widget* optionLabels_[3] = {};
    vexel::engine::Widget* random_ = nullptr;
};

// The deletion confirmation: created shown for each request, destroys
// itself on OK with the right text or on cancel.
class CDlgSelect_DelConfirm : public vexel::engine::CDlgBase {
public:
    static CDlgSelect_DelConfirm* Open();
    bool Create(bool show, bool modal) override;
    void onInitDlg() override;
    int32_t ProcessMsg(const vexel::engine::GuiQueuedEvent& event) override;
    const std::string& confirmationText() const { return confirmation_; }
    vexel::engine::GUI_edit* field() const { return field_; }
    void OnOk();
    void OnCancel();

private:
    CDlgSelect_DelConfirm() = default;
    std::string confirmation_;  // code page 936
    vexel::engine::GUI_edit* field_ = nullptr;
};

// Releases the three select dialogs (leaving character select).
void releaseSelectDialogs();
