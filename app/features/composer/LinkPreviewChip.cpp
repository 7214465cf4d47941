#include "features/composer/LinkPreviewChip.h"

#include "features/composer/EntityTextController.h"
#include "features/thread/bubble/LinkifiedText.h"
#include "widgets/icons/Icons.h"
#include "widgets/theme/AppTheme.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

using namespace Qt::StringLiterals;

std::optional<QString> firstTypedLink(const QString &text)
{
    for (const TextEntity &entity : LinkifiedText::detectEntities(text)) {
        if (entity.type == u"url")
            return text.mid(entity.offset, entity.length);
    }
    return std::nullopt;
}

LinkPreviewChip::LinkPreviewChip(EntityTextController *controller, QWidget *parent)
    : QFrame(parent), m_controller(controller), m_link(new QLabel(this))
{
    setObjectName(u"link-preview-chip"_s);
    const AppColors &palette = colors();
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 4, 8, 4);
    auto *icon = new QLabel(this);
    icon->setPixmap(Icons::pixmap(u"link"_s, 18, palette.accent, devicePixelRatioF()));
    auto *texts = new QVBoxLayout;
    texts->setSpacing(0);
    auto *title = new QLabel(u"Link preview"_s, this);
    title->setFont(AppTheme::font(13, QFont::DemiBold));
    title->setStyleSheet(u"color: %1;"_s.arg(palette.accent.name()));
    m_link->setFont(AppTheme::font(13));
    texts->addWidget(title);
    texts->addWidget(m_link);
    auto *close = new QToolButton(this);
    close->setObjectName(u"dismiss-link-preview"_s);
    close->setToolTip(u"No link preview"_s);
    close->setAccessibleName(u"No link preview"_s);
    close->setAutoRaise(true);
    close->setIcon(Icons::icon(u"close"_s, palette.textMuted, 18));
    connect(close, &QToolButton::clicked, this, &LinkPreviewChip::dismiss);
    row->addWidget(icon);
    row->addLayout(texts, 1);
    row->addWidget(close);
    connect(controller, &EntityTextController::changed, this, &LinkPreviewChip::follow);
    hide();
}

void LinkPreviewChip::setDismissed(bool dismissed)
{
    m_dismissed = dismissed;
    follow();
}

void LinkPreviewChip::follow()
{
    const std::optional<QString> link = m_dismissed ? std::nullopt : firstTypedLink(m_controller->text());
    setVisible(link.has_value());
    if (link) {
        m_link->setText(m_link->fontMetrics().elidedText(*link, Qt::ElideRight, 360));
        setAccessibleName(u"Link preview: "_s + *link);
    }
}
