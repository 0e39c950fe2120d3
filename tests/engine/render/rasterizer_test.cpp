// The rasterizer on hand-made draw lists: which pixels a quad owns, blending, clipping, wedges and sampling.
#include "engine/render/rasterizer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

using namespace engine;
using namespace engine::render;

namespace {

constexpr Color32 kBlack{0, 0, 0, 255};
constexpr PixelRect kAll{0, 0, 1000, 1000};

DrawCommand Solid(float x0, float y0, float x1, float y1, Color32 tint) {
    DrawCommand c;
    c.x0 = x0, c.y0 = y0, c.x1 = x1, c.y1 = y1;
    c.tint = tint;
    c.clip = kAll;
    return c;
}

int CountColored(const RenderTarget& t, Color32 color) {
    int n = 0;
    for (int y = 0; y < t.Height(); ++y)
        for (int x = 0; x < t.Width(); ++x) {
            Color32 p = t.GetPixel(x, y);
            n += p.r == color.r && p.g == color.g && p.b == color.b;
        }
    return n;
}

TEST(Rasterizer, AQuadOwnsThePixelsWhoseCentresItCoversAndNeighboursNeverOverlap) {
    struct Case {
        float x0, x1;
        int first, end;
    };
    // Centres at k + 0.5: an edge on a centre takes that pixel on the left edge only (half-open).
    const Case cases[] = {{0, 4, 0, 4}, {0.4f, 4.4f, 0, 4}, {0.5f, 4.5f, 0, 4}, {0.6f, 4.6f, 1, 5}, {2.2f, 2.4f, 2, 2}};
    for (const Case& c : cases) {
        RenderTarget t(8, 1);
        t.Clear(kBlack);
        RasterizeCommand(Solid(c.x0, 0, c.x1, 1, {255, 0, 0, 255}), t);
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(t.GetPixel(x, 0).r, x >= c.first && x < c.end ? 255 : 0) << c.x0 << ".." << c.x1 << " at " << x;
    }
    // Two quads meeting at a fractional edge cover every pixel once: 50% alpha twice would show.
    RenderTarget t(10, 1);
    t.Clear(kBlack);
    DrawList list;
    list.commands = {Solid(0, 0, 3.7f, 1, {255, 0, 0, 128}), Solid(3.7f, 0, 10, 1, {255, 0, 0, 128})};
    Rasterize(list, t);
    for (int x = 0; x < 10; ++x) EXPECT_EQ(t.GetPixel(x, 0).r, 128) << x;
}

TEST(Rasterizer, BlendsSourceOverWithTheTintsAlphaAndHonoursTheClip) {
    RenderTarget t(4, 4);
    t.Clear({0, 0, 255, 255});
    DrawCommand c = Solid(0, 0, 4, 4, {255, 0, 0, 64});
    c.clip = {1, 1, 3, 3};
    RasterizeCommand(c, t);
    const Color32 inside = t.GetPixel(1, 2);
    EXPECT_EQ(inside.r, 64);
    EXPECT_EQ(inside.b, 191);
    EXPECT_EQ(inside.a, 255);
    EXPECT_EQ(t.GetPixel(0, 0).r, 0);  // outside the clip
    EXPECT_EQ(t.GetPixel(3, 3).r, 0);
    EXPECT_EQ(CountColored(t, inside), 4);
    // Fully transparent and empty quads draw nothing; quads off the target are cut, not wrapped.
    RenderTarget u(4, 4);
    u.Clear(kBlack);
    RasterizeCommand(Solid(0, 0, 4, 4, {255, 255, 255, 0}), u);
    RasterizeCommand(Solid(2, 2, 2, 4, {255, 255, 255, 255}), u);
    RasterizeCommand(Solid(-10, -10, 1, 1, {0, 255, 0, 255}), u);
    RasterizeCommand(Solid(3, 3, 50, 50, {0, 0, 255, 255}), u);
    EXPECT_EQ(CountColored(u, kBlack), 14);
    EXPECT_EQ(u.GetPixel(0, 0).g, 255);
    EXPECT_EQ(u.GetPixel(3, 3).b, 255);
}

TEST(Rasterizer, WedgesKeepTheirAngleRangeTurningEitherWay) {
    constexpr float kPi = std::numbers::pi_v<float>;
    struct Case {
        float start, sweep;
        // Quadrants around the centre: right-top, left-top, left-bottom, right-bottom.
        bool q[4];
    };
    const Case cases[] = {
        {0, kPi / 2, {true, false, false, false}},          // a quarter, counter-clockwise from +x
        {0, -kPi / 2, {false, false, false, true}},         // a quarter, clockwise from +x
        {-kPi / 2, -kPi / 2, {false, false, true, false}},  // clockwise from straight down
        {kPi, -kPi, {true, true, false, false}},            // the upper half, clockwise from the left
        {0, 2 * kPi, {true, true, true, true}},             // a full turn
        {kPi / 2, 0, {false, false, false, false}},         // nothing
    };
    for (const Case& c : cases) {
        RenderTarget t(20, 20);
        t.Clear(kBlack);
        DrawCommand d = Solid(0, 0, 20, 20, {255, 255, 255, 255});
        d.wedge = {true, 10, 10, 10, 10, c.start, c.sweep};
        RasterizeCommand(d, t);
        const int probes[4][2] = {{15, 15}, {4, 15}, {4, 4}, {15, 4}};
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(t.GetPixel(probes[k][0], probes[k][1]).r == 255, c.q[k])
                << c.start << " " << c.sweep << " q" << k;
    }
}

TEST(Rasterizer, ScaledImagesNeverSampleOutsideTheirPiece) {
    // A 4 x 2 image: a red 2 x 2 piece beside a green one, as sprites sit in an atlas.
    std::vector<uint8_t> pixels;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            pixels.insert(pixels.end(), {uint8_t(x < 2 ? 255 : 0), uint8_t(x < 2 ? 0 : 255), 0, 255});
    SourceImage image{pixels.data(), 4, 2, SourceImage::Format::Rgba};
    for (float size : {2.0f, 7.0f, 33.0f}) {  // own size (nearest) and scaled up (bilinear)
        RenderTarget t(40, 40);
        t.Clear(kBlack);
        DrawCommand c = Solid(0, 0, size, size, {255, 255, 255, 255});
        c.source = image;
        c.u0 = 0, c.v0 = 0, c.u1 = 2, c.v1 = 2;
        RasterizeCommand(c, t);
        const int n = static_cast<int>(std::ceil(size - 0.5f));
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                const Color32 p = t.GetPixel(x, y);
                ASSERT_EQ(p.r, 255) << size << " at " << x << "," << y;
                ASSERT_EQ(p.g, 0) << size << " at " << x << "," << y;
            }
    }
    // Transparent texels do not darken the colour of their neighbours when blended in between.
    std::vector<uint8_t> edge = {255, 255, 255, 255, 0, 0, 0, 0};
    RenderTarget t(8, 1);
    t.Clear({0, 0, 255, 255});
    DrawCommand c = Solid(0, 0, 8, 1, {255, 255, 255, 255});
    c.source = SourceImage{edge.data(), 2, 1, SourceImage::Format::Rgba};
    c.u0 = 0, c.v0 = 0, c.u1 = 2, c.v1 = 1;
    RasterizeCommand(c, t);
    for (int x = 0; x < 8; ++x) EXPECT_EQ(t.GetPixel(x, 0).r, t.GetPixel(x, 0).g) << "no grey fringe at " << x;
}

