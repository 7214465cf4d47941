#pragma once

#include "records/Media.h"

#include <QtWidgets/QWidget>

#include <optional>

class HoverPicture;

// One sticker's picture in a square box of its own, animated while the box is
// shown (the editor's sheet shows the sticker it acts on this way).
class StickerPictureBox : public QWidget {
    Q_OBJECT
public:
    StickerPictureBox(std::optional<Media> media, int side, QWidget *parent = nullptr);

    HoverPicture *animation() const { return m_playing; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    std::optional<Media> m_media;
    HoverPicture *m_playing;
};
