/*
 * Answers text lookups without any tables, through one shared object that holds no state.
 */
#include "host/boot/text_source.h"

namespace host {

namespace {

class MissingTexts final : public TextSource {
public:
    std::string GetLocalizedText(std::string_view key) const override { return "#" + std::string(key); }
    std::string GetCodeByLanguage(const engine::Asset*, engine::platform::SystemLanguage) const override {
        return "en";
    }
};

}  // namespace

const TextSource& NoTexts() {
    // Built on the first call and kept until static destruction, so callers may hold the
    // reference.
    static const MissingTexts texts;
    return texts;
}

}  // namespace host
