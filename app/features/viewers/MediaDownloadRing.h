#pragma once

#include "records/Media.h"

#include <QtCore/QPointer>
#include <QtWidgets/QAbstractButton>

#include <optional>

class MediaIndex;

// One file's download control over dark media: while the file downloads a
// ring of its progress with a close mark (a click cancels), otherwise a
// down arrow (a click starts the download). Follows the media index.
class MediaDownloadRing : public QAbstractButton {
    Q_OBJECT
public:
    MediaDownloadRing(Media media, MediaIndex *index, std::optional<QString> chatId, int diameter,
                      QWidget *parent = nullptr);

    bool downloading() const;
    QSize sizeHint() const override { return {m_diameter, m_diameter}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void sync();
    void toggle();

    Media m_media;
    QPointer<MediaIndex> m_index;
    std::optional<QString> m_chatId;
    int m_diameter;
};
