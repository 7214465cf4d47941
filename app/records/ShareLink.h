#pragma once

#include "records/JsonValue.h"

#include <QtCore/QDateTime>

#include <optional>

// Who may open a sharing link.
enum class LinkAccess { Anyone, Password, Approved };

// The access rule named by a JSON value; "approved" (the strictest) for
// anything else.
LinkAccess linkAccessFrom(const JsonValue &value);
// "anyone", "password" or "approved".
QString linkAccessName(LinkAccess access);

// A sharing link of a drive item.
struct ShareLink {
    QString id;
    QString url;
    QString itemId;
    LinkAccess access = LinkAccess::Approved;
    bool hasPassword = false;
    // None: the link never expires. Kept as sent.
    std::optional<QString> expiresAt;
    bool disabled = false;
    qint64 viewCount = 0;
    qint64 downloadCount = 0;
    QString createdAt;
    QString itemName;
    std::optional<QString> itemKind;
    std::optional<QString> mimeType;
    bool takenDown = false;

    static ShareLink fromJson(const JsonValue &json, const QString &path = {});

    // Opens for visitors: switched on and not past an expiry that parses.
    bool isLive(const QDateTime &now = QDateTime::currentDateTimeUtc()) const;
    // Past an expiry that parses (a switched-off link may be neither).
    bool isExpired(const QDateTime &now = QDateTime::currentDateTimeUtc()) const;
    bool isFolder() const { return itemKind == QLatin1String("folder"); }
};
