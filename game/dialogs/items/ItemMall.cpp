#include "game/dialogs/items/DlgVipTeleport.h"
#include "game/dialogs/items/ItemMall.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>

#include "engine/gui/display/GuiViews.h"
#include "engine/gui/dlg/DlgMgr.h"
#include "engine/gui/textboxes/EditBox.h"
#include "engine/gui/popups/MsgBox.h"
#include "engine/gui/popups/Prompt.h"
#include "engine/scene/cameras/RenderCallbackCamera.h"
#include "game/net/ClientNetIO.h"
#include "game/app/GameTables.h"
#include "game/app/MyView.h"
#include "game/characters/ClientCharBase.h"
#include "game/data/EffectRes.h"
#include "game/data/HintFormat.h"
#include "game/data/Item.h"
#include "game/data/StringRes.h"
#include "game/data/TextUtils.h"
#include "game/hud/InputBox.h"
#include "game/screens/Login.h"
#include "game/world/Game.h"
#include "game/dialogs/GameDialog.h"
#include "game/dialogs/items/DlgEquip.h"
#include "game/dialogs/items/DlgItem.h"
#include "game/dialogs/items/DlgItemFields.h"
#include "game/dialogs/items/ItemPrompts.h"
#include "kernel/runtime/Log.h"
#include "kernel/runtime/Time.h"

using namespace vexel::engine;
using namespace game::items;

namespace {

constexpr int32_t kNumberInput = 3;
constexpr uint32_t kMsgBoxOk = 0;
constexpr uint32_t kMsgBoxConfirm = 3;
constexpr int64_t kInt32Max = std::numeric_limits<int32_t>::max();
// Item flags that make the use conditions count for a good: not tradable,
// or bound.
constexpr uint32_t kFlagTradable = 0x4;
constexpr uint32_t kFlagBound = 0x100 | 0x200 | 0x400;
constexpr uint8_t kConditionJob = 2;
constexpr uint8_t kConditionSex = 3;
constexpr uint32_t kIdleMs = 10000;
constexpr int32_t kIdleAction = 1;
constexpr uint32_t kColorTimeLimit = 23;
constexpr uint32_t kColorOnlineLimit = 24;
// The corner mark's square on a goods cell (top left).
constexpr int32_t kMarkSize = 16;
// The preview's character kind.
constexpr uint32_t kPreviewKind = 2;
// The preview camera: a parallel projection whose box is this high (half,
// in world units) until the character's size sets it, from this far out on
// x and z, between these depths.
constexpr float kViewHalfHeight = 1.3f;
constexpr float kEyeOffset = 2.5f;
constexpr float kNear = 0.01f;
constexpr float kFar = 1000.0f;
// The box's half height over the character's effect scale.
constexpr float kFitMargin = 1.2f;
constexpr float kTurnRate = 3.0f;  // radians a second

int32_t readLe32(const uint8_t* p) {
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

void sendRecord(const uint8_t* record, uint32_t size) { CClientNetIO_M::GetInstance().Send(record, size); }

bool on(const GuiQueuedEvent& event, const Widget* widget) {
    return widget != nullptr && event.sender.get() == widget;
}

// A zero-terminated text of at most n bytes.
std::string boundedText(const uint8_t* p, size_t n) {
    const char* text = reinterpret_cast<const char*>(p);
    return std::string(text, strnlen(text, n));
}

std::string formatKey(const char* key, std::initializer_list<game::FormatArg> args) {
    std::string out;
    const char* format = g_StringRes.GetString(key);
    if (game::formatChecked(format, std::span<const game::FormatArg>(args.begin(), args.size()), 1024, out) !=
        game::FormatResult::Ok)
        out = format;
    return out;
}

}  // namespace

RenderCallbackCamera* CItemMall::s_pCamera = nullptr;

CItemMall::CItemMall() = default;

CItemMall::~CItemMall() {
    if (m_preview) m_preview->setParentGroup(nullptr);
    if (s_pCamera != nullptr)
        if (Ntransform* scene = s_pCamera->getRoot()) scene->removeAllChildren();
    s_pCamera = nullptr;
    for (Catalogue& list : m_lists) dropList(list);
    m_preview.reset();
}

bool CItemMall::Create(bool show, bool modal) {
    return CDlgBase::Create(game::dialogLayoutPath("item_mall.xml").c_str(), show, modal, false);
}

void CItemMall::onInitDlg() {
    resetPreview();
    game::bindControl(*this, "mall.button.preview.rotateleft", m_pRotateLeft);
    game::bindControl(*this, "mall.button.preview.rotateright", m_pRotateRight);
    game::bindControl(*this, "mall.button.preview.revert", m_pRevert);
    game::bindControl(*this, "mall.button.cart.recharge", m_pRecharge);
    game::bindControl(*this, "mall.button.cart.clear", m_pClear);
    game::bindControl(*this, "mall.button.cart.buy", m_pBuy);
    game::bindControl(*this, "mall.button.itemlist.pageup", m_pPageUp);
    game::bindControl(*this, "mall.button.itemlist.pagedown", m_pPageDown);
    game::bindControl(*this, "mall.button.itemlist.exit", m_pExit);
    for (int32_t i = 0; i < kCategories; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "mall.checkbox.itemlist.type%d", int(i));
        game::bindControl(*this, name, m_pTypes[i]);
    }
    game::bindControl(*this, "mall.cell.itemlist.item", m_pGoods);
    game::bindControl(*this, "mall.cell.cart.container", m_pCart);
    game::setUpItemGrid(m_pGoods.get());
    game::setUpItemGrid(m_pCart.get());
    for (CartEntry& entry : m_cart) entry = CartEntry{};
    m_pPreview = GetDlgCtrl("mall.window.preview");
    s_pCamera = nullptr;
    auto* view = m_pPreview ? dynamic_cast<NodeContainerV*>(m_pPreview->getViewNode()) : nullptr;
    if (view != nullptr) {
        // The view node leaves its camera's scene to the mall.
        view->setCallerManagedModel(true);
        view->enableModelView(true);
        s_pCamera = view->getModelCamera();
    }
    if (s_pCamera != nullptr) {
        const GuiRect rect = m_pPreview->getRect();
        m_fAspect = rect.h > 0 ? float(rect.w) / float(rect.h) : 1.0f;
        s_pCamera->getCamera().setOrtho(-kViewHalfHeight * m_fAspect, kViewHalfHeight * m_fAspect, -kViewHalfHeight,
                                        kViewHalfHeight, kNear, kFar);
        aimCamera();
    }
    CDlgMgr::getInstance()->registerDlg(this);
}

