/*
 * Turns the user's choice of files, a disk folder or a new name into work for the drive. Both
 * upload coroutines take the same course: check the usage figures held by the screen, wait for a
 * picker, then give the drive's upload queue a list and a target. Making a folder skips the usage
 * check and goes through a name dialog. The sheet only starts these same coroutines. The controls
 * can be destroyed during a wait, so members are read afterwards only once a QPointer to this
 * object has been tested.
 */
#include "features/drive/DriveUploadControls.h"

#include "core/Async.h"
#include "features/actions/FileActions.h"
#include "features/attach/BottomSheet.h"
#include "features/attach/FilePicking.h"
#include "features/drive/NameDialog.h"
#include "services/drive/DriveFolderWalk.h"
#include "services/drive/DriveService.h"
#include "services/drive/DriveUploadQueue.h"
#include "widgets/icons/Icons.h"
#include "widgets/theme/AppTheme.h"

#include <QtCore/QJsonObject>
#include <QtCore/QTimer>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

DriveUploadControls::FolderPicker &folderPicker()
{
    // One picker for the whole process, made on first use. Returning a reference lets
    // setFolderPicker assign to the very object chooseFolder reads.
    static DriveUploadControls::FolderPicker picker;
    return picker;
}

QCoro::Task<QString> chooseFolder(QWidget *context)
{
    if (folderPicker())
        co_return co_await folderPicker()(context);
    // This runs a nested event loop, so the controls can go away before it returns even though
    // nothing is awaited here. The test of self in uploadFolder covers this case too.
    co_return QFileDialog::getExistingDirectory(context ? context->window() : nullptr, u"Upload folder"_s);
}

} // namespace

DriveUploadControls::DriveUploadControls(QWidget *context, DriveService *drive, Hooks hooks)
    : QObject(context), m_context(context), m_drive(drive), m_hooks(std::move(hooks))
{
}

void DriveUploadControls::setFolderPicker(FolderPicker picker)
{
    folderPicker() = std::move(picker);
}

bool DriveUploadControls::refuseIfFull()
{
    // Without a usage hook there are no figures. The code below reads through the optional, so it
    // needs uploadsBlocked to answer false for an empty one.
    const std::optional<StorageUsage> usage = m_hooks.usage ? m_hooks.usage() : std::nullopt;
    if (!StorageUsage::uploadsBlocked(usage))
        return false;
    // The same dialog as the server's refusal, from the figures held here.
    const QJsonObject details{{u"used"_s, double(usage->used)}, {u"limit"_s, double(usage->limit)}};
    // Started on its own, so the caller gets its answer at once and stops without waiting for the
    // user to close the dialog.
    runDetached(FileActions::showStorageFullDialog(m_context, details), u"drive"_s,
                u"storage-full dialog failed"_s);
    return true;
}

QCoro::Task<> DriveUploadControls::uploadFiles(bool gallery)
{
    if (refuseIfFull())
        co_return;
    QPointer<DriveUploadControls> self(this);
    const QStringList paths = co_await FilePicking::pickWithFilePicker(m_context, gallery);
    // Self is tested first because m_drive is a member and may not be read once the controls are
    // gone. No paths means nothing was chosen.
    if (!self || paths.isEmpty() || !m_drive)
        co_return;
    QList<DriveUploadQueue::File> files;
    for (const QString &path : paths)
        files.append({path, {}});
    // The target is asked for after the picker closes, so the files go to the folder the screen
    // shows by then. Without a hook they go to the top level.
    m_drive->uploads()->add(files, m_hooks.target ? m_hooks.target() : std::nullopt);
}

QCoro::Task<> DriveUploadControls::uploadFolder()
{
    if (refuseIfFull())
        co_return;
    QPointer<DriveUploadControls> self(this);
    const QString folder = co_await chooseFolder(m_context);
    if (!self || folder.isEmpty())
        co_return;
    // A second wait, so self has to be tested again after it.
    const std::optional<QList<DriveUploadQueue::File>> files = co_await DriveFolderWalk::entriesAsync(folder);
    // A folder that could not be read whole uploads nothing; one without
    // files makes no folders.
    if (!self || !files || files->isEmpty() || !m_drive)
        co_return;
    m_drive->uploads()->add(*files, m_hooks.target ? m_hooks.target() : std::nullopt);
}

QCoro::Task<> DriveUploadControls::newFolder()
{
    QPointer<DriveUploadControls> self(this);
    // The action below captures this copy and the target instead of the controls, so it stays
    // valid if they are destroyed while the dialog is open.
    QPointer<DriveService> drive = m_drive;
    // Unlike the uploads, the target is fixed before the dialog opens.
    const std::optional<QString> target = m_hooks.target ? m_hooks.target() : std::nullopt;
    const bool created =
        co_await NameDialog::showNameDialog(m_context, u"New folder"_s, u"Untitled folder"_s, u"Create"_s,
                                            [drive, target](QString name) -> QCoro::Task<> {
                                                // Throwing keeps a missing drive from passing for a
                                                // folder that was made, as a plain return would.
                                                if (!drive)
                                                    throw std::runtime_error("no drive for the account");
                                                co_await drive->createFolder(name, target);
                                            });
    if (created && self && m_hooks.folderCreated)
        m_hooks.folderCreated();
}

void DriveUploadControls::showUploadSheet()
{
    auto *sheet = new BottomSheet(m_context, 0.3, {0.3});
    sheet->setObjectName(u"drive-upload-sheet"_s);
    sheet->setAccessibleName(u"Upload"_s);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    const AppColors &c = colors();
    // Key, icon and label of each row. The key also picks the action in the click handler, where
    // anything but "file" and "gallery" makes a new folder.
    const QList<std::tuple<QString, QString, QString>> rows{
        {u"file"_s, u"document"_s, u"File"_s},
        {u"gallery"_s, u"gallery"_s, u"Photos and videos"_s},
        {u"folder"_s, u"folder-outline"_s, u"New folder"_s}};
    for (const auto &[key, icon, label] : rows) {
        auto *row = new QPushButton(Icons::icon(icon, c.textMuted, 22), u"  "_s + label, sheet);
        row->setObjectName(u"upload-sheet-"_s + key);
        row->setAccessibleName(label);
        row->setFlat(true);
        row->setFixedHeight(52);
        row->setIconSize(QSize(22, 22));
        row->setCursor(Qt::PointingHandCursor);
        row->setStyleSheet(AppTheme::scaled(
            u"QPushButton { text-align: left; padding-left: 20px; font-size: 15px; color: %1;"
            " border: none; } QPushButton:hover, QPushButton:focus { background: %2; }"_s.arg(
                c.text.name(), c.surface.name())));
        // A row closes the sheet and then runs; any other close does nothing.
        QObject::connect(row, &QPushButton::clicked, this, [this, sheet, choice = key] {
            sheet->accept();
            // The zero timer lets the click and the closing of the sheet finish before a picker or
            // dialog opens. With this object as its context, the call is dropped if the controls
            // are destroyed first.
            QTimer::singleShot(0, this, [this, choice] {
                if (choice == u"file"_s)
                    runDetached(uploadFiles(false), u"drive"_s, u"upload failed"_s);
                else if (choice == u"gallery"_s)
                    runDetached(uploadFiles(true), u"drive"_s, u"upload failed"_s);
                else
                    runDetached(newFolder(), u"drive"_s, u"new folder failed"_s);
            });
        });
        sheet->body()->addWidget(row);
    }
    sheet->body()->addStretch(1);
    sheet->open();
}
