/*
 * Lets the user pick a timer from a fixed list and hands the choice back in seconds. A choice
 * travels as text: the row key is the decimal number, and pick() turns the chosen key back into
 * one. The base class lays the rows out first; the constructor then moves them into a scroll area
 * under a hint.
 */
#include "features/secret/SecretTtlSheet.h"

#include "services/secret/SecretChatTexts.h"
#include "widgets/theme/AppTheme.h"

#include <QtCore/QPointer>
#include <QtGui/QScreen>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

namespace {

QList<SheetDialog::Row> ttlRows(qint64 current)
{
    QList<SheetDialog::Row> rows;
    for (const qint64 seconds : SecretTtlSheet::choices()) {
        SheetDialog::Row row;
        row.key = QString::number(seconds);
        row.label = SecretChatTexts::ttlChoice(seconds);
        row.objectName = QStringLiteral("ttl-") + row.key;
        // When current is not among the choices, no row is checked.
        row.checked = seconds == current;
        rows.append(row);
    }
    return rows;
}

} // namespace

SecretTtlSheet::SecretTtlSheet(QWidget *context, qint64 current)
    : SheetDialog(context, QStringLiteral("Self-destruct timer"), ttlRows(current))
{
    setObjectName(QStringLiteral("secret-ttl-sheet"));
    // The rows move into a scrolling column under the explanation.
    auto *column = new QWidget;
    auto *columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(0);
    // Taking item 0 until none is left empties the layout. Deleting the item leaves its widget
    // alive, which addWidget has already given to the column.
    while (QLayoutItem *item = rowsLayout()->takeAt(0)) {
        if (QWidget *row = item->widget())
            columnLayout->addWidget(row);
        delete item;
    }
    auto *hint = new QLabel(QStringLiteral("Messages disappear this long after they have been read."), this);
    hint->setObjectName(QStringLiteral("secret-ttl-hint"));
    hint->setWordWrap(true);
    hint->setFont(AppTheme::font(13));
    hint->setContentsMargins(16, 0, 16, 8);
    hint->setStyleSheet(QStringLiteral("color: %1;").arg(colors().textMuted.name()));
    rowsLayout()->addWidget(hint);
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(column);
    const QWidget *window = context ? context->window() : nullptr;
    const int room = window ? window->height() - 140 : 600;
    // A window 700 high leaves 560 for the rows. One 200 high leaves 60, which std::max lifts to
    // 120, since std::clamp needs an upper bound no smaller than the lower.
    scroll->setMinimumHeight(std::clamp(column->sizeHint().height(), 120, std::max(120, room)));
    rowsLayout()->addWidget(scroll);
}

const QList<qint64> &SecretTtlSheet::choices()
{
    static const QList<qint64> kChoices = {0,  1,  2,  3,  4,  5,  6,  7,    8,     9,     10,
                                           11, 12, 13, 14, 15, 30, 60, 3600, 86400, 604800};
    return kChoices;
}

QCoro::Task<std::optional<qint64>> SecretTtlSheet::pick(QWidget *context, qint64 current)
{
    auto *sheet = new SecretTtlSheet(context, current);
    std::optional<QString> chosen;
    // The answer is copied as the sheet finishes, so the sheet is not touched after run() returns.
    QObject::connect(sheet, &QDialog::finished, sheet, [&chosen, sheet] { chosen = sheet->chosen(); });
    co_await run(sheet);
    if (!chosen)
        co_return std::nullopt;
    // The key "0" gives 0, a real choice, unlike the empty result above.
    co_return chosen->toLongLong();
}