// --- texts ------------------------------------------------------------------------

void CItemMall::setText(const char* name, const char* text) {
    if (Widget* widget = GetDlgCtrl(name)) widget->setCaption("%s", text);
}

std::string CItemMall::textOf(const char* name) {
    Widget* widget = GetDlgCtrl(name);
    return widget != nullptr ? widget->getCaption() : std::string();
}

void CItemMall::writeCost(const char* name, const char* format, int64_t value) {
    char text[32];
    std::snprintf(text, sizeof text, format, static_cast<long long>(value));
    setText(name, text);
}

void CItemMall::showOkBox(const char* text) { CMsgBox::MsgBox(text, "", kMsgBoxOk, nullptr, 0, nullptr, 0, false, 0); }

void CItemMall::showKeyBox(const char* key) { showOkBox(g_StringRes.GetString(key)); }

// --- opening and the messages --------------------------------------------------------

void CItemMall::Show(bool show, bool playSound) {
    for (CartEntry& entry : m_cart) entry = CartEntry{};
    if (m_pCart) m_pCart->clearItem();
    m_cartPoints = m_cartBonus = m_cartGiven = 0;
    for (const char* name : {"mall.cost.needPrice", "mall.cost.needBonus", "mall.cost.remainPrice",
                             "mall.cost.remainBonus"})
        setText(name, "0");
    setText("mall.cost.addBonus", "");
    if (show) {
        enableBuy(true);
        resetPreview();
        fitCamera();
    } else {
        for (Catalogue& list : m_lists) dropList(list);
        if (m_pGoods) m_pGoods->clearItem();
    }
    CDlgBase::Show(show, playSound);
    CDlgBase::OnResize(false);
}

void CItemMall::queryAccount() {
    const uint8_t record[2] = {uint8_t(kMsgAskAccount), uint8_t(kMsgAskAccount >> 8)};
    sendRecord(record, sizeof record);
}

void CItemMall::sendListQuery(int32_t category) {
    uint8_t record[6] = {uint8_t(kMsgQueryList), uint8_t(kMsgQueryList >> 8)};
    for (int32_t i = 0; i < 4; ++i) record[2 + i] = uint8_t(uint32_t(category) >> (8 * i));
    sendRecord(record, sizeof record);
}

int32_t CItemMall::onA2CQueryAccount(const uint8_t* message, uint32_t length) {
    if (message == nullptr || length != 10) {
        vexel::kernel::logError("[CItemMall::onA2CQueryAccount] a record of %u bytes is refused: it has 10.\r\n",
                                length);
        return -1;
    }
    if (!IsShow()) sendListQuery(m_nCategory);
    Show(true, true);
    m_nPoints = readLe32(message + 2);
    m_nBonus = readLe32(message + 6);
    writeCost("mall.cost.remainPrice", "%lld", m_nPoints);
    writeCost("mall.cost.remainBonus", "%lld", m_nBonus);
    return 1;
}

