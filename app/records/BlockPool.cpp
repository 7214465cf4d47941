#include "records/BlockPool.h"

#include <cstdint>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/asan_interface.h>
#define KESTRANO_POOL_POISON 1
#endif
#endif

namespace {
// Under AddressSanitizer a block not handed out is poisoned, so a record
// used after it was dropped is caught as it would be without the pool.
void poison(void *memory, std::size_t bytes)
{
#ifdef KESTRANO_POOL_POISON
    ASAN_POISON_MEMORY_REGION(memory, bytes);
#else
    (void)memory;
    (void)bytes;
#endif
}

void unpoison(void *memory, std::size_t bytes)
{
#ifdef KESTRANO_POOL_POISON
    ASAN_UNPOISON_MEMORY_REGION(memory, bytes);
#else
    (void)memory;
    (void)bytes;
#endif
}

// Each block starts with the slab it belongs to, padded to keep the record
// aligned as the C allocator would.
constexpr std::size_t kHeader = __STDCPP_DEFAULT_NEW_ALIGNMENT__;

constexpr std::size_t roundUp(std::size_t bytes)
{
    return (bytes + kHeader - 1) / kHeader * kHeader;
}

// A new slab's blocks are all written soon (a list of thousands of records is
// built at once): its whole pages are mapped in one call instead of one fault
// each, which is most of building such a list where faults are dear (virtual
// machines). A kernel without the call leaves them to fault as before.
void mapPages(void *memory, std::size_t bytes)
{
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    static const std::uintptr_t page = std::uintptr_t(sysconf(_SC_PAGESIZE));
    const std::uintptr_t start = (reinterpret_cast<std::uintptr_t>(memory) + page - 1) / page * page;
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(memory) + bytes) / page * page;
    if (end > start)
        madvise(reinterpret_cast<void *>(start), end - start, MADV_POPULATE_WRITE);
#else
    (void)memory;
    (void)bytes;
#endif
}
} // namespace

struct alignas(__STDCPP_DEFAULT_NEW_ALIGNMENT__) BlockPool::Slab {
    Slab *previous = nullptr;
    Slab *next = nullptr;
    bool isOpen = false;
    std::size_t live = 0;
    std::size_t carved = 0;
    // Blocks given back, linked through their first bytes.
    void *returned = nullptr;

    char *blockAt(std::size_t index, std::size_t stride)
    {
        return reinterpret_cast<char *>(this + 1) + index * stride;
    }
    bool full() const { return !returned && carved == kBlocksPerSlab; }
};

BlockPool::Slab *BlockPool::newSlab()
{
    void *memory = ::operator new(sizeof(Slab) + kBlocksPerSlab * m_stride);
    mapPages(memory, sizeof(Slab) + kBlocksPerSlab * m_stride);
    Slab *slab = new (memory) Slab;
    poison(slab->blockAt(0, m_stride), kBlocksPerSlab * m_stride);
    return slab;
}

void BlockPool::open(Slab *slab)
{
    slab->isOpen = true;
    slab->previous = nullptr;
    slab->next = m_open;
    if (m_open)
        m_open->previous = slab;
    m_open = slab;
}

void BlockPool::close(Slab *slab)
{
    slab->isOpen = false;
    if (slab->previous)
        slab->previous->next = slab->next;
    else
        m_open = slab->next;
    if (slab->next)
        slab->next->previous = slab->previous;
}

void *BlockPool::take(std::size_t bytes)
{
    const std::lock_guard<std::mutex> guard(m_lock);
    if (m_size == 0) {
        m_size = bytes;
        m_stride = kHeader + roundUp(bytes);
    }
    if (bytes != m_size)
        return ::operator new(bytes);
    if (!m_open)
        open(newSlab());
    Slab *slab = m_open;
    if (slab->live == 0)
        m_hasEmpty = false;
    char *block;
    if (slab->returned) {
        block = static_cast<char *>(slab->returned) - kHeader;
        unpoison(block + kHeader, m_size);
        slab->returned = *static_cast<void **>(slab->returned);
    } else {
        block = slab->blockAt(slab->carved++, m_stride);
        unpoison(block, kHeader + m_size);
        *reinterpret_cast<Slab **>(block) = slab;
    }
    ++slab->live;
    if (slab->full())
        close(slab);
    return block + kHeader;
}

void BlockPool::give(void *block, std::size_t bytes)
{
    const std::lock_guard<std::mutex> guard(m_lock);
    if (bytes != m_size) {
        ::operator delete(block);
        return;
    }
    Slab *slab = *reinterpret_cast<Slab **>(static_cast<char *>(block) - kHeader);
    *static_cast<void **>(block) = slab->returned;
    slab->returned = block;
    poison(static_cast<char *>(block) + sizeof(void *), m_size - sizeof(void *));
    --slab->live;
    if (!slab->isOpen)
        open(slab);
    if (slab->live > 0)
        return;
    if (!m_hasEmpty) {
        m_hasEmpty = true;
        return;
    }
    close(slab);
    unpoison(slab->blockAt(0, m_stride), kBlocksPerSlab * m_stride);
    slab->~Slab();
    ::operator delete(slab);
}
