// The password and parameters dialogs, driven as a user would drive them.
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>

#include "GatewayFixture.h"
#include "gateway/api/GatewayParameters.h"
#include "gateway/brevix/DeviceDescription.h"
#include "gateway/brevix/GString.h"
#include "gateway/brevix/Parameter.h"
#include "platform/DebugOutput.h"
#include "platform/Dialog.h"
#include "support/TestSupport.h"
#include "platform/Window.h"

using namespace gatewaytest;
using namespace platform::dialog;

namespace {

// Runs the given function for each modal dialog by its template name.
class Driver {
public:
    using Step = std::function<void(Handle dialog)>;
    // The count goes up before the lookup, so a dialog without a step is still counted and is
    // otherwise left alone. The lambda holds this, so the object must stay in place and alive
    // while the callback is installed.
    Driver() {
        setModalDriver([this](Handle dialog, const std::string& name) {
            ++shown[name];
            auto it = steps.find(name);
            if (it != steps.end()) it->second(dialog);
        });
        // Tests compare absolute numbers of beeps and message boxes, so records from an earlier
        // test must not carry over.
        clearDialogRecords();
    }
    // The installed lambda points at this object and would dangle after the scope ends.
    ~Driver() { setModalDriver(nullptr); }
    // Looked up at each opening, so a test replaces an entry between two calls to script the next
    // dialog. A step must not replace its own entry, since that would destroy the function while
    // it runs.
    std::map<std::string, Step> steps;
    // Reading with operator[] adds a zero entry, so tests that want proof of no dialog use size()
    // or count() instead.
    std::map<std::string, int> shown;
};

// The text goes in scrambled because the dialog unscrambles it for its edit: a block made from
// "old" shows "old". The three data bytes are there to prove that a password change leaves them
// alone. Callers release the result with ClearGP.
GP passwordBlock(const char* plain) {
    GP block;
    InitGP(&block);
    std::string stored = dorlink::scramblePassword(plain);
    SetGP(&block, kGatewayTypeLocal, 3, "abc", stored.c_str());
    return block;
}

// Every field but Data1 is the same for each call, so two results are equal exactly when their
// numbers are. The GUID filter test depends on this.
GUID guid(uint32_t n) {
    GUID g{};
    g.Data1 = n;
    g.Data2 = 0x1234;
    return g;
}

// The order of the three parameters fixes the table rows the tests address: row 0 is Speed with
// 50, row 1 is Mode with "Off", row 2 is Limit with 1. Reordering them or changing a default
// breaks those checks.
DeviceDescription channel(const char* instance, uint32_t guidNumber) {
    DeviceDescription d("Drive", instance, "a drive");
    d.SetGUID(guid(guidNumber));
    d.SetProjectName("ProjectAlpha");
    d.AddParameter(ParameterDesc("Speed", "revolutions", std::make_unique<ParameterSubRange>(0, 100, 50)));
    auto mode = std::make_unique<ParameterEnum>();
    mode->AddValue(EnumVal(0, "Off"));
    mode->AddValue(EnumVal(1, "Slow"));
    mode->AddValue(EnumVal(2, "Fast"));
    d.AddParameter(ParameterDesc("Mode", "how it runs", std::move(mode)));
    d.AddParameter(ParameterDesc("Limit", "in volts", std::make_unique<ParameterSubRangeReal>(0.0f, 10.0f, 1.0f)));
    return d;
}

// Builds a device whose sub-devices sit in a table parameter; current is the index of the chosen
// one, so 0 means Node1 and 1 means Node2. Both nodes share GUID 4, which leaves the index and the
// instance name to tell them apart.
DeviceDescription bus(int current) {
    DeviceDescription b("Bus", "Bus_A", "a field bus");
    b.SetGUID(guid(3));
    b.SetFlags(1, 1);
    auto nodes = std::make_unique<ParameterDeviceTable>();
    nodes->GetDeviceTable()->AddDevice(channel("Node1", 4));
    nodes->GetDeviceTable()->AddDevice(channel("Node2", 4));
    nodes->SetRawValue(current);
    b.AddParameter(ParameterDesc("Nodes", "devices on the bus", std::move(nodes)));
    return b;
}

// The tree's top-level items' texts, children in brackets.
std::string treeShape(Handle tree, TreeItem parent = 0) {
    std::string out;
    // Parent 0 stands for the root, so the default argument walks the top level.
    for (TreeItem item = treeChild(tree, parent); item; item = treeNext(tree, item)) {
        if (!out.empty()) out += ",";
        out += treeText(tree, item);
        // Recurses only into items with children, so a leaf gets no empty brackets: a bus with two
        // nodes after Local reads "Local,Bus_A[Node1,Node2]".
        if (treeChild(tree, item)) out += "[" + treeShape(tree, item) + "]";
    }
    return out;
}

// Searches depth first and returns the first match, or 0 when there is none. Looking for "Node2"
// visits Local, Drive_1, Bus_A and Node1 before it; with duplicate texts the uppermost one wins.
TreeItem findItem(Handle tree, const std::string& text, TreeItem parent = 0) {
    for (TreeItem item = treeChild(tree, parent); item; item = treeNext(tree, item)) {
        if (treeText(tree, item) == text) return item;
        if (TreeItem inner = findItem(tree, text, item)) return inner;
    }
    return 0;
}

}  // namespace