int32_t CItemMall::onA2CQueryMallItem(const uint8_t* message, uint32_t length) {
    if (message == nullptr || length < 14) return -1;
    const int32_t category = readLe32(message + 2);
    const int32_t size = readLe32(message + 6);
    const int32_t count = readLe32(message + 10);
    // A category, size or count the message cannot hold changes nothing.
    if (category < 0 || category >= kCategories || size < 0 || uint64_t(size) > uint64_t(length) - 14 ||
        count < 0 || uint64_t(count) * kHeadBytes > uint64_t(size)) {
        vexel::kernel::logWarning("[CItemMall::onA2CQueryMallItem] refused: type %d, size %d, count %d in %u bytes\r\n",
                                  int(category), int(size), int(count), unsigned(length));
        return -1;
    }
    Catalogue& list = m_lists[category];
    int32_t taken = category;
    if (!MallGoodsBuffer::takeMessage(message, length, list.goods, taken)) return -1;
    list.loaded = true;
    m_nLastPage = (count + kRows - 1) / kRows - 1;
    selectType(category);
    return 1;
}

// --- catalogues -----------------------------------------------------------------------

bool CItemMall::isLoaded(int32_t category) const {
    return category >= 0 && category < kCategories && m_lists[category].loaded;
}

int32_t CItemMall::recordCount(int32_t category) const {
    return isLoaded(category) ? m_lists[category].goods.count() : 0;
}

void CItemMall::dropList(Catalogue& list) {
    list.goods.Set(nullptr, 0, 0);
    list.loaded = false;
}

std::optional<CItemMall::Goods> CItemMall::goodsAt(int32_t category, int32_t index) const {
    if (!isLoaded(category) || index < 0 || index >= m_lists[category].goods.count()) return std::nullopt;
    const MallGoodsBuffer& buffer = m_lists[category].goods;
    // The buffer hands out only records that lie whole inside it.
    const uint8_t* record = buffer.GetRecord(index);
    if (record == nullptr) return std::nullopt;
    Goods goods;
    std::memcpy(&goods.head, record, sizeof goods.head);
    goods.offset = uint32_t(record - buffer.data());
    const Mall_Item& head = goods.head;
    const uint8_t* p = record + kHeadBytes;
    goods.name = boundedText(p, head.nameLength);
    goods.description = boundedText(p + head.nameLength, head.descLength);
    const uint8_t* part = p + head.nameLength + head.descLength;
    for (uint8_t k = 0; k < head.partCount; ++k, part += kPartBytes)
        goods.parts.push_back({uint32_t(readLe32(part)), readLe32(part + 4)});
    return goods;
}

std::optional<CItemMall::Goods> CItemMall::findMallItem(int32_t mallId) const {
    for (int32_t category = 0; category < kCategories; ++category)
        for (int32_t i = 0; i < recordCount(category); ++i) {
            std::optional<Goods> goods = goodsAt(category, i);
            if (!goods) break;
            if (goods->head.mallId == mallId) return goods;
        }
    return std::nullopt;
}

const char* CItemMall::getMallItemName(int32_t mallId) {
    std::optional<Goods> goods = findMallItem(mallId);
    if (!goods) return nullptr;
    m_sNameBuffer = goods->name;
    return m_sNameBuffer.c_str();
}

void CItemMall::setStock(const Goods& goods, int32_t stock) {
    for (Catalogue& list : m_lists) {
        if (!list.loaded || int64_t(goods.offset) + kHeadBytes > list.goods.length()) continue;
        uint8_t* record = list.goods.data() + goods.offset;
        if (std::memcmp(record, &goods.head, sizeof goods.head) != 0) continue;
        std::memcpy(record + offsetof(Mall_Item, stock), &stock, sizeof stock);
        return;
    }
}

void CItemMall::selectType(int32_t category) {
    if (category < 0 || category >= kCategories) return;
    if (!isLoaded(category)) {
        // The reply selects it; until then the current category stays
        // checked (a click may have checked the other box).
        game::checkPageTab(m_pTypes, kCategories, m_nCategory);
        sendListQuery(category);
        return;
    }
    m_nCategory = category;
    game::checkPageTab(m_pTypes, kCategories, category);
    m_nLastPage = (m_lists[category].goods.count() + kRows - 1) / kRows - 1;
    m_nPage = 0;
    showPage();
}

void CItemMall::showPage() {
    if (m_nLastPage < 0) {
        setText("mall.label.itemlist.page", "");
    } else {
        char text[32];
        std::snprintf(text, sizeof text, "%d/%d ", int(m_nPage + 1), int(m_nLastPage + 1));
        setText("mall.label.itemlist.page", text);
    }
    for (int32_t row = 0; row < kRows; ++row) showListRow(row);
}

