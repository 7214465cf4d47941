/*
 * Builds the wallpaper menu as a SheetDialog and returns the key the user picks. The list of named
 * wallpapers drives the rows and a gallery row follows them; a second pass over the dialog's
 * buttons then gives each keyed row its icon, a colour swatch or a framed glyph. The coroutine at
 * the end runs that same sheet and passes on its answer.
 */
#include "features/actions/WallpaperSheet.h"

#include "widgets/icons/Icons.h"
#include "widgets/popup/SheetDialog.h"
#include "widgets/theme/AppColors.h"
#include "widgets/theme/AppTheme.h"

#include <QtGui/QPainter>
#include <QtWidgets/QPushButton>

namespace WallpaperSheet {

namespace {

// A 32-pixel box with rounded corners and a thin border: filled with a
// colour (a swatch), or holding a glyph.
QIcon box(qreal dpr, const std::optional<QColor> &fill, const QString &glyph = {})
{
    constexpr int kSize = 32;
    // The pixmap has 32 times dpr pixels a side, 64 at a ratio of 2, while the painter keeps
    // working in 32 logical units.
    QPixmap pixmap(QSize(kSize, kSize) * dpr);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    if (fill)
        painter.setBrush(*fill);
    painter.setPen(QPen(colors().divider, 1));
    // The half-pixel inset puts the middle of the 1-pixel border on pixel centres, so at a ratio
    // of 1 it stays crisp and isn't cut at the edges.
    painter.drawRoundedRect(QRectF(0.5, 0.5, kSize - 1, kSize - 1), 6, 6);
    // A 20-pixel glyph at 6 leaves 6 pixels on each side of the 32.
    if (!glyph.isEmpty())
        painter.drawPixmap(6, 6, Icons::pixmap(glyph, 20, colors().textMuted, dpr));
    return QIcon(pixmap);
}

} // namespace

const QList<std::pair<QString, QString>> &named()
{
    static const QList<std::pair<QString, QString>> list{
        {QStringLiteral("default"), QStringLiteral("Use my default")},
        {QStringLiteral("plain"), QStringLiteral("Plain")},
        {QStringLiteral("dusk"), QStringLiteral("Dusk")},
        {QStringLiteral("sand"), QStringLiteral("Sand")},
        {QStringLiteral("forest"), QStringLiteral("Forest")},
        {QStringLiteral("ink"), QStringLiteral("Ink")},
    };
    return list;
}

SheetDialog *sheet(QWidget *context, const QString &current, bool hasPhoto)
{
    QList<SheetDialog::Row> rows;
    // A photo checks the gallery row alone; otherwise the row whose key equals current is checked,
    // and an unlisted key checks none.
    for (const auto &[key, label] : named())
        rows.append({key, label, QString(), QStringLiteral("wallpaper-") + key, QString(), false,
                     !hasPhoto && key == current});
    rows.append({kGallery, QStringLiteral("Choose from gallery"), QString(),
                 QStringLiteral("wallpaper-gallery"), QString(), false, hasPhoto});
    auto *dialog = new SheetDialog(context, QStringLiteral("Wallpaper"), rows);
    dialog->setObjectName(QStringLiteral("wallpaper-picker"));
    for (QPushButton *button : dialog->findChildren<QPushButton *>()) {
        const QString key = button->property("rowKey").toString();
        // A button without a rowKey is no wallpaper row and gets no icon.
        if (key.isEmpty())
            continue;
        const qreal dpr = dialog->devicePixelRatioF();
        // A key for which wallpaperColor() has no colour gets a swatch in the plain background
        // colour.
        button->setIcon(
            key == kGallery
                ? box(dpr, std::nullopt, QStringLiteral("gallery"))
                : box(dpr,
                      wallpaperColor(key, AppTheme::instance().brightness()).value_or(colors().background)));
        button->setIconSize(QSize(32, 32));
    }
    return dialog;
}

QCoro::Task<std::optional<QString>> choose(QWidget *context, QString current, bool hasPhoto)
{
    SheetDialog *dialog = sheet(context, current, hasPhoto);
    std::optional<QString> chosen;
    // The answer is copied when the dialog finishes, while it still exists; chosen lives in this
    // waiting frame.
    QObject::connect(dialog, &QDialog::finished, dialog, [&chosen, dialog] { chosen = dialog->chosen(); });
    co_await SheetDialog::run(dialog);
    co_return chosen;
}

} // namespace WallpaperSheet
