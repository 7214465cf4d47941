#include "features/actions/MessageRequestBar.h"

#include "widgets/theme/AppTheme.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

MessageRequestBar::MessageRequestBar(bool direct, bool hasPeer, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("message-request-bar"));
    const AppColors &c = colors();
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#message-request-bar { background: %1; border-top: 1px solid %2; }")
                      .arg(c.surface.name(), c.divider.name()));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12, 10, 12, 10);
    auto *note = new QLabel(
        direct ? QStringLiteral("This person isn't in your contacts. They won't know you've seen their "
                                "messages until you accept.")
               : QStringLiteral("You were added by someone who isn't in your contacts."),
        this);
    note->setWordWrap(true);
    note->setAlignment(Qt::AlignCenter);
    note->setStyleSheet(QStringLiteral("color: %1; font-size: 13px;").arg(c.textMuted.name()));
    column->addWidget(note);
    auto *line = new QHBoxLayout;
    column->addLayout(line);
    auto add = [&](const QString &label, const QString &name, bool danger,
                   void (MessageRequestBar::*signal)()) {
        auto *b = new QPushButton(label, this);
        b->setObjectName(name);
        b->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; border: none;"
                                        " padding: 8px 12px; font-size: 14px; font-weight: 600; }"
                                        "QPushButton:disabled { color: %2; }")
                             .arg((danger ? c.danger : c.accent).name(), c.textMuted.name()));
        connect(b, &QPushButton::clicked, this, signal);
        line->addWidget(b);
        m_buttons.append(b);
    };
    add(QStringLiteral("Accept"), QStringLiteral("request-accept"), false, &MessageRequestBar::acceptPressed);
    add(direct ? QStringLiteral("Delete") : QStringLiteral("Leave"), QStringLiteral("request-delete"), true,
        &MessageRequestBar::deletePressed);
    add(QStringLiteral("Report"), QStringLiteral("request-report"), true, &MessageRequestBar::reportPressed);
    if (hasPeer)
        add(QStringLiteral("Block"), QStringLiteral("request-block"), true, &MessageRequestBar::blockPressed);
}

void MessageRequestBar::setBusy(bool busy)
{
    for (QPushButton *b : std::as_const(m_buttons))
        b->setEnabled(!busy);
}
