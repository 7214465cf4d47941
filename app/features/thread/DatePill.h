#pragma once

#include <QtCore/QDate>
#include <QtWidgets/QWidget>

// The floating date over the top of the thread while the user scrolls it:
// a rounded pill with the day of the rows at the top edge.
class DatePill : public QWidget {
    Q_OBJECT
public:
    explicit DatePill(QWidget *parent = nullptr);
    void setDay(const QDate &day);
    const QDate &day() const { return m_day; }
    QString text() const { return m_text; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QDate m_day;
    QString m_text;
};
