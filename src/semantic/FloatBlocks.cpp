#include "FloatBlocks.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <utility>

namespace semantic {

namespace {

constexpr std::size_t kHugePage = 2 * 1024 * 1024;
constexpr std::size_t kBlockBytes = 2 * kHugePage;

// A mapping of `bytes` (a multiple of kHugePage) that starts on a huge page
// boundary, where the kernel can back it with huge pages.
void *mapAligned(std::size_t bytes)
{
    const std::size_t mapped = bytes + kHugePage;
    void *area = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (area == MAP_FAILED)
        throw std::bad_alloc();
    const auto from = reinterpret_cast<std::uintptr_t>(area);
    const std::uintptr_t start = (from + kHugePage - 1) & ~(kHugePage - 1);
    if (start > from)
        munmap(area, start - from);
    if (const std::size_t tail = from + mapped - (start + bytes); tail > 0)
        munmap(reinterpret_cast<void *>(start + bytes), tail);
    // Only advice: without huge pages the block works the same, more slowly.
    madvise(reinterpret_cast<void *>(start), bytes, MADV_HUGEPAGE);
    return reinterpret_cast<void *>(start);
}

} // namespace

FloatBlocks::FloatBlocks(std::size_t width)
    : m_width(width), m_perBlock(std::max<std::size_t>(kBlockBytes / (width * sizeof(float)), 1))
{
}

FloatBlocks::~FloatBlocks()
{
    for (const Block &block : m_blocks)
        munmap(block.start, block.bytes);
}

FloatBlocks::FloatBlocks(FloatBlocks &&other) noexcept
    : m_width(other.m_width), m_perBlock(other.m_perBlock), m_blocks(std::exchange(other.m_blocks, {})),
      m_free(std::exchange(other.m_free, {}))
{
}

std::span<float> FloatBlocks::take()
{
    if (m_free.empty()) {
        const std::size_t wanted = m_perBlock * m_width * sizeof(float);
        const std::size_t bytes = (wanted + kHugePage - 1) / kHugePage * kHugePage;
        m_free.reserve(m_perBlock);
        m_blocks.reserve(m_blocks.size() + 1);
        auto *floats = static_cast<float *>(mapAligned(bytes));
        m_blocks.push_back({floats, bytes});
        // Handed out from the front, so that vectors read in order lie in order.
        for (std::size_t slot = m_perBlock; slot-- > 0;)
            m_free.push_back(floats + slot * m_width);
    }
    float *place = m_free.back();
    m_free.pop_back();
    return {place, m_width};
}

void FloatBlocks::give(std::span<float> place)
{
    m_free.push_back(place.data());
}

} // namespace semantic
