// Text layout: lines, wrapping (words and ideographs), alignment, truncation, markup, fallback fonts and
// the layout cache.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/core/log.h"
#include "engine/render/font_library.h"
#include "engine/render/glyph_atlas.h"
#include "engine/render/screen_renderer.h"
#include "engine/render/text_layout.h"
#include "engine/ui/font_asset.h"
#include "engine/ui/text_label.h"
#include "tests/engine/ui/ui_test_support.h"

using namespace engine;
using namespace engine::render;
using Alignment = engine::ui::TextLabel::Alignment;

namespace {

// Exercises text from markup parsing and shaping up to a full screen render. In the fixture a
// FontLibrary and a GlyphAtlas feed one TextShaper; the tests lay out a string in a given style
// and check the line count, the width or the placed glyphs. Bounds folds the glyph boxes into one
// Extent for the placement checks, in layout coordinates where y is 0 at the top edge and falls to
// -height at the bottom. The last test renders a label through ScreenRenderer instead and watches
// its shape counter to see when a cached layout is reused.
struct Extent {
    // Starts inside out so that the first glyph sets all four sides. With no glyphs it stays that
    // way, and lower-bound checks on x0 or y0 then pass on their own.
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -(1 << 30), y1 = -(1 << 30);
};
Extent Bounds(const TextLayout& layout) {
    Extent e;
    for (const PlacedGlyph& g : layout.glyphs) {
        e.x0 = std::min(e.x0, g.x);
        e.y0 = std::min(e.y0, g.y);
        // x and y are the lower-left corner of the glyph image, so adding its size gives the right
        // and top edges.
        e.x1 = std::max(e.x1, g.x + g.image->width);
        e.y1 = std::max(e.y1, g.y + g.image->height);
    }
    return e;
}

class TextTest : public ::testing::Test {
protected:
    TextLayout Lay(const std::string& text, TextStyle style) { return shaper.Layout(text, style); }
    static TextStyle Style(int width, int height, Alignment alignment = Alignment::TopLeft, int size = 20) {
        TextStyle s;
        s.pixelSize = size;
        s.width = width;
        s.height = height;
        s.alignment = alignment;
        return s;
    }
    // The shaper is built from the other two members, so it must stay declared after them: members
    // are constructed in this order and destroyed in reverse.
    FontLibrary fonts;
    GlyphAtlas atlas;
    TextShaper shaper{fonts, atlas};
};

TEST_F(TextTest, WrapsBetweenWordsAndBetweenIdeographsWithinTheWidth) {
    struct Case {
        std::string text;
        int width;
        int minLines;
    };
    const Case cases[] = {
        {"The quick brown fox jumps over the lazy dog", 120, 3},
        {"正在检查游戏版本，请稍候。资源加载中", 100, 3},  // no spaces: breaks between characters
        {"Mixed 中文 and Latin 文字混排", 90, 3},
        {"Supercalifragilisticexpialidocious", 60, 2},  // one word longer than the line is cut
    };
    for (const Case& c : cases) {
        // 10000 pixels hold every case on one line, which gives the glyph count that the wrapped
        // layout is compared with.
        const TextLayout one = Lay(c.text, Style(10000, 500));
        const TextLayout wrapped = Lay(c.text, Style(c.width, 500));
        EXPECT_EQ(one.lineCount, 1) << c.text;
        EXPECT_GE(wrapped.lineCount, c.minLines) << c.text;
        EXPECT_LE(wrapped.width, c.width + 0.5f) << c.text;
        // The wrapped layout may have at most two glyphs fewer than the one-line layout, so a word
        // or character dropped at a break shows up.
        EXPECT_GE(wrapped.glyphs.size() + 2, one.glyphs.size()) << "nothing lost but spaces at the breaks: " << c.text;
        const Extent e = Bounds(wrapped);
        // A glyph's image can reach a little past its advance, so the pixel bounds get two pixels
        // of slack where the measured width gets half a pixel.
        EXPECT_GE(e.x0, -2) << c.text;
        EXPECT_LE(e.x1, c.width + 2) << c.text;
        // Without wrapping the same text stays on one line.
        TextStyle noWrap = Style(c.width, 500);
        noWrap.wordWrap = false;
        EXPECT_EQ(Lay(c.text, noWrap).lineCount, 1) << c.text;
    }
    // Line breaks in the text always break.
    EXPECT_EQ(Lay("one\ntwo\n\nfour", Style(10000, 500)).lineCount, 4);
}

TEST_F(TextTest, ChineseTextIsDrawnWithTheFallbackFace) {
    const TextLayout latin = Lay("Loading", Style(1000, 100));
    const TextLayout chinese = Lay("正在加载资源", Style(1000, 100));
    EXPECT_EQ(latin.glyphs.size(), 7u);
    // Stops the test here if glyphs are missing, because glyphs 0 and 1 are indexed below.
    ASSERT_EQ(chinese.glyphs.size(), 6u) << "every character has a glyph";
    // Ideographs are about one em wide each; a missing-glyph box would be narrower and all alike.
    EXPECT_GT(chinese.width, 6 * 20 * 0.8f);
    EXPECT_NE(chinese.glyphs[0].image, chinese.glyphs[1].image);
}

TEST_F(TextTest, AlignsLinesAndTheBlockInTheRectangle) {
    struct Case {
        Alignment alignment;
        int column, row;  // 0 start, 1 middle, 2 end
    };
    const Case cases[] = {{Alignment::TopLeft, 0, 0},
                          {Alignment::Center, 1, 1},
                          {Alignment::BottomRight, 2, 2},
                          {Alignment::Top, 1, 0},
                          {Alignment::Left, 0, 1}};
    const int width = 400, height = 200;
    for (const Case& c : cases) {
        const Extent e = Bounds(Lay("Hello", Style(width, height, c.alignment)));
        const float leftGap = static_cast<float>(e.x0), rightGap = static_cast<float>(width - e.x1);
        // Layout y is negative below the top edge, hence the signs. With height 200, glyphs from y
        // = -110 up to y = -90 leave 90 above and 200 - 110 = 90 below.
        const float topGap = static_cast<float>(-e.y1), bottomGap = static_cast<float>(height + e.y0);
        // Along each axis: 0 hugs the start, 1 sits between equal gaps, 2 hugs the end.
        auto expectPlaced = [&](int where, float startGap, float endGap, float slack, const char* axis) {
            // For the middle the two gaps are compared with each other: gaps of 176 and 178 are
            // off by 2, within the horizontal slack of 4.
            const float off = where == 0 ? startGap : where == 2 ? endGap : std::fabs(startGap - endGap);
            EXPECT_LT(off, slack) << axis << " placement " << where;
        };
        expectPlaced(c.column, leftGap, rightGap, 4, "horizontally");
        // The vertical slack is larger because a line is taller than its ink: "Hello" has no
        // descenders, so the room kept for them shows up as extra gap below.
        expectPlaced(c.row, topGap, bottomGap, 10, "vertically");
        // The placement check only sets an upper limit, which a negative gap would also meet.
        // These two lines catch text that sticks out on the left or at the top.
        EXPECT_GE(leftGap, 0);
        EXPECT_GE(topGap, 0);
    }
}

TEST_F(TextTest, TruncationLeavesOutTheLinesThatDoNotFit) {
    TextStyle style = Style(1000, 50);
    const std::string text = "a\nb\nc\nd\ne";
    // The default overflow keeps all five lines although five lines of 20-pixel text need more
    // than the 50 pixels given.
    EXPECT_EQ(Lay(text, style).lineCount, 5);
    style.overflow = ui::TextLabel::Overflow::Truncate;
    const TextLayout cut = Lay(text, style);
    EXPECT_GE(cut.lineCount, 1);
    EXPECT_LT(cut.lineCount, 5);
    // The bottom edge is at -50, so no glyph of a kept line may reach below it.
    EXPECT_GE(Bounds(cut).y0, -50);
    // Five pixels are less than one line of 20-pixel text, so even the first line is left out.
    style.height = 5;
    EXPECT_TRUE(Lay(text, style).glyphs.empty());
}

TEST_F(TextTest, MarkupColoursSpansAndUnknownTagsStayText) {
    const MarkedText m = ParseMarkup("a<color=#FF0000>bc</color>d<color=yellow>e<b>f</b><x>");
    EXPECT_EQ(m.text, "abcdef<x>");
    ASSERT_EQ(m.colors.size(), 2u);
    // Offsets count in the text with the tags removed, and end is exclusive: "bc" is 1 to 3. The
    // spans are not in text order here, as the yellow one that starts later is entry 0.
    EXPECT_EQ(m.colors[1].begin, 1u);
    EXPECT_EQ(m.colors[1].end, 3u);
    EXPECT_EQ(m.colors[1].color.r, 255);
    EXPECT_EQ(m.colors[1].color.g, 0);
    EXPECT_EQ(m.colors[0].begin, 4u) << "an unclosed tag runs to the end";
    // "abcdef<x>" has nine characters, so the unclosed yellow span also covers the unknown tag
    // that stayed as text.
    EXPECT_EQ(m.colors[0].end, 9u);
    // An opening tag with a colour that can't be parsed stays as text, while its closing tag is
    // still removed.
    EXPECT_EQ(ParseMarkup("<color=nonsense>x</color>").text, "<color=nonsense>x");

    const TextLayout layout = Lay("a<color=#00FF00>b</color>", Style(1000, 100));
    ASSERT_EQ(layout.glyphs.size(), 2u);
    EXPECT_FALSE(layout.glyphs[0].markupColor);
    EXPECT_TRUE(layout.glyphs[1].markupColor);
    EXPECT_EQ(layout.glyphs[1].color.g, 255);
    TextStyle plain = Style(1000, 100);
    plain.richText = false;
    // With rich text off the tag is ordinary text, so all five characters get a glyph.
    EXPECT_EQ(Lay("a<b>c", plain).glyphs.size(), 5u);
}

TEST_F(TextTest, AnUnreadableFontFallsBackToTheDefaultWithOneWarning) {
    std::vector<std::string> warnings;
    auto id = Log::Subscribe([&](const LogMessage& m) {
        // Only warnings are collected, so messages of other severities do not upset the count
        // below.
        if (m.severity == LogSeverity::Warning) warnings.emplace_back(m.text);
    });
    auto broken = std::make_shared<ui::FontAsset>("Broken SDF", std::vector<std::byte>(64, std::byte{7}));
    TextStyle style = Style(1000, 100);
    style.font = broken;
    // The default font's glyph count is the yardstick: each of the three layouts with the broken
    // font must match it, while only the first may warn.
    const size_t plain = Lay("Hello", Style(1000, 100)).glyphs.size();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Lay("Hello", style).glyphs.size(), plain);
    // Must come before the ASSERT, which returns from the test on failure: the subscriber refers
    // to the local vector and would outlive it.
    Log::Unsubscribe(id);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("Broken SDF"), std::string::npos) << warnings[0];
}

