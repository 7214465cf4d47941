/*
 * Paints the heading of a row's action sheet: the tile on the left, the name beside it and a line
 * of facts below the name. The constructor joins the facts once, then heightForWidth() and
 * paintEvent() measure the same strings with the same fonts and textWidth(), so the height asked
 * for fits what is drawn. A theme change or a settled picture only causes a repaint.
 */
#include "features/drive/DriveRowSheetHead.h"

#include "features/drive/DriveThumbnails.h"
#include "features/drive/DriveTypeTile.h"
#include "features/drive/TwoLineName.h"
#include "services/drive/DriveTexts.h"
#include "widgets/theme/AppTheme.h"

#include <QtGui/QPainter>

using namespace Qt::StringLiterals;

namespace SheetHead {

constexpr int kPad = 16;
constexpr int kGap = 12;
constexpr int kFactsGap = 2;

QFont nameFont()
{
    return AppTheme::font(15, QFont::DemiBold);
}

QFont factsFont()
{
    return AppTheme::font(13);
}

} // namespace SheetHead

DriveRowSheetHead::DriveRowSheetHead(DriveRow row, DriveThumbnails *thumbnails, QWidget *parent)
    : QWidget(parent), m_row(std::move(row)), m_thumbnails(thumbnails)
{
    setObjectName(u"drive-row-sheet-head"_s);
    // Empty parts go before the join, so a row with a single fact gets no stray comma, and one
    // with none leaves m_facts empty, which drops the second line.
    QStringList facts{m_row.meta(), DriveTexts::shortDate(m_row.date.value_or(QString()))};
    facts.removeAll(QString());
    m_facts = facts.join(u", "_s);
    setAccessibleName(m_row.name);
    setAccessibleDescription(m_facts);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    connect(&AppTheme::instance(), &AppTheme::changed, this, qOverload<>(&QWidget::update));
    // The head has no row in the browser's view: it repaints itself when a picture settles.
    if (m_thumbnails)
        connect(m_thumbnails, &DriveThumbnails::settled, this, qOverload<>(&QWidget::update));
}

int DriveRowSheetHead::textWidth(int width) const
{
    // A width of 340 leaves 340 - 32 - 40 - 12 = 256 for the text. The floor of 1 keeps the width
    // positive in a very narrow widget.
    return std::max(1, width - 2 * SheetHead::kPad - kTile - SheetHead::kGap);
}

int DriveRowSheetHead::heightForWidth(int width) const
{
    const int name = TwoLineName::lineCount(m_row.name, textWidth(width), SheetHead::nameFont()) *
                     QFontMetrics(SheetHead::nameFont()).height();
    const int facts =
        m_facts.isEmpty() ? 0 : SheetHead::kFactsGap + QFontMetrics(SheetHead::factsFont()).height();
    // The tile sets the least height: 40 + 24 = 64, however short the text.
    return std::max(kTile, name + facts) + 2 * SheetHead::kGap;
}

QSize DriveRowSheetHead::sizeHint() const
{
    const int width = std::max(340, this->width());
    return {width, heightForWidth(width)};
}

void DriveRowSheetHead::paintEvent(QPaintEvent *)
{
    const AppColors &c = colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int middle = height() / 2;
    // The picture is asked for in device pixels: 80 at a ratio of 2. The empty index means no view
    // row waits for it, so settled() brings the repaint.
    const int pixels = int(kTile * devicePixelRatioF());
    DriveTypeTile::paint(&p, QRectF(SheetHead::kPad, middle - kTile / 2.0, kTile, kTile), m_row, false,
                         m_thumbnails ? m_thumbnails->picture(m_row, QModelIndex(), pixels) : std::nullopt);
    const int left = SheetHead::kPad + kTile + SheetHead::kGap;
    const int width = textWidth(this->width());
    // These heights must match those in heightForWidth(), or the text would no longer fit the
    // widget.
    const int nameHeight = TwoLineName::lineCount(m_row.name, width, SheetHead::nameFont()) *
                           QFontMetrics(SheetHead::nameFont()).height();
    const int factsHeight =
        m_facts.isEmpty() ? 0 : SheetHead::kFactsGap + QFontMetrics(SheetHead::factsFont()).height();
    const int top = middle - (nameHeight + factsHeight) / 2;
    p.setPen(c.text);
    TwoLineName::draw(&p, QRect(left, top, width, nameHeight), m_row.name, SheetHead::nameFont());
    if (m_facts.isEmpty())
        return;
    p.setPen(c.textMuted);
    p.setFont(SheetHead::factsFont());
    p.drawText(QRect(left, top + nameHeight + SheetHead::kFactsGap, width,
                     QFontMetrics(SheetHead::factsFont()).height()),
               Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(SheetHead::factsFont()).elidedText(m_facts, Qt::ElideRight, width));
}
