/*
 * Turns the bytes of catalogue entries into language settings, text tables, fonts and materials.
 * RegisterLocalizationLoaders ties a kind name to each loader; a loader views the bytes as text,
 * calls the matching Parse function with the entry's address as source name, and names the asset
 * after the address. Fonts skip parsing and keep a copy of the raw bytes. The Parse functions can
 * also be called directly with text from elsewhere, and they check the JSON through Reader, whose
 * first failed check throws and abandons the asset being built.
 */
#include "host/localization/localization_loaders.h"

#include <cstddef>
#include <span>
#include <vector>

#include "engine/content/content_error.h"
#include "engine/content/json_tree.h"
#include "engine/core/color.h"
#include "engine/ui/font_asset.h"

namespace host {
namespace {

using engine::content::CatalogEntry;
using engine::content::ContentError;
using engine::content::JsonNode;
using engine::content::LoadContext;
using engine::platform::SystemLanguage;

// Language accepts every number from 0 to this one, so Unknown has to stay the highest value of
// the enumeration.
constexpr int64_t kLastSystemLanguage = static_cast<int64_t>(SystemLanguage::Unknown);

// Errors that point at the line of the value concerned.
class Reader {
public:
    // Only a view is stored, so the source name must outlive the Reader. The Parse functions keep
    // their Reader local, within the lifetime of their argument.
    explicit Reader(std::string_view source) : _source(source) {}

