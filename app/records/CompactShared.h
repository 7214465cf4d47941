#pragma once

#include "records/SharedBox.h"

#include <cstddef>
#include <memory>
#include <type_traits>

// A std::shared_ptr<const T> member of a record that most records leave
// null, held in one pointer: a null one costs 8 bytes instead of 16. Reads
// like the shared pointer and converts to it.
template <typename T> class CompactShared {
public:
    CompactShared() = default;
    CompactShared(std::nullptr_t) {}
    template <typename U>
    requires std::is_convertible_v<std::shared_ptr<U>, std::shared_ptr<const T>>
    CompactShared(std::shared_ptr<U> pointer)
    {
        if (pointer)
            m_pointer = SharedBox<std::shared_ptr<const T>>(std::move(pointer));
    }

    const T *get() const { return m_pointer.get() ? m_pointer.get()->get() : nullptr; }
    explicit operator bool() const { return get() != nullptr; }
    const T &operator*() const { return *get(); }
    const T *operator->() const { return get(); }
    void reset() { m_pointer.reset(); }

    operator std::shared_ptr<const T>() const { return m_pointer.get() ? *m_pointer.get() : nullptr; }

    bool operator==(std::nullptr_t) const { return !get(); }
    bool operator==(const CompactShared &other) const { return get() == other.get(); }

private:
    SharedBox<std::shared_ptr<const T>> m_pointer;
};
