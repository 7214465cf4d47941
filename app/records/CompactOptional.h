#pragma once

#include "records/SharedBox.h"

#include <optional>
#include <type_traits>

// An optional value of a record that most records lack, held in one pointer
// instead of the whole value and a flag. Reads like std::optional<T> and
// converts to it; the value is never changed in place, only replaced.
template <typename T> class CompactOptional {
    template <typename U>
    static constexpr bool kValueLike =
        std::is_constructible_v<T, U &&> && !std::is_same_v<std::remove_cvref_t<U>, CompactOptional> &&
        !std::is_same_v<std::remove_cvref_t<U>, std::nullopt_t> &&
        !std::is_same_v<std::remove_cvref_t<U>, std::optional<T>>;

public:
    CompactOptional() = default;
    CompactOptional(std::nullopt_t) {}
    template <typename U = T>
    requires kValueLike<U> CompactOptional(U &&value) : m_value(T(std::forward<U>(value))) {}
    CompactOptional(const std::optional<T> &value)
    {
        if (value)
            m_value = SharedBox<T>(*value);
    }
    CompactOptional(std::optional<T> &&value)
    {
        if (value)
            m_value = SharedBox<T>(std::move(*value));
    }

    bool has_value() const { return m_value.get() != nullptr; }
    explicit operator bool() const { return has_value(); }
    const T &operator*() const { return *m_value.get(); }
    const T *operator->() const { return m_value.get(); }
    const T &value() const
    {
        if (!has_value())
            throw std::bad_optional_access();
        return *m_value.get();
    }
    template <typename U> T value_or(U &&fallback) const
    {
        return has_value() ? *m_value.get() : T(std::forward<U>(fallback));
    }
    void reset() { m_value.reset(); }

    operator std::optional<T>() const { return has_value() ? std::optional<T>(**this) : std::nullopt; }

    bool operator==(const CompactOptional &other) const
    {
        if (m_value.get() == other.m_value.get())
            return true;
        return has_value() && other.has_value() && **this == *other;
    }
    bool operator==(std::nullopt_t) const { return !has_value(); }
    bool operator==(const std::optional<T> &other) const
    {
        return other ? has_value() && **this == *other : !has_value();
    }
    // Any value the held one compares with (a text with a Latin-1 literal).
    template <typename U>
    requires(!std::is_same_v<U, CompactOptional> && !std::is_same_v<U, std::optional<T>> &&
             requires(const T &held, const U &other) { held == other; }) bool
    operator==(const U &other) const
    {
        return has_value() && **this == other;
    }

private:
    SharedBox<T> m_value;
};