void CItemMall::showListRow(int32_t row) {
    if (row < 0 || row >= kRows) return;
    std::optional<Goods> goods = goodsAt(m_nCategory, m_nPage * kRows + row);
    char name[64];
    const char* texts[] = {"mall.label.itemlist.name%d", "mall.label.itemlist.price%d",
                           "mall.label.itemlist.Nowprice%d", "mall.label.itemlist.bonus%d",
                           "mall.label.itemlist.Givebonus%d"};
    const char* captions[] = {"mall.label.price%d", "mall.label.Nowprice%d", "mall.label.bonus%d",
                              "mall.label.Givebonus%d"};
    if (goods) {
        const Mall_Item& head = goods->head;
        if (m_pGoods) {
            IconInfo& icon = g_IconRes.getIconInfo(head.icon);
            m_pGoods->setItemImage(icon.texture.get(), GuiRect{icon.x, icon.y, icon.width, icon.height}, head.stock,
                                   head.stock != -1, row);
            if (GUI_cell_data* cell = m_pGoods->getItem(row)) {
                if (head.mark >= 1 && head.mark <= 3) {
                    IconInfo& mark = g_IconRes.getIconInfo(kMarkIcons[head.mark - 1]);
                    cell->setFrameImage(mark.texture.get(), GuiRect{mark.x, mark.y, mark.width, mark.height},
                                        GuiRect{0, 0, kMarkSize, kMarkSize});
                } else {
                    cell->setFrameImage(nullptr, GuiRect{}, GuiRect{});
                }
            }
        }
        std::snprintf(name, sizeof name, texts[0], int(row));
        setText(name, goods->name.c_str());
        const int32_t numbers[] = {head.listPrice, head.price, head.bonusPrice, head.bonusGiven};
        for (int32_t i = 0; i < 4; ++i) {
            std::snprintf(name, sizeof name, texts[i + 1], int(row));
            writeCost(name, "%lld", numbers[i]);
            std::snprintf(name, sizeof name, captions[i], int(row));
            if (Widget* caption = GetDlgCtrl(name)) caption->setShow(true);
        }
        return;
    }
    if (m_pGoods) m_pGoods->removeItem(row);
    for (const char* text : texts) {
        std::snprintf(name, sizeof name, text, int(row));
        setText(name, "");
    }
    for (const char* caption : captions) {
        std::snprintf(name, sizeof name, caption, int(row));
        if (Widget* widget = GetDlgCtrl(name)) widget->setShow(false);
    }
}

// --- the cart -----------------------------------------------------------------------

void CItemMall::showCartSlot(int32_t slot) {
    writeCost("mall.cost.needPrice", "%lld", m_cartPoints);
    writeCost("mall.cost.needBonus", "%lld", m_cartBonus);
    writeCost("mall.cost.remainPrice", "%lld", int64_t(m_nPoints) - m_cartPoints);
    writeCost("mall.cost.remainBonus", "%lld", int64_t(m_nBonus) - m_cartBonus);
    if (m_cartGiven >= 1)
        writeCost("mall.cost.addBonus", "+%lld", m_cartGiven);
    else
        setText("mall.cost.addBonus", "");
    if (slot < 0 || slot >= kCartSlots) return;
    CartEntry& entry = m_cart[slot];
    if (entry.head.mallId != 0 && entry.head.stock >= 1) {
        if (m_pCart) {
            IconInfo& icon = g_IconRes.getIconInfo(entry.head.icon);
            m_pCart->setItemImage(icon.texture.get(), GuiRect{icon.x, icon.y, icon.width, icon.height},
                                  entry.head.stock, true, slot);
        }
        return;
    }
    entry = CartEntry{};
    if (m_pCart) m_pCart->removeItem(slot);
}

bool CItemMall::partsAllowed(const Goods& goods) {
    CDlgItem* items = CDlgItem::GetInstance();
    for (const Part& part : goods.parts) {
        const ItemInfoClient& info = infoOf(part.itemId);
        if (info.nID == 0u) continue;
        const uint32_t flags = info.flag;
        if ((flags & kFlagTradable) != 0 && (flags & kFlagBound) == 0) continue;
        for (int32_t i = 0; i < 3; ++i) {
            const uint8_t kind = info.condition[i];
            if (kind != kConditionSex && kind != kConditionJob) continue;
            if (items->testCondition(kind, info.conditionValue[i], false, 0, 1, 0, nullptr, &info)) continue;
            showKeyBox(kind == kConditionSex ? "STRING_NEED_SEX" : "STRING_NEED_TARGET_JOB");
            return false;
        }
    }
    return true;
}

void CItemMall::rowChanged(int32_t category, int32_t index) {
    if (category == m_nCategory && index >= m_nPage * kRows && index < (m_nPage + 1) * kRows)
        showListRow(index - m_nPage * kRows);
}

