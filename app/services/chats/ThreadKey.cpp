/*
 * Turns a thread key into one string and back; a topic id may itself contain a bar.
 */
#include "services/chats/ThreadKey.h"

QString ThreadKey::toString() const
{
    return m_topicId ? m_chatId + QLatin1Char('|') + *m_topicId : m_chatId;
}

ThreadKey ThreadKey::fromString(const QString &text)
{
    const qsizetype bar = text.indexOf(QLatin1Char('|'));
    if (bar < 0)
        return ThreadKey(text);
    return ThreadKey(text.left(bar), text.mid(bar + 1));
}
