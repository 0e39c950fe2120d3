#pragma once
// One table of text keys and their texts in one language. Texts may hold composite-format placeholders
// ("{0}", "{1:F2}") that the caller fills.
#include <any>
#include <span>
#include <string>
#include <vector>

#include "engine/core/object.h"
#include "engine/core/reflection.h"

namespace Localization {

struct KeyPairValue {
    std::string key;
    std::string value;
    bool operator==(const KeyPairValue&) const = default;
};

class LocalizationContainer : public engine::Asset {
public:
    explicit LocalizationContainer(std::string name = {}, std::vector<KeyPairValue> data = {})
        : Asset(std::move(name)), data(std::move(data)) {}
    static void Describe(engine::ClassBuilder<LocalizationContainer>& c);
    const engine::ClassDescription& Class() const { return engine::ClassOf<LocalizationContainer>(); }

    std::vector<KeyPairValue> data;  // in table order; keys are meant to be unique among tables loaded together

    // For importing a table: keeps, in order, the records of `rawData` that are KeyPairValue and drops every
    // other object. Not used at run time.
    void Process(std::span<const std::any> rawData);
};

}  // namespace Localization
