#pragma once

#include <QtWidgets/QStyledItemDelegate>

// One cell of the emoji grid: the emoji at 28 px (or the size set) in the colour-emoji font,
// centred, on a light highlight while the pointer is over it; a small mark in
// the corner of an emoji that offers skin tones. A row without an emoji is
// drawn as plain text.
class EmojiCellDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    static constexpr int kEmojiSize = 28;

    void setEmojiSize(int size) { m_emojiSize = size; }
    int emojiSize() const { return m_emojiSize; }

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    int m_emojiSize = kEmojiSize;
};
