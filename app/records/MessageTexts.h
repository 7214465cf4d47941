#pragma once

#include "records/MessageCall.h"
#include "records/ServiceInfo.h"

#include <QtCore/QStringList>

#include <optional>

// The facts of a message besides its kind and body that its preview depends on.
struct PreviewFacts {
    std::optional<QString> audioKind;
    std::optional<QString> audioTitle;
    std::optional<MessageCall> call;
    std::optional<QString> mimeType;
    bool mine = false;
    std::optional<QString> stickerEmoji;
    std::optional<QString> videoKind;
};

// The one-line preview of a message of any kind ("Photo", "📞 Missed call", ...).
QString messagePreview(const QString &kind, const std::optional<QString> &body, const PreviewFacts &facts = {});

struct ServiceTextOptions {
    bool channel = false;
    std::optional<QString> pinned; // the pinned message's text
    QStringList targets;           // display names of the event's targets
};

// The sentence of a service message for its event and the actor's display text.
QString serviceText(const std::optional<ServiceInfo> &event, const QString &actor,
                    const ServiceTextOptions &options = {});
