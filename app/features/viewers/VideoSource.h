#pragma once

#include <QCoro/QCoroTask>
#include <QtCore/QString>
#include <QtCore/QUrl>

#include <functional>
#include <optional>

// What the video player plays: a local file, or a network address with an
// optional operation that gives a freshly signed address (used once after a
// failed start and on every Retry).
struct VideoSource {
    enum class Kind { File, Network };
    using Refresh = std::function<QCoro::Task<std::optional<QString>>()>;

    Kind kind = Kind::File;
    QString location; // the file's path or the address
    Refresh refresh;

    static VideoSource file(QString path) { return {Kind::File, std::move(path), {}}; }
    static VideoSource network(QString url, Refresh refresh = {})
    {
        return {Kind::Network, std::move(url), std::move(refresh)};
    }
    QUrl url() const { return kind == Kind::File ? QUrl::fromLocalFile(location) : QUrl(location); }
    // Files open within 15 s; a network source waits as long as the engine does.
    bool limited() const { return kind == Kind::File; }
};

// One entry of the quality menu; the player offers only "Original".
struct VideoQuality {
    QString label;
    VideoSource source;
};
