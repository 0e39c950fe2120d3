/*
 * Describes a text table to the reflection system and fills one from untyped records.
 */
#include "host/localization/localization_container.h"

namespace Localization {

void LocalizationContainer::Describe(engine::ClassBuilder<LocalizationContainer>& c) {
    c.Name("LocalizationContainer").Namespace("Localization").Property("name", &Asset::Name);
}

// The pointer form of any_cast yields null on another type instead of throwing. Earlier contents
// of data are replaced, not extended.
void LocalizationContainer::Process(std::span<const std::any> rawData) {
    std::vector<KeyPairValue> kept;
    for (const std::any& record : rawData)
        if (const auto* pair = std::any_cast<KeyPairValue>(&record)) kept.push_back(*pair);
    data = std::move(kept);
}

}  // namespace Localization