// One block passes through all the openings, so each part starts from what the previous one
// stored. The results are 1 for OK, 2 for Cancel or Escape and -1 when the call fails.
TEST(PasswordDialog, OkStoresTheScrambledTextAndCancelKeepsTheBlock) {
    Driver driver;
    GP block = passwordBlock("old");
    driver.steps["COMM_PASSWORD_DIALOG"] = [](Handle d) {
        EXPECT_EQ(windowText(d), "Connect to plant");
        Handle edit = dialogItem(d, 1005);
        EXPECT_TRUE(isWindowStyle(edit, kStylePassword));
        // The password style affects the display; the text read back from the control is still the
        // plain one.
        EXPECT_EQ(windowText(edit), "old");
        // The range 0 to -1 selects the whole field, so the typed text replaces "old" instead of
        // joining it.
        setEditSelection(edit, 0, -1);
        typeText(edit, "new!");
        EXPECT_TRUE(pressButton(d, kIdOk));
    };
    EXPECT_EQ(DorlinkPasswordDialog(0, "Connect to plant", &block), 1);
    EXPECT_EQ(std::string(block.string), dorlink::scramblePassword("new!"));
    EXPECT_EQ(block.length, 3u) << "data kept";
    EXPECT_EQ(std::memcmp(block.data, "abc", 3), 0);

    // Enter presses the default button; shown and confirmed, the bytes stay.
    std::string before = block.string;
    // Nothing is typed here: the text is unscrambled into the edit and scrambled again on
    // confirming, and that round trip must give the same bytes. The null caption passed below
    // brings up the default one.
    driver.steps["COMM_PASSWORD_DIALOG"] = [](Handle d) {
        EXPECT_EQ(windowText(d), "Gateway connection: Password");
        sendKey(dialogItem(d, 1005), kVkReturn);
    };
    EXPECT_EQ(DorlinkPasswordDialog(0, nullptr, &block), 1);
    EXPECT_EQ(std::string(block.string), before);

    // Text is typed before Escape so that an unchanged block proves the edit was discarded, not
    // merely that there was nothing to store.
    driver.steps["COMM_PASSWORD_DIALOG"] = [](Handle d) {
        typeText(dialogItem(d, 1005), "zzz");
        sendKey(dialogItem(d, 1005), kVkEscape);
    };
    EXPECT_EQ(DorlinkPasswordDialog(0, nullptr, &block), 2);
    EXPECT_EQ(std::string(block.string), before);

    // An empty field stores an empty text, not none.
    driver.steps["COMM_PASSWORD_DIALOG"] = [](Handle d) {
        setWindowText(dialogItem(d, 1005), "");
        pressButton(d, kIdOk);
    };
    EXPECT_EQ(DorlinkPasswordDialog(0, nullptr, &block), 1);
    ASSERT_NE(block.string, nullptr);
    EXPECT_STREQ(block.string, "");
    // The cleared block is used again below as one without a password.
    ClearGP(&block);
    // A block without password shows an empty field.
    driver.steps["COMM_PASSWORD_DIALOG"] = [](Handle d) {
        EXPECT_EQ(windowText(dialogItem(d, 1005)), "");
        pressButton(d, kIdCancel);
    };
    EXPECT_EQ(DorlinkPasswordDialog(0, nullptr, &block), 2);
    // The installed step would press Cancel and give 2, so -1 shows that a null block is refused
    // rather than cancelled.
    EXPECT_EQ(DorlinkPasswordDialog(0, nullptr, nullptr), -1);
}

