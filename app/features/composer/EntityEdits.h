#pragma once

#include "records/TextEntity.h"

#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>

// The formatting kinds the composer keeps; any other kind is dropped when a
// text with entities is set.
const QStringList &composerEntityKinds();

// Moves the entities of oldText so they cover the same characters of newText:
// the edit is the span between the common prefix and the common suffix. An
// edit that touches a mention removes it; text typed strictly inside another
// span extends it, text typed at its edges does not.
QList<TextEntity> shiftEntities(const QString &oldText, const QString &newText,
                                const QList<TextEntity> &entities);

// The text to send: without surrounding white space, the entities clipped and
// moved with it, sorted by offset, at most 100.
struct TrimmedText {
    QString text;
    QList<TextEntity> entities;
};
TrimmedText trimmedWithEntities(const QString &text, const QList<TextEntity> &entities);

// The address of a typed link: "https://" put in front when no scheme is
// written; none unless the scheme is http or https and there is a host.
std::optional<QString> normalizeLinkUrl(const std::optional<QString> &typed);

// True for a span that lies inside a text of the given length.
bool entityFits(const TextEntity &entity, qsizetype textLength);
