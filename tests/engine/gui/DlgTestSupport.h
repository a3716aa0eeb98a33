#pragma once
// Shared pieces of the dialog tests: the GUI manager singleton (not bound to
// a view) covering 800 x 600 on the kernel's object factory, an injected clock,
// a dialog that records what reaches it, and a recording sound callback.
// Every dialog still registered is deleted at the end, and no widget may
// outlive the test.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/gui/GuiTestSupport.h"
#include "engine/gui/display/GUIManager.h"
#include "engine/gui/display/GuiClasses.h"
#include "engine/gui/dlg/DlgMgr.h"
#include "kernel/objects/ObjectFactory.h"
#include "kernel/runtime/Time.h"
#include "kernel/server/KernelApi.h"
#include "support/TestSupport.h"
#include "vfs/KernelFiles.h"

namespace ferro::test {

using namespace vexel;
using namespace vexel::engine;

// What recording dialogs saw, in order, across dialogs.
inline std::vector<std::string>& dialogCalls() {
    static std::vector<std::string> calls;
    return calls;
}

// A dialog with a root window that records its key, escape and hook calls
// under its tag, and answers keys with `keyAnswer`.
class RecordingDlg : public CDlgBase {
public:
    explicit RecordingDlg(std::string tag, int32_t keyAnswer = 0) : tag_(std::move(tag)), keyAnswer_(keyAnswer) {}
    ~RecordingDlg() override { ++destroyed(); }

    int32_t ProcessKeyDown(int32_t key) override {
        dialogCalls().push_back(tag_ + " down " + std::to_string(key));
        return keyAnswer_;
    }
    int32_t ProcessKeyUp(int32_t key) override {
        dialogCalls().push_back(tag_ + " up " + std::to_string(key));
        return keyAnswer_;
    }
    void OnEscape() override { dialogCalls().push_back(tag_ + " escape"); }
    void onXmlLoad(TiXmlElement*) override {
        dialogCalls().push_back(tag_ + " xml " + std::to_string(CDlgMgr::getInstance()->_listNormal.size()));
    }
    void onInitDlg() override {
        dialogCalls().push_back(tag_ + " init " + std::to_string(CDlgMgr::getInstance()->_listNormal.size()));
    }

    // A root window at the rectangle, in the layer; shown or hidden.
    RecordingDlg* withRoot(GuiRect rect, bool shown = true, int32_t layer = 3) {
        DlgCtrl* root = createCtrl("window", "", (tag_ + "_root").c_str(), nullptr, rect, GuiRect{}, nullptr, layer);
        EXPECT_NE(root, nullptr);
        if (root) root->widget->setShow(shown);
        return this;
    }

    static int& destroyed() {
        static int count = 0;
        return count;
    }

    std::string tag_;
    int32_t keyAnswer_;
};

class DlgFixture : public ::testing::Test {
protected:
    static inline uint64_t now_ = 0;
    static uint64_t clock() { return now_; }
    static std::vector<int32_t>& sounds() {
        static std::vector<int32_t> played;
        return played;
    }

    void SetUp() override {
        kernel_.emplace();
        registerGuiClasses();
        now_ = 100000;
        l3Kernel_SetTimeSourceForTesting(&DlgFixture::clock);
        gui = GUIManager::getInstance();
        gui->setRect(0, 0, 800, 600);
        dialogCalls().clear();
        sounds().clear();
        RecordingDlg::destroyed() = 0;
        CDlgMgr* manager = CDlgMgr::getInstance();
        manager->_pfnPlaySound = [](int32_t id) { sounds().push_back(id); };
    }

    void TearDown() override {
        CDlgMgr* manager = CDlgMgr::getInstance();
        manager->destroyAll();
        manager->_pfnPlaySound = nullptr;
        manager->_mapRegistered.clear();
        manager->_nRegisterCount = 0;
        manager->_pActivePopup = nullptr;
        gui = nullptr;
        GUIManager::deleteInstance();
        l3Kernel_SetTimeSourceForTesting(nullptr);
        EXPECT_EQ(Widget::liveWidgetCount(), 0u) << "widgets outlived the test";
        EXPECT_EQ(kernel_->madeAndLive(), 0u) << "objects outlived the test";
        kernel_.reset();
    }

    std::optional<KernelFactoryScope> kernel_;
    GUIManager* gui = nullptr;
};

// The same, with a temporary folder mounted on "/data" for layouts and
// scripts the test writes.
class DataMountDlgFixture : public DlgFixture {
protected:
    void SetUp() override {
        DlgFixture::SetUp();
        kernel::l3Kernel_CreateDirectory("/data");
        ASSERT_TRUE(kernel::l3Kernel_Mount("/data", kernel::kMountHostFolder, host_.path().string().c_str()));
    }
    void TearDown() override {
        kernel::l3Kernel_Unmount("/data");
        DlgFixture::TearDown();
    }
    TempDir host_;
};

}  // namespace ferro::test