TEST(PasswordDialog, CannotBeShownWithoutADisplay) {
    selectDialogBackend(DialogBackend::InMemory);  // no display, even when the run has one
    // Without a driver nobody could answer an in-memory dialog, so the call has to fail with -1
    // instead of waiting.
    setModalDriver(nullptr);
    GP block = passwordBlock("x");
    EXPECT_EQ(DorlinkPasswordDialog(0, nullptr, &block), -1);
    ClearGP(&block);
}

// A GString takes a window's text as it stands: the dialog's caption, what
// the user typed or erased in its edit (the code page's bytes as they are,
// longer than the string's room); a handle that is no window (any more)
// leaves the string as it was and says so in the trace.
TEST_F(GatewayTest, GStringTakesTheTextOfTheDialogsWindows) {
    // Must be written before the next call, which picks it up; the trace text checked at the end
    // depends on it.
    platform::writeSettingsDword(dorlink::kClientSettingsKey, "Debug", 1);
    DorlinkDllGVersion();  // reads the trace settings
    Driver driver;
    // Kept outside the step so that the handle can be tried again after the dialog, and with it
    // the edit, is gone.
    Handle edit = kNoHandle;
    driver.steps["COMM_PASSWORD_DIALOG"] = [&](Handle d) {
        GString caption("before");
        EXPECT_TRUE(caption.SetTextFromWindow(d));
        EXPECT_STREQ(caption, "Connect to plant");
        edit = dialogItem(d, 1005);
        const struct {
            std::string typed;  // after selecting the whole field
            std::string expected;
        } cases[] = {
            {"\xC3\xDC\xC2\xEB 7", "\xC3\xDC\xC2\xEB 7"},
            {std::string(300, 'k'), std::string(300, 'k')},
            {"ab\bc", "ac"},
            {"\b", ""},
        };
        // One string with little room serves all cases in turn. It has to grow for 300 characters
        // and then shrink to "ac" and to nothing, so leftovers of a longer text would show.
        GString text(8u);
        for (const auto& c : cases) {
            setEditSelection(edit, 0, -1);
            // Typed characters include backspaces: "ab\bc" loses its b and ends as "ac", while a
            // lone "\b" erases the selected text and leaves the field empty.
            typeText(edit, c.typed);
            EXPECT_TRUE(text.SetTextFromWindow(edit));
            EXPECT_EQ(std::string(text), c.expected);
            EXPECT_EQ(text.GetLength(), c.expected.size());
        }
        pressButton(d, kIdCancel);
    };
    GP block = passwordBlock("old");
    EXPECT_EQ(DorlinkPasswordDialog(0, "Connect to plant", &block), 2);
    ClearGP(&block);

    ASSERT_NE(edit, kNoHandle);
    // Capturing starts after the dialog has closed, so the trace holds the refused calls below and
    // not the successful ones above.
    platform::DebugOutputCapture capture;
    GString kept("kept");
    for (Handle gone : {edit, kNoHandle}) {
        EXPECT_FALSE(kept.SetTextFromWindow(gone));
        EXPECT_STREQ(kept, "kept");
    }
    EXPECT_NE(capture.text().find("[GString::SetTextFromWindow] " + std::to_string(edit) + " is not a window"),
              std::string::npos)
        << capture.text();
}

// Fixture for the parameters dialog: data_ points at the channels_ and selected_ members, so the
// dialog reads its input from them and a test inspects them after the call. The same data_ can be
// passed again, and then the earlier selection is the input.
class ParameterDialog : public GatewayTest {
protected:
    void SetUp() override {
        GatewayTest::SetUp();
        InitGP(&data_.parametersIn);
        InitGP(&data_.parametersOut);
        data_.channels = &channels_;
        data_.selected = &selected_;
        data_.caption = "Plant";
        channels_.AddDevice(channel("Drive_1", 1));
        channels_.AddDevice(bus(0));
        // This device never gets a GUID, so it is missing from the tree. It explains the counts:
        // three devices are set up, but two remain in the table after OK.
        channels_.AddDevice(DeviceDescription("Old", "NoGuid", "skipped: no GUID"));
    }
    // The dialog fills parametersOut, so it is released here before the base fixture is taken
    // down.
    void TearDown() override {
        ClearGP(&data_.parametersOut);
        GatewayTest::TearDown();
    }
    DorlinkParameterDialogData data_{};
    DeviceTable channels_;
    DeviceDescription selected_;
};

