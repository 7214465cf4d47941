/*
 * Fills the hash that maps each key to its list position.
 */
#include "records/JsonFieldIndex.h"

JsonFieldIndex::JsonFieldIndex(QStringList keys) : m_keys(std::move(keys))
{
    m_positions.reserve(m_keys.size());
    for (qsizetype i = 0; i < m_keys.size(); ++i) {
        // A repeated key would leave its earlier position unreachable through indexOf().
        Q_ASSERT(!m_positions.contains(m_keys.at(i)));
        m_positions.insert(m_keys.at(i), i);
    }
}
