/*
 * Keeps one copy of recurring short texts in a process-wide set guarded by a mutex.
 */
#include "records/SharedTexts.h"

#include <QtCore/QSet>

#include <mutex>

namespace {

struct Table {
    std::mutex lock;
    QSet<QString> texts;
};

Table &table()
{
    // Never destroyed: records made on pool threads may outlive statics.
    static Table *shared = new Table;
    return *shared;
}

} // namespace

QString SharedTexts::of(QString text)
{
    if (text.isEmpty() || text.size() > kLongestText)
        return text;
    Table &t = table();
    // Held across lookup and insertion, since another thread's insert could rehash the set under
    // the iterator.
    const std::lock_guard guard(t.lock);
    const auto held = t.texts.constFind(text);
    if (held != t.texts.cend())
        return *held;
    // Nothing is evicted: after 32768 texts, new ones pass through unshared.
    if (t.texts.size() < kMostTexts)
        t.texts.insert(text);
    return text;
}
