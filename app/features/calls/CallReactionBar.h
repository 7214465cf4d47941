#pragma once

#include <QtWidgets/QScrollArea>

// The row of reaction emoji above the call screen's controls, on a
// translucent pill; a click picks one.
class CallReactionBar : public QScrollArea {
    Q_OBJECT
public:
    explicit CallReactionBar(QWidget *parent = nullptr);

    static const QStringList &emoji();

signals:
    void picked(const QString &emoji);

protected:
    void paintEvent(QPaintEvent *event) override;
};
