/*
 * Lists the people who asked for one link and carries out the decisions made on them. Loading
 * fetches the requests, filters and sorts them, and rebuild then draws all rows afresh from three
 * members: the error, the people and the ids being decided. A decision marks its id as busy, waits
 * for the server and, on success, loads again. The rows hold no state of their own, so a change to
 * those members shows only after a rebuild.
 */
#include "features/drive/LinkPeople.h"

#include "core/Async.h"
#include "services/drive/DriveService.h"
#include "services/drive/DriveTexts.h"
#include "widgets/avatar/ChatAvatar.h"
#include "widgets/frame/SnackBarHost.h"
#include "widgets/popup/SheetDialog.h"
#include "widgets/state/ErrorStateView.h"
#include "widgets/state/ProgressIndicator.h"
#include "widgets/text/ElidedLabel.h"
#include "widgets/theme/AppTheme.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

LinkPeople::LinkPeople(DriveService *drive, QString linkId, QWidget *parent)
    : QWidget(parent), m_drive(drive), m_linkId(std::move(linkId))
{
    setObjectName(u"link-people"_s);
    setAccessibleName(u"People with access"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 8, 0, 0);
    column->setSpacing(4);
    auto *title = new QLabel(u"People with access"_s, this);
    title->setFont(AppTheme::font(13));
    title->setStyleSheet(u"color: %1;"_s.arg(colors().textMuted.name()));
    column->addWidget(title);
    m_rows = new QVBoxLayout;
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(0);
    column->addLayout(m_rows);
    if (m_drive) {
        // The event gives only a name here, not a link, so a request for some other link reloads
        // this list too.
        connect(m_drive, &DriveService::driveEvent, this, [this](const QString &name) {
            if (name == QLatin1String("share.access_requested"))
                reload();
        });
    }
    // Nothing is loaded yet, so this draws the spinner that stays until the first answer.
    rebuild();
    reload();
}

QList<AccessRequest> LinkPeople::peopleForLink(const QList<AccessRequest> &all, const QString &linkId)
{
    QList<AccessRequest> out;
    std::copy_if(all.cbegin(), all.cend(), std::back_inserter(out), [&linkId](const AccessRequest &r) {
        // The service is asked by status alone, so requests for other links are dropped here.
        return r.linkId == linkId &&
               (r.status == AccessStatus::Pending || r.status == AccessStatus::Approved);
    });
    // Pending from 9:00, approved from 11:00 and pending from 10:00 come out as 10:00, 9:00,
    // 11:00. The sort is stable, so equal times keep their incoming order.
    std::stable_sort(out.begin(), out.end(), [](const AccessRequest &a, const AccessRequest &b) {
        const bool aPending = a.status == AccessStatus::Pending;
        const bool bPending = b.status == AccessStatus::Pending;
        if (aPending != bPending)
            return aPending;
        return a.createdAt > b.createdAt;
    });
    return out;
}

void LinkPeople::reload()
{
    runDetached(load(), u"drive"_s, u"link people load failed"_s);
}

QCoro::Task<> LinkPeople::load()
{
    if (!m_drive)
        co_return;
    // Numbered: an older answer never replaces a newer one.
    const int load = ++m_loads;
    QPointer<LinkPeople> self(this);
    // Both calls are made before either is awaited, so the second does not have to wait for the
    // first answer.
    auto pending = m_drive->accessRequests(u"pending"_s);
    auto approved = m_drive->accessRequests(u"approved"_s);
    const Settled<QList<AccessRequest>> first = co_await settleWhileAlive(this, std::move(pending));
    const Settled<QList<AccessRequest>> second = co_await settleWhileAlive(this, std::move(approved));
    // With loads 4 and 5 both under way, load 4 finds m_loads at 5 and stops, without a rebuild or
    // the loaded signal.
    if (!self || load != m_loads)
        co_return;
    if (!first.ok() || !second.ok()) {
        // If both calls fail, the first error is shown. The people from an earlier load are kept,
        // but rebuild shows the error in their place until a load succeeds.
        m_error = DriveTexts::failureText(first.ok() ? second.error : first.error);
    } else {
        m_error.reset();
        m_people = peopleForLink(*first.value + *second.value, m_linkId);
    }
    rebuild();
    emit loaded();
}

