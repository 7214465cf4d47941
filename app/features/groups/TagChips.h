#pragma once

#include <QtWidgets/QWidget>

// A member's tags as small rounded pills in their order, wrapping to further
// lines, 4 px apart, with 4 px above them; nothing at all for no tags.
class TagChips : public QWidget {
    Q_OBJECT
public:
    explicit TagChips(QWidget *parent = nullptr);

    void setTags(const QStringList &tags);
    const QStringList &tags() const { return m_tags; }
    // Where each pill goes at that width (tests read the wrapping).
    QList<QRect> pillRects(int width) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QStringList m_tags;
};