bool CItemMall::addToCart(int32_t category, int32_t index, int32_t count) {
    std::optional<Goods> goods = goodsAt(category, index);
    if (!goods || count == 0) return false;
    const Mall_Item& head = goods->head;
    if (count > 0 && !partsAllowed(*goods)) return false;
    if (head.stock >= 0 && head.stock < count) {
        showOkBox(formatKey("MALL_AMOUNT_NOT_ENOUGH", {game::FormatArg(goods->name.c_str())}).c_str());
        return false;
    }
    const int64_t n = count;
    if (int64_t(m_nPoints) - n * head.price - m_cartPoints < 0) {
        showKeyBox("MALL_POINT_NOT_ENOUGH");
        return false;
    }
    if (int64_t(m_nBonus) - n * (int64_t(head.bonusPrice) - head.bonusGiven) - m_cartBonus + m_cartGiven < 0) {
        showKeyBox("MALL_BONUS_NOT_ENOUGH");
        return false;
    }
    // The totals and the units stay within 32 bits: the request and the
    // texts carry them as such.
    const int64_t points = m_cartPoints + n * head.price;
    const int64_t bonus = m_cartBonus + n * head.bonusPrice;
    const int64_t given = m_cartGiven + n * head.bonusGiven;
    if (points > kInt32Max || bonus > kInt32Max || given > kInt32Max || points < 0 || bonus < 0 || given < 0) {
        showKeyBox("MALL_INPUT_INVALIDLY");
        return false;
    }
    int32_t slot = -1;
    for (int32_t i = 0; i < kCartSlots && slot < 0; ++i)
        if (m_cart[i].head.mallId != 0 && m_cart[i].head.mallId == head.mallId) slot = i;
    if (slot < 0 && count < 0) return false;  // nothing of it in the cart to take out
    if (slot >= 0 && int64_t(m_cart[slot].head.stock) + n > kInt32Max) {
        showKeyBox("MALL_INPUT_INVALIDLY");
        return false;
    }
    if (slot >= 0 && int64_t(m_cart[slot].head.stock) + n < 0) count = -m_cart[slot].head.stock;
    if (slot < 0) {
        for (int32_t i = kCartSlots - 1; i >= 0 && slot < 0; --i)
            if (m_cart[i].head.mallId == 0) slot = i;
        if (slot < 0) {
            showKeyBox("MALL_CART_FULL");
            return false;
        }
        CartEntry& entry = m_cart[slot];
        entry.head = head;
        entry.head.stock = 0;
        entry.description = goods->description;
        entry.index = index;
        entry.category = category;
        entry.info = goods->parts.empty() ? nullptr : &infoOf(goods->parts.front().itemId);
    }
    CartEntry& entry = m_cart[slot];
    entry.head.stock += count;
    m_cartPoints += int64_t(count) * head.price;
    m_cartBonus += int64_t(count) * head.bonusPrice;
    m_cartGiven += int64_t(count) * head.bonusGiven;
    showCartSlot(slot);
    if (head.stock != -1) {
        setStock(*goods, head.stock - count);
        rowChanged(category, index);
    }
    return true;
}

void CItemMall::clearCart() {
    for (int32_t i = kCartSlots - 1; i >= 0; --i) {
        const CartEntry& entry = m_cart[i];
        if (entry.head.mallId == 0 || entry.head.stock <= 0) continue;
        std::optional<Goods> goods = goodsAt(entry.category, entry.index);
        if (!goods || goods->head.stock == -1) continue;
        setStock(*goods, goods->head.stock + entry.head.stock);
        rowChanged(entry.category, entry.index);
    }
    for (CartEntry& entry : m_cart) entry = CartEntry{};
    if (m_pCart) m_pCart->clearItem();
    m_cartPoints = m_cartBonus = m_cartGiven = 0;
    showCartSlot(0);
}

int32_t CItemMall::checkBagSpace() const {
    std::map<uint32_t, int64_t> tally;
    for (const CartEntry& entry : m_cart) {
        if (entry.head.mallId == 0 || entry.head.stock <= 0) continue;
        std::optional<Goods> goods = findMallItem(entry.head.mallId);
        if (!goods) continue;
        for (const Part& part : goods->parts) tally[part.itemId] += int64_t(entry.head.stock) * part.count;
    }
    const int64_t empty = CDlgItem::GetInstance()->countEmptySlots();
    int64_t slots = 0;
    for (const auto& [id, count] : tally) {
        const ItemInfoClient& info = infoOf(id);
        if (info.nID == 0u) return kBagUnknownItem;
        if (stackable(info)) {
            const int64_t limit = std::max<int64_t>(1, info.wCountOrEndureMax);
            slots += (count + limit - 1) / limit;
        } else {
            slots += count;
        }
        if (slots > empty) return kBagFull;
    }
    return kBagRoom;
}

std::string CItemMall::buyText() const {
    std::string text;
    for (const CartEntry& entry : m_cart) {
        if (entry.head.mallId <= 0) continue;
        char part[32];
        std::snprintf(part, sizeof part, "%d,%d;", int(entry.head.mallId), int(entry.head.stock));
        text += part;
    }
    if (!text.empty()) text.pop_back();
    return text;
}

bool CItemMall::sendBuy() {
    const std::string text = buyText();
    if (text.empty()) return false;
    const uint16_t length = uint16_t(text.size() + 1);
    std::vector<uint8_t> record{uint8_t(kMsgBuy), uint8_t(kMsgBuy >> 8), uint8_t(length), uint8_t(length >> 8)};
    record.insert(record.end(), text.begin(), text.end());
    record.push_back(0);
    sendRecord(record.data(), uint32_t(record.size()));
    return true;
}

void CItemMall::enableBuy(bool enable) {
    if (m_pBuy) m_pBuy->setEnable(enable);
}

