#pragma once

#include "records/Message.h"

#include <QCoro/QCoroTask>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>

#include <optional>

// The small square picture of a replied-to or forwarded photo or video:
// its thumbnail (or, for a photo without one, the photo itself) covering
// the square with corners of 4 px, blurred when the media is a spoiler.
class ReplyThumb : public QWidget {
    Q_OBJECT
public:
    // None for messages without a picture: deleted or moderated ones, and
    // everything that is not a photo or video with media.
    static ReplyThumb *of(const Message &message, int size, QWidget *parent = nullptr);

    const QString &messageId() const { return m_messageId; }
    bool hasPicture() const { return !m_picture.isNull(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage spoilerCover(const QImage &picture) const;
    ReplyThumb(const Message &message, int size, QWidget *parent);
    QCoro::Task<> load(Media media);

    QString m_messageId;
    int m_size;
    bool m_spoiler;
    bool m_isImage;
    QImage m_picture;
};
