#pragma once

#include <cstddef>
#include <memory>
#include <mutex>

// Hands out blocks of one size, cut from slabs of many blocks, for records
// made by the thousand. From the C allocator such a block often cost a search
// of its free lists (building a list of thousands of chats took longer to
// allocate than to fill, and the block of each arriving message was a fair
// share of handling it); here it is a pointer taken from a list, or the next
// block of the newest slab. A slab goes back to the C allocator once all its
// blocks are back (one empty slab is kept), so a pool holds little more than
// the blocks in use. Any other size is passed to the C allocator. Safe to use
// from several threads.
class BlockPool {
public:
    // The pool serves the size first asked of it.
    BlockPool() = default;
    BlockPool(const BlockPool &) = delete;
    BlockPool &operator=(const BlockPool &) = delete;

    void *take(std::size_t bytes);
    void give(void *block, std::size_t bytes);

    static constexpr std::size_t kBlocksPerSlab = 32;

private:
    struct Slab;
    Slab *newSlab();
    void open(Slab *slab);
    void close(Slab *slab);

    std::mutex m_lock;
    std::size_t m_size = 0;
    std::size_t m_stride = 0;
    // The slabs with a block to hand out, newest first.
    Slab *m_open = nullptr;
    bool m_hasEmpty = false;
};

// An allocator over the pool `pool()` returns, for std::allocate_shared of a
// record: makePooled<ChatData, &chatPool>(...) puts the record and its
// reference counts in one pooled block.
template <typename T, BlockPool &(*pool)()> struct PoolAllocator {
    using value_type = T;
    template <typename U> struct rebind {
        using other = PoolAllocator<U, pool>;
    };
    PoolAllocator() = default;
    template <typename U> PoolAllocator(const PoolAllocator<U, pool> &) {}
    T *allocate(std::size_t count) { return static_cast<T *>(pool().take(count * sizeof(T))); }
    void deallocate(T *block, std::size_t count) { pool().give(block, count * sizeof(T)); }
    template <typename U> bool operator==(const PoolAllocator<U, pool> &) const { return true; }
};

template <typename T, BlockPool &(*pool)(), typename... Args> std::shared_ptr<T> makePooled(Args &&...args)
{
    static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
    return std::allocate_shared<T>(PoolAllocator<T, pool>(), std::forward<Args>(args)...);
}