// A sub-device is returned in two parts: selected_ becomes the parent Bus_A, and the value of its
// table parameter names the node. Choosing Node2 therefore gives index 1.
TEST_F(ParameterDialog, OkOnASubDeviceReturnsItsParentWithTheIndex) {
    startServer();
    Driver driver;
    driver.steps["COMM_PARAMETER_DIALOG"] = [](Handle d) {
        EXPECT_EQ(windowText(d), "Plant");
        EXPECT_FALSE(isWindowVisible(dialogItem(d, 1007)));
        Handle tree = dialogItem(d, 1001);
        EXPECT_EQ(treeShape(tree), "Local,Drive_1,Bus_A[Node1,Node2]");
        EXPECT_EQ(treeText(tree, treeSelection(tree)), "Local") << "nothing preselected";
        // Local is the gateway itself and not a channel, so OK is disabled and pressing it reports
        // false.
        EXPECT_FALSE(isWindowEnabled(dialogItem(d, kIdOk)));
        EXPECT_FALSE(pressButton(d, kIdOk));

        treeSelect(tree, findItem(tree, "Bus_A"));
        EXPECT_FALSE(isWindowEnabled(dialogItem(d, kIdOk))) << "a device with sub-devices is not a channel";
        treeSelect(tree, findItem(tree, "Node2"));
        EXPECT_TRUE(isWindowEnabled(dialogItem(d, kIdOk)));
        EXPECT_EQ(windowText(dialogItem(d, 1003)), "Drive");
        EXPECT_EQ(windowText(dialogItem(d, 1004)), "ProjectAlpha");
        Handle table = dialogItem(d, 1005);
        // A failing ASSERT inside a step leaves just the lambda, not the test, so the remaining
        // checks and the button press would be skipped.
        ASSERT_EQ(listRowCount(table), 3);
        EXPECT_EQ(listCell(table, 0, 0), "Speed");
        // Column 0 holds the name, column 1 the value and column 2 the comment. An enumeration
        // shows its value's name, here "Off" for 0.
        EXPECT_EQ(listCell(table, 1, 1), "Off");
        EXPECT_EQ(listColumnTitle(table, 2), "Comment");
        EXPECT_TRUE(pressButton(d, kIdOk));
    };
    EXPECT_EQ(DorlinkParameterDialog(0, &data_), 1);
    EXPECT_STREQ(selected_.GetInstanceName(), "Bus_A");
    auto* nodes = dynamic_cast<ParameterDeviceTable*>(selected_.GetParameterByType(kParameterDeviceTable, 0)->GetParameter());
    ASSERT_NE(nodes, nullptr);
    EXPECT_EQ(nodes->GetValue(), 1);
    EXPECT_EQ(channels_.GetCount(), 2) << "the host's table now holds the dialog's channels";
    EXPECT_EQ(data_.parametersOut.type, kGatewayTypeLocal);
    EXPECT_EQ(DorlinkDllGConnectedToGateway(0), 0) << "the dialog's connection is closed";

    // Opened again with that selection, the sub-device is selected.
    driver.steps["COMM_PARAMETER_DIALOG"] = [](Handle d) {
        Handle tree = dialogItem(d, 1001);
        EXPECT_EQ(treeText(tree, treeSelection(tree)), "Node2");
        pressButton(d, kIdCancel);
    };
    // selected_ still holds Bus_A with index 1 from the first opening, which is what leads the
    // dialog to Node2.
    EXPECT_EQ(DorlinkParameterDialog(0, &data_), 2);
}

