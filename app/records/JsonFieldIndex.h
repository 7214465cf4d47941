#pragma once

#include <QtCore/QHash>
#include <QtCore/QString>
#include <QtCore/QStringList>

// The keys a record reads, in the order its fields are listed, with each key's
// position found by hashing instead of comparing the key with every entry.
class JsonFieldIndex {
public:
    explicit JsonFieldIndex(QStringList keys);

    // The position of the key, or -1 for a key no field reads.
    qsizetype indexOf(const QString &key) const { return m_positions.value(key, -1); }
    const QString &keyAt(qsizetype index) const { return m_keys.at(index); }
    qsizetype size() const { return m_keys.size(); }

private:
    QStringList m_keys;
    QHash<QString, qsizetype> m_positions;
};
