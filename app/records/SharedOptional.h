#pragma once

#include <memory>
#include <optional>
#include <utility>

// An optional value kept in a block of its own and shared by copies, for a
// large member of a record that most records do not have: an absent one costs
// a pointer instead of the whole value, and copying the record (a changed copy
// of a chat) shares it instead of copying it. Reads like std::optional<T> and
// converts to it; the value is never changed in place, only replaced.
template <typename T> class SharedOptional {
public:
    SharedOptional() = default;
    SharedOptional(std::nullopt_t) {}
    SharedOptional(const T &value) : m_value(std::make_shared<const T>(value)) {}
    SharedOptional(T &&value) : m_value(std::make_shared<const T>(std::move(value))) {}
    SharedOptional(const std::optional<T> &value)
    {
        if (value)
            m_value = std::make_shared<const T>(*value);
    }
    SharedOptional(std::optional<T> &&value)
    {
        if (value)
            m_value = std::make_shared<const T>(std::move(*value));
    }

    bool has_value() const { return bool(m_value); }
    explicit operator bool() const { return has_value(); }
    const T &operator*() const { return *m_value; }
    const T *operator->() const { return m_value.get(); }
    const T &value() const
    {
        if (!m_value)
            throw std::bad_optional_access();
        return *m_value;
    }
    template <typename U> T value_or(U &&fallback) const
    {
        return m_value ? *m_value : T(std::forward<U>(fallback));
    }
    void reset() { m_value.reset(); }

    operator std::optional<T>() const { return m_value ? std::optional<T>(*m_value) : std::nullopt; }

    bool operator==(const SharedOptional &other) const
    {
        if (m_value == other.m_value)
            return true;
        return m_value && other.m_value && *m_value == *other.m_value;
    }
    bool operator==(std::nullopt_t) const { return !m_value; }
    // Any value the held one compares with (a text with a Latin-1 literal).
    template <typename U>
    requires requires(const T &held, const U &other) { held == other; }
    bool operator==(const U &other) const { return m_value && *m_value == other; }
    bool operator==(const std::optional<T> &other) const
    {
        return other ? m_value && *m_value == *other : !m_value;
    }

private:
    std::shared_ptr<const T> m_value;
};
