// A band of rows for libjpeg to decode into and the caller to copy out of at once.
//
// libjpeg-turbo writes an output row that starts on a vector boundary (16 or 32 bytes, as its
// code path has it) with non-temporal stores, which go past the processor's cache to memory:
// the copy that follows would then wait on memory for every row it reads, and the stores in
// flight slow the copy's own writes. Every row here starts one byte past a cache line, so
// libjpeg keeps to its ordinary stores and the band is still in the cache when it is copied.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace corvane {

class DecodeBand {
public:
    // Room for `rows` rows of `rowBytes` bytes; keeps what it has when that is enough.
    // Throws std::bad_alloc when the memory cannot be had.
    void Reserve(size_t rowBytes, int rows) {
        m_pitch = (rowBytes + kLine - 1) / kLine * kLine;
        const size_t needed = m_pitch * static_cast<size_t>(rows) + kLine + kOffset;
        if (m_bytes.size() < needed) m_bytes.resize(needed);
        const auto base = reinterpret_cast<uintptr_t>(m_bytes.data());
        m_first = m_bytes.data() + ((kLine - base % kLine) % kLine) + kOffset;
    }
    // Row i (below the `rows` reserved) and the distance between rows.
    [[nodiscard]] uint8_t* Row(int i) { return m_first + static_cast<size_t>(i) * m_pitch; }
    [[nodiscard]] size_t Pitch() const { return m_pitch; }

private:
    static constexpr size_t kLine = 64;
    static constexpr size_t kOffset = 1;
    std::vector<uint8_t> m_bytes;
    uint8_t* m_first = nullptr;
    size_t m_pitch = 0;
};

}  // namespace corvane
