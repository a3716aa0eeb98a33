#pragma once
// The player's book, opened from the main toolbar's book button, with a
// check box in each half to switch to the other:
//
// - CDlgLogBook ("logBook.xml"): a travel log of 16 places in two pages of
//   8, each tied to two quests of the log-book table; a place is revealed
//   first as an oracle saying with a teleport offer, then in full. The
//   teleport costs crystals by the script function "getCrystalCount".
// - CDlgMobBook ("mobBook.xml"): the monsters with a book number, fourteen
//   to a page, from the server's set of 1024 recorded bits; the chosen one
//   is described and turns in a 3-D preview.
//
// Main thread only.
#include <array>
#include <cstdint>
#include <string>

#include "engine/gui/controls/Controls.h"
#include "engine/gui/dlg/DlgSingleton.h"
#include "engine/gui/textboxes/LogBox.h"
#include "engine/scene/graph/Ntransform.h"

class CClientCharBase;
namespace vexel::engine {
class RenderCallbackCamera;
}  // namespace vexel::engine

class CDlgLogBook : public vexel::engine::CDlgSingleton {
    DLG_SINGLETON(CDlgLogBook)

public:
    static constexpr int32_t kPerPage = 8;
    static constexpr int32_t kPages = 2;
    static constexpr uint16_t kTeleportRequest = 580;

    bool Create(bool show, bool modal) override;
    void onInitDlg() override;
    int32_t ProcessMsg(const vexel::engine::GuiQueuedEvent& event) override;
    void Show(bool show, bool playSound = true) override;
    // The toolbar's book button: hidden when shown, else shown on top.
    static void toggle();

    // 0 hidden, 1 the oracle revealed, 2 fully revealed.
    static int32_t getEntryState(int32_t number);
    void refreshList();
    void turnPage(int32_t delta);
    void selectEntry(int32_t position);
    bool updateGoButton();
    bool updateOracleGo();
    // The teleport price of the selected entry.
    int32_t getCrystalCount();
    // A quest event (1 taken, 2 complete, 3 done) marks its entry new.
    void onTaskEvent(uint16_t task, int32_t event);
    // Back to the first page with nothing selected, hidden.
    void reset();

    int32_t getPage() const { return page_; }
    int32_t getSelected() const { return selected_; }
    vexel::engine::GUI_checkbox* getEntryBox(int32_t position) const { return boxes_[size_t(position)].get(); }
    vexel::engine::Widget* getEntryLabel(int32_t position) const { return labels_[size_t(position)].get(); }
    vexel::engine::GUI_editlog* getOracle() const { return oracle_.get(); }
    const std::u16string& getOracleText() const { return oracleText_; }

private:
    void sendTeleport();
    int32_t positionOf(const vexel::engine::Widget* sender) const;

    vexel::utils::AutoRef<vexel::engine::Widget> prev_, next_, go_, goText_;
    vexel::utils::AutoRef<vexel::engine::GUI_checkbox> logBox_, mobBox_;
    vexel::utils::AutoRef<vexel::engine::Widget> pageLabel_;
    std::array<vexel::utils::AutoRef<vexel::engine::GUI_checkbox>, kPerPage> boxes_;
    std::array<vexel::utils::AutoRef<vexel::engine::Widget>, kPerPage> labels_;
    vexel::utils::AutoRef<vexel::engine::GUI_editlog> boss_, geography_, climate_, species_, oracle_;
    vexel::utils::AutoRef<vexel::engine::Widget> oracleGo_, descWindow_, davinci_, placeName_, picture_;
    int32_t page_ = 0;
    int32_t selected_ = -1;
    std::u16string oracleText_;
};

class CDlgMobBook : public vexel::engine::CDlgSingleton {
    DLG_SINGLETON(CDlgMobBook)

public:
    static constexpr int32_t kPerPage = 14;
    static constexpr int32_t kSetBytes = 128;
    static constexpr int32_t kLookAtStart = 12101;
    static constexpr int32_t kUnknownType = 6;
    static constexpr uint16_t kMsgData = 594;
    static constexpr uint16_t kMsgAdd = 597;
    static constexpr int32_t kRecordedEvent = 5;

    CDlgMobBook();
    ~CDlgMobBook() override;

    bool Create(bool show, bool modal) override;
    void onInitDlg() override;
    int32_t ProcessMsg(const vexel::engine::GuiQueuedEvent& event) override;
    int32_t ProcessKeyDown(int32_t key) override;
    void Show(bool show, bool playSound = true) override;
    // The toolbar's book button: hidden when shown, else shown on top (its
    // own Show may refuse without the book's data).
    static void toggle();

    bool hasMonster(int32_t number) const;
    // Messages 594 and 597 (whole): 0 taken, -1 refused (logged).
    int32_t onA2CMobBookData(const uint8_t* message, uint32_t length);
    int32_t onA2CMobBookAdd(const uint8_t* message, uint32_t length);
    void reset();
    void updatePreview(float frameTime);

    static int32_t bookCount();
    int32_t getPageCount() const;
    bool showPage(int32_t page);
    void setListMode(int32_t mode);
    void showMonster(int32_t label);
    static std::string stars(int32_t rank);

    int32_t getPage() const { return page_; }
    int32_t getMode() const { return mode_; }
    int32_t getShownIndex() const { return shown_; }
    int32_t getKnownCount() const { return known_; }
    int32_t rememberedIndex(int32_t label) const { return remembered_[size_t(label)]; }
    void setRotate(bool left, bool on) { (left ? rotateLeft_ : rotateRight_) = on ? 1 : 0; }
    vexel::engine::Widget* getLabel(int32_t j) const { return labels_[size_t(j)].get(); }
    CClientCharBase* getModel() const { return model_; }
    vexel::engine::RenderCallbackCamera* getCamera() const { return camera_; }
    vexel::engine::Ntransform* getPreviewRoot() const { return root_.get(); }
    float getAspect() const { return aspect_; }

private:
    void countKnown();
    void attachModel(bool on);

    vexel::utils::AutoRef<vexel::engine::GUI_checkbox> logBox_, mobBox_, sort1_, sort2_;
    std::array<vexel::utils::AutoRef<vexel::engine::Widget>, kPerPage> labels_;
    vexel::utils::AutoRef<vexel::engine::Widget> name_, prev_, next_;
    std::array<vexel::utils::AutoRef<vexel::engine::Widget>, 9> attributes_;
    vexel::utils::AutoRef<vexel::engine::GUI_editlog> desc_;
    vexel::utils::AutoRef<vexel::engine::Widget> rotateLeftButton_, rotateRightButton_, pageLabel_, allCount_,
        knownCount_;
    CClientCharBase* model_ = nullptr;
    vexel::engine::RenderCallbackCamera* camera_ = nullptr;
    float aspect_ = 1.0f;
    vexel::utils::AutoRef<vexel::engine::Ntransform> root_;
    std::array<uint8_t, kSetBytes> set_{};
    int32_t page_ = 0;
    int32_t chosenPage_ = 0;
    int32_t shown_ = -1;
    int32_t known_ = 0;
    uint8_t rotateLeft_ = 0;
    uint8_t rotateRight_ = 0;
    int32_t mode_ = 0;
    std::array<int32_t, kPerPage> remembered_{};
};
