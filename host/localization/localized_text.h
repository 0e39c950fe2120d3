#pragma once
// Puts a looked-up text on a text label: by key (SetTextId, with optional format arguments) or as given
// (SetPlainText). A static text looks its key up on its first frame; any other shows nothing from this
// component until SetTextId. A language change does not refresh texts already shown.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/reflection.h"
#include "engine/ui/text_label.h"

namespace Localization {

class LocalizedText : public engine::Component {
public:
    static void Describe(engine::ClassBuilder<LocalizedText>& c);
    const engine::ClassDescription& Class() const override { return engine::ClassOf<LocalizedText>(); }

    engine::ObjectRef<engine::ui::TextLabel> targetText;  // none: the label on this component's object
    bool staticText = false;
    std::string textId;

    // Keeps both, then RefreshText. With `param`, the text is a composite format filled with its strings as
    // {0}, {1}...; without, it is shown as it stands, braces included.
    void SetTextId(std::string aTextId, std::optional<std::vector<std::string>> param = std::nullopt);
    // Writes the text as given; textId and the parameters keep their values.
    void SetPlainText(std::string_view plainText);
    // Looks textId up again (nothing for an empty key). Throws std::logic_error when there is no label, and
    // std::invalid_argument when the text does not fit its parameters as a format.
    void RefreshText();

    const std::optional<std::vector<std::string>>& Params() const { return _param; }

protected:
    void OnCreate() override;
    void OnStart() override;

private:
    engine::ui::TextLabel& RequireLabel();

    std::optional<std::vector<std::string>> _param;
};

}  // namespace Localization
