/*
 * Lays out a note above a wrapping row of buttons, with wording and buttons picked by whether the
 * chat is direct and has a peer. The bar carries out nothing itself: each click is passed on as a
 * signal, and setBusy() switches the whole row off or on.
 */
#include "features/actions/MessageRequestBar.h"

#include "widgets/frame/WrapLayout.h"
#include "widgets/theme/AppTheme.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

// The title is used for a direct chat only, as the start of the sentence; the group text leaves it
// out.
QString MessageRequestBar::noteText(bool direct, const QString &title)
{
    return direct
               ? title +
                     QStringLiteral(
                         " wants to message you. They won\u2019t know you\u2019ve seen it until you accept.")
               : QStringLiteral("You were added to this group by someone not in your contacts.");
}

MessageRequestBar::MessageRequestBar(bool direct, bool hasPeer, const QString &title, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("message-request-bar"));
    const AppColors &c = colors();
    // A plain QWidget subclass does not paint a style sheet's background or border without this
    // attribute.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#message-request-bar { background: %1; border-top: 1px solid %2; }")
                      .arg(c.surface.name(), c.divider.name()));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);
    auto *note = new QLabel(noteText(direct, title), this);
    note->setObjectName(QStringLiteral("request-note"));
    note->setWordWrap(true);
    note->setAlignment(Qt::AlignCenter);
    note->setStyleSheet(
        AppTheme::scaled(QStringLiteral("color: %1; font-size: 13px;").arg(c.textMuted.name())));
    column->addWidget(note);
    // Centred, wrapping to further lines on a narrow conversation.
    auto *line = new WrapLayout(nullptr, 8);
    line->setCentred(true);
    column->addLayout(line);
    enum class Look { Plain, Danger, Filled };
    // The signal is passed as a member pointer, so one helper wires every button. The buttons
    // belong to the bar; m_buttons only lists them for setBusy().
    auto add = [&](const QString &label, const QString &name, Look look,
                   void (MessageRequestBar::*signal)()) {
        auto *b = new QPushButton(label, this);
        b->setObjectName(name);
        const QString text = look == Look::Filled   ? QStringLiteral("white")
                             : look == Look::Danger ? c.danger.name()
                                                    : c.accent.name();
        const QString fill = look == Look::Filled ? c.accent.name() : QStringLiteral("transparent");
        b->setStyleSheet(AppTheme::scaled(
            QStringLiteral("QPushButton { color: %1; background: %2; border: none; border-radius: 8px;"
                           " padding: 8px 14px; font-size: 14px; font-weight: 600; }"
                           "QPushButton:disabled { color: %3; }")
                .arg(text, fill, c.textMuted.name())));
        connect(b, &QPushButton::clicked, this, signal);
        line->addWidget(b);
        m_buttons.append(b);
    };
    // The order of these calls is the order on screen. A direct chat with a peer shows Block,
    // Report, Delete, Accept; a group without one shows Report, Leave, Accept.
    if (hasPeer)
        add(QStringLiteral("Block"), QStringLiteral("request-block"), Look::Danger,
            &MessageRequestBar::blockPressed);
    add(QStringLiteral("Report"), QStringLiteral("request-report"), Look::Danger,
        &MessageRequestBar::reportPressed);
    // Delete and Leave share the object name and the signal, so a listener has to know itself
    // which kind of chat it is dealing with.
    add(direct ? QStringLiteral("Delete") : QStringLiteral("Leave"), QStringLiteral("request-delete"),
        Look::Plain, &MessageRequestBar::deletePressed);
    add(QStringLiteral("Accept"), QStringLiteral("request-accept"), Look::Filled,
        &MessageRequestBar::acceptPressed);
}

// A disabled button emits no clicks, so a second answer cannot be given until setBusy(false).
void MessageRequestBar::setBusy(bool busy)
{
    for (QPushButton *b : std::as_const(m_buttons))
        b->setEnabled(!busy);
}
