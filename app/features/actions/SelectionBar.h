#pragma once

#include <QtWidgets/QWidget>

class QLabel;
class QToolButton;

// The bar that stands in for the thread's header while messages are
// selected: cancel, "N selected", then Copy and Forward (not in a protected
// chat), Report (enabled for a reportable selection) and Delete.
class SelectionBar : public QWidget {
    Q_OBJECT
public:
    explicit SelectionBar(QWidget *parent = nullptr);

    void set(qsizetype count, bool contentLocked, bool reportable);
    QString title() const;

signals:
    void cancelled();
    void copyPressed();
    void forwardPressed();
    void reportPressed();
    void deletePressed();

private:
    QToolButton *button(const QString &icon, const QString &label, const QString &name, bool danger);

    QLabel *m_title = nullptr;
    QToolButton *m_copy = nullptr;
    QToolButton *m_forward = nullptr;
    QToolButton *m_report = nullptr;
};