QCoro::Task<> LinkPeople::decide(AccessRequest request, bool approve)
{
    // The request is taken by value because the rebuild below discards the button whose click
    // handler holds the original. An id already being decided is ignored, so a repeated click
    // sends nothing.
    if (!m_drive || m_deciding.contains(request.id))
        co_return;
    QPointer<LinkPeople> self(this);
    QPointer<DriveService> drive = m_drive;
    // Marked before the rebuild, so the new row has its buttons off while the server answers.
    m_deciding.insert(request.id);
    rebuild();
    const Settled<void> decided =
        co_await settleWhileAlive(this, m_drive->decideAccessRequest(request.id, approve));
    if (!self)
        co_return;
    if (decided.ok()) {
        // The count is refreshed on its own: if it is slow or fails, the decision is not affected.
        if (drive)
            runDetached(drive->refreshStorageRequests(), u"drive"_s, u"request count failed"_s);
        // The id stays marked until the fresh list is in; unmarking it sooner would offer buttons
        // for a request that is already settled.
        co_await load();
        if (!self)
            co_return;
    } else {
        showSnackBar(this, DriveTexts::failureText(decided.error), 4000);
    }
    m_deciding.remove(request.id);
    // Needed even after a successful load, whose own rebuild still saw this id as busy. After a
    // failure it turns the buttons back on.
    rebuild();
}

void LinkPeople::rebuild()
{
    // takeAt hands over the layout item but does not free its widget, so both are released here.
    // The widget goes through deleteLater because a click on one of these buttons leads straight
    // into this method, and deleting the sender inside its own signal could crash.
    while (QLayoutItem *item = m_rows->takeAt(0)) {
        if (QWidget *w = item->widget())
            w->deleteLater();
        delete item;
    }
    // The order of the cases matters: an error hides any older list, an unset list means nothing
    // has loaded yet, and an empty one means the load found nobody.
    if (m_error) {
        auto *error = new ErrorStateView(
            *m_error, [this] { reload(); }, this);
        error->setObjectName(u"link-people-error"_s);
        m_rows->addWidget(error);
        return;
    }
    if (!m_people) {
        auto *spinner = new ProgressIndicator(this);
        spinner->setObjectName(u"link-people-loading"_s);
        spinner->setState({ProgressIndicator::State::Kind::Spinner, std::nullopt});
        m_rows->addWidget(spinner, 0, Qt::AlignHCenter);
        return;
    }
    if (m_people->isEmpty()) {
        auto *empty = new QLabel(u"Nobody yet. People who ask show up here for you to approve."_s, this);
        empty->setObjectName(u"link-people-empty"_s);
        empty->setWordWrap(true);
        empty->setStyleSheet(u"color: %1; padding: 8px 0;"_s.arg(colors().textMuted.name()));
        m_rows->addWidget(empty);
        return;
    }
    for (const AccessRequest &request : std::as_const(*m_people))
        m_rows->addWidget(row(request));
}

QWidget *LinkPeople::row(const AccessRequest &request)
{
    const AppColors &c = colors();
    // A missing name and an empty one both become "Someone", which the avatar and the accessible
    // names use as well.
    const QString name =
        request.userDisplayName.value_or(QString()).isEmpty() ? u"Someone"_s : *request.userDisplayName;
    const bool approved = request.status == AccessStatus::Approved;
    const bool busy = m_deciding.contains(request.id);
    auto *row = new QWidget(this);
    row->setObjectName(u"link-person-"_s + request.id);
    const QString line = approved ? u"Has access"_s : u"Asking to open it"_s;
    row->setAccessibleName(name + u", "_s + line);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 6, 0, 6);
    layout->setSpacing(12);
    layout->addWidget(
        new ChatAvatar(AvatarSpec{request.userAvatarUrl, name, request.userId, std::nullopt}, 16, row));
    auto *texts = new QVBoxLayout;
    texts->setSpacing(0);
    auto *title = new ElidedLabel(name, Qt::ElideRight, row);
    title->setFont(AppTheme::font(15));
    title->setStyleSheet(u"color: %1;"_s.arg(c.text.name()));
    texts->addWidget(title);
    auto *sub = new QLabel(line, row);
    sub->setFont(AppTheme::font(13));
    sub->setStyleSheet(u"color: %1;"_s.arg(c.textMuted.name()));
    texts->addWidget(sub);
    layout->addLayout(texts, 1);
    // Captures by reference, which is fine as it runs only within this method. The click handler
    // inside copies the request instead, since the reference points into m_people and the next
    // load replaces that list.
    const auto button = [&](const QString &text, const QString &key, bool filled, bool danger, bool approve) {
        auto *b = new QPushButton(text, row);
        b->setObjectName(key);
        b->setAccessibleName(text + u' ' + name);
        b->setStyleSheet(filled ? DialogStyle::primaryButton() : DialogStyle::textButton(danger));
        b->setEnabled(!busy);
        connect(b, &QPushButton::clicked, this, [this, request, approve] {
            runDetached(decide(request, approve), u"drive"_s, u"link decision failed"_s);
        });
        layout->addWidget(b);
    };
    if (approved) {
        // Removing someone is the same call as declining: a decision with approve false.
        button(u"Remove"_s, u"link-person-remove-"_s + request.id, false, true, false);
    } else {
        button(u"Decline"_s, u"link-person-decline-"_s + request.id, false, false, false);
        button(u"Approve"_s, u"link-person-approve-"_s + request.id, true, false, true);
    }
    return row;
}
