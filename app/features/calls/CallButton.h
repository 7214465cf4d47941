#pragma once

#include <QtGui/QColor>
#include <QtWidgets/QWidget>

#include <optional>

class QLabel;
class QToolButton;

// A round labelled control of the call screen: a 56-pixel circle with its
// icon over the label. White while its state is on (muted, camera off),
// translucent while off, or its own colour (the red end button).
class CallButton : public QWidget {
    Q_OBJECT
public:
    CallButton(const QString &objectName, QWidget *parent = nullptr);

    void setLook(const QString &icon, const QString &label, bool active,
                 std::optional<QColor> background = std::nullopt);
    QString label() const;
    bool active() const { return m_active; }
    QToolButton *button() const { return m_button; }

signals:
    void clicked();

private:
    QToolButton *m_button;
    QLabel *m_label;
    bool m_active = false;
};
