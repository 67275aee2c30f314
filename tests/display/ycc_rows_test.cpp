// 4:2:0 images turned into pixels from libjpeg's raw rows: the general decoder hands them out
// band by band and Ycc420RowToPixels lays them down; the result must be TurboJPEG's own
// decode to the byte, for every width and height around the edges of blocks and steps, any
// column range and both code paths.
#include "display/ycc_rows.h"

#include <gtest/gtest.h>

#include <vector>

#include "display/jpeg_image_decoder.h"
#include "jpeg_test_streams.h"

namespace corvane {
namespace {

// Lays columns [from, to) of every row into rows of 4-byte pixels with one guard pixel on
// each side, which must stay as it is.
class PixelsFromYcc final : public DecodedRows {
public:
    PixelsFromYcc(int from, int to, FourthByte fourth) : m_from(from), m_to(to), m_fourth(fourth) {}
    bool Begin(int width, int rows) override {
        m_to = std::min(m_to, width);
        m_pixels.assign(static_cast<size_t>(rows) * Stride(), kGuard);
        return true;
    }
    void Rows(int, int, const uint8_t*, size_t) override { ++m_bgrBands; }
    bool TakesYcc420() const override { return true; }
    void Ycc420Rows(int first, int count, const Ycc420Row* rows) override {
        ASSERT_EQ(first, m_nextRow);
        m_nextRow += count;
        for (int i = 0; i < count; ++i) {
            Ycc420RowToPixels(rows[i], m_from, m_to, &m_pixels[static_cast<size_t>(first + i) * Stride() + 4], m_fourth);
        }
    }
    size_t Stride() const { return static_cast<size_t>(m_to - m_from + 2) * 4; }

    static constexpr uint8_t kGuard = 0xA7;
    int m_from, m_to;
    FourthByte m_fourth;
    std::vector<uint8_t> m_pixels;
    int m_nextRow = 0;
    int m_bgrBands = 0;
};

struct Case {
    int width, height;
    int from, to;  // columns drawn
    int flags;     // TurboJPEG's encoder flags
};

TEST(Ycc420RowsTest, MatchTurboJpegToTheByte) {
    const Case cases[] = {
        {5, 1, 0, 5, 0},        // the narrowest image libjpeg smooths: three chroma samples
        {6, 2, 0, 6, 0},        {7, 3, 1, 6, 0},
        {16, 16, 0, 16, 0},     {17, 17, 0, 17, 0},          // one block row and one past
        {33, 31, 3, 30, 0},     {40, 40, 0, 40, TJFLAG_PROGRESSIVE},
        {64, 48, 17, 64, 0},    {255, 33, 0, 255, 0},  // bands of 16, 16 and 1 rows
        {255, 50, 128, 129, 0}, {1920, 20, 0, 1920, 0},
    };
    for (const bool wide : {true, false}) {
        AllowWideYccRows(wide);
        for (const Case& c : cases) {
            for (const FourthByte fourth : {FourthByte::Zero, FourthByte::Kept}) {
                SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " columns " << c.from << ".." << c.to
                                                << " wide " << wide << " zero " << (fourth == FourthByte::Zero));
                const std::vector<uint8_t> jpeg =
                    test::TurboEncode(test::TestPictureRgb(c.width, c.height, c.width), c.width, c.height,
                                      TJSAMP_420, 90, c.flags);
                int width = 0;
                int height = 0;
                const std::vector<uint8_t> reference = test::TurboDecodeBgr(jpeg, width, height);
                ASSERT_FALSE(reference.empty());

                PixelsFromYcc out(c.from, c.to, fourth);
                JpegImageDecoder decoder;
                ASSERT_EQ(decoder.Decode(jpeg.data(), jpeg.size(), size_t{1} << 24, out, width, height), 0);
                EXPECT_EQ(out.m_bgrBands, 0) << "a 4:2:0 image comes as raw rows";
                ASSERT_EQ(out.m_nextRow, c.height);

                std::vector<uint8_t> expected(out.m_pixels.size(), PixelsFromYcc::kGuard);
                for (int y = 0; y < c.height; ++y) {
                    for (int x = c.from; x < c.to; ++x) {
                        uint8_t* p = &expected[static_cast<size_t>(y) * out.Stride() + static_cast<size_t>(x - c.from + 1) * 4];
                        for (int k = 0; k < 3; ++k) p[k] = reference[(static_cast<size_t>(y) * c.width + x) * 3 + k];
                        if (fourth == FourthByte::Zero) p[3] = 0;
                    }
                }
                ASSERT_EQ(out.m_pixels, expected);
            }
        }
    }
    AllowWideYccRows(true);
}

// What libjpeg upsamples otherwise (two chroma samples a row, 4:4:4, grey) comes as ordinary
// rows.
TEST(Ycc420RowsTest, OtherImagesComeAsRows) {
    const struct {
        int width, subsampling;
    } cases[] = {{4, TJSAMP_420}, {16, TJSAMP_444}, {16, TJSAMP_422}, {16, TJSAMP_GRAY}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " wide, sampling " << c.subsampling);
        const std::vector<uint8_t> jpeg = test::TurboEncode(test::TestPictureRgb(c.width, 8), c.width, 8, c.subsampling);
        PixelsFromYcc out(0, c.width, FourthByte::Zero);
        JpegImageDecoder decoder;
        int width = 0;
        int height = 0;
        ASSERT_EQ(decoder.Decode(jpeg.data(), jpeg.size(), size_t{1} << 20, out, width, height), 0);
        EXPECT_EQ(out.m_nextRow, 0);
        EXPECT_GT(out.m_bgrBands, 0);
    }
}

}  // namespace
}  // namespace corvane
