#pragma once

#include <QtWidgets/QFrame>

#include <optional>

class ElidedLabel;
class EntityTextController;
class QLabel;
class QToolButton;

// The first web address typed in the draft (none when there is none).
std::optional<QString> firstTypedLink(const QString &text);

// The chip above the composer that says a link preview will go with the
// message; closing it asks for no preview until the next send.
class LinkPreviewChip : public QFrame {
    Q_OBJECT
public:
    explicit LinkPreviewChip(EntityTextController *controller, QWidget *parent = nullptr);
    void setDismissed(bool dismissed);
    bool dismissed() const { return m_dismissed; }

signals:
    void dismiss();

private:
    void follow();
    void restyle();

    EntityTextController *m_controller;
    QLabel *m_icon;
    QLabel *m_title;
    ElidedLabel *m_link;
    QToolButton *m_close;
    bool m_dismissed = false;
};
