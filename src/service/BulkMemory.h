#pragma once

#include <cstddef>

// Large buffers that are filled at once: the body of a large answer, its
// text, the cells of its rows. Bringing tens of megabytes in one 4 KiB page
// at a time costs far more than writing them (about 20 µs a page on a virtual
// machine, a second for 200 MB); in 2 MiB pages, where the system offers them
// on request, the same takes a few milliseconds.
namespace pemvaro::memory {

// Below this a buffer is left to the allocator's own ways.
inline constexpr std::size_t kLargeBuffer = 4u << 20;

// Asks that the pages of `bytes` bytes from `data` that are not yet touched
// come in huge pages where the system can. No effect below kLargeBuffer, nor
// where the system offers no such request.
void preferHugePages(void* data, std::size_t bytes);

} // namespace pemvaro::memory