void CItemMall::onBuyButton() {
    if (m_cartPoints + m_cartBonus == 0) return;
    switch (checkBagSpace()) {
        case kBagUnknownItem:
            showKeyBox("MALL_UNKNOWN_ITEM");
            return;
        case kBagFull:
            showKeyBox("MALL_NO_EMPTY_SPACE");
            return;
        default:
            break;
    }
    const std::string text =
        formatKey("MALL_BUY_ITEM_MAKESURE_STR", {game::FormatArg(int32_t(m_cartPoints)),
                                                 game::FormatArg(int32_t(m_cartBonus)),
                                                 game::FormatArg(int32_t(m_cartGiven))});
    CMsgBox::MsgBox(text.c_str(), "", kMsgBoxConfirm, &CItemMall::onBuyConfirm, 0, nullptr, 0, false, 0);
}

void CItemMall::onBuyConfirm(intptr_t) {
    if (!CItemMall::IsCreated()) return;
    CItemMall* mall = CItemMall::GetInstance();
    mall->sendBuy();
    mall->enableBuy(false);
}

// --- the count input ---------------------------------------------------------------

int32_t CItemMall::maxBuyCount() const {
    std::optional<Goods> goods = goodsAt(m_nCategory, m_nPage * kRows + m_nSelectedRow);
    if (m_nSelectedRow < 0 || !goods) return 0;
    int64_t most = goods->head.stock >= 0 ? goods->head.stock : kInt32Max;
    const auto limit = [&](int64_t total, int64_t each) {
        if (each > 0) most = std::min(most, std::max<int64_t>(0, (kInt32Max - total) / each));
    };
    limit(m_cartPoints, goods->head.price);
    limit(m_cartBonus, goods->head.bonusPrice);
    limit(m_cartGiven, goods->head.bonusGiven);
    return int32_t(most);
}

void CItemMall::askBuyCount() {
    CInputBox* box = CInputBox::GetInstance();
    box->m_funcOnOk.make(this, &CItemMall::onInputCount);
    const int32_t most = maxBuyCount();
    box->ShowInput(g_StringRes.GetString("MALL_INPUT_A_NUM"), "1", kNumberInput, most > 0 ? most : 1, nullptr,
                   nullptr);
}

void CItemMall::onInputCount() {
    GUI_edit* edit = CInputBox::IsCreated() ? CInputBox::GetInstance()->getEdit() : nullptr;
    if (edit == nullptr) return;
    edit->prepareCaption();
    const long long typed = std::atoll(edit->getCaption().c_str());
    const int32_t index = m_nPage * kRows + m_nSelectedRow;
    std::optional<Goods> goods = m_nSelectedRow >= 0 ? goodsAt(m_nCategory, index) : std::nullopt;
    if (!goods) return;
    if (goods->head.stock == 0) {
        showKeyBox("MALL_COUNT_ZERO");
        return;
    }
    if (typed <= 0 || typed > kInt32Max) {
        showKeyBox("MALL_INPUT_INVALIDLY");
        return;
    }
    if (goods->head.stock > 0 && goods->head.stock < typed) {
        showOkBox(formatKey("MALL_AMOUNT_NOT_ENOUGH", {game::FormatArg(goods->name.c_str())}).c_str());
        return;
    }
    addToCart(m_nCategory, index, int32_t(typed));
}

// --- the preview ----------------------------------------------------------------------

void CItemMall::resetPreview() {
    // The preview character is made once the own character exists to dress
    // it after.
    CClientCharBase* own = CDlgEquip::ownCharacter();
    if (own == nullptr) return;
    const bool made = !m_preview;
    if (made) m_preview = std::make_unique<CClientCharBase>(kPreviewKind);
    m_preview->loadLook(own->getLookId(), true);
    const uint8_t* look = own->getLook();
    m_preview->setLook(uint32_t(look[0]) | uint32_t(look[1]) << 8 | uint32_t(look[2]) << 16 | uint32_t(look[3]) << 24,
                       uint32_t(look[4]) | uint32_t(look[5]) << 8 | uint32_t(look[6]) << 16);
    m_preview->MountPetRide(true);
    CDlgEquip* equip = CDlgEquip::GetInstance();
    for (int32_t slot = 0; slot < CClientCharBase::kEquipSlots; ++slot) {
        const tarrow::Item* item = equip->getEquipItem(slot);
        m_preview->SetEquip(slot, item != nullptr && item->_nID != 0u ? item : nullptr);
    }
    m_preview->setSuit(own->getSuit(), true, false);
    m_preview->setShow(true, false);
    // A character made after the window was set up joins its scene now.
    if (made) aimCamera();
    fitCamera();
    m_preview->setFaceDirXZ(0.0f, 1.0f);
}

void CItemMall::aimCamera() {
    if (s_pCamera == nullptr || !m_preview) return;
    // Level with the top of the character, from the corner between +x and
    // +z.
    const float h = m_preview->getHeight();
    s_pCamera->getCamera().lookAt(vec3(kEyeOffset, h, kEyeOffset), vec3(0.0f, h, 0.0f), vec3(0.0f, 1.0f, 0.0f));
    m_preview->setParentGroup(s_pCamera->getRoot());
}

