#pragma once

#include <QtGui/QColor>
#include <QtGui/QIcon>
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>

// One tappable line of a settings form: icon tile, title and subtitle, then a
// spinner or a value, a count badge and a chevron.
class SettingsRow : public QWidget {
    Q_OBJECT
public:
    struct Options {
        QIcon icon;
        std::optional<QColor> iconColor;
        QString title;
        QString subtitle;
        QString value;
        bool busy = false;
        std::function<void()> onTap;
        bool destructive = false;
        bool chevron = true;
        int badgeCount = 0;
        QWidget *extra = nullptr;
        // Stands where the icon tile would (an avatar); the row takes it.
        QWidget *leading = nullptr;
        // An accent check mark at the end: the one chosen of a list.
        bool checked = false;
    };

    explicit SettingsRow(const Options &options, QWidget *parent = nullptr);

    // The 30×30 rounded tile with a white icon in the given colour.
    static QWidget *iconTile(const QIcon &icon, const QColor &color, QWidget *parent);
    // The same tile as a picture, for rows that are painted.
    static QPixmap tilePixmap(const QIcon &icon, const QColor &color);
    // Title and subtitle column shared by every kind of row.
    static QWidget *textColumn(const QString &title, const QString &subtitle, const QColor &titleColor,
                               QWidget *extra, QWidget *parent);
    // What makes a row work by keyboard: Space, Enter and Return act as a
    // tap, and a focused row draws a frame in the accent colour.
    static bool isActivationKey(const QKeyEvent *event);
    static void paintFocusFrame(QWidget *row);

    // The press and hover feedback drawn over a tappable row: the alpha of
    // its wash, 0 when none shows.
    qreal inkStrength() const;

protected:
    bool event(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    std::function<void()> m_onTap;
    bool m_pressed = false;
};
