#include "service/BulkMemory.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace memory = pemvaro::memory;

namespace {

// A pattern no page of zeros matches.
std::uint8_t patternAt(std::size_t i)
{
    return static_cast<std::uint8_t>((i * 131 + 7) & 0xFF);
}

} // namespace

// The advice acts on pages, never on the bytes: a buffer filled before, partly
// or wholly, reads the same after, whatever the range's size or alignment. An
// answer's body is advised after its first bytes may have arrived, so a
// single changed byte would be a changed answer.
TEST(BulkMemory, RangesKeepEveryByte)
{
    struct Case {
        const char* what;
        std::size_t size;
        std::size_t offset; // of the range within the buffer
        std::size_t filled; // bytes written before; the rest are left as made
    };
    const std::size_t large = memory::kLargeBuffer + 12345;
    for (const Case& c : {Case{"large, filled", large, 0, large},
             Case{"large, half filled, odd start", large, 3, large / 2}, Case{"large, nothing filled", large, 1, 0},
             Case{"small", 100, 1, 100}, Case{"less than a page", 4000, 17, 2000}}) {
        SCOPED_TRACE(c.what);
        std::vector<std::uint8_t> buffer(c.size + c.offset);
        for (std::size_t i = 0; i < c.filled; ++i) buffer[c.offset + i] = patternAt(i);
        memory::preferHugePages(buffer.data() + c.offset, c.size);
        std::size_t changed = 0;
        for (std::size_t i = 0; i < c.size; ++i) changed += buffer[c.offset + i] != (i < c.filled ? patternAt(i) : 0);
        EXPECT_EQ(changed, 0u);
    }
}