TEST_F(ParameterDialog, NewChannelRemoveAndFilters) {
    startServer();
    Driver driver;
    // This step runs nested inside the parameter dialog's step, when that one sends command 1002.
    driver.steps["COMM_NEWCHANNEL_DIALOG"] = [](Handle d) {
        EXPECT_EQ(windowText(d), "Plant: New Channel");
        Handle edit = dialogItem(d, 1001);
        Handle list = dialogItem(d, 1002);
        EXPECT_EQ(windowText(edit), "Bus_A_") << "after the last top-level item";
        EXPECT_EQ(listRowCount(list), 3);
        EXPECT_EQ(listCell(list, 2, 1), "A field bus");
        // Both refused attempts leave the dialog open, so one step can go on to the next case. The
        // beep count is cumulative: 1 after the empty name, 2 after the missing device.
        setWindowText(edit, "");
        pressButton(d, kIdOk);
        EXPECT_EQ(recordedBeeps(), 1) << "an empty name";
        setWindowText(edit, "Sensor_9");
        // Index -1 clears the selection. After the refusal the dialog has chosen row 0 itself, and
        // the step then picks row 1 for the accepted attempt.
        listSelect(list, -1);
        pressButton(d, kIdOk);
        EXPECT_EQ(recordedBeeps(), 2) << "no device chosen";
        EXPECT_EQ(listSelection(list), 0);
        listSelect(list, 1);
        pressButton(d, kIdOk);
    };
    driver.steps["COMM_PARAMETER_DIALOG"] = [](Handle d) {
        Handle tree = dialogItem(d, 1001);
        // The hidden buttons still answer their commands.
        sendMessage(d, kWmCommand, 1002, 0);
        // The nested dialog has ended by the time the command returns, so the new channel can be
        // checked at once.
        EXPECT_EQ(treeText(tree, treeSelection(tree)), "Sensor_9");
        EXPECT_EQ(treeShape(tree), "Local,Drive_1,Bus_A[Node1,Node2],Sensor_9");
        // Delete in the tree removes a channel of the host's table.
        treeSelect(tree, findItem(tree, "Drive_1"));
        sendKey(tree, kVkDelete);
        EXPECT_EQ(treeShape(tree), "Local,Bus_A[Node1,Node2],Sensor_9");
        // A sub-device is not in the host's table: the gateway is asked, and
        // it agrees.
        treeSelect(tree, findItem(tree, "Node1"));
        sendKey(tree, kVkDelete);
        EXPECT_EQ(treeShape(tree), "Local,Bus_A[Node2],Sensor_9");
        pressButton(d, kIdCancel);
    };
    EXPECT_EQ(DorlinkParameterDialog(0, &data_), 2);
    EXPECT_EQ(driver.shown["COMM_NEWCHANNEL_DIALOG"], 1);
    // Three counts the device without GUID too. Adding Sensor_9 and deleting Drive_1 and Node1
    // changed the dialog's own list, and Cancel dropped it.
    EXPECT_EQ(channels_.GetCount(), 3) << "Cancel changes nothing";

    // A filter of one GUID shows only its devices; an empty one shows all.
    GUIDList filter;
    filter.Add(guid(3));
    driver.steps.erase("COMM_NEWCHANNEL_DIALOG");
    driver.steps["COMM_PARAMETER_DIALOG"] = [](Handle d) {
        // Bus_A has GUID 3 and passes; Drive_1 has 1. The nodes have 4, so they are filtered out
        // even though their parent stays.
        EXPECT_EQ(treeShape(dialogItem(d, 1001)), "Local,Bus_A");
        pressButton(d, kIdCancel);
    };
    EXPECT_EQ(DorlinkParameterDialogEx(0, &data_, &filter), 2);
    GUIDList empty;
    driver.steps["COMM_PARAMETER_DIALOG"] = [](Handle d) {
        EXPECT_EQ(treeShape(dialogItem(d, 1001)), "Local,Drive_1,Bus_A[Node1,Node2]");
        pressButton(d, kIdCancel);
    };
    EXPECT_EQ(DorlinkParameterDialogEx(0, &data_, &empty), 2);
}

