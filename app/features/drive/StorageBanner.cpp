/*
 * Builds a warning box once from the usage it is given, with a message and a flat button whose
 * click is passed on as seeUsage. DriveUsage::bannerText decides both the wording and whether the
 * box shows; nothing here updates it later, so new usage needs a new banner.
 */
#include "features/drive/StorageBanner.h"

#include "services/drive/DriveUsage.h"
#include "widgets/theme/AppTheme.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

using namespace Qt::StringLiterals;

StorageBanner::StorageBanner(const StorageUsage &usage, QWidget *parent) : QFrame(parent)
{
    setObjectName(u"storage-banner"_s);
    const QString text = DriveUsage::bannerText(usage);
    setVisible(!text.isEmpty());
    // Without a text the frame stays hidden and has no layout, label or button.
    if (text.isEmpty())
        return;
    const AppColors &c = colors();
    QColor fill = c.danger;
    fill.setAlphaF(0.06f);
    QColor border = c.danger;
    border.setAlphaF(0.30f);
    // The id selector keeps the border off the children, and HexArgb carries the alpha that a
    // plain name() would drop.
    setStyleSheet(u"#storage-banner { background: %1; border: 1px solid %2; border-radius: 10px; }"_s.arg(
        fill.name(QColor::HexArgb), border.name(QColor::HexArgb)));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(14, 10, 14, 6);
    auto *label = new QLabel(text, this);
    label->setObjectName(u"storage-banner-text"_s);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(AppTheme::font(14));
    label->setStyleSheet(u"color: %1; border: none; background: transparent;"_s.arg(c.text.name()));
    column->addWidget(label);
    auto *see = new QPushButton(u"See what's using space"_s, this);
    see->setObjectName(u"storage-banner-action"_s);
    see->setFlat(true);
    see->setStyleSheet(u"color: %1; border: none; text-align: left; padding: 4px 0;"_s.arg(c.accent.name()));
    connect(see, &QPushButton::clicked, this, &StorageBanner::seeUsage);
    column->addWidget(see, 0, Qt::AlignLeft);
}
