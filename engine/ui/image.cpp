/*
 * Registers the image's sprite, type and fill settings for reflection on top of what Graphic
 * describes, along with the names of its two enums.
 */
#include "engine/ui/image.h"

#include "engine/ui/sprite.h"

namespace engine::ui {

void Image::Describe(ClassBuilder<Image>& c) {
    // These strings are the names that reflection knows the members by, so renaming one breaks
    // whatever refers to it by the old name.
    c.Name("Image")
        .Namespace("Engine")
        .Base<Graphic>()
        .Field("sprite", &Image::sprite)
        .Field("type", &Image::type)
        .Field("fillMethod", &Image::fillMethod)
        .Field("fillOrigin", &Image::fillOrigin)
        .Field("fillAmount", &Image::fillAmount)
        .Field("fillClockwise", &Image::fillClockwise)
        .Field("fillCenter", &Image::fillCenter)
        .Field("preserveAspect", &Image::preserveAspect)
        .Property("hasBorder", &Image::HasBorder)
        .Enum<Type>(
            "Type",
            {{"Simple", Type::Simple}, {"Sliced", Type::Sliced}, {"Filled", Type::Filled}, {"Tiled", Type::Tiled}})
        .Enum<FillMethod>("FillMethod", {{"Horizontal", FillMethod::Horizontal},
                                         {"Vertical", FillMethod::Vertical},
                                         {"Radial90", FillMethod::Radial90},
                                         {"Radial180", FillMethod::Radial180},
                                         {"Radial360", FillMethod::Radial360}});
}

// An image without a sprite has no border; the null test must come first, as the sprite is
// dereferenced after it.
bool Image::HasBorder() const {
    return sprite && sprite->HasBorder();
}

}  // namespace engine::ui
