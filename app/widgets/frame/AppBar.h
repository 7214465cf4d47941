#pragma once

#include <QtWidgets/QWidget>

class QHBoxLayout;
class QLabel;

// The title bar at the top of a page: 48 high, the title at 15 px semi-bold,
// with room for actions at its end.
class AppBar : public QWidget {
    Q_OBJECT
public:
    explicit AppBar(const QString &title, QWidget *parent = nullptr);

    void setTitle(const QString &title);
    QString title() const;
    void addAction(QWidget *action);

private:
    QHBoxLayout *m_layout = nullptr;
    QLabel *m_title = nullptr;
};
