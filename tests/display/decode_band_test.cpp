#include "display/decode_band.h"

#include <gtest/gtest.h>

#include <cstring>

namespace corvane {
namespace {

// No row starts on a 16-byte boundary (where libjpeg would write it past the cache), and the
// rows of a band that grows or shrinks have their bytes apart: each row's last byte still
// holds what was written there once every row is written.
TEST(DecodeBandTest, RowsNeverStartOnAVectorBoundaryAndHoldTheirBytes) {
    DecodeBand band;
    for (const size_t rowBytes : {size_t{3}, size_t{768}, size_t{1440}, size_t{5760}, size_t{5761}, size_t{100}}) {
        SCOPED_TRACE(rowBytes);
        band.Reserve(rowBytes, 16);
        EXPECT_GE(band.Pitch(), rowBytes);
        for (int row = 0; row < 16; ++row) {
            EXPECT_NE(reinterpret_cast<uintptr_t>(band.Row(row)) % 16, 0u) << row;
            std::memset(band.Row(row), row, rowBytes);
        }
        for (int row = 0; row < 16; ++row) EXPECT_EQ(band.Row(row)[rowBytes - 1], row);
    }
}

}  // namespace
}  // namespace corvane