void CItemMall::tryOn() {
    std::optional<Goods> goods =
        m_nSelectedRow >= 0 ? goodsAt(m_nCategory, m_nPage * kRows + m_nSelectedRow) : std::nullopt;
    if (!goods || !m_preview) return;
    for (const Part& part : goods->parts) {
        const ItemInfoClient& info = infoOf(part.itemId);
        if (!equipment(info)) continue;
        const uint8_t slot = tarrow::Item::typeToEquipSlot(info.nType);
        if (slot != 255) m_preview->setSuitPartItem(slot, part.itemId);
    }
    fitCamera();
}

void CItemMall::fitCamera() {
    if (s_pCamera == nullptr || !m_preview) return;
    const float s = kFitMargin * m_preview->getEffectScale();
    s_pCamera->getCamera().setOrtho(-m_fAspect * s, m_fAspect * s, -s, s, kNear, kFar);
}

void CItemMall::update(float seconds) {
    if (!m_preview) return;
    const uint64_t now = l3Kernel_GetTimeMs();
    if (!m_bIdleClock) {
        m_bIdleClock = true;
        m_idleStart = now;
    } else if (now - m_idleStart > kIdleMs) {
        m_idleStart = now;
        m_preview->setAction(kIdleAction, false);
    }
    m_preview->update(seconds, 0.0f, false);
    if (Ntransform* node = m_preview->GetTransform()) node->update(uint32_t(now), seconds);
    if (!m_bRotateLeft && !m_bRotateRight) return;
    // The facing turned about y: x' = x cos a + z sin a, z' = z cos a - x sin a.
    const float angle = (m_bRotateLeft ? -kTurnRate : kTurnRate) * seconds;
    const vec3& facing = m_preview->getFaceDir();
    const float c = std::cos(angle), s = std::sin(angle);
    m_preview->setFaceDirXZ(facing[0] * c + facing[2] * s, facing[2] * c - facing[0] * s);
}

bool CItemMall::openRecharge() { return CLogin::OpenUrlOfKey("MALL_RECHARGE_URL"); }

bool CItemMall::tryOnAllowed(const Goods& goods) {
    if (goods.parts.empty()) return false;
    CDlgItem* items = CDlgItem::GetInstance();
    for (const Part& part : goods.parts) {
        const ItemInfoClient& info = infoOf(part.itemId);
        if (!equipment(info)) return false;
        for (int32_t i = 0; i < 3; ++i)
            if (info.condition[i] == kConditionSex &&
                !items->testCondition(kConditionSex, info.conditionValue[i], false, 0, 1, 0, nullptr, &info))
                return false;
    }
    return true;
}

// --- events and prompts -----------------------------------------------------------------

int32_t CItemMall::ProcessMsg(const GuiQueuedEvent& event) {
    const bool left = on(event, m_pRotateLeft.get());
    const bool right = on(event, m_pRotateRight.get());
    const bool onGoods = on(event, m_pGoods.get());
    const bool onCart = on(event, m_pCart.get());
    const int32_t type = game::pageTabOf(m_pTypes, kCategories, event.sender.get());
    switch (event.Type) {
        case GUIEVENT_MOUSELEFTDOWN:
            if (left) m_bRotateLeft = true;
            if (right) m_bRotateRight = true;
            return left || right ? kDlgHandled : kDlgNotHandled;
        case GUIEVENT_MOUSELEAVE:
            if (left) m_bRotateLeft = false;
            if (right) m_bRotateRight = false;
            return left || right ? kDlgHandled : kDlgNotHandled;
        case GUIEVENT_MOUSECLICK:
            if (left || right) {
                if (left) m_bRotateLeft = false;
                if (right) m_bRotateRight = false;
            } else if (onGoods && event.Data1 >= 0) {
                addToCart(m_nCategory, m_nPage * kRows + event.Data1, 1);
            } else if (onCart && event.Data1 >= 0) {
                if (event.Data1 < kCartSlots && m_cart[event.Data1].head.mallId != 0)
                    addToCart(m_cart[event.Data1].category, m_cart[event.Data1].index, 1);
            } else if (on(event, m_pRevert.get())) {
                resetPreview();
            } else if (on(event, m_pRecharge.get())) {
                openRecharge();
            } else if (on(event, m_pClear.get())) {
                clearCart();
            } else if (on(event, m_pBuy.get())) {
                onBuyButton();
            } else if (on(event, m_pPageUp.get())) {
                if (m_nPage > 0) --m_nPage;
                showPage();
            } else if (on(event, m_pPageDown.get())) {
                if (m_nPage < m_nLastPage) ++m_nPage;
                showPage();
            } else if (on(event, m_pExit.get())) {
                Show(false, false);
            } else if (type >= 0) {
                selectType(type);
            } else {
                return kDlgNotHandled;
            }
            return kDlgHandled;
        case GUIEVENT_MOUSERIGHTCLICK:
            if (type >= 0) {
                selectType(type);
            } else if (onGoods && event.Data1 >= 0) {
                m_nSelectedRow = event.Data1;
                m_clickX = int16_t(event.Data2 & 0xFFFF);
                m_clickY = int16_t(uint32_t(event.Data2) >> 16);
                std::optional<Goods> goods = goodsAt(m_nCategory, m_nPage * kRows + event.Data1);
                if (goods) {
                    cDlgBuyTestPopMenu* menu = cDlgBuyTestPopMenu::GetInstance();
                    menu->setGood(uint32_t(goods->head.mallId), tryOnAllowed(*goods));
                    menu->popup(m_clickX, m_clickY);
                }
            } else if (onCart && event.Data1 >= 0) {
                if (event.Data1 < kCartSlots && m_cart[event.Data1].head.mallId != 0)
                    addToCart(m_cart[event.Data1].category, m_cart[event.Data1].index, -1);
            } else {
                return kDlgNotHandled;
            }
            return kDlgHandled;
        case GUIEVENT_MOUSEDRAG: {
            Widget* source = game::dragSourceWidget(event);
            const int32_t from = event.Data2 & 0xFFFF;
            if (onCart && source != nullptr && source == m_pGoods.get()) {
                addToCart(m_nCategory, m_nPage * kRows + from, 1);
                return kDlgHandled;
            }
            if (onGoods && source != nullptr && source == m_pCart.get()) {
                if (from < kCartSlots && m_cart[from].head.mallId != 0)
                    addToCart(m_cart[from].category, m_cart[from].index, -m_cart[from].head.stock);
                return kDlgHandled;
            }
            return kDlgNotHandled;
        }
        case GUIEVENT_DESTROYDATA:
            if (!onCart) return kDlgNotHandled;
            if (event.Data1 >= 0 && event.Data1 < kCartSlots && m_cart[event.Data1].head.mallId != 0)
                addToCart(m_cart[event.Data1].category, m_cart[event.Data1].index, -m_cart[event.Data1].head.stock);
            return kDlgHandled;
        default:
            return kDlgNotHandled;
    }
}

