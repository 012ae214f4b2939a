#include "BulkMemory.h"

#include <cstdint>

#ifdef __linux__
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace pemvaro::memory {
namespace {

#if defined(__linux__) && defined(MADV_HUGEPAGE)
// The whole pages within the range: advice is given by page.
bool wholePages(void* data, std::size_t bytes, std::uintptr_t& from, std::size_t& length)
{
    static const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    from = (begin + page - 1) & ~(page - 1);
    const std::uintptr_t to = (begin + bytes) & ~(page - 1);
    if (to <= from) return false;
    length = to - from;
    return true;
}
#endif

} // namespace

void preferHugePages(void* data, std::size_t bytes)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    std::uintptr_t from = 0;
    std::size_t length = 0;
    if (bytes < kLargeBuffer || !wholePages(data, bytes, from, length)) return;
    // Advice only: refused (no huge pages in this kernel) it changes nothing.
    ::madvise(reinterpret_cast<void*>(from), length, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

} // namespace pemvaro::memory
