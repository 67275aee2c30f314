#include "display/bgr_rows.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace corvane {
namespace {

// Every path lays each pixel's three bytes down in place, makes byte 3 zero or keeps it as
// asked, and touches nothing past the row, for every width around the steps of 4 and 16
// pixels and a screen's width.
TEST(BgrRowsTest, EveryPathCopiesTheRowAndNothingElse) {
    std::mt19937 random(11);
    std::vector<size_t> widths;
    for (size_t width = 0; width <= 40; ++width) widths.push_back(width);
    widths.push_back(1920);
    for (const bool wide : {true, false}) {
        AllowWideBgrRows(wide);
        for (const FourthByte fourth : {FourthByte::Zero, FourthByte::Kept}) {
            for (const size_t width : widths) {
                SCOPED_TRACE(testing::Message() << "wide " << wide << " width " << width << " zero "
                                                << (fourth == FourthByte::Zero));
                std::vector<uint8_t> in(width * 3);
                for (uint8_t& byte : in) byte = static_cast<uint8_t>(random());
                // One pixel more on each side, which no path may touch.
                std::vector<uint8_t> out((width + 2) * 4);
                for (uint8_t& byte : out) byte = static_cast<uint8_t>(random());
                std::vector<uint8_t> expected = out;
                for (size_t i = 0; i < width; ++i) {
                    for (size_t c = 0; c < 3; ++c) expected[(i + 1) * 4 + c] = in[i * 3 + c];
                    if (fourth == FourthByte::Zero) expected[(i + 1) * 4 + 3] = 0;
                }
                CopyBgrRowToPixels(in.data(), out.data() + 4, width, fourth);
                ASSERT_EQ(out, expected);
            }
        }
    }
    AllowWideBgrRows(true);
}

}  // namespace
}  // namespace corvane
