#pragma once

#include "records/JsonFieldIndex.h"
#include "records/JsonReader.h"

#include <QtCore/QVarLengthArray>

#include <initializer_list>

// Builds a record from an object with one walk over its members: each member
// goes to the field that reads its key, and every field whose key is absent
// then reads an absent member. Looking every key up instead costs a search of
// the object per field, which made building a record cost more than parsing
// its JSON.
//
// The result is the same as reading each field by key in the listed order,
// including which error a bad object raises: a walk that fails is read once
// more in the listed order, so the first bad field in that order is named.
// A field's reader must therefore depend on its own member alone and set
// only its own fields.
template <typename Data> class JsonFields {
public:
    using Read = void (*)(Data &, const JsonMember &);
    struct Field {
        QString key;
        Read read;
    };

    JsonFields(std::initializer_list<Field> fields) : m_index(keysOf(fields))
    {
        for (const Field &field : fields)
            m_reads.append(field.read);
    }

    void read(const JsonReader &in, Data &data) const
    {
        try {
            readInOneWalk(in, data);
        } catch (...) {
            Data scratch{};
            for (qsizetype i = 0; i < m_index.size(); ++i)
                m_reads.at(i)(scratch, in.member(m_index.keyAt(i)));
            // Not reached while every reader depends on its member alone.
            throw;
        }
    }

private:
    static QStringList keysOf(std::initializer_list<Field> fields)
    {
        QStringList keys;
        for (const Field &field : fields)
            keys.append(field.key);
        return keys;
    }

    void readInOneWalk(const JsonReader &in, Data &data) const
    {
        QVarLengthArray<bool, 64> seen(m_index.size(), false);
        in.forEachMember([&](const JsonMember &member) {
            const qsizetype at = m_index.indexOf(member.key());
            if (at < 0)
                return;
            seen[at] = true;
            m_reads.at(at)(data, member);
        });
        for (qsizetype i = 0; i < m_index.size(); ++i) {
            if (!seen[i])
                m_reads.at(i)(data, JsonMember(in, m_index.keyAt(i)));
        }
    }

    JsonFieldIndex m_index;
    QList<Read> m_reads;
};
