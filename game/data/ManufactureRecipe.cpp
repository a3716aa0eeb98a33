/*
 * Loads the manufacture recipes, looks them up by key and writes their prompt lines. The first
 * lookup finds the table empty and fills it from the binary file, or from the XML file when the
 * binary one cannot be read. Both parsers build a whole record before storing it under its key,
 * and recipeBinOf writes the layout that parseRecipeBin reads, so the two must change together.
 * The prompt code takes a record from the item database and adds its name, materials and shown
 * product in that order.
 */
#include "game/data/ManufactureRecipe.h"

#include <cstdio>
#include <cstring>

#include <tinyxml.h>

#include "game/data/ItemDB.h"
#include "game/data/StringRes.h"
#include "game/data/TableXml.h"
#include "game/data/XmlValues.h"
#include "game/data/records/Profession.h"
#include "kernel/runtime/Log.h"

using vexel::kernel::logError;
using vexel::kernel::logInfo;

namespace {

// The size is asserted to be 58 in the header, so a change to the struct that would shift the
// stored records does not compile.
constexpr size_t kBaseSize = sizeof(tarrow::ManufactureRecipe);

// Little-endian reads over a byte string; every read checks what is left.
class RecipeReader {
public:
    // Holds a reference, not a copy: the bytes must outlive the reader.
    explicit RecipeReader(const std::string& bytes) : bytes_(bytes) {}
    bool atEnd() const { return pos_ >= bytes_.size(); }
    bool raw(void* out, size_t count) {
        // pos_ stays at or below the size, so the subtraction cannot wrap, while pos_ + count
        // could. A short read consumes nothing.
        if (bytes_.size() - pos_ < count) return false;
        std::memcpy(out, bytes_.data() + pos_, count);
        pos_ += count;
        return true;
    }
    bool text(std::string& out) {
        uint16_t length = 0;
        // When the length is there but the text is short, the two length bytes are already
        // consumed, so the caller has to stop at a failure.
        if (!raw(&length, 2) || bytes_.size() - pos_ < length) return false;
        out.assign(bytes_, pos_, length);
        pos_ += length;
        return true;
    }

private:
    const std::string& bytes_;
    size_t pos_ = 0;
};

void appendText(std::string& out, const std::string& text) {
    // The length keeps its low 16 bits and the append uses that same number, so prefix and text
    // agree even for an overlong text: 65540 bytes are written as length 4 and 4 bytes.
    const uint16_t length = static_cast<uint16_t>(text.size());
    out.append(reinterpret_cast<const char*>(&length), 2);
    out.append(text, 0, length);
}

}  // namespace

