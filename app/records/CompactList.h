#pragma once

#include "records/SharedBox.h"

#include <QtCore/QList>

// A list member of a record that most records leave empty, held in one
// pointer (a QList is three). Reads like a const QList<T> and converts to
// one; it is never changed in place, only replaced.
template <typename T> class CompactList {
public:
    using const_iterator = typename QList<T>::const_iterator;

    CompactList() = default;
    CompactList(QList<T> list)
    {
        if (!list.isEmpty())
            m_list = SharedBox<QList<T>>(std::move(list));
    }

    const QList<T> &list() const
    {
        static const QList<T> none;
        return m_list.get() ? *m_list.get() : none;
    }
    operator const QList<T> &() const { return list(); }

    bool isEmpty() const { return m_list.get() == nullptr; }
    qsizetype size() const { return list().size(); }
    const T &at(qsizetype index) const { return list().at(index); }
    const T &operator[](qsizetype index) const { return list().at(index); }
    const T &first() const { return list().first(); }
    const T &last() const { return list().last(); }
    const_iterator begin() const { return list().cbegin(); }
    const_iterator end() const { return list().cend(); }
    const_iterator cbegin() const { return list().cbegin(); }
    const_iterator cend() const { return list().cend(); }

    bool operator==(const CompactList &other) const { return list() == other.list(); }

private:
    SharedBox<QList<T>> m_list;
};