TEST(Rasterizer, CoverageImagesTintWithTheirCoverage) {
    const std::vector<uint8_t> coverage = {0, 128, 255, 255};
    RenderTarget t(4, 1);
    t.Clear(kBlack);
    DrawCommand c = Solid(0, 0, 4, 1, {255, 255, 0, 255});
    c.source = SourceImage{coverage.data(), 4, 1, SourceImage::Format::Coverage};
    c.u0 = 0, c.v0 = 0, c.u1 = 4, c.v1 = 1;
    RasterizeCommand(c, t);
    EXPECT_EQ(t.GetPixel(0, 0).r, 0);
    EXPECT_EQ(t.GetPixel(1, 0).r, 128);
    EXPECT_EQ(t.GetPixel(2, 0).g, 255);
    EXPECT_EQ(t.GetPixel(2, 0).b, 0);
}

TEST(Rasterizer, PngRoundTripKeepsThePixelsAndNamesTheFileOnFailure) {
    RenderTarget t(3, 2);
    t.Clear({10, 20, 30, 255});
    RasterizeCommand(Solid(0, 1, 1, 2, {200, 0, 0, 255}), t);  // top-left pixel in the file
    const auto file = std::filesystem::temp_directory_path() / "render_roundtrip.png";
    std::string error;
    ASSERT_TRUE(WritePng(t, file, error)) << error;
    RenderTarget back;
    ASSERT_TRUE(ReadPng(file, back, error)) << error;
    ASSERT_EQ(back.Width(), 3);
    EXPECT_EQ(back.GetPixel(0, 1).r, 200);
    EXPECT_EQ(back.GetPixel(2, 0).b, 30);
    std::filesystem::remove(file);
    EXPECT_FALSE(WritePng(t, "/nonexistent-dir/x.png", error));
    EXPECT_NE(error.find("/nonexistent-dir/x.png"), std::string::npos) << error;
}

}  // namespace