namespace game {

void parseRecipeBin(const std::string& bytes, RecipeTable& table) {
    RecipeReader in(bytes);
    while (!in.atEnd()) {
        ManufactureRecipeClient recipe;
        uint32_t icons[2] = {};
        // The base record is a packed little-endian image of the struct.
        if (!in.raw(static_cast<tarrow::ManufactureRecipe*>(&recipe), kBaseSize) || !in.raw(icons, sizeof icons) ||
            !in.text(recipe.name) || !in.text(recipe.desc))
            return;
        // The icons lie outside the 58 byte image, as members of the derived struct, and are
        // therefore read separately.
        recipe._nIconID1 = icons[0];
        recipe._nIconID2 = icons[1];
        // std::move is only a cast here, so key() still reads a full record. Type 210 with id 5
        // gives 210 * 65536 + 5 = 13762565.
        table[recipe.key()] = std::move(recipe);
    }
}

// Records come out in ascending key order, whatever order they were loaded in. Each takes 58 + 8 +
// 2 + 2 = 70 bytes plus its texts, so a 4 byte name and a 6 byte description make 80.
std::string recipeBinOf(const RecipeTable& table) {
    std::string out;
    for (const auto& [key, recipe] : table) {
        out.append(reinterpret_cast<const char*>(static_cast<const tarrow::ManufactureRecipe*>(&recipe)), kBaseSize);
        const uint32_t icons[2] = {recipe._nIconID1, recipe._nIconID2};
        out.append(reinterpret_cast<const char*>(icons), sizeof icons);
        appendText(out, recipe.name);
        appendText(out, recipe.desc);
    }
    return out;
}

bool parseRecipeXml(const std::string& bytes, RecipeTable& table) {
    TiXmlDocument document;
    if (!parseTableXml(bytes, document)) return false;
    const TiXmlElement* root = document.RootElement();
    if (root == nullptr || std::strcmp(root->Value(), "root") != 0) {
        game::logNoRoot("ItemDBClient::loadManufactureRecipe", "no root recipe. ",
                        game::configFile("ManufactureRecipe.xml"), document);
        return false;
    }
    // The longest name built here, "materialcount6", needs 15 bytes with its terminator.
    char name[32];
    for (const TiXmlElement* e = root->FirstChildElement("recipe"); e != nullptr; e = e->NextSiblingElement("recipe")) {
        ManufactureRecipeClient recipe;
        // Id and type are read before the icons because the icon errors print them.
        readIntAttr(e, "id", recipe.id);
        readIntAttr(e, "ProfessionType", recipe.professionType);
        readIntAttr(e, "ProfessionSub", recipe.professionSub);
        readIntAttr(e, "exp", recipe.exp);
        // An absent material or product is skipped; the later ones are read.
        for (int i = 0; i < 6; ++i) {
            std::snprintf(name, sizeof name, "material%d", i + 1);
            if (!readIntAttr(e, name, recipe.materials[i])) continue;
            std::snprintf(name, sizeof name, "materialcount%d", i + 1);
            readIntAttr(e, name, recipe.materialCounts[i]);
        }
        for (int i = 0; i < 3; ++i) {
            std::snprintf(name, sizeof name, "product%d", i + 1);
            if (!readIntAttr(e, name, recipe.products[i])) continue;
            std::snprintf(name, sizeof name, "productratio%d", i + 1);
            readIntAttr(e, name, recipe.productRatios[i]);
        }
        readIntAttr(e, "time", recipe.time);
        // A missing icon is logged and replaced by 1; the recipe itself is kept.
        if (!readIntAttr(e, "icon1", recipe._nIconID1)) {
            logError("[ItemDBClient::loadManufactureRecipe]: 配方图标1找不到.配方类型=%d 配方ID=%d \r\n",
                     int{recipe.professionType}, int{recipe.id});
            recipe._nIconID1 = 1;
        }
        if (!readIntAttr(e, "icon2", recipe._nIconID2)) {
            logError("[ItemDBClient::loadManufactureRecipe]: 配方图标2找不到.配方类型=%d 配方ID=%d \r\n",
                     int{recipe.professionType}, int{recipe.id});
            recipe._nIconID2 = 1;
        }
        if (!readTextAttr(e, "name", recipe.name)) recipe.name = g_StringRes.GetString("NAME_NULL");
        if (!readTextAttr(e, "desc", recipe.desc)) recipe.desc = g_StringRes.GetString("NAME_NULL");
        table[recipe.key()] = std::move(recipe);
    }
    // A root without any "recipe" element also counts as success.
    return true;
}

// Just the differences 0, 1 and 2 have colours of their own. A user below the recipe's level and
// one 3 or more above it share the default.
uint32_t recipeNameColor(int32_t levelDifference) {
    switch (levelDifference) {
        case 0: return 0xff8800ff;
        case 1: return 0xffff00ff;
        case 2: return 0x00ff00ff;
        default: return 0x888888ff;
    }
}

// Products 11, 12, 13 show 12 for type 210 and 13 for other types. With 11, 12, 0 the other types
// fall through to the loop and show 11.
uint32_t shownRecipeProduct(const ManufactureRecipeClient& recipe) {
    if (recipe.professionType == 210 && recipe.products[1] != 0) return recipe.products[1];
    if (recipe.products[2] != 0) return recipe.products[2];
    for (uint32_t product : recipe.products)
        if (product != 0) return product;
    return 0;
}

bool addRecipePromptLines(ItemDBClient& db, uint32_t professionType, uint32_t recipeId, vexel::engine::GUIPrompt& prompt,
                          const ProfessionLevelOf& userLevelOf, bool withoutHeader, uint32_t* shownProduct) {
    const ManufactureRecipeClient* recipe = db.getRecipe(recipeId, professionType);
    // Returns before any line is added and before shownProduct is written.
    if (recipe == nullptr) return false;
    if (!withoutHeader) {
        if (userLevelOf) {
            const int32_t userLevel = userLevelOf(recipe->professionType);
            // The record stores no level; it is derived from the recipe's exp.
            const int32_t recipeLevel = tarrow::Profession::expUppLimit2LevelManufacture(int32_t(recipe->exp));
            prompt.setColor(recipeNameColor(userLevel - recipeLevel));
        }
        prompt.addLine(recipe->name.c_str());
        // Back to white, or the lines below would take the name's colour. Without the header the
        // prompt's colour is left alone.
        prompt.setColor(0xffffffffu);
        prompt.addLine(recipe->desc.c_str());
    }
    // Item names are downloaded data: the lines are finished as text and
    // never used as a format.
    std::string line = g_StringRes.GetString("RECIPE_MATERIAL");
    // The index is tested first, so a full list of six ends without reading a seventh entry.
    for (int i = 0; i < 6 && recipe->materials[i] != 0; ++i) {
        line += db.getItemInfo(recipe->materials[i])->sName;
        // to_string prints the byte count as a number, not as a character. Entries follow each
        // other directly: A with 3 and B with 12 read "A(3)B(12)".
        line += "(" + std::to_string(recipe->materialCounts[i]) + ")";
    }
    vexel::engine::QePrompt::AddLine(prompt, "%s", line.c_str());

    const uint32_t product = shownRecipeProduct(*recipe);
    int products = 0;
    for (uint32_t p : recipe->products) products += p != 0;
    line = g_StringRes.GetString("RECIPE_PRODUCT");
    line += db.getItemInfo(product)->sName;
    if (products > 1) line += g_StringRes.GetString("RECIPE_PRODUCT_MORE");
    vexel::engine::QePrompt::AddLine(prompt, "%s", line.c_str());
    vexel::engine::QePrompt::AddLine(prompt, "%s", "");
    if (shownProduct != nullptr) *shownProduct = product;
    return true;
}

}  // namespace game