// A checked item with id 45461 in the owner's menu makes the call return 1 at once, without a
// dialog. No server is started for this test.
TEST_F(ParameterDialog, ACheckedMenuCommandSkipsTheDialog) {
    Driver driver;
    platform::selectWindowBackend(platform::WindowBackend::Headless);
    ASSERT_TRUE(platform::registerClass({"DorlinkMenuHost", 0, &platform::defWindowProc}));
    platform::HWND owner = platform::createWindow(0, "DorlinkMenuHost", "host", 0, 0, 0, 100, 100, 0);
    Handle menu = createMenu();
    Handle file = createMenu();
    Handle options = createMenu();
    appendMenuItem(file, 100, "&Open", false);
    appendMenuItem(options, 45461, "Use the last channel", true);
    appendMenuItem(menu, 0, "&File", false, file);
    appendMenuItem(menu, 0, "&Options", false, options);
    platform::setMenu(owner, menu);
    EXPECT_EQ(DorlinkParameterDialogEx(owner, &data_, nullptr), 1);
    // Checking the size of the whole map rules out every dialog, not just the parameters one.
    EXPECT_EQ(driver.shown.size(), 0u);

    // Unchecked in the last submenu that holds it: the dialog is shown.
    Handle unchecked = createMenu();
    appendMenuItem(unchecked, 45461, "Use the last channel", false);
    // The id now occurs twice, checked under Options and unchecked under View. The later submenu
    // decides, so the dialog opens and its Cancel gives 2.
    appendMenuItem(menu, 0, "&View", false, unchecked);
    driver.steps["COMM_PARAMETER_DIALOG"] = [](Handle d) { pressButton(d, kIdCancel); };
    EXPECT_EQ(DorlinkParameterDialogEx(owner, &data_, nullptr), 2);
    // The window goes before its class is unregistered and before the menus it uses are destroyed.
    platform::destroyWindow(owner);
    platform::unregisterClass("DorlinkMenuHost");
    for (Handle h : {menu, file, options, unchecked}) destroyWindow(h);
}

TEST_F(ParameterDialog, AFailedConnectIsShownAndLocalChannelsStayUsable) {
    // A short timeout and a program path at which the test puts nothing make the connect fail
    // quickly. The dialog must still open, because the host's own channels need no gateway.
    platform::writeSettingsDword(dorlink::kClientSettingsKey, "AutostartTimeout", 200);
    platform::writeSettingsString(dorlink::kClientSettingsKey, dorlink::kGatewayProgramSetting,
                                  (dir_.path() / "none").string());
    Driver driver;
    driver.steps["COMM_PARAMETER_DIALOG"] = [](Handle d) {
        Handle tree = dialogItem(d, 1001);
        EXPECT_EQ(treeText(tree, treeChild(tree, 0)), "Local (Not connected)");
        // The error box has already been recorded when the step runs, so the connection was tried
        // before the user could act.
        auto boxes = recordedMessageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].caption, "Error during gateway connection");
        EXPECT_EQ(boxes[0].text, "No gateway with the given settings could be found!");
        treeSelect(tree, findItem(tree, "Drive_1"));
        pressButton(d, kIdOk);
    };
    EXPECT_EQ(DorlinkParameterDialog(0, &data_), 1);
    EXPECT_STREQ(selected_.GetInstanceName(), "Drive_1");
}

