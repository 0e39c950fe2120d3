/*
 * Registers a text label's fields and its two enums with the reflection system, on top of what
 * Graphic describes; the label itself holds only settings and does no layout or drawing here.
 */
#include "engine/ui/text_label.h"

#include "engine/ui/font_asset.h"
#include "engine/ui/material_asset.h"

namespace engine::ui {

// The fields are plain public members without setters, so no code of this class runs when one
// changes, and whatever draws the label has to read the current values. An enumerator added to the
// header needs its name added here too, or it has none in the description.
void TextLabel::Describe(ClassBuilder<TextLabel>& c) {
    c.Name("TextLabel")
        .Namespace("Engine")
        .Base<Graphic>()
        .Field("text", &TextLabel::text)
        .Field("font", &TextLabel::font)
        .Field("fontMaterial", &TextLabel::fontMaterial)
        .Field("fontSize", &TextLabel::fontSize)
        .Field("alignment", &TextLabel::alignment)
        .Field("richText", &TextLabel::richText)
        .Field("wordWrap", &TextLabel::wordWrap)
        .Field("overflow", &TextLabel::overflow)
        .Enum<Overflow>("Overflow", {{"Overflow", Overflow::Overflow}, {"Truncate", Overflow::Truncate}})
        .Enum<Alignment>("Alignment", {{"TopLeft", Alignment::TopLeft},
                                       {"Top", Alignment::Top},
                                       {"TopRight", Alignment::TopRight},
                                       {"Left", Alignment::Left},
                                       {"Center", Alignment::Center},
                                       {"Right", Alignment::Right},
                                       {"BottomLeft", Alignment::BottomLeft},
                                       {"Bottom", Alignment::Bottom},
                                       {"BottomRight", Alignment::BottomRight}});
}

}  // namespace engine::ui
