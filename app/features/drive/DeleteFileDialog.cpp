/*
 * Asks how a file is to be deleted and sends the delete. The constructor builds two tiles, one per
 * mode, and a Delete button; a tap on a tile goes through setMode, which records the mode in
 * m_mode and has paintTiles draw the tiles, at once or step by step from m_modeChange. The button
 * hands the request to submit, with deleteError as the source of the failure text. Both tiles have
 * to exist before the first setMode, as it checks and paints what m_options holds.
 */
#include "features/drive/DeleteFileDialog.h"

#include "AppScope.h"
#include "services/drive/DriveService.h"
#include "services/drive/DriveTexts.h"
#include "services/session/ServerFailure.h"
#include "services/session/SessionService.h"
#include "services/settings/ScreenConfig.h"
#include "widgets/theme/AppTheme.h"
#include "widgets/theme/ColorMix.h"

#include <QtCore/QVariantAnimation>

#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

using namespace Qt::StringLiterals;

DeleteFileDialog::DeleteFileDialog(QWidget *context, DriveService *drive, const QString &mediaId,
                                   const QString &name)
    : DriveDialog(context, u"Delete “"_s + name + u"”?"_s, u"delete-file-dialog"_s), m_drive(drive),
      m_mediaId(mediaId)
{
    auto *text =
        new QLabel(u"Chats still show this file. Deleting it frees the space; the messages stay and say it "
                   u"was removed by you."_s,
                   this);
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setStyleSheet(AppTheme::scaled(u"color: %1; font-size: 14px;"_s.arg(colors().textMuted.name())));
    content()->addWidget(text);
    content()->addSpacing(8);
    m_modeChange = new QVariantAnimation(this);
    m_modeChange->setDuration(kModeChangeMs);
    m_modeChange->setStartValue(0.0);
    m_modeChange->setEndValue(1.0);
    connect(m_modeChange, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        paintTiles(m_modeChange->property("from").toString(), value.toReal());
    });
    content()->addWidget(
        option(u"allow_requests"_s, u"Allow requests"_s,
               u"People in those chats can ask you to put it back. You'll see how many asked."_s));
    content()->addWidget(option(u"for_good"_s, u"Delete for good"_s,
                                u"No one can ask for it. You can still upload it again yourself."_s));
    // The mode is unchanged here, so this checks the default tile and paints it as chosen without
    // an animation.
    setMode(m_mode);
    setErrorText(&DeleteFileDialog::deleteError);
    addCancel();
    QPushButton *remove = addAction(u"Delete"_s, u"delete-file-submit"_s, true);
    connect(remove, &QPushButton::clicked, this, [this] {
        // The mode is copied at the click, so the request keeps it whatever tile is tapped later.
        // The drive is held weakly: if it is destroyed before the request runs, the delete fails
        // as unreachable instead of calling through a dangling pointer.
        submit([drive = m_drive, id = m_mediaId, mode = m_mode]() -> QCoro::Task<> {
            if (!drive)
                ServerFailure::raiseUnreachable();
            co_await drive->deleteMedia(id, mode);
        });
    });
    connect(this, &DriveDialog::busyChanged, remove, [remove](bool busy) {
        remove->setEnabled(!busy);
        remove->setText(busy ? u"Deleting…"_s : u"Delete"_s);
    });
}

QPushButton *DeleteFileDialog::option(const QString &mode, const QString &title, const QString &explanation)
{
    auto *tile = new QPushButton(title + u"\n"_s + explanation, this);
    tile->setObjectName(u"delete-mode-"_s + mode);
    tile->setAccessibleName(title);
    tile->setAccessibleDescription(explanation);
    // A click on the tile already chosen unchecks it; the setMode call from the same click checks
    // it again.
    tile->setCheckable(true);
    tile->setAutoDefault(false);
    tile->setProperty("mode", mode);
    connect(tile, &QPushButton::clicked, this, [this, mode] { setMode(mode); });
    m_options.append(tile);
    return tile;
}

void DeleteFileDialog::setMode(const QString &mode)
{
    const QString before = std::exchange(m_mode, mode);
    for (QPushButton *tile : std::as_const(m_options))
        tile->setChecked(tile->property("mode").toString() == mode);
    // A running change would go on painting over the look set below.
    m_modeChange->stop();
    AppScope *scope = AppScope::of(this);
    // The first look, a tap on the chosen tile, and reduced motion go at once.
    if (before == mode || !isVisible() || ScreenConfig::reduceMotion(scope ? scope->settings() : nullptr)) {
        paintTiles(before, 1.0);
        return;
    }
    // Set before start(), because the valueChanged handler reads it from the first step on.
    m_modeChange->setProperty("from", before);
    m_modeChange->start();
}

// The two shares add up to 1: going from allow_requests to for_good, at t = 0.25 for_good is drawn
// 0.25 chosen and allow_requests 0.75. When `from` is the current mode, t has no effect.
void DeleteFileDialog::paintTiles(const QString &from, qreal t)
{
    const AppColors &c = colors();
    QColor tint = c.accent;
    tint.setAlphaF(0.05);
    const QColor clear(Qt::transparent);
    for (QPushButton *tile : std::as_const(m_options)) {
        const QString mode = tile->property("mode").toString();
        // How chosen the tile looks: the new one goes to 1, the old one to 0.
        const qreal chosen = mode == m_mode ? (mode == from ? 1.0 : t) : (mode == from ? 1.0 - t : 0.0);
        // The mixed colours are written with their alpha (HexArgb): a plain name() drops it, and
        // the clear background would come out as opaque black.
        tile->setStyleSheet(
            AppTheme::scaled(u"QPushButton { text-align: left; padding: 10px 12px; border-radius: 8px; "
                             u"border: 1px solid %1; background: %2; color: %3; font-size: 13px; }"_s.arg(
                                 mixColors(c.divider, c.accent, chosen).name(QColor::HexArgb),
                                 mixColors(clear, tint, chosen).name(QColor::HexArgb), c.text.name())));
    }
}

QString DeleteFileDialog::deleteError(const std::exception_ptr &error)
{
    // An error that is no refusal leaves the code empty, matches none of the codes below and gets
    // the general text.
    const std::optional<ServerRefusal> refusal = ServerRefusal::of(error);
    const QString code = refusal ? refusal->code : QString();
    if (code == u"media_in_use"_s)
        return u"This file is a sticker. Remove it from the sticker pack instead."_s;
    if (code == u"media_changed"_s)
        return u"This file changed meanwhile. Close this, reload and try again."_s;
    if (code == u"media_removed"_s)
        return u"Kestrano's moderators already removed this file."_s;
    return DriveTexts::failureText(error);
}

QCoro::Task<bool> DeleteFileDialog::showDeleteFileDialog(QWidget *context, DriveService *drive,
                                                         QString mediaId, QString name)
{
    co_return co_await runModal(new DeleteFileDialog(context, drive, mediaId, name));
}
