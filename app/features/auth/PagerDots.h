#pragma once

#include <QtWidgets/QWidget>

class QVariantAnimation;

// A row of dots under a pager: the current page's dot is larger and in the
// accent colour; a change of page grows the new dot and shrinks the old one
// over 200 ms.
class PagerDots : public QWidget {
    Q_OBJECT
public:
    static constexpr int kChangeMs = 200;

    explicit PagerDots(int count, QWidget *parent = nullptr);

    int current() const { return m_current; }
    void setCurrent(int index);
    // How far the dot is drawn as the current one, from 0 to 1.
    qreal emphasis(int index) const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_count;
    int m_current = 0;
    int m_previous = 0;
    QVariantAnimation *m_change = nullptr;
};
