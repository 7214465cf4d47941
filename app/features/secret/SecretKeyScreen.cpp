/*
 * Shows the fingerprint of one secret chat as a picture and as hex, or a sentence when the chat is
 * gone or the key is not there yet. The constructor, the engine's changed signal and a theme
 * change lead to rebuild(). It reads the engine afresh, sums up what it would show in one string,
 * and replaces the whole body when that string differs from the last.
 */
#include "features/secret/SecretKeyScreen.h"

#include "AppScope.h"
#include "features/secret/SecretFingerprint.h"
#include "features/secret/SecretKeyGrid.h"
#include "services/chats/ChatsStore.h"
#include "services/secret/SecretChatAccess.h"
#include "services/secret/SecretChatTexts.h"
#include "widgets/state/EmptyStateView.h"
#include "widgets/theme/AppTheme.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

namespace {

QLabel *keyScreenLine(const QString &text, const QFont &font, const QColor &color, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(font);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // HexArgb keeps the colour's alpha, which name() alone would drop.
    label->setStyleSheet(QStringLiteral("color: %1;").arg(color.name(QColor::HexArgb)));
    return label;
}

} // namespace

SecretKeyScreen::SecretKeyScreen(const QString &secretChatId, QWidget *parent)
    : HomePage(QStringLiteral("Encryption key"), parent), m_chatId(secretChatId)
{
    setObjectName(QStringLiteral("secret-key-screen"));
    AppScope *scope = AppScope::of(this);
    m_engine = new SecretChatAccess(scope ? scope->store() : nullptr, nullptr, this);
    connect(m_engine, &SecretChatAccess::changed, this, &SecretKeyScreen::rebuild);
    // Colours are fixed in the labels when they are built, and the summary string does not hold
    // them, so it is cleared to force a new body.
    connect(&AppTheme::instance(), &AppTheme::changed, this, [this] {
        m_shown.clear();
        rebuild();
    });
    rebuild();
}

void SecretKeyScreen::rebuild()
{
    const std::optional<SecretChat> chat = m_engine->chat(m_chatId);
    const std::optional<QByteArray> fingerprint = chat ? m_engine->fingerprint(m_chatId) : std::nullopt;
    const QString name = chat ? SecretChatTexts::peerName(*chat) : QString();
    // The peer's name is part of the string because the texts quote it, so a rename rebuilds the
    // body. Bytes 0A FF and the name Ann give "0affAnn"; without a key it is "wait:Ann".
    const QString shown = !chat          ? QStringLiteral("gone")
                          : !fingerprint ? QStringLiteral("wait:") + name
                                         : QString::fromLatin1(fingerprint->toHex()) + name;
    if (shown == m_shown)
        return;
    m_shown = shown;
    if (!chat) {
        setBody(new EmptyStateView(QStringLiteral("This secret chat was deleted.")));
        return;
    }
    if (!fingerprint) {
        setBody(new EmptyStateView(QStringLiteral("The key appears once ") + name +
                                   QStringLiteral(" has joined the secret chat.")));
        return;
    }
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto *column = new QWidget;
    column->setObjectName(QStringLiteral("secret-key-body"));
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(0);
    layout->addWidget(new SecretKeyGrid(SecretFingerprint::cells(*fingerprint), column), 0, Qt::AlignHCenter);
    layout->addSpacing(24);
    QFont mono = AppTheme::font(15);
    mono.setFamilies({QStringLiteral("DejaVu Sans Mono"), QStringLiteral("monospace")});
    // Guides the fallback when the named families are not installed; equal digit widths keep the
    // groups in columns.
    mono.setStyleHint(QFont::Monospace);
    const QStringList lines = SecretFingerprint::hexLines(*fingerprint);
    for (int i = 0; i < lines.size(); ++i) {
        QLabel *line = keyScreenLine(lines.at(i), mono, colors().text, column);
        line->setObjectName(QStringLiteral("secret-key-hex-%1").arg(i));
        layout->addWidget(line);
    }
    layout->addSpacing(24);
    layout->addWidget(keyScreenLine(QStringLiteral("Compare this with ") + name +
                                        QStringLiteral("'s screen to confirm the chat is private."),
                                    AppTheme::font(14), colors().textMuted, column));
    layout->addStretch(1);
    // The scroll area owns the column from here on.
    scroll->setWidget(column);
    setBody(scroll);
}
