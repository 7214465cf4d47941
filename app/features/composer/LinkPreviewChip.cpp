/*
 * Shows the first web address of the draft in a chip, and hides the chip when there is none or
 * when it is dismissed. A changed signal from the controller leads to follow, which works out the
 * visible state anew from the text and the dismissed flag. The close button only emits dismiss:
 * the flag changes through setDismissed alone, so whoever handles the signal has to call it for
 * the chip to go.
 */
#include "features/composer/LinkPreviewChip.h"

#include "features/composer/EntityTextController.h"
#include "features/thread/bubble/LinkifiedText.h"
#include "widgets/icons/Icons.h"
#include "widgets/text/ElidedLabel.h"
#include "widgets/theme/AppTheme.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

using namespace Qt::StringLiterals;

std::optional<QString> firstTypedLink(const QString &text)
{
    // The first "url" entity in the order detectEntities lists them wins; entities of other types
    // are passed over.
    for (const TextEntity &entity : LinkifiedText::detectEntities(text)) {
        if (entity.type == u"url")
            return text.mid(entity.offset, entity.length);
    }
    return std::nullopt;
}

LinkPreviewChip::LinkPreviewChip(EntityTextController *controller, QWidget *parent)
    : QFrame(parent), m_controller(controller), m_icon(new QLabel(this)),
      m_title(new QLabel(u"Link preview"_s, this)), m_link(new ElidedLabel(QString(), Qt::ElideRight, this)),
      m_close(new QToolButton(this))
{
    setObjectName(u"link-preview-chip"_s);
    m_icon->setObjectName(u"link-preview-icon"_s);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 4, 8, 4);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(0);
    m_title->setFont(AppTheme::font(13, QFont::DemiBold));
    m_link->setFont(AppTheme::font(13));
    texts->addWidget(m_title);
    texts->addWidget(m_link);
    m_close->setObjectName(u"dismiss-link-preview"_s);
    m_close->setToolTip(u"No link preview"_s);
    m_close->setAccessibleName(u"No link preview"_s);
    m_close->setAutoRaise(true);
    connect(m_close, &QToolButton::clicked, this, &LinkPreviewChip::dismiss);
    row->addWidget(m_icon);
    row->addLayout(texts, 1);
    row->addWidget(m_close);
    connect(controller, &EntityTextController::changed, this, &LinkPreviewChip::follow);
    connect(&AppTheme::instance(), &AppTheme::changed, this, &LinkPreviewChip::restyle);
    restyle();
    // Starts hidden without looking at the draft; the next changed signal or setDismissed call
    // decides whether it shows.
    hide();
}

// The pixmap, the icon and the title's style sheet hold fixed colours, so a theme change has to
// make them again.
void LinkPreviewChip::restyle()
{
    const AppColors &palette = colors();
    m_icon->setPixmap(Icons::pixmap(u"link"_s, 18, palette.accent, devicePixelRatioF()));
    m_title->setStyleSheet(u"color: %1;"_s.arg(palette.accent.name()));
    m_close->setIcon(Icons::icon(u"close"_s, palette.textMuted, 18));
}

void LinkPreviewChip::setDismissed(bool dismissed)
{
    m_dismissed = dismissed;
    // Followed at once, so clearing the flag brings the chip back for a link still in the draft
    // without waiting for more typing.
    follow();
}

void LinkPreviewChip::follow()
{
    const std::optional<QString> link = m_dismissed ? std::nullopt : firstTypedLink(m_controller->text());
    setVisible(link.has_value());
    if (link) {
        m_link->setFullText(*link);
        setAccessibleName(u"Link preview: "_s + *link);
    }
}
