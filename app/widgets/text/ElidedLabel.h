#pragma once

#include <QtWidgets/QLabel>

// A one-line plain-text label that cuts its text with an ellipsis to the
// width it is given (names of any length).
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(const QString &text, Qt::TextElideMode mode = Qt::ElideRight,
                         QWidget *parent = nullptr);

    void setFullText(const QString &text);
    const QString &fullText() const { return m_text; }
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void elide();

    QString m_text;
    Qt::TextElideMode m_mode;
};
