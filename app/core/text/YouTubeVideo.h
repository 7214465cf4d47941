#pragma once

#include <QtCore/QString>

#include <optional>

// What a message needs to show a video card for a recognised video link when
// the server attached no preview: the link and the site name. The message
// record turns it into its link preview.
struct VideoLinkPreview {
    QString url;
    QString siteName;
    bool operator==(const VideoLinkPreview &) const = default;
};

// A video of the public video-sharing service, known by its 11-character id.
class YouTubeVideo {
public:
    static std::optional<YouTubeVideo> fromUrl(const QString &address);
    // The first recognised video link of a message text.
    static std::optional<VideoLinkPreview> previewIn(const std::optional<QString> &text);

    QString id() const { return m_id; }
    QString thumbnailUrl() const;

    bool operator==(const YouTubeVideo &) const = default;

private:
    explicit YouTubeVideo(QString id) : m_id(std::move(id)) {}

    QString m_id;
};
