#include "features/drive/CloudStorageScreen.h"

#include "AppScope.h"
#include "core/Async.h"
#include "features/actions/FileActions.h"
#include "features/drive/DriveBrowser.h"
#include "services/drive/DriveService.h"
#include "services/drive/DriveTexts.h"
#include "services/drive/DriveUploadQueue.h"
#include "services/session/SessionService.h"
#include "widgets/popup/PopupRouting.h"

#include <QtCore/QTimer>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

using namespace Qt::StringLiterals;

CloudStorageScreen::CloudStorageScreen(DriveSection section, QWidget *parent)
    : HomePage(DriveNames::sectionLabel(section), parent)
{
    setObjectName(u"cloud-storage-screen"_s);
    m_place.section = section;
    AppScope *scope = AppScope::of(parent);
    m_drive = scope ? scope->drive() : nullptr;
    m_usageTimer = new QTimer(this);
    m_usageTimer->setSingleShot(true);
    m_usageTimer->setInterval(500);
    connect(m_usageTimer, &QTimer::timeout, this, &CloudStorageScreen::loadUsage);

    QPointer<CloudStorageScreen> self(this);
    DriveBrowser::Hooks hooks;
    hooks.openFolder = [self](const QString &folderId) {
        if (!self)
            return;
        DrivePlace next = self->m_place;
        next.folderId = folderId.isEmpty() ? std::nullopt : std::optional(folderId);
        next.chatFolder.reset();
        next.query.clear();
        self->setPlace(next);
    };
    hooks.openChatFolder = [self](ChatFolder folder) {
        if (!self)
            return;
        DrivePlace next = self->m_place;
        next.chatFolder = folder;
        next.filter = ChatFileFilter::All;
        self->setPlace(next);
    };
    hooks.path = [self](const QList<PathCrumb> &path) {
        if (self) {
            self->m_path = path;
            self->showTitle();
        }
    };
    hooks.selecting = [self](bool selecting) {
        if (self)
            self->m_selecting = selecting;
    };
    hooks.usageChanged = [self] {
        if (self)
            self->loadUsage();
    };
    hooks.openChat = [self](const QString &chatId, const QString &messageId) {
        if (self)
            PopupRouting::openChatFromPopup(self, chatId, std::nullopt, messageId);
    };
    hooks.manageStorage = [self] {
        if (!self)
            return;
        DrivePlace usage;
        usage.section = DriveSection::Usage;
        self->setPlace(usage);
    };
    m_browser = new DriveBrowser(m_drive, std::move(hooks), this);
    auto *column = new QVBoxLayout(body());
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_browser);
    disconnect(backButton(), nullptr, this, nullptr);
    connect(backButton(), &QToolButton::clicked, this, &CloudStorageScreen::goBack);

    if (m_drive) {
        // Uploads go on after the screen closes; only the newest screen hears them.
        m_uploads = m_drive->uploads();
        m_uploads->setHooks(
            this,
            [self] {
                if (self)
                    self->reloadListing();
            },
            [self](std::exception_ptr error) {
                if (!self)
                    return;
                const std::optional<ServerRefusal> refusal = ServerRefusal::of(error);
                runDetached(
                    FileActions::showStorageFullDialog(self, refusal ? refusal->details : std::nullopt),
                    u"drive"_s, u"storage-full dialog failed"_s);
            });
        m_usage = m_drive->lastUsage();
        connect(m_drive, &DriveService::driveEvent, this,
                [this](const QString &name, const QJsonObject &) { onDriveEvent(name); });
        runDetached(m_drive->refreshStorageRequests(), u"drive"_s, u"storage requests failed"_s);
    }
    loadUsage();
    setPlace(m_place);
}

CloudStorageScreen::~CloudStorageScreen()
{
    if (m_uploads)
        m_uploads->clearHooks(this);
}

void CloudStorageScreen::setPlace(const DrivePlace &place)
{
    m_place = place;
    if (!(place.folderId) && m_path.size() > 0)
        m_path.clear();
    // Sections without a browser (links, requests, usage) have views of their
    // own; until they come the section shows only its name.
    const bool browsed = place.section != DriveSection::Links && place.section != DriveSection::Requests &&
                         place.section != DriveSection::Usage;
    m_browser->setVisible(browsed);
    if (browsed)
        m_browser->setPlace(place);
    showTitle();
}

void CloudStorageScreen::showTitle()
{
    QString title = DriveNames::sectionLabel(m_place.section);
    if (m_place.chatFolder)
        title = DriveNames::chatFolderLabel(*m_place.chatFolder);
    else if (m_place.folderId && !m_path.isEmpty())
        title = m_path.last().name;
    if (!m_place.query.isEmpty())
        title = u"Search"_s;
    setTitle(title);
}

void CloudStorageScreen::goBack()
{
    if (m_browser->clearSelection())
        return;
    DrivePlace up = m_place;
    if (m_place.chatFolder) {
        up.chatFolder.reset();
        up.filter = ChatFileFilter::All;
        setPlace(up);
        return;
    }
    if (m_place.folderId) {
        // The path ends with the folder itself; its parent is the crumb before.
        up.folderId = m_path.size() >= 2 ? std::optional(m_path.at(m_path.size() - 2).id) : std::nullopt;
        setPlace(up);
        return;
    }
    PopupRouting::closeScreen(this);
}

void CloudStorageScreen::reloadListing()
{
    m_browser->reload();
}

void CloudStorageScreen::onDriveEvent(const QString &name)
{
    if (name == u"storage.usage"_s) {
        // A burst of figures makes one load, 500 ms after the last.
        m_usageTimer->start();
    } else if (name == u"media.removed_by_owner"_s || name == u"media.restored"_s) {
        if (m_place.chatFolder)
            reloadListing();
    } else if (name == u"share.access_decided"_s) {
        if (m_place.section == DriveSection::Shared)
            reloadListing();
    }
}

void CloudStorageScreen::loadUsage()
{
    runDetached(loadUsageNow(), u"drive"_s, u"usage failed"_s);
}

QCoro::Task<> CloudStorageScreen::loadUsageNow()
{
    if (!m_drive)
        co_return;
    const Settled<StorageUsage> usage = co_await settleWhileAlive(this, m_drive->loadUsage());
    if (usage.ok()) {
        m_usage = *usage.value;
        m_usageError.reset();
    } else {
        // The last known figures stay.
        m_usageError = DriveTexts::failureText(usage.error);
    }
    emit usageLoaded();
}
