#include "features/composer/EmojiSuggestionStrip.h"

#include "features/composer/EmojiSuggestions.h"
#include "features/composer/EntityTextController.h"
#include "widgets/theme/AppTheme.h"

#include <QtGui/QWheelEvent>
#include <QtWidgets/QGraphicsDropShadowEffect>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolButton>

using namespace Qt::StringLiterals;

namespace EmojiSuggestionStripLocal {
constexpr int kCell = 44;
} // namespace EmojiSuggestionStripLocal

using EmojiSuggestionStripLocal::kCell;

EmojiSuggestionStrip::EmojiSuggestionStrip(EntityTextController *controller, QWidget *parent)
    : QFrame(parent), m_controller(controller), m_scroll(new QScrollArea(this))
{
    setObjectName(u"emoji-suggestions"_s);
    setAccessibleName(u"Emoji suggestions"_s);
    setFixedHeight(kCell);
    auto *frame = new QHBoxLayout(this);
    frame->setContentsMargins(8, 0, 8, 0);
    // Twelve emoji are wider than a narrow composer: the row scrolls
    // sideways (by the wheel, or as Tab reaches a cell) instead of widening
    // the window.
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setStyleSheet(u"QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"_s);
    m_scroll->viewport()->installEventFilter(this);
    auto *cells = new QWidget(m_scroll);
    m_row = new QHBoxLayout(cells);
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(2);
    m_scroll->setWidget(cells);
    frame->addWidget(m_scroll);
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
        auto *button = new QToolButton(m_row->parentWidget());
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
        // Shown now, so the strip measures its new row at once.
        button->show();
    }
    m_row->addStretch();
    m_scroll->horizontalScrollBar()->setValue(0);
    updateGeometry();
}

QSize EmojiSuggestionStrip::sizeHint() const
{
    // As wide as its emoji; the composer's column holds it to what fits.
    const QMargins margins = layout()->contentsMargins();
    return {margins.left() + m_row->sizeHint().width() + margins.right(), kCell};
}

bool EmojiSuggestionStrip::eventFilter(QObject *watched, QEvent *event)
{
    // An upright wheel turns the row sideways.
    if (watched == m_scroll->viewport() && event->type() == QEvent::Wheel) {
        const QPoint delta = static_cast<QWheelEvent *>(event)->angleDelta();
        QScrollBar *bar = m_scroll->horizontalScrollBar();
        bar->setValue(bar->value() - (delta.x() != 0 ? delta.x() : delta.y()));
        return true;
    }
    return QFrame::eventFilter(watched, event);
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
