#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <optional>

// A video file another program (or the command line) asked us to open.
struct ExternalVideo {
    QString uri; // a local path (a "file://" address is turned into one)
    QString name;
    std::optional<qint64> size;

    bool isContentUri() const { return uri.startsWith(QLatin1String("content://")); }
    // The local file the player opens.
    QString filePath() const;
    // Where the player keeps the position: "f:", the uri, "|" and the size.
    QString resumeKey() const;
    QString toString() const;
    bool operator==(const ExternalVideo &) const = default;

    // The first argument naming an existing video file (mp4, mkv, mov,
    // webm, avi, m4v), skipping options and "kestrano:" links.
    static std::optional<ExternalVideo> fromArgs(const QStringList &arguments);

    // Shows the video in the in-app player. The player page registers the
    // opener; until it does (the app is still starting), videos wait and are
    // opened when it is set.
    static void open(const ExternalVideo &video);
    static void setOpener(std::function<void(const ExternalVideo &)> opener);
};