// The edits build on each other: Speed goes from 50 to 75 and later to 5, and the wrap-around
// check expects the 75 saved earlier. Reordering the parts changes the expected texts.
TEST_F(ParameterDialog, TheParameterTableIsEditedFromTheKeyboard) {
    startServer();
    Driver driver;
    driver.steps["COMM_PARAMETER_DIALOG"] = [](Handle d) {
        Handle tree = dialogItem(d, 1001);
        Handle table = dialogItem(d, 1005);
        treeSelect(tree, findItem(tree, "Drive_1"));
        listSelect(table, 0);
        sendKey(table, kVkSpace);
        Handle editor = focusedWindow();
        ASSERT_EQ(controlId(editor), 2000);
        EXPECT_EQ(windowText(editor), "50");
        // The range 0 to 2 covers both characters of "50", so typing "75" replaces it.
        EXPECT_EQ(editSelection(editor), std::make_pair(0, 2)) << "all text selected";
        typeText(editor, "75");
        // The third argument marks a repeated key press, as from a key held down. It must not
        // close the editor.
        sendKey(editor, kVkReturn, true);
        EXPECT_EQ(focusedWindow(), editor) << "a held-down Enter does nothing";
        sendKey(editor, kVkReturn);
        EXPECT_EQ(listCell(table, 0, 1), "75");
        EXPECT_FALSE(isWindow(editor));

        // Tab moves on (wrapping), Shift+Tab back; the enumeration steps.
        sendKey(table, kVkSpace);
        sendKey(focusedWindow(), kVkTab);
        // Tab opens the editor of another row, so the focused window has to be fetched again; the
        // earlier handle belongs to the row just left.
        Handle modeEditor = focusedWindow();
        EXPECT_EQ(windowText(modeEditor), "Off");
        EXPECT_TRUE(caretHidden(modeEditor));
        typeText(modeEditor, "Fast");
        EXPECT_EQ(windowText(modeEditor), "Off") << "stepped, not typed";
        sendKey(modeEditor, kVkDown);
        EXPECT_EQ(windowText(modeEditor), "Slow");
        setKeyDown(kVkControl, true);
        // Control with End jumps to the last value: Down went from "Off" to "Slow", and this
        // reaches "Fast". The key state is reset right after, or later keys would count as Control
        // combinations.
        sendKey(modeEditor, kVkEnd);
        setKeyDown(kVkControl, false);
        EXPECT_EQ(listCell(table, 1, 1), "Fast");
        // Each step is written to the table immediately, so Escape has nothing left to discard,
        // unlike with typed text.
        sendKey(modeEditor, kVkEscape);
        EXPECT_EQ(listCell(table, 1, 1), "Fast") << "steps are not undone";

        listSelect(table, 2);
        sendKey(table, kVkSpace);
        sendKey(focusedWindow(), kVkTab);
        EXPECT_EQ(windowText(focusedWindow()), "75") << "from the last row to the first";
        setKeyDown(kVkShift, true);
        // Shift+Tab from row 0 wraps backwards to row 2, the Limit row, whose value is 1.
        sendKey(focusedWindow(), kVkTab);
        setKeyDown(kVkShift, false);
        Handle limitEditor = focusedWindow();
        EXPECT_EQ(windowText(limitEditor), "1");
        setEditSelection(limitEditor, 0, -1);
        // Limit accepts 0 to 10.
        typeText(limitEditor, "99");  // out of range: refused, the value stays
        sendKey(limitEditor, kVkReturn);
        EXPECT_EQ(listCell(table, 2, 1), "1");
        // A click on the table ends an edit with saving.
        listSelect(table, 0);
        sendKey(table, kVkSpace);
        setEditSelection(focusedWindow(), 0, -1);
        typeText(focusedWindow(), "5");
        sendMessage(table, kWmLButtonDown, 0, 0);
        EXPECT_EQ(listCell(table, 0, 1), "5");
        pressButton(d, kIdCancel);
    };
    EXPECT_EQ(DorlinkParameterDialog(0, &data_), 2);
}

// No gateway can be started here, so the connect fails with the autostart error. That is not a
// password problem, and so no password dialog may appear.
TEST_F(ParameterDialog, PasswordConnectAsksOnlyForAWrongPassword) {
    platform::writeSettingsDword(dorlink::kClientSettingsKey, "AutostartTimeout", 200);
    platform::writeSettingsString(dorlink::kClientSettingsKey, dorlink::kGatewayProgramSetting,
                                  (dir_.path() / "none").string());
    Driver driver;
    GP block = passwordBlock("pw");
    EXPECT_EQ(DorlinkGConnectGatewayPassword(0, "Plant", &block), -1);
    EXPECT_EQ(DorlinkDllGGetLastError(0), static_cast<uint32_t>(kDorlinkErrorAutostart));
    EXPECT_EQ(driver.shown.count("COMM_PASSWORD_DIALOG"), 0u);
    ClearGP(&block);
}

// --- the same dialogs on a display (GTK), driven by synthetic input ----------------

namespace {

// Creates the folder on first use; an existing one is no error. The tests use the same path again
// to check the file's size.
std::string screenshotPath(const std::string& name) {
    std::filesystem::create_directories(FERRO_ARTEFACT_DIR);
    return (std::filesystem::path(FERRO_ARTEFACT_DIR) / name).string();
}

// After FERRO_REQUIRE_DISPLAY: dialogs go to the display.
bool onDisplay() {
    // The modal driver is removed first so that the hook and synthetic input drive the dialogs.
    // The result tells whether the display was really selected, which callers assert.
    setModalDriver(nullptr);
    selectDialogBackend(DialogBackend::Display);
    return dialogBackend() == DialogBackend::Display;
}

// The hook may refer to locals of the test, so it is removed before they go out of scope, and
// later tests find the in-memory backend again.
void leaveDisplay() {
    setDisplayedDialogHook(nullptr);
    selectDialogBackend(DialogBackend::InMemory);
}

}  // namespace

