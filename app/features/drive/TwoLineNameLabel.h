#pragma once

#include <QtGui/QColor>
#include <QtGui/QFont>
#include <QtWidgets/QWidget>

// A file's name as a widget: at most two lines of its width, the second cut
// with an ellipsis, however long the name. Screen readers get the whole name.
class TwoLineNameLabel : public QWidget {
    Q_OBJECT
public:
    TwoLineNameLabel(const QString &name, const QFont &font, const QColor &color, QWidget *parent = nullptr);

    const QString &name() const { return m_name; }
    // How many lines the name takes at the widget's width (1 or 2).
    int lineCount() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_name;
    QFont m_font;
    QColor m_color;
};
