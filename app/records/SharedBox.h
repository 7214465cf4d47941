#pragma once

#include <atomic>
#include <utility>

// An immutable value in a block of its own, shared by copies through one
// pointer (a std::shared_ptr takes two and a control block). The holder for a
// member that most records lack: absent, it costs one null pointer.
template <typename T> class SharedBox {
public:
    SharedBox() = default;
    explicit SharedBox(T value) : m_box(new Box{{1}, std::move(value)}) {}
    SharedBox(const SharedBox &other) : m_box(other.m_box)
    {
        if (m_box)
            m_box->refs.fetch_add(1, std::memory_order_relaxed);
    }
    SharedBox(SharedBox &&other) noexcept : m_box(std::exchange(other.m_box, nullptr)) {}
    SharedBox &operator=(SharedBox other) noexcept
    {
        std::swap(m_box, other.m_box);
        return *this;
    }
    ~SharedBox() { reset(); }

    const T *get() const { return m_box ? &m_box->value : nullptr; }
    void reset()
    {
        Box *box = std::exchange(m_box, nullptr);
        if (box && box->refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete box;
    }

private:
    struct Box {
        std::atomic<int> refs;
        const T value;
    };
    Box *m_box = nullptr;
};