TEST(PasswordDialogOnDisplay, TypedPasswordIsStoredAndEscapeKeepsTheBlock) {
    FERRO_REQUIRE_DISPLAY();
    ASSERT_TRUE(onDisplay());
    GP block = passwordBlock("old");
    std::string shown;
    setDisplayedDialogHook([&](Handle d, const std::string& name) {
        EXPECT_EQ(name, "COMM_PASSWORD_DIALOG");
        // displayedText gives what is visible on the screen, windowText the content of the
        // control. For the password edit the two must differ.
        EXPECT_EQ(displayedText(d), "Connect to plant");
        const Handle edit = dialogItem(d, 1005);
        EXPECT_EQ(focusedWindow(), edit);
        shown = displayedText(edit);
        // One backspace for each letter of "old".
        for (int i = 0; i < 3; ++i) displaySendKey(kVkBack);
        displayTypeText("s3cret");
        // Synthetic input arrives with a delay, so the text is polled for up to three seconds.
        // Without the wait, the screenshot and Return could come before the last letters.
        EXPECT_TRUE(displayWaitFor([&] { return windowText(edit) == "s3cret"; }, 3000)) << windowText(edit);
        EXPECT_TRUE(displaySaveScreenshot(d, screenshotPath("password-dialog.png")));
        displaySendKey(kVkReturn);
    });
    EXPECT_EQ(DorlinkPasswordDialog(0, "Connect to plant", &block), 1);
    // An empty text would pass the next check without proving anything, so something must have
    // been displayed.
    EXPECT_FALSE(shown.empty());
    EXPECT_EQ(shown.find("old"), std::string::npos) << "the password is never shown";
    ASSERT_NE(block.string, nullptr);
    EXPECT_EQ(dorlink::unscramblePassword(block.string), "s3cret");

    setDisplayedDialogHook([](Handle, const std::string&) {
        displayTypeText("zz");
        displaySendKey(kVkEscape);
    });
    EXPECT_EQ(DorlinkPasswordDialog(0, nullptr, &block), 2);
    EXPECT_EQ(dorlink::unscramblePassword(block.string), "s3cret");
    // A size above 1000 bytes shows that a real picture was written, not an empty file.
    EXPECT_GT(std::filesystem::file_size(screenshotPath("password-dialog.png")), 1000u);
    leaveDisplay();
    ClearGP(&block);
}

TEST_F(ParameterDialog, OnDisplayTheArrowKeysChooseAChannelAndReturnTakesIt) {
    FERRO_REQUIRE_DISPLAY();
    startServer();
    ASSERT_TRUE(onDisplay());
    setDisplayedDialogHook([](Handle d, const std::string& name) {
        ASSERT_EQ(name, "COMM_PARAMETER_DIALOG");
        EXPECT_EQ(displayedText(d), "Plant");
        const Handle tree = dialogItem(d, 1001);
        EXPECT_EQ(focusedWindow(), tree);
        EXPECT_FALSE(isWindowEnabled(dialogItem(d, kIdOk)));
        // Down the tree, as a user would, until the channel is selected.
        for (int i = 0; i < 10 && treeText(tree, treeSelection(tree)) != "Drive_1"; ++i) displaySendKey(kVkDown);
        // The loop above gives up after ten key presses, so a missing channel ends in a failure
        // here instead of an endless run.
        EXPECT_EQ(treeText(tree, treeSelection(tree)), "Drive_1");
        // The button follows the tree selection with a delay, and Return takes effect through it,
        // so the test waits until it is enabled.
        EXPECT_TRUE(displayWaitFor([&] { return isWindowEnabled(dialogItem(d, kIdOk)); }, 3000));
        EXPECT_EQ(windowText(dialogItem(d, 1003)), "Drive");
        EXPECT_TRUE(displaySaveScreenshot(d, screenshotPath("parameter-dialog.png")));
        displaySendKey(kVkReturn);  // the default button
    });
    EXPECT_EQ(DorlinkParameterDialog(0, &data_), 1);
    EXPECT_STREQ(selected_.GetInstanceName(), "Drive_1");
    EXPECT_GT(std::filesystem::file_size(screenshotPath("parameter-dialog.png")), 1000u);
    leaveDisplay();
}
