#pragma once

#include "records/FaqEntry.h"

#include <QtCore/QList>
#include <QtCore/QUrl>

#include <optional>

// The help document the server publishes: the FAQ and the privacy-policy address.
struct HelpContent {
    QList<FaqEntry> faq;
    std::optional<QUrl> privacyPolicyUrl;

    // A missing "faq" reads as empty; an address that is missing, empty or not
    // an address reads as none, while one of another JSON type is refused.
    static HelpContent fromJson(const JsonValue &json, const QString &path = {});
};
