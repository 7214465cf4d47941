#pragma once

#include <QtGui/QColor>
#include <QtWidgets/QAbstractButton>

// A row above the chat list that stands for a group of chats (the archive,
// the message requests): a round symbol, a title, one line cut with an
// ellipsis and a count badge, sized like the chat rows of the density.
class SummaryRow : public QAbstractButton {
    Q_OBJECT
public:
    struct Look {
        QString icon;
        QString title;
        // The circle's and the badge's colour.
        QColor (*tint)();
        // The divider under the row, indented by the compact and the
        // comfortable amount; none without.
        bool divider = false;
        int compactIndent = 72;
        int comfortableIndent = 70;
    };

    QString subtitle() const { return m_subtitle; }
    qint64 count() const { return m_count; }
    // The badge's text ("99+" from 100 on); empty without a badge.
    QString countText() const;
    bool compact() const { return m_compact; }

    QSize sizeHint() const override;

protected:
    SummaryRow(Look look, QWidget *parent);
    void setContent(const QString &subtitle, qint64 count, bool compact);

    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    Look m_look;
    QString m_subtitle;
    qint64 m_count = 0;
    bool m_compact = false;
    bool m_hovered = false;
};
