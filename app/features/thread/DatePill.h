#pragma once

#include <QtCore/QDate>
#include <QtWidgets/QWidget>

class QPainter;
class QVariantAnimation;

// The floating date over the top of the thread while the user scrolls it:
// a rounded pill with the day of the rows at the top edge. It fades in and
// out over 250 ms, or shows and hides at once when asked to.
class DatePill : public QWidget {
    Q_OBJECT
public:
    static constexpr int kFadeMs = 250;
    static constexpr int kHeight = 24;

    // The pill of `text` centred in `band` (kHeight high): the same look
    // for the floating date and the day lines between the rows.
    static void paint(QPainter *painter, const QRectF &band, const QString &text, qreal opacity = 1.0);

    explicit DatePill(QWidget *parent = nullptr);
    void setDay(const QDate &day);
    const QDate &day() const { return m_day; }
    QString text() const { return m_text; }
    QSize sizeHint() const override;

    // Fades to shown or hidden; without `animate` the change is at once. The
    // widget stays visible until a fade out ends.
    void setShown(bool shown, bool animate);
    bool shown() const { return m_shown; }
    qreal opacity() const { return m_opacity; }
    bool fading() const;

signals:
    // setShown changed where the pill is going (its fade, if any, started).
    void shownChanged(bool shown);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void setOpacity(qreal opacity);

    QDate m_day;
    QString m_text;
    bool m_shown = false;
    qreal m_opacity = 0;
    QVariantAnimation *m_fade = nullptr;
};
