#pragma once

#include <QtWidgets/QWidget>

#include <optional>

class QVariantAnimation;

// The welcome screen's pages side by side, one shown at a time. A page
// turns by a mouse drag, a sideways scroll or the arrow keys, or when told
// (slideTo): it slides over 450 ms, easing in and out.
class WelcomePager : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSlideMs = 450;

    explicit WelcomePager(QWidget *parent = nullptr);

    void addPage(QWidget *page);
    int count() const { return int(m_pages.size()); }
    QWidget *page(int index) const { return m_pages.value(index); }
    int indexOf(QWidget *page) const { return int(m_pages.indexOf(page)); }
    // The page nearest to the one shown, also halfway through a slide.
    int currentIndex() const { return m_index; }
    // Where the pager stands, in pages (1.5: halfway from the second to the third).
    qreal position() const { return m_position; }
    bool sliding() const;
    void slideTo(int index);

signals:
    // A press, a drag, a scroll or a key on the pager: the person turns pages now.
    void touched();
    void currentChanged(int index);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void setPosition(qreal position);
    void placePages();

    QList<QWidget *> m_pages;
    qreal m_position = 0;
    int m_index = 0;
    QVariantAnimation *m_slide = nullptr;
    std::optional<qreal> m_dragStartX;
    qreal m_dragStartPosition = 0;
    int m_wheel = 0;
};
