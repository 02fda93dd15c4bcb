// Places for float vectors of one length, cut from blocks of a few MiB that
// the kernel may back with huge pages. The semantic index keeps a float copy
// of every stored vector, over a hundred MiB at 10,000 memos: faulting that
// in 4 KiB page by page took longer than reading and parsing the vectors
// (about 1 s against 0.3 s on a virtual machine), and huge pages also spare
// the TLB on every search's pass over them. Not thread-safe.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace semantic {

class FloatBlocks {
public:
    // `width` is at least 1.
    explicit FloatBlocks(std::size_t width);
    ~FloatBlocks();
    FloatBlocks(FloatBlocks &&other) noexcept;
    FloatBlocks &operator=(FloatBlocks &&) = delete;
    FloatBlocks(const FloatBlocks &) = delete;
    FloatBlocks &operator=(const FloatBlocks &) = delete;

    // A place for one vector of `width` floats, with what was left there.
    // Throws std::bad_alloc when the system has no memory to give.
    std::span<float> take();
    // Gives back a place that take() gave.
    void give(std::span<float> place);

private:
    struct Block {
        void *start;
        std::size_t bytes;
    };

    std::size_t m_width;
    std::size_t m_perBlock;
    std::vector<Block> m_blocks;
    std::vector<float *> m_free;
};

} // namespace semantic
