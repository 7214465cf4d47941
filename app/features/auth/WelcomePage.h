#pragma once

#include <QtWidgets/QWidget>

class QLabel;

// One page of the welcome pager: its icon (white on an accent circle) or the
// product logo, the title and the body. The page is laid out 360 wide; with
// less room it is scaled down as a whole to fit, never cut. The icon is drawn
// when the page first shows: the later pages may never be seen.
class WelcomePage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDesignWidth = 360;
    static constexpr int kIconSide = 140;
    static constexpr int kGlyphSide = 68;

    // icon: one of the app's drawings; none shows the product logo.
    WelcomePage(const QString *icon, const QString &title, const QString &body, QWidget *parent = nullptr);

    qreal scale() const { return m_scale; }
    // The height the page takes at full size.
    int naturalHeight() const { return m_naturalHeight; }
    // The scale at which a page of that height fits the room: at most 1.
    static qreal scaleToFit(QSize room, int naturalHeight);

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void applyScale(qreal scale);
    void drawIcon();

    const QString *m_drawing;
    QString m_bodyText;
    QLabel *m_icon = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_body = nullptr;
    int m_naturalHeight = 0;
    qreal m_scale = 0;
    bool m_shown = false;
};