// The pointer refers to the record inside the map and stays valid while that entry exists. If
// loading yields nothing the table is still empty, and the next lookup tries again.
const ManufactureRecipeClient* ItemDBClient::getRecipeByKey(uint32_t key) {
    if (recipes_.empty()) loadRecipes();
    auto it = recipes_.find(key);
    return it != recipes_.end() ? &it->second : nullptr;
}

void ItemDBClient::loadRecipes() {
    // A binary file that can be read settles the choice, even if it holds no complete record; the
    // XML is then not tried.
    if (!loadManufactureRecipeBin()) loadManufactureRecipe();
}

bool ItemDBClient::loadManufactureRecipeBin() {
    std::string bytes;
    if (!game::readBinaryFile(game::configFile("ManufactureRecipe.bin").c_str(), bytes)) return false;
    game::parseRecipeBin(bytes, recipes_);
    return true;
}

bool ItemDBClient::loadManufactureRecipe() {
    const std::string path = game::configFile("ManufactureRecipe.xml");
    std::string bytes;
    if (!game::readTableFile(path.c_str(), bytes)) {
        logInfo("[ItemDBClient::loadManufactureRecipe]Create failed, open %s failed\n", path.c_str());
        return false;
    }
    return game::parseRecipeXml(bytes, recipes_);
}