TEST_F(TextTest, AFontAssetFromContentDrawsItsTextAndLeavesOtherScriptsToTheDefaults) {
    std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSerif-Bold.ttf", std::ios::binary);
    ASSERT_TRUE(in) << "fonts-dejavu-core provides the font this test loads as content";
    // The parentheses around the first iterator keep the line from being parsed as a function
    // declaration.
    std::vector<char> chars((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::byte> bytes(chars.size());
    std::memcpy(bytes.data(), chars.data(), chars.size());
    TextStyle style = Style(1000, 100);
    style.font = std::make_shared<ui::FontAsset>("Title SDF", std::move(bytes));
    const TextLayout plain = Lay("Wide", Style(1000, 100));
    const TextLayout bold = Lay("Wide", style);
    ASSERT_EQ(bold.glyphs.size(), 4u);
    EXPECT_GT(bold.width, plain.width) << "the bold serif face is wider than the default";
    EXPECT_NE(bold.glyphs[0].image, plain.glyphs[0].image);
    // Characters the content font lacks come from the CJK default, in the same line.
    EXPECT_EQ(Lay("Wide 中文", style).glyphs.size(), 6u);
}

TEST_F(TextTest, AFontMissingOnTheSystemIsReportedAndItsTextLeftOut) {
    std::vector<std::string> warnings;
    // Collects every severity, so the check below means one message in total for two layouts.
    auto id = Log::Subscribe([&](const LogMessage& m) { warnings.emplace_back(m.text); });
    // The only path given does not exist, so there is no face left to fall back to.
    FontLibrary none(std::vector<std::filesystem::path>{"/nonexistent/font.ttf"});
    GlyphAtlas a;
    TextShaper s(none, a);
    EXPECT_TRUE(s.Layout("Hello", Style(100, 100)).glyphs.empty());
    EXPECT_TRUE(s.Layout("Hello", Style(100, 100)).glyphs.empty());
    Log::Unsubscribe(id);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("/nonexistent/font.ttf"), std::string::npos);
}

class TextDrawTest : public ui::testing::UiTest {};

TEST_F(TextDrawTest, UnchangedTextIsNotShapedAgainAndAChangeIsSeen) {
    ui::Canvas::SetScreenSize({200, 100});
    ui::Canvas& canvas = MakeCanvas();
    canvas.SetScaleMode(ui::Canvas::ScaleMode::Fixed);
    auto* label = MakeRect("label", canvas.GetTransform(), 0, 0, 200, 100).Owner().AddComponent<ui::TextLabel>();
    label->text = "Score 10";
    label->fontSize = 30;
    label->color = Color(1, 1, 1, 1);
    ScreenRenderer renderer;
    // Counts bright pixels over the whole 200 x 100 target. The label is white, so this measures
    // how much text was drawn.
    auto lit = [&] {
        int n = 0;
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 200; ++x) n += renderer.Target().GetPixel(x, y).r > 128;
        return n;
    };
    renderer.Render();
    // The first render has to shape the label; this count is the baseline for all the later
    // checks.
    const uint64_t shaped = renderer.Shaper().ShapeCount();
    const int before = lit();
    EXPECT_GT(before, 50);
    for (int i = 0; i < 5; ++i) renderer.Render();
    EXPECT_EQ(renderer.Shaper().ShapeCount(), shaped);
    // The label moving does not shape it again either; its text or size changing does.
    label->GetTransform().SetLocalPosition(label->GetTransform().LocalPosition() + Vector3(3, 0, 0));
    renderer.Render();
    EXPECT_EQ(renderer.Shaper().ShapeCount(), shaped);
    label->text = "Score 100000";
    renderer.Render();
    // Exactly one more: the new text is shaped once, and the size change below adds one again.
    EXPECT_EQ(renderer.Shaper().ShapeCount(), shaped + 1);
    EXPECT_GT(lit(), before);
    label->fontSize = 10;
    renderer.Render();
    EXPECT_EQ(renderer.Shaper().ShapeCount(), shaped + 2);
    // A label gone for long is forgotten.
    label->Owner().SetActive(false);
    // The inactive label no longer uses its cache entry, which then ages by one frame per render.
    // The 120 extra frames keep the check independent of the exact frame in which the entry is
    // dropped.
    for (uint64_t i = 0; i < TextCache::kKeepFrames + 120; ++i) renderer.Render();
    EXPECT_EQ(renderer.Texts().Size(), 0u);
}

}  // namespace
