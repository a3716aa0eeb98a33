// Effect and icon tables: the files' rules (rect before left, cursor types,
// unknown ids, the effect file without its root), cursor switching with and
// without the script function, and the attach points of a node's box.
#include <gtest/gtest.h>

#include <string>

#include "ConfigFolder.h"
#include "game/data/EffectRes.h"
#include "kernel/LogCapture.h"
#include "kernel/luahost/LuaManager.h"

namespace ferro::test {
namespace {

using vexel::engine::vec3;

TEST(EffectTable, AFileWithoutRootLogsFatalOnceAndLeavesTheTableEmpty) {
    ConfigFolder config;
    // The file is well-formed, but its top element is effects where the table expects root.
    config.write("texiao.xml", "<?xml version=\"1.0\"?><effects><effect effectname=\"a\"/></effects>");
    CEffectRes effects;
    ScopedLogCapture log;
    // The table is read at the first lookup and not when the object is built, so this call logs
    // both the failed load and the missing effect.
    EXPECT_EQ(effects.AddEffect("a", vec3(0, 0, 0), 1.0f, nullptr, nullptr), 0);
    EXPECT_EQ(log.count("<Fatal> "), 1);
    EXPECT_EQ(log.count("[CEffectRes::LoadTeXiaoConfig]no root item."), 1);
    EXPECT_EQ(log.count("[CEffectRes::AddEffect]can not find a"), 1);
    EXPECT_TRUE(effects.effects().empty());
    // The broken file is not read again at later lookups, even once a good
    // one is in place: the table loads once.
    config.write("texiao.xml", "<root><effect effectname=\"a\"/></root>");
    EXPECT_EQ(effects.AddEffect("a", vec3(0, 0, 0), 1.0f, nullptr, nullptr), 0);
    EXPECT_TRUE(effects.isTimedEffect("a"));
    EXPECT_EQ(log.count("<Fatal> "), 1);
    // Three lookups have missed by now: the two AddEffect calls and isTimedEffect. The last one
    // logs an unknown name too and answers true for it.
    EXPECT_EQ(log.count("[CEffectRes::AddEffect]can not find a"), 3);
    EXPECT_TRUE(effects.effects().empty());
}

TEST(EffectTable, AMissingFileIsReadOnce) {
    ConfigFolder config;
    CEffectRes effects;
    ScopedLogCapture log;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(effects.AddEffect("a", vec3(0, 0, 0), 1.0f, nullptr, nullptr), 0);
    EXPECT_EQ(log.count("[CEffectRes::LoadTeXiaoConfig]no root item."), 1);
    // Each lookup reports its own miss, while the load is reported once.
    EXPECT_EQ(log.count("[CEffectRes::AddEffect]can not find a"), 3);
}

TEST(EffectTable, RecordsReadTheirAttributesAndLaterNamesWin) {
    ConfigFolder config;
    config.write("texiao.xml", R"(<root>
        <effect effectname="hit" duration="1.5" needtarget="1" arrivetarget="0.25"><sound file="a.wav" start="0"/></effect>
        <effect duration="3"/>
        <effect effectname="" duration="3"/>
        <effect effectname="aura"/>
        <effect effectname="hit" duration="2"/>
    </root>)");
    CEffectRes effects;
    EXPECT_EQ(effects.getEffectNode("aura"), nullptr);  // never loads
    // This query triggers the load, which is why the same getEffectNode call gives null above and
    // finds the node further down. "aura" is known but has no duration, so it is not timed,
    // whereas an unknown name counts as timed.
    EXPECT_FALSE(effects.isTimedEffect("aura"));
    ASSERT_EQ(effects.effects().size(), 2u);
    const auto& hit = effects.effects().at("hit");
    EXPECT_FLOAT_EQ(hit.duration, 2.0f);
    // The later "hit" replaces the whole record. The first one's needtarget is not merged in, and
    // without the attribute the value is false.
    EXPECT_FALSE(hit.needsTarget);
    EXPECT_TRUE(effects.isTimedEffect("hit"));
    ASSERT_NE(effects.getEffectNode("aura"), nullptr);
    EXPECT_STREQ(effects.getEffectNode("aura")->Attribute("effectname"), "aura");

    ScopedLogCapture log;
    EXPECT_EQ(effects.AddEffect("missing", vec3(0, 0, 0), 1.0f, nullptr, nullptr), 0);
    EXPECT_TRUE(effects.isTimedEffect("missing"));
    EXPECT_EQ(log.count("[CEffectRes::AddEffect]can not find missing"), 2);
}

// A node whose own box is given.
class BoxNode : public vexel::engine::Node {
public:
    // The numbers differ on each axis, so a swapped axis would give a wrong point in the cases
    // below.
    vexel::engine::Box getLocalBound() override {
        vexel::engine::Box box;
        box.centre = vec3(1, 2, 3);
        box.halfExtent = vec3(4, 5, 6);
        return box;
    }
};

TEST(EffectTable, AttachPointsOnABox) {
    BoxNode node;  // not made by the factory: it lives on the stack
    // Kind 0 is the centre of the box. Kind 1 is the middle of its top, y = 2 + 5 = 7, and kind 3
    // the middle of its far side along z, 3 + 6 = 9. Kind 2 and unknown kinds give the origin.
    const struct {
        int32_t kind;
        vec3 point;
    } cases[] = {{0, vec3(1, 2, 3)}, {1, vec3(1, 7, 3)}, {2, vec3(0, 0, 0)}, {3, vec3(1, 2, 9)}, {-1, vec3(0, 0, 0)}};
    for (const auto& c : cases) {
        const vec3 p = getEffectAttachPoint(&node, c.kind);
        EXPECT_EQ(p.m[0], c.point.m[0]) << c.kind;
        EXPECT_EQ(p.m[1], c.point.m[1]) << c.kind;
        EXPECT_EQ(p.m[2], c.point.m[2]) << c.kind;
    }
    // Without a node the point is the origin, whatever the kind.
    const vec3 none = getEffectAttachPoint(nullptr, 1);
    EXPECT_EQ(none.m[1], 0.0f);
}

TEST(IconTable, RectWinsUnknownIdsGiveTheDefaultAndCursorTypesAreBounded) {
    ConfigFolder config;
    config.write("icon.xml", R"(<icons>
        <icon id="7" file="/data/a.png" rect="1,2,3,4" left="9" top="9" width="9" height="9"/>
        <icon id="8" file="/data/b.png" left="5" top="6" width="7" height="8"/>
        <icon id="8" file="/data/c.png" rect="10,20,30,40"/>
        <cursor type="2" hotx="3" hoty="4" file="/data/hand.png"/>
        <cursor type="35" hotx="9" hoty="9" file="/data/bad.png"/>
        <cursor hotx="9" file="/data/none.png"/>
    </icons>)");
    CIconRes icons;
    const IconInfo& seven = icons.getIconInfo(7);
    EXPECT_EQ(seven.file, "/data/a.png");
    // rect holds x, y, width and height in this order. Where it is present, the four separate
    // attributes, all 9 here, are ignored.
    EXPECT_EQ((std::array<int32_t, 4>{seven.x, seven.y, seven.width, seven.height}), (std::array<int32_t, 4>{1, 2, 3, 4}));
    const IconInfo& eight = icons.getIconInfo(8);
    // Of two entries with the same id the later one counts, as with effect names.
    EXPECT_EQ(eight.file, "/data/c.png");
    EXPECT_EQ(eight.x, 10);
    const IconInfo& unknown = icons.getIconInfo(12345);
    // An unknown id gets the default image with a 32 by 32 area, so callers receive a usable
    // record in this case too.
    EXPECT_EQ(unknown.file, "/data/skin/image/icon/icon.png");
    EXPECT_EQ((std::array<int32_t, 4>{unknown.x, unknown.y, unknown.width, unknown.height}),
              (std::array<int32_t, 4>{0, 0, 32, 32}));
    EXPECT_EQ(icons.cursor(2).file, "/data/hand.png");
    EXPECT_EQ(icons.cursor(2).hotX, 3);
    // The cursor entry without a type is dropped and not taken as type 0, which keeps its default
    // image.
    EXPECT_EQ(icons.cursor(0).file, "/data/skin/image/cursor/normal.png");
    // Both rejected entries have a hotx of 9. Finding 0 in every slot except 2 shows that neither
    // was stored anywhere.
    for (int32_t type = 0; type < CIconRes::kCursorCount; ++type) {
        if (type == 2) continue;
        EXPECT_EQ(icons.cursor(type).hotX, 0) << type;
    }
}

TEST(IconTable, AFailedLoadIsNotRetriedAndCursorsSwitchOnlyWhenTheyCan) {
    ConfigFolder config;
    CIconRes icons;
    ScopedLogCapture log;
    // Type 0 is current at start: nothing to do.
    EXPECT_TRUE(icons.SetCursor(0));
    // The log capture began after the table was built, so this message shows that icon.xml is
    // opened at the first use. Even a SetCursor call with nothing to switch causes it.
    EXPECT_EQ(log.count("[CIconRes::GetIcon]Open < /data/config/icon.xml> failed!"), 1);
    config.write("icon.xml", "<icons><icon id=\"1\" file=\"/data/x.png\" rect=\"0,0,1,1\"/></icons>");
    // A good file is in place now, but the failed load counts as done, so id 1 still gets the
    // default.
    EXPECT_EQ(icons.getIconInfo(1).file, "/data/skin/image/icon/icon.png");
    EXPECT_EQ(log.count("[CIconRes::GetIcon]"), 1);

    // Script cursors: no function, then one that records its argument.
    vexel::kernel::LuaManager* lua = vexel::kernel::l3Kernel_GetLuaManager();
    ASSERT_NE(lua->state(), nullptr);
    // The Lua state is shared with other tests, so a function left there is removed before its
    // absence is tested.
    ASSERT_TRUE(lua->DoString("SetMouseIconRes = nil"));
    // Type 40 lies outside the table's own cursors and is passed to the script function. Without
    // that function the call fails and the current type stays 0.
    EXPECT_FALSE(icons.SetCursor(40));
    EXPECT_EQ(icons.currentCursor(), 0);
    ASSERT_TRUE(lua->DoString("mouseIcon = 0 function SetMouseIconRes(t) mouseIcon = t end"));
    EXPECT_TRUE(icons.SetCursor(40));
    EXPECT_EQ(icons.currentCursor(), 40);
    // The assert checks the argument of the previous call, and the function is then replaced by
    // one that fails.
    ASSERT_TRUE(lua->DoString("assert(mouseIcon == 40) function SetMouseIconRes(t) error('broken') end"));
    // A failing script function is logged and the call still returns true, but the current type
    // stays 40. The return value therefore does not tell whether the cursor changed; currentCursor
    // does.
    EXPECT_TRUE(icons.SetCursor(41));
    EXPECT_EQ(icons.currentCursor(), 40);
    EXPECT_EQ(log.count("[LUA]error occurred when call CIconRes::SetCursor."), 1);
    // Removes both globals again, so later tests find the shared state without them.
    ASSERT_TRUE(lua->DoString("SetMouseIconRes = nil mouseIcon = nil"));
    // A table cursor whose image does not load stays where it was.
    EXPECT_FALSE(icons.SetCursor(3));
    EXPECT_EQ(icons.currentCursor(), 40);
}

}  // namespace
}  // namespace ferro::test
