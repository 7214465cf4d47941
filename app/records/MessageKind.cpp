/*
 * Maps the type texts of messages to kinds through one static table, built on first use and shared
 * by the three lookups.
 */
#include "records/MessageKind.h"

#include <QtCore/QHash>

using namespace Qt::StringLiterals;

namespace {

const QHash<QString, MessageKind> &messageKinds()
{
    static const QHash<QString, MessageKind> kinds{
        {u"text"_s, MessageKind::Text},         {u"image"_s, MessageKind::Image},
        {u"video"_s, MessageKind::Video},       {u"audio"_s, MessageKind::Audio},
        {u"document"_s, MessageKind::Document}, {u"sticker"_s, MessageKind::Sticker},
        {u"poll"_s, MessageKind::Poll},         {u"location"_s, MessageKind::Location},
        {u"contact"_s, MessageKind::Contact},   {u"call"_s, MessageKind::Call},
        {u"service"_s, MessageKind::Service},
    };
    return kinds;
}

} // namespace

MessageKind messageKindOf(const QString &type)
{
    // The match is exact and case-sensitive, so "Text" gives Other.
    return messageKinds().value(type, MessageKind::Other);
}

QString sharedMessageType(const QString &type)
{
    // Returns the table's own key, not the argument: QString copies share their buffer, so equal
    // texts end up on one block.
    const auto known = messageKinds().constFind(type);
    return known == messageKinds().cend() ? type : known.key();
}

QStringList knownMessageTypes()
{
    // QHash gives its keys in no fixed order, so callers must not rely on one.
    return messageKinds().keys();
}