    // Produces messages such as "en/fonts/a.mat:7: floats must be ...". Since it never returns,
    // callers can use a checked value straight after the check.
    [[noreturn]] void Fail(const JsonNode& at, const std::string& why) const {
        throw ContentError(std::string(_source) + ":" + std::to_string(at.line) + ": " + why);
    }
    void Expect(const JsonNode& node, JsonNode::Kind kind, std::string_view what) const {
        if (node.kind != kind)
            Fail(node, std::string(what) + " must be " + std::string(JsonNode::KindName(kind)) + ", not " +
                           std::string(JsonNode::KindName(node.kind)));
    }
    // The returned reference points into the node, so it is valid only while the parsed tree
    // lives.
    const std::string& String(const JsonNode& node, std::string_view what) const {
        Expect(node, JsonNode::Kind::String, what);
        return node.text;
    }
    double Number(const JsonNode& node, std::string_view what) const {
        if (!node.IsNumber()) Fail(node, std::string(what) + " must be a number");
        return node.AsDouble();
    }
    // The range is checked on the integer before the cast, so no number outside the accepted range
    // becomes a SystemLanguage.
    SystemLanguage Language(const JsonNode& node, std::string_view what) const {
        if (node.kind != JsonNode::Kind::Int || node.integer < 0 || node.integer > kLastSystemLanguage)
            Fail(node, std::string(what) + " must be a system language number from 0 to " +
                           std::to_string(kLastSystemLanguage));
        return static_cast<SystemLanguage>(node.integer);
    }
    // Accepts a text that ParseHtmlColor understands or a list of components. The list [1, 0.5, 0]
    // gives those three components and an alpha of 1; a fourth number sets the alpha itself.
    // Components are not limited to a range here.
    engine::Color Colour(const JsonNode& node, std::string_view what) const {
        if (node.kind == JsonNode::Kind::String) {
            if (auto c = engine::ParseHtmlColor(node.text)) return *c;
            Fail(node, std::string(what) + ": '" + node.text + "' is not a colour");
        }
        if (node.kind != JsonNode::Kind::Array || node.items.size() < 3 || node.items.size() > 4)
            Fail(node, std::string(what) + " must be a colour text or a list of 3 or 4 numbers");
        engine::Color c;
        for (size_t i = 0; i < node.items.size(); ++i)
            c[static_cast<int>(i)] = static_cast<float>(Number(node.items[i], what));
        if (node.items.size() == 3) c.a = 1.0f;
        return c;
    }
    // Callers keep the returned tree in a local variable, because the pointers they get from Find
    // refer into it.
    JsonNode Root(std::string_view json) const {
        JsonNode root = engine::content::ParseJsonTree(json, _source);
        Expect(root, JsonNode::Kind::Object, "the file");
        return root;
    }

private:
    std::string_view _source;
};

// Nothing is copied: the text is valid only as long as the bytes are.
std::string_view AsText(std::span<const std::byte> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::shared_ptr<engine::Asset> LoadLanguageSetting(std::span<const std::byte> bytes, const CatalogEntry& entry,
                                                   LoadContext&) {
    // The address takes the place of a file name in error messages; its stem then replaces the
    // default name the setting was constructed with.
    auto setting = ParseLanguageSetting(AsText(bytes), entry.address);
    setting->SetName(AddressStem(entry.address));
    return setting;
}

std::shared_ptr<engine::Asset> LoadLocalization(std::span<const std::byte> bytes, const CatalogEntry& entry,
                                                LoadContext&) {
    auto table = ParseLocalizationContainer(AsText(bytes), entry.address);
    table->SetName(AddressStem(entry.address));
    return table;
}

// The bytes are copied because the asset outlives the span. They are not examined here, so a
// damaged font file raises no error at this point.
std::shared_ptr<engine::Asset> LoadFont(std::span<const std::byte> bytes, const CatalogEntry& entry, LoadContext&) {
    return std::make_shared<engine::ui::FontAsset>(AddressStem(entry.address),
                                                   std::vector<std::byte>(bytes.begin(), bytes.end()));
}

// The stem matters beyond display: FontManager derives the preset from the material's name, so
// renaming the content changes which preset it styles.
std::shared_ptr<engine::Asset> LoadMaterial(std::span<const std::byte> bytes, const CatalogEntry& entry, LoadContext&) {
    return ParseMaterial(AsText(bytes), entry.address, AddressStem(entry.address));
}

}  // namespace

void RegisterLocalizationLoaders(engine::content::ContentCatalog& catalog) {
    catalog.RegisterLoader("language-setting", &LoadLanguageSetting);
    catalog.RegisterLoader("localization", &LoadLocalization);
    catalog.RegisterLoader("font", &LoadFont);
    catalog.RegisterLoader("material", &LoadMaterial);
}

// Members that are absent keep the defaults of LanguageSetting, "en" and English. An unknown
// member is an error, so a misspelt name cannot silently leave a default in place.
std::shared_ptr<LanguageSetting> ParseLanguageSetting(std::string_view json, std::string_view sourceName) {
    const Reader r(sourceName);
    const JsonNode root = r.Root(json);
    auto setting = std::make_shared<LanguageSetting>();
    for (const auto& [key, value] : root.members) {
        if (key == "defaultCode") {
            setting->defaultCode = r.String(value, "defaultCode");
        } else if (key == "defaultLanguage") {
            setting->defaultLanguage = r.Language(value, "defaultLanguage");
        } else if (key == "supportedLanguages") {
            r.Expect(value, JsonNode::Kind::Array, "supportedLanguages");
            // Entries are appended in file order, which is the priority order the lookups of
            // LanguageSetting rely on.
            for (const JsonNode& item : value.items) {
                r.Expect(item, JsonNode::Kind::Object, "a supported language");
                const JsonNode* code = item.Find("languageCode");
                const JsonNode* language = item.Find("systemLanguage");
                // A missing member has no line of its own, so the error points at the entry that
                // lacks it.
                if (!code || !language) r.Fail(item, "a supported language needs languageCode and systemLanguage");
                setting->supportedLanguages.push_back(
                    {r.String(*code, "languageCode"), r.Language(*language, "systemLanguage")});
            }
        } else {
            r.Fail(value, "unknown member '" + key + "' of a language setting");
        }
    }
    return setting;
}

// Only "data" is looked up, so other members of the root or of an entry are ignored, unlike in the
// other two parsers. An empty list gives an empty table, and repeated keys are all kept in file
// order.
std::shared_ptr<Localization::LocalizationContainer> ParseLocalizationContainer(std::string_view json,
                                                                                std::string_view sourceName) {
    const Reader r(sourceName);
    const JsonNode root = r.Root(json);
    const JsonNode* data = root.Find("data");
    if (!data) r.Fail(root, "a localization table needs a 'data' list");
    r.Expect(*data, JsonNode::Kind::Array, "data");
    auto table = std::make_shared<Localization::LocalizationContainer>();
    table->data.reserve(data->items.size());
    for (const JsonNode& item : data->items) {
        r.Expect(item, JsonNode::Kind::Object, "a table entry");
        const JsonNode* key = item.Find("key");
        const JsonNode* value = item.Find("value");
        if (!key || !value) r.Fail(item, "a table entry needs a key and a value");
        table->data.push_back({r.String(*key, "key"), r.String(*value, "value")});
    }
    return table;
}

// Each member is optional, and "{}" gives a material with nothing set beyond its name. Input names
// are passed on unchecked; only the types of their values are verified.
std::shared_ptr<engine::ui::MaterialAsset> ParseMaterial(std::string_view json, std::string_view sourceName,
                                                         std::string name) {
    const Reader r(sourceName);
    const JsonNode root = r.Root(json);
    auto material = std::make_shared<engine::ui::MaterialAsset>(std::move(name));
    for (const auto& [key, value] : root.members) {
        if (key == "shader") {
            material->SetShader(r.String(value, "shader"));
        } else if (key == "floats") {
            r.Expect(value, JsonNode::Kind::Object, "floats");
            // The input's name goes into the error text, so a bad number reads as "float '<input>'
            // must be a number" with its line.
            for (const auto& [input, number] : value.members)
                material->SetFloat(input, static_cast<float>(r.Number(number, "float '" + input + "'")));
        } else if (key == "colors") {
            r.Expect(value, JsonNode::Kind::Object, "colors");
            for (const auto& [input, colour] : value.members)
                material->SetColor(input, r.Colour(colour, "colour '" + input + "'"));
        } else {
            r.Fail(value, "unknown member '" + key + "' of a material");
        }
    }
    return material;
}

// "en/fonts/DefaultFont SDF.ttf" gives "DefaultFont SDF". Only the last extension goes, so
// "a.b.json" gives "a.b", and an address ending in a slash gives an empty name.
std::string AddressStem(std::string_view address) {
    const size_t slash = address.find_last_of('/');
    std::string_view file = slash == std::string_view::npos ? address : address.substr(slash + 1);
    const size_t dot = file.find_last_of('.');
    // A dot at position 0 starts the name rather than an extension, so ".json" stays whole instead
    // of becoming empty.
    if (dot != std::string_view::npos && dot > 0) file = file.substr(0, dot);
    return std::string(file);
}

}  // namespace host
