#pragma once

#include "records/ShareLink.h"

#include <QtCore/QDateTime>
#include <QtCore/QString>

#include <optional>

// When a sharing link stops working, as picked on the share sheet.
enum class ShareExpiry { Never, Day, Week, Month, Custom };

// The share sheet's form over the link it edits: the choices, the checks
// before saving and whether anything differs from the link. Plain values and
// rules, so the sheet only shows them.
struct ShareLinkForm {
    LinkAccess access = LinkAccess::Anyone;
    ShareExpiry expiry = ShareExpiry::Never;
    // A local date and time, seconds zero.
    std::optional<QDateTime> custom;
    QString password;

    // The form of a link as the server holds it, or the defaults for none: a
    // link that expires shows as a custom moment at its exact time.
    static ShareLinkForm of(const std::optional<ShareLink> &link);

    // The moment a link with this choice stops working; none for never and
    // for a custom choice without a moment.
    static std::optional<QDateTime> expiryFor(ShareExpiry choice, const QDateTime &now,
                                              const std::optional<QDateTime> &custom);
    // The check before saving, or none.
    std::optional<QString> problem(const std::optional<ShareLink> &link, const QDateTime &now) const;
    bool dirty(const std::optional<ShareLink> &link) const;
    bool expiryChanged(const std::optional<ShareLink> &link) const;

    static QString accessLabel(LinkAccess access);
    static QString accessExplanation(LinkAccess access);
    // The chip of a choice; "Custom" shows the custom moment when there is one.
    static QString expiryLabel(ShareExpiry choice, const std::optional<QDateTime> &custom,
                               const QDateTime &now = QDateTime::currentDateTime());
    // The line under a link that does not open (taken down, switched off or
    // expired), or empty for one that does.
    static QString stateLine(const ShareLink &link, const QDateTime &now = QDateTime::currentDateTimeUtc());
    // "1 view", "12 downloads".
    static QString counted(qint64 count, const QString &one);
};