bool CItemMall::createPromptInfo(Widget* widget, GUIPrompt& prompt) {
    if (CDlgBase::createPromptInfo(widget, prompt)) return true;
    const int32_t row = game::hoveredItemIndex(m_pGoods.get(), widget);
    const int32_t slot = game::hoveredItemIndex(m_pCart.get(), widget);
    if (row < 0 && slot < 0) return false;
    int32_t timeLimit = 0;
    bool built = false;
    if (row >= 0) {
        if (m_nCategory < 0 || m_nCategory >= kCategories) {
            vexel::kernel::logWarning("[CItemMall::createPromptInfo]: _MallList type(%d) out range! \r\n",
                                      int(m_nCategory));
            return false;
        }
        std::optional<Goods> goods = goodsAt(m_nCategory, m_nPage * kRows + row);
        if (!goods) {
            vexel::kernel::logWarning("[CItemMall::createPromptInfo]: _MallList(type:%d, index:%d) index out range! \r\n",
                                      int(m_nCategory), int(m_nPage * kRows + row));
            return false;
        }
        prompt._Rect = widget->getScreenRect();
        timeLimit = goods->head.timeLimit;
        if (!goods->description.empty()) {
            prompt.addLine(goods->description.c_str());
            built = true;
        } else if (goods->parts.size() == 1) {
            built = ItemPrompts(ItemDBClient::getInstance())
                        .createItemPromptByInfo(infoOf(goods->parts.front().itemId), prompt);
        }
    } else {
        if (slot >= kCartSlots) {
            vexel::kernel::logWarning("[CItemMall::createPromptInfo]: _ShoppingCart index(%d) out range! \r\n",
                                      int(slot));
            return false;
        }
        const CartEntry& entry = m_cart[slot];
        if (entry.head.mallId == 0) return false;
        prompt._Rect = widget->getScreenRect();
        timeLimit = entry.head.timeLimit;
        if (!entry.description.empty()) {
            prompt.addLine(entry.description.c_str());
            built = true;
        } else if (entry.head.partCount == 1 && entry.info != nullptr) {
            built = ItemPrompts(ItemDBClient::getInstance()).createItemPromptByInfo(*entry.info, prompt);
        }
    }
    if (!built) return false;
    if (timeLimit != 0) {
        const bool online = timeLimit < 0;
        const uint32_t seconds = online ? uint32_t(-int64_t(timeLimit)) : uint32_t(timeLimit);
        const std::string duration = formatDuration(seconds);
        const std::string line =
            formatKey(online ? "STRING_ITEM_TIME_LIMITE_online" : "STRING_ITEM_TIME_LIMITE",
                      {game::FormatArg(duration.c_str())});
        prompt.setColor(ItemDBClient::getInstance().getItemColor(online ? kColorOnlineLimit : kColorTimeLimit));
        prompt.addLine(line.c_str());
    }
    return true;
}
