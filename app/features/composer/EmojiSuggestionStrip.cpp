#include "features/composer/EmojiSuggestionStrip.h"

#include "features/composer/EmojiSuggestions.h"
#include "features/composer/EntityTextController.h"
#include "widgets/theme/AppTheme.h"

#include <QtWidgets/QGraphicsDropShadowEffect>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QToolButton>

using namespace Qt::StringLiterals;

namespace EmojiSuggestionStripLocal {
constexpr int kCell = 44;
} // namespace EmojiSuggestionStripLocal

using EmojiSuggestionStripLocal::kCell;

EmojiSuggestionStrip::EmojiSuggestionStrip(EntityTextController *controller, QWidget *parent)
    : QFrame(parent), m_controller(controller), m_row(new QHBoxLayout(this))
{
    setObjectName(u"emoji-suggestions"_s);
    setAccessibleName(u"Emoji suggestions"_s);
    m_row->setContentsMargins(8, 0, 8, 0);
    m_row->setSpacing(2);
    setFixedHeight(kCell);
    // A card raised a little above the conversation.
    auto *shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(6);
    shadow->setOffset(0, 1);
    shadow->setColor(QColor(0, 0, 0, 50));
    setGraphicsEffect(shadow);
    connect(controller, &EntityTextController::changed, this, &EmojiSuggestionStrip::follow);
    connect(&AppTheme::instance(), &AppTheme::changed, this, &EmojiSuggestionStrip::restyle);
    restyle();
    hide();
}

void EmojiSuggestionStrip::restyle()
{
    setStyleSheet(
        u"QFrame#emoji-suggestions { background: %1; border-radius: 16px; }"_s.arg(colors().surface.name()));
}

void EmojiSuggestionStrip::follow()
{
    std::optional<EmojiSuggestion> suggestion;
    if (m_controller->selectionValid() && m_controller->selectionCollapsed())
        suggestion = emojiSuggestionsFor(m_controller->text(), m_controller->selectionBase());
    const QStringList next = suggestion ? suggestion->emoji : QStringList();
    if (next == m_shown)
        return;
    m_shown = next;
    while (QLayoutItem *item = m_row->takeAt(0)) {
        // A chosen button is deleted from inside its own click.
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    showIfAllowed();
    QFont font = AppTheme::font(26);
    font.setFamilies(QStringList{u"Noto Color Emoji"_s});
    for (const QString &emoji : std::as_const(m_shown)) {
        auto *button = new QToolButton(this);
        button->setText(emoji);
        button->setFont(font);
        button->setAutoRaise(true);
        // A square cell as high as the strip: the emoji, not the width a
        // text button would claim for it.
        button->setFixedSize(kCell, kCell);
        button->setAccessibleName(u"Insert "_s + emoji);
        button->setFocusPolicy(Qt::TabFocus);
        connect(button, &QToolButton::clicked, this, [this, emoji] { choose(emoji); });
        m_row->addWidget(button);
    }
    m_row->addStretch();
}

void EmojiSuggestionStrip::setAllowed(bool allowed)
{
    m_allowed = allowed;
    showIfAllowed();
}

void EmojiSuggestionStrip::showIfAllowed()
{
    setVisible(m_allowed && !m_shown.isEmpty());
}

void EmojiSuggestionStrip::choose(const QString &emoji)
{
    const int caret = m_controller->selectionBase();
    const std::optional<EmojiSuggestion> suggestion = emojiSuggestionsFor(m_controller->text(), caret);
    if (!suggestion)
        return;
    m_controller->replaceRange(suggestion->start, caret, emoji);
}
