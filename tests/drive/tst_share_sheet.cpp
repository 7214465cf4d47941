// Sharing a drive item by link, against the fake server: the form's checks
// and changes, the sheet holding a link and creating, saving, switching and
// deleting it, the people of an approval-only link, sharing a chat file and
// the shared-links row opening the sheet; rendered for a person to look at.
#include "FakeFault.h"
#include "FakeResponse.h"
#include "ScreenShot.h"
#include "drive/DriveHarness.h"
#include "features/drive/DriveSharing.h"
#include "features/drive/LinkPeople.h"
#include "features/drive/ShareSheet.h"
#include "features/drive/SharedLinkDelegate.h"
#include "features/drive/SharedLinksView.h"
#include "features/thread/bubble/contents/FileLooks.h"
#include "models/SharedLinksModel.h"
#include "services/drive/DriveTexts.h"
#include "services/drive/ShareLinkForm.h"
#include "widgets/icons/Icons.h"
#include "widgets/state/ProgressIndicator.h"
#include "widgets/theme/AppTheme.h"

#include <QtCore/QTimeZone>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtTest/QAbstractItemModelTester>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListView>

namespace {

// Builds a link with the fixed id "l1" for the form tests, which need no server. Only the access,
// the expiry and the password flag are set; the other fields keep their defaults.
ShareLink linkOf(LinkAccess access, std::optional<QString> expiresAt = std::nullopt, bool hasPassword = false)
{
    ShareLink link;
    link.id = u"l1"_s;
    link.access = access;
    link.expiresAt = std::move(expiresAt);
    link.hasPassword = hasPassword;
    return link;
}

// Makes one request in the JSON shape that both the fake server stores and
// fromQtJson<AccessRequest> reads. The user's id is "p-" plus the request's id, so "r1" comes from
// "p-r1" and a mix-up of the two ids shows. A null name is written as an empty string, which
// stands for a nameless person.
QJsonObject person(const QString &id, const QString &link, const QString &name, const QString &status,
                   const QString &at)
{
    return {{"id", id},
            {"link_id", link},
            {"item_name", "Report.pdf"},
            {"user", QJsonObject{{"id", u"p-"_s + id}, {"display_name", name}}},
            {"status", status},
            {"created_at", at}};
}

// Keeps the order of the requests, so comparing its result checks both who is listed and in what
// order.
QStringList idsOf(const QList<AccessRequest> &requests)
{
    QStringList out;
    for (const AccessRequest &r : requests)
        out.append(r.id);
    return out;
}

// Searches all descendants and gives null when none has both this name and the type T. Hidden
// widgets are found too, so a test that cares about what is shown must check isVisible() as well.
template <typename T> T *child(QWidget *parent, const QString &name)
{
    return parent->findChild<T *>(name);
}

// Finds a sheet that the code under test opened by itself, where the test holds no pointer to it.
// Hidden sheets are skipped: a rejected sheet may still await deletion, and the tests read a null
// result as "the sheet has closed".
ShareSheet *findSheet()
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *sheet = qobject_cast<ShareSheet *>(w); sheet && sheet->isVisible())
            return sheet;
    }
    return nullptr;
}

// Waits for a picker to come up, since it may appear only after the click has returned. Gives null
// when the time limit passes or the widget of that name is not a dialog. The result of the wait is
// dropped because the pointer already tells whether it succeeded. Hidden pickers do not count, so
// one dismissed earlier is not returned again.
QDialog *pickerShown(const QString &name)
{
    QDialog *found = nullptr;
    (void)QTest::qWaitFor(
        [&] {
            for (QWidget *w : QApplication::topLevelWidgets()) {
                if (w->objectName() == name && w->isVisible())
                    found = qobject_cast<QDialog *>(w);
            }
            return found != nullptr;
        },
        kTestConditionLimitMs);
    return found;
}

// Adds to the drive harness one item to share and a count of the sheet's change callbacks. Tests
// read the count to tell an action that altered a link from one that was refused or had no effect
// on it.
struct SheetHarness : DriveHarness {
    QString itemId;
    int changes = 0;

    // Must succeed before the other members are used, because it starts the harness and puts the
    // file behind itemId on the fake drive. A test that wants another item calls start() itself
    // and sets itemId, as the renders do.
    bool begin(int width = 1000)
    {
        if (!start(width, 800))
            return false;
        itemId = drive->addFile(u"u1"_s, u"Quarterly report — final.pdf"_s, u"application/pdf"_s, 4096);
        return true;
    }
    // Reads the item from the fake server at every call, so a test can point itemId at another
    // file and open a second sheet for that one.
    DriveItem driveItem() const { return fromQtJson<DriveItem>(drive->item(u"u1"_s, itemId)); }
    // Shows a sheet for the current item and waits until its links are loaded. Without a link id
    // the sheet picks the link itself. Null means the time limit passed, so a test for a failing
    // load has to build its sheet by hand. The callback captures this harness, which must
    // therefore outlive the sheet.
    ShareSheet *open(std::optional<QString> linkId = std::nullopt)
    {
        auto *sheet = new ShareSheet(
            service(), driveItem(), std::move(linkId), [this] { ++changes; }, window.get());
        // The window is the sheet's parent, so a sheet that a test does not delete goes with the
        // window.
        sheet->show();
        return QTest::qWaitFor([sheet] { return sheet->loaded(); }, kTestConditionLimitMs) ? sheet : nullptr;
    }
    // Waits for the request started by the last click to finish. When nothing is running it
    // returns true at once, so it belongs after the click and says nothing about whether a request
    // was sent or how it ended.
    static bool settle(ShareSheet *sheet)
    {
        return QTest::qWaitFor([sheet] { return !sheet->busy(); }, kTestConditionLimitMs);
    }
    // Gives the body of the latest link request, or an empty object when there was none. An empty
    // object also lacks every key, so a check that a key is absent means something only after a
    // request is known to have gone out.
    QJsonObject lastBody() const
    {
        return drive->linkBodies().isEmpty() ? QJsonObject() : drive->linkBodies().last();
    }
};

} // namespace

// The form tests work on plain values; the others each build a SheetHarness on the stack, so no
// links, requests or counts pass from one test to the next. Only the theme is shared by the whole
// process, and the render test puts it back to light.
class TestShareSheet : public QObject {
    Q_OBJECT
private slots:
    void cleanup()
    {
        // Runs after every test function and data row, also after a failed one. A sheet left open
        // would otherwise be found by findSheet() in a later test and taken for the one that test
        // opened.
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (qobject_cast<ShareSheet *>(w))
                delete w;
        }
    }

    // ---- the form ----------------------------------------------------------------------

    void formProblems_data()
    {
        QTest::addColumn<QString>("held"); // the link edited: none, "password" or "approved"
        QTest::addColumn<int>("access");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("expiry");
        QTest::addColumn<int>("customMinutes"); // from now; 0: none
        QTest::addColumn<QString>("problem");
        // A null string matches neither "password" nor "approved" in formProblems(), so these rows
        // check a form that has no link yet.
        const QString none;
        const auto pw = int(LinkAccess::Password);
        const auto anyone = int(LinkAccess::Anyone);
        const QString shortPw = u"Use a password of at least 8 characters."_s;
        // An empty expected problem means the form may be saved. The rows below come in pairs
        // around each limit: 7 units are refused and 8 pass, 128 pass and 129 are refused.
        QTest::newRow("new anyone never")
            << none << anyone << QString() << int(ShareExpiry::Never) << 0 << QString();
        QTest::newRow("new password empty")
            << none << pw << QString() << int(ShareExpiry::Never) << 0 << shortPw;
        QTest::newRow("seven units") << none << pw << u"1234567"_s << int(ShareExpiry::Never) << 0 << shortPw;
        QTest::newRow("eight units") << none << pw << u"12345678"_s << int(ShareExpiry::Day) << 0
                                     << QString();
        // Four emoji are eight UTF-16 units: long enough.
        QTest::newRow("emoji units") << none << pw << u"🔑🔑🔑🔑"_s << int(ShareExpiry::Never) << 0 << QString();
        QTest::newRow("129 units") << none << pw << QString(129, u'x') << int(ShareExpiry::Never) << 0
                                   << u"Use a password of at most 128 characters."_s;
        QTest::newRow("128 units") << none << pw << QString(128, u'x') << int(ShareExpiry::Never) << 0
                                   << QString();
        // An empty password is allowed here only because the held link already has one, which then
        // stays in force. The same empty field is refused for a new link and for an approved link,
        // neither of which has a password to keep.
        QTest::newRow("keeps old password")
            << u"password"_s << pw << QString() << int(ShareExpiry::Never) << 0 << QString();
        // Once anything is typed the minimum length applies again, even though the link already
        // has a password.
        QTest::newRow("one char on password link")
            << u"password"_s << pw << u"x"_s << int(ShareExpiry::Never) << 0 << shortPw;
        QTest::newRow("approved link to password")
            << u"approved"_s << pw << QString() << int(ShareExpiry::Never) << 0 << shortPw;
        QTest::newRow("custom without moment") << none << anyone << QString() << int(ShareExpiry::Custom) << 0
                                               << u"Pick when the link stops working."_s;
        // Minus 5 minutes becomes 300 seconds before now, and the 90 of the next row becomes 5400
        // seconds after it. Both lie well away from the present, so the rows do not depend on how
        // fast the test runs.
        QTest::newRow("custom in the past") << none << anyone << QString() << int(ShareExpiry::Custom) << -5
                                            << u"Pick a time in the future."_s;
        QTest::newRow("custom ahead")
            << none << anyone << QString() << int(ShareExpiry::Custom) << 90 << QString();
    }
    // Builds the held link and the form from one row and compares the first problem reported. No
    // problem at all is turned into an empty string, which is how the table writes it.
    void formProblems()
    {
        QFETCH(QString, held);
        std::optional<ShareLink> link;
        if (held == u"password"_s)
            link = linkOf(LinkAccess::Password, std::nullopt, true);
        else if (held == u"approved"_s)
            link = linkOf(LinkAccess::Approved);
        QFETCH(int, access);
        QFETCH(QString, password);
        QFETCH(int, expiry);
        QFETCH(int, customMinutes);
        QFETCH(QString, problem);
        // Taken once and used both to place the custom moment and to judge it, so the time that
        // passes between the two cannot change the outcome.
        const QDateTime now = QDateTime::currentDateTime();
        ShareLinkForm form;
        form.access = LinkAccess(access);
        form.password = password;
        form.expiry = ShareExpiry(expiry);
        // Zero leaves the moment unset, which is what the "custom without moment" row needs.
        // Setting it to now would test for a time in the past instead.
        if (customMinutes)
            form.custom = now.addSecs(customMinutes * 60);
        QCOMPARE(form.problem(link, now).value_or(QString()), problem);
    }

    // Checks the two directions between a link and its form: of() fills a form from a link, and
    // dirty() tells whether the form still says the same as a link. A form just taken from a link
    // must not be dirty against it, or the sheet would offer to save before anyone touched it.
    void formDirtyAndTakenIn()
    {
        // Given in UTC, it is written as "2031-05-01T10:30:00Z". The form holds local time, so the
        // comparison below turns it back to UTC and passes in every time zone.
        const QDateTime at(QDate(2031, 5, 1), QTime(10, 30), QTimeZone::utc());
        const ShareLink expiring = linkOf(LinkAccess::Anyone, at.toString(Qt::ISODate));
        // A link that expires shows as a custom moment at its exact time, in local time.
        ShareLinkForm form = ShareLinkForm::of(expiring);
        QCOMPARE(form.expiry, ShareExpiry::Custom);
        QCOMPARE(form.custom->toUTC(), at);
        QCOMPARE(form.custom->timeSpec(), Qt::LocalTime);
        QVERIFY(!form.dirty(expiring));
        // Presets are always a change; never is one only for a link that expires.
        form.expiry = ShareExpiry::Day;
        QVERIFY(form.dirty(expiring));
        form.expiry = ShareExpiry::Never;
        QVERIFY(form.expiryChanged(expiring));
        const ShareLink endless = linkOf(LinkAccess::Anyone);
        // Taking in a link without an expiry gives Never, and Never against such a link is no
        // change. Above, the same choice was a change because the link had an expiry to remove.
        QVERIFY(!ShareLinkForm::of(endless).dirty(endless));
        QCOMPARE(ShareLinkForm::of(endless).expiry, ShareExpiry::Never);
        // An unreadable expiry is none.
        QCOMPARE(ShareLinkForm::of(linkOf(LinkAccess::Anyone, u"soon"_s)).expiry, ShareExpiry::Never);
        // A typed password on a password link is a change; access differs too.
        ShareLinkForm typed = ShareLinkForm::of(linkOf(LinkAccess::Password, std::nullopt, true));
        // The form starts with an empty password although the link has one, and that alone is no
        // change. A single typed letter makes it dirty, even though problem() would refuse it as
        // too short: the two checks are independent.
        QVERIFY(!typed.dirty(linkOf(LinkAccess::Password, std::nullopt, true)));
        typed.password = u"a"_s;
        QVERIFY(typed.dirty(linkOf(LinkAccess::Password, std::nullopt, true)));
        QVERIFY(ShareLinkForm::of(endless).dirty(linkOf(LinkAccess::Approved)));
        // No link: never dirty.
        QVERIFY(!typed.dirty(std::nullopt));
    }

    // ---- the sheet ---------------------------------------------------------------------

    void holdsTheAskedOrTheNewestLink()
    {
        // With no links the sheet shows the create form. With links it holds the one asked for,
        // and falls back to the newest when no id is given or the id is unknown.
        SheetHarness h;
        QVERIFY(h.begin());
        ShareSheet *empty = h.open();
        QVERIFY(empty);
        QVERIFY(!empty->link());
        QCOMPARE(empty->form().access, LinkAccess::Anyone);
        QCOMPARE(empty->form().expiry, ShareExpiry::Never);
        QCOMPARE(child<QPushButton>(empty, u"share-save"_s)->text(), u"Create link"_s);
        QVERIFY(!child<QWidget>(empty, u"share-link-field"_s)->isVisible());
        // This sheet read its links while there were none, so it is removed before links are added
        // and fresh sheets read them.
        delete empty;

        // Three links created on three days, the server listing them out of order.
        const QString older =
            h.drive->addLink(u"u1"_s, h.itemId, u"anyone"_s, {{"created_at", "2026-12-02T08:00:00Z"}});
        const QString newest =
            h.drive->addLink(u"u1"_s, h.itemId, u"approved"_s, {{"created_at", "2026-12-03T08:00:00Z"}});
        // The newest link was added second, so neither the first nor the last one added is the
        // right answer. Only comparing the creation dates finds it.
        h.drive->addLink(u"u1"_s, h.itemId, u"password"_s, {{"created_at", "2026-12-01T08:00:00Z"}});
        // Each row pairs the id asked for with the id that must be held. "gone" belongs to no link
        // and must lead to the newest instead of an error or the create form.
        for (const auto &[asked, held] : QList<QPair<std::optional<QString>, QString>>{
                 {std::nullopt, newest}, {older, older}, {u"gone"_s, newest}}) {
            ShareSheet *sheet = h.open(asked);
            QVERIFY(sheet);
            QCOMPARE(sheet->link()->id, held);
            delete sheet;
        }
    }

    // Takes one link through its whole life in a single sheet. Each part relies on the state the
    // part before it left behind, so the order of the steps matters.
    void createSaveSwitchAndDelete()
    {
        SheetHarness h;
        QVERIFY(h.begin());
        ShareSheet *sheet = h.open();
        QVERIFY(sheet);
        // A password link with a short password is refused before anything is sent.
        child<QPushButton>(sheet, u"share-access-password"_s)->click();
        auto *password = child<QLineEdit>(sheet, u"share-password"_s);
        QVERIFY(password->isVisible());
        QCOMPARE(password->placeholderText(), u"Password, 8 or more characters"_s);
        // The field is labelled above, and what is typed shows as bullets.
        auto *label = child<QLabel>(sheet, u"share-password-label"_s);
        QVERIFY(label && label->isVisible());
        QCOMPARE(label->text(), u"Link password"_s);
        // 0x2022 is the bullet character. The style is asked with the field itself as the widget,
        // so a setting made for this field counts.
        QCOMPARE(password->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, password),
                 0x2022);
        QTest::keyClicks(password, u"short"_s);
        child<QPushButton>(sheet, u"share-save"_s)->click();
        QCOMPARE(sheet->problemText().value_or(QString()), u"Use a password of at least 8 characters."_s);
        QVERIFY(h.drive->linkBodies().isEmpty());
        // The typed text stays; a longer one with "7 days" creates the link.
        QCOMPARE(password->text(), u"short"_s);
        // Typing goes on after the text that stayed, so the field now holds "short but sweet", 15
        // characters and over the minimum of 8.
        QTest::keyClicks(password, u" but sweet"_s);
        child<QPushButton>(sheet, u"share-expiry-week"_s)->click();
        // Taken before the click, so the expiry computed while saving can be measured from it.
        const QDateTime before = QDateTime::currentDateTimeUtc();
        child<QPushButton>(sheet, u"share-save"_s)->click();
        QVERIFY(h.settle(sheet));
        QVERIFY(sheet->link());
        QVERIFY(h.lastBody().value(u"password"_s).toString() == u"short but sweet"_s);
        QCOMPARE(h.lastBody().value(u"access"_s).toString(), u"password"_s);
        const QDateTime expires =
            QDateTime::fromString(h.lastBody().value(u"expires_at"_s).toString(), Qt::ISODate);
        // A week is 7 × 86400 = 604800 seconds. The minute of slack covers the time between the
        // two clock readings and the fraction of a second that the ISO text drops.
        QVERIFY(qAbs(before.secsTo(expires) - 604800) < 60);
        // The refused first click did not reach the callback, so creating the link is the only
        // change so far.
        QCOMPARE(h.changes, 1);
        // The form is rebuilt from the server's link: the week is now a custom moment.
        QCOMPARE(sheet->form().expiry, ShareExpiry::Custom);
        QVERIFY(sheet->form().password.isEmpty());
        QVERIFY(password->text().isEmpty());
        // After the save the form says the same as the link, so there is nothing left to save and
        // the button goes away.
        QVERIFY(!child<QPushButton>(sheet, u"share-save"_s)->isVisible());
        QCOMPARE(password->placeholderText(), u"New password (leave empty to keep)"_s);

        // Back to never: the password stays out, the expiry is cleared with null.
        child<QPushButton>(sheet, u"share-expiry-never"_s)->click();
        QVERIFY(child<QPushButton>(sheet, u"share-save"_s)->isVisible());
        QCOMPARE(child<QPushButton>(sheet, u"share-save"_s)->text(), u"Save changes"_s);
        // The address cannot be copied while the form differs from the link.
        QVERIFY(!child<QPushButton>(sheet, u"share-copy"_s)->isEnabled());
        child<QPushButton>(sheet, u"share-save"_s)->click();
        QVERIFY(h.settle(sheet));
        // The password field is empty now, and an empty field must be left out of the request so
        // that the server keeps the old password.
        QVERIFY(!h.lastBody().contains(u"password"_s));
        // A missing key would read as undefined, for which isNull() is false. This passes only
        // when null was really sent, which is how the expiry is removed and not merely left alone.
        QVERIFY(h.lastBody().value(u"expires_at"_s).isNull());
        QVERIFY(!h.lastBody().contains(u"disabled"_s));
        QCOMPARE(sheet->form().expiry, ShareExpiry::Never);

        // Copy puts the address on the clipboard.
        child<QPushButton>(sheet, u"share-copy"_s)->click();
        QCOMPARE(QGuiApplication::clipboard()->text(), sheet->link()->url);
        QTRY_COMPARE(h.snackOf(sheet), u"Link copied."_s);

        // Switch off sends only "disabled"; the address then reads as switched off.
        child<QPushButton>(sheet, u"share-toggle"_s)->click();
        QVERIFY(h.settle(sheet));
        // Comparing the whole body shows that nothing else travels with the switch, so it cannot
        // overwrite the access, the password or the expiry.
        QCOMPARE(h.lastBody(), (QJsonObject{{"disabled", true}}));
        QVERIFY(sheet->link()->disabled);
        QCOMPARE(child<QLabel>(sheet, u"share-link-state"_s)->text(),
                 u"This link is switched off. Nobody can open it."_s);
        QCOMPARE(child<QPushButton>(sheet, u"share-toggle"_s)->text(), u"Switch on"_s);
        QVERIFY(!child<QPushButton>(sheet, u"share-copy"_s)->isEnabled());

        // Delete leaves the create form with the defaults.
        child<QPushButton>(sheet, u"share-delete"_s)->click();
        QVERIFY(h.settle(sheet));
        QVERIFY(!sheet->link());
        QVERIFY(h.drive->links(u"u1"_s).isEmpty());
        QCOMPARE(sheet->form().access, LinkAccess::Anyone);
        QCOMPARE(sheet->form().expiry, ShareExpiry::Never);
        QCOMPARE(child<QPushButton>(sheet, u"share-save"_s)->text(), u"Create link"_s);
        // The four changes are create, save, switch off and delete. The save refused by the form's
        // own check and the copying of the address do not count.
        QCOMPARE(h.changes, 4);
    }

    // When the server refuses a change, the form keeps the user's choices while the link keeps its
    // last known state, so the user can correct the input and save again.
    void refusalsKeepWhatWasTyped()
    {
        SheetHarness h;
        QVERIFY(h.begin());
        h.drive->addLink(u"u1"_s, h.itemId, u"anyone"_s);
        ShareSheet *sheet = h.open();
        QVERIFY(sheet);
        child<QPushButton>(sheet, u"share-access-password"_s)->click();
        // Eleven characters pass the form's own check, so the request goes out and the refusal has
        // to come from the server.
        QTest::keyClicks(child<QLineEdit>(sheet, u"share-password"_s), u"long enough"_s);
        h.drive->refuseNext(u"PATCH /api/v1/drive/links/{id}"_s, 400, u"invalid_request"_s,
                            u"That password is too common."_s);
        child<QPushButton>(sheet, u"share-save"_s)->click();
        QVERIFY(h.settle(sheet));
        QCOMPARE(sheet->problemText().value_or(QString()), u"That password is too common."_s);
        QCOMPARE(child<QLabel>(sheet, u"share-problem"_s)->text(), u"That password is too common."_s);
        QCOMPARE(child<QLineEdit>(sheet, u"share-password"_s)->text(), u"long enough"_s);
        QCOMPARE(sheet->form().access, LinkAccess::Password);
        // The form and the link now differ on purpose: the form says password as chosen, the link
        // still says anyone because the server accepted nothing.
        QCOMPARE(sheet->link()->access, LinkAccess::Anyone);
        QCOMPARE(h.changes, 0);
    }

    // An expired link can be brought back with a new expiry; a link that was taken down can only
    // be deleted. Both have their address struck out, but the controls left to the user differ.
    void expiredAndTakenDownLinks()
    {
        SheetHarness h;
        QVERIFY(h.begin());
        const QString expired =
            h.drive->addLink(u"u1"_s, h.itemId, u"anyone"_s, {{"expires_at", "2026-01-01T00:00:00Z"}});
        ShareSheet *sheet = h.open(expired);
        QVERIFY(sheet);
        QCOMPARE(child<QLabel>(sheet, u"share-link-state"_s)->text(),
                 u"This link has expired. Pick a new expiry to bring it back."_s);
        QVERIFY(child<QLabel>(sheet, u"share-link-address"_s)->font().strikeOut());
        // A new expiry makes the form dirty and is sent.
        QVERIFY(!child<QPushButton>(sheet, u"share-save"_s)->isVisible());
        child<QPushButton>(sheet, u"share-expiry-day"_s)->click();
        child<QPushButton>(sheet, u"share-save"_s)->click();
        QVERIFY(h.settle(sheet));
        QVERIFY(h.lastBody().value(u"expires_at"_s).isString());
        QVERIFY(sheet->link()->isLive());
        QVERIFY(!child<QLabel>(sheet, u"share-link-state"_s)->isVisible());
        delete sheet;

        const QString down = h.drive->addLink(u"u1"_s, h.itemId, u"approved"_s, {{"taken_down", true}});
        // The item now has two links, so this one is asked for by its id and the test does not
        // lean on which of them is newer.
        sheet = h.open(down);
        QVERIFY(sheet);
        QCOMPARE(child<QLabel>(sheet, u"share-link-state"_s)->text(),
                 u"Taken down by Kestrano. Nobody can open it, and it can't be switched back on."_s);
        QVERIFY(child<QLabel>(sheet, u"share-link-address"_s)->font().strikeOut());
        QVERIFY(!child<QPushButton>(sheet, u"share-copy"_s)->isEnabled());
        QVERIFY(!child<QPushButton>(sheet, u"share-toggle"_s)->isVisible());
        QVERIFY(!child<QPushButton>(sheet, u"share-access-anyone"_s)->isEnabled());
        QVERIFY(!child<QPushButton>(sheet, u"share-expiry-day"_s)->isEnabled());
        QVERIFY(!child<QPushButton>(sheet, u"share-save"_s)->isVisible());
        // The link's access is "approved", which would otherwise bring up its people. On a link
        // that was taken down there is nobody left to decide about.
        QVERIFY(!sheet->findChild<LinkPeople *>());
        child<QPushButton>(sheet, u"share-delete"_s)->click();
        QVERIFY(h.settle(sheet));
        // The first link still exists on the item. After a deletion the sheet goes to the create
        // form and does not move on to another link.
        QVERIFY(!sheet->link());
    }

    // A failed first load leaves the sheet open with the server's message and a button to try
    // again. The refusal covers one request only, so the retry gets a normal answer.
    void loadFailsThenRetries()
    {
        SheetHarness h;
        QVERIFY(h.begin());
        h.drive->addLink(u"u1"_s, h.itemId);
        h.drive->refuseNext(u"GET /api/v1/drive/items/{id}/links"_s, 500, u"server_error"_s,
                            u"Links are resting."_s);
        // Built by hand because open() waits for loaded(), which stays false after the refusal and
        // would use up the whole time limit. It also lets the test see the spinner before the
        // first answer arrives.
        auto *sheet = new ShareSheet(h.service(), h.driveItem(), std::nullopt, {}, h.window.get());
        sheet->show();
        // Until the first answer: a spinner in its 160 px box.
        auto *waiting = child<QWidget>(sheet, u"share-loading"_s);
        QVERIFY(waiting && waiting->isVisible());
        QCOMPARE(waiting->height(), 160);
        QVERIFY(waiting->findChild<ProgressIndicator *>()->isVisible());
        QWidget *error = nullptr;
        // The lookup is repeated inside the condition, since the error box may not exist yet on
        // the first tries. The pointer it leaves behind is used below.
        QTRY_VERIFY((error = child<QWidget>(sheet, u"share-error"_s)) && error->isVisible());
        QVERIFY(!sheet->loaded());
        const QList<QLabel *> labels = error->findChildren<QLabel *>();
        QVERIFY(std::any_of(labels.cbegin(), labels.cend(),
                            [](QLabel *l) { return l->text().contains(u"Links are resting."_s); }));
        const QList<QPushButton *> buttons = error->findChildren<QPushButton *>();
        QVERIFY(!buttons.isEmpty());
        buttons.first()->click();
        QTRY_VERIFY(sheet->loaded());
        QVERIFY(sheet->link());
    }

    // Choosing a custom expiry takes two dialogs, first the day and then the time. The settled
    // signal marks the end of the whole exchange, whether it was completed or broken off at the
    // first step.
    void customExpiryPickedOrDismissed()
    {
        SheetHarness h;
        QVERIFY(h.begin());
        ShareSheet *sheet = h.open();
        QVERIFY(sheet);
        QSignalSpy settled(sheet, &ShareSheet::settled);
        // Dismissing the day leaves "Custom" chosen with no moment; Save says so.
        child<QPushButton>(sheet, u"share-expiry-custom"_s)->click();
        QDialog *day = pickerShown(u"date-picker"_s);
        QVERIFY(day);
        day->reject();
        QTRY_VERIFY(settled.count() >= 1);
        QCOMPARE(sheet->form().expiry, ShareExpiry::Custom);
        QVERIFY(!sheet->form().custom);
        QVERIFY(child<QPushButton>(sheet, u"share-expiry-custom"_s)->isChecked());
        child<QPushButton>(sheet, u"share-save"_s)->click();
        QCOMPARE(sheet->problemText().value_or(QString()), u"Pick when the link stops working."_s);
        // Both steps confirmed: tomorrow at the offered time, seconds zero.
        const int before = settled.count();
        child<QPushButton>(sheet, u"share-expiry-custom"_s)->click();
        day = pickerShown(u"date-picker"_s);
        QVERIFY(day);
        // Accepted without touching the calendar, so the day is the one the picker offers, and the
        // check below expects that to be tomorrow.
        day->accept();
        QDialog *time = pickerShown(u"time-picker"_s);
        QVERIFY(time);
        time->accept();
        QTRY_VERIFY(settled.count() > before);
        QVERIFY(sheet->form().custom);
        QCOMPARE(sheet->form().custom->date(), QDate::currentDate().addDays(1));
        QCOMPARE(sheet->form().custom->time().second(), 0);
        QCOMPARE(child<QPushButton>(sheet, u"share-expiry-custom"_s)->text(),
                 DriveTexts::shortDate(sheet->form().custom->toString(Qt::ISODate)));
    }

    // ---- link people -------------------------------------------------------------------

    void peopleForOneLinkPendingFirst()
    {
        // Of these six, "d" belongs to another link and "c" was declined, so both drop out
        // although they are the most recent. The pending ones come first, newest first: "e" (3
        // December), then "b" (1 December). The approved ones follow in the same way: "a" (5
        // December), then "f" (2 December).
        QList<AccessRequest> all;
        for (const QJsonObject &r :
             {person(u"a"_s, u"L"_s, u"Ann"_s, u"approved"_s, u"2026-12-05T00:00:00Z"_s),
              person(u"b"_s, u"L"_s, u"Bo"_s, u"pending"_s, u"2026-12-01T00:00:00Z"_s),
              person(u"c"_s, u"L"_s, u"Cy"_s, u"declined"_s, u"2026-12-06T00:00:00Z"_s),
              person(u"d"_s, u"other"_s, u"Di"_s, u"pending"_s, u"2026-12-07T00:00:00Z"_s),
              person(u"e"_s, u"L"_s, u"Ed"_s, u"pending"_s, u"2026-12-03T00:00:00Z"_s),
              person(u"f"_s, u"L"_s, u"Fay"_s, u"approved"_s, u"2026-12-02T00:00:00Z"_s)})
            all.append(fromQtJson<AccessRequest>(r));
        QCOMPARE(idsOf(LinkPeople::peopleForLink(all, u"L"_s)), (QStringList{"e", "b", "a", "f"}));
    }

    // Follows the people list through reading, deciding, a refusal, removal, a live update, hiding
    // and a failed reload. The later expectations build on the decisions made earlier in the test.
    void peopleDecideAndFollowNewRequests()
    {
        SheetHarness h;
        QVERIFY(h.begin());
        const QString link = h.drive->addLink(u"u1"_s, h.itemId, u"approved"_s);
        h.drive->addAccessRequest(u"u1"_s,
                                  person(u"r1"_s, link, u"Ann"_s, u"pending"_s, u"2026-12-01T10:00:00Z"_s));
        h.drive->addAccessRequest(u"u1"_s,
                                  person(u"r2"_s, link, QString(), u"pending"_s, u"2026-12-02T10:00:00Z"_s));
        h.drive->addAccessRequest(u"u1"_s,
                                  person(u"r3"_s, link, u"Cy"_s, u"approved"_s, u"2026-11-02T10:00:00Z"_s));
        // Held, the first read of the people shows a spinner.
        h.server.failNextOn("GET", u"/api/v1/drive/access-requests"_s, FakeFault::hang());
        ShareSheet *sheet = h.open();
        QVERIFY(sheet);
        LinkPeople *people = nullptr;
        QTRY_VERIFY((people = sheet->findChild<LinkPeople *>()) && people->isVisible());
        QTRY_COMPARE(h.server.pendingRequests().size(), 1);
        auto *spinner = child<ProgressIndicator>(people, u"link-people-loading"_s);
        QVERIFY(spinner && spinner->isVisible());
        QCOMPARE(spinner->state().kind, ProgressIndicator::State::Kind::Spinner);
        // Answered without a response of the test's own, the held request gets the server's
        // regular one and the people arrive.
        QVERIFY(h.server.answerPending(h.server.pendingRequests().first()));
        QTRY_VERIFY(people->people());
        // Ann (1 December) and the nameless person (2 December) are both pending, so the newer
        // "r2" leads. "r3" is approved and comes last.
        QCOMPARE(idsOf(*people->people()), (QStringList{"r2", "r1", "r3"}));
        // A nameless person reads as "Someone"; an approved one can be removed.
        QTRY_VERIFY(child<QWidget>(people, u"link-person-r2"_s));
        QVERIFY(child<QWidget>(people, u"link-person-r2"_s)->accessibleName().startsWith(u"Someone"_s));
        QVERIFY(child<QPushButton>(people, u"link-person-remove-r3"_s));

        // While Ann's approval is on its way her buttons are off; Cy's stay usable.
        // Refused, it says why and leaves the list as it was.
        h.server.failNextOn("POST", u"/api/v1/drive/access-requests/{id}/approve"_s, FakeFault::hang());
        child<QPushButton>(people, u"link-person-approve-r1"_s)->click();
        QTRY_VERIFY(!child<QPushButton>(people, u"link-person-approve-r1"_s)->isEnabled());
        QVERIFY(child<QPushButton>(people, u"link-person-decline-r1"_s)->isEnabled() == false);
        QVERIFY(child<QPushButton>(people, u"link-person-remove-r3"_s)->isEnabled());
        QTRY_COMPARE(h.server.pendingRequests().size(), 1);
        QVERIFY(h.server.answerPending(
            h.server.pendingRequests().first(),
            FakeResponse::error(409, u"already_decided"_s, u"Someone decided first."_s)));
        QTRY_COMPARE(h.snackOf(sheet), u"Someone decided first."_s);
        // The row may be rebuilt after the refusal, so the button is looked up again on every try
        // and checked for null.
        QTRY_VERIFY(child<QPushButton>(people, u"link-person-approve-r1"_s) &&
                    child<QPushButton>(people, u"link-person-approve-r1"_s)->isEnabled());
        QCOMPARE(idsOf(*people->people()), (QStringList{"r2", "r1", "r3"}));
        // The held failure has been used up, so this second click reaches the server's normal
        // handling and succeeds.
        child<QPushButton>(people, u"link-person-approve-r1"_s)->click();
        QTRY_VERIFY(child<QPushButton>(people, u"link-person-remove-r1"_s));
        // Ann is approved now but keeps her place: the one pending request stays first, and among
        // the approved ones her 1 December is newer than Cy's 2 November.
        QCOMPARE(idsOf(*people->people()), (QStringList{"r2", "r1", "r3"}));
        QCOMPARE(people->people()->at(1).status, AccessStatus::Approved);
        // Removing declines: Cy is gone.
        child<QPushButton>(people, u"link-person-remove-r3"_s)->click();
        QTRY_COMPARE(idsOf(*people->people()), (QStringList{"r2", "r1"}));
        // "r3" was the third request added, so it sits at index 2. The server keeps it with the
        // status "declined"; only the list in the sheet drops it.
        QCOMPARE(h.drive->accessRequests(u"u1"_s).at(2).toObject().value(u"status"_s).toString(),
                 u"declined"_s);

        // A new request shows without anyone touching the sheet.
        h.drive->addAccessRequest(u"u1"_s,
                                  person(u"r4"_s, link, u"Dee 🌼"_s, u"pending"_s, u"2026-12-09T10:00:00Z"_s));
        // Adding the request changes only the server's data. This event is what tells the sheet to
        // read the people again.
        h.drive->push(u"u1"_s, u"share.access_requested"_s, {{"link_id", link}});
        QTRY_COMPARE(idsOf(*people->people()), (QStringList{"r4", "r2", "r1"}));

        // Password hides the list; approved brings it back.
        child<QPushButton>(sheet, u"share-access-password"_s)->click();
        // The list may be deleted or merely hidden. For the same reason the pointer is fetched
        // anew below, as the old one may no longer be valid.
        QTRY_VERIFY(!sheet->findChild<LinkPeople *>() || !sheet->findChild<LinkPeople *>()->isVisible());
        child<QPushButton>(sheet, u"share-access-approved"_s)->click();
        QTRY_VERIFY((people = sheet->findChild<LinkPeople *>()) && people->isVisible() && people->people());

        // A failed reload shows the error; its retry brings the list back.
        h.drive->refuseNext(u"GET /api/v1/drive/access-requests"_s, 500, u"server_error"_s, u"Resting."_s);
        people->reload();
        QTRY_VERIFY(child<QWidget>(people, u"link-people-error"_s));
        child<QWidget>(people, u"link-people-error"_s)->findChild<QPushButton *>()->click();
        QTRY_VERIFY(child<QWidget>(people, u"link-person-r4"_s));
    }

    // ---- ways in -----------------------------------------------------------------------

    void chatFileSharedOnceOrRefused()
    {
        // Sharing a chat file must use the drive's copy when there is one and make one only when
        // there is none. The count of POST requests to the items address tells the two cases
        // apart.
        SheetHarness h;
        QVERIFY(h.begin());
        // The drive holds the file on the third page of a search for its name: no second copy.
        h.drive->pageSize = 2;
        for (int i = 0; i < 5; ++i)
            h.drive->addFile(u"u1"_s, u"notes.txt"_s, u"text/plain"_s, 10 + i);
        const QString held = h.drive->addFile(u"u1"_s, u"notes.txt"_s, u"text/plain"_s, 99);
        const Media media = fromQtJson<Media>(h.drive->item(u"u1"_s, held).value(u"media"_s).toObject());
        const auto posts = [&h] { return h.server.requests("POST", u"/api/v1/drive/items"_s).size(); };
        DriveSharing::shareMediaLink(h.window.get(), media, {});
        ShareSheet *sheet = nullptr;
        QTRY_VERIFY((sheet = findSheet()));
        QCOMPARE(sheet->objectName(), u"share-sheet"_s);
        QTRY_VERIFY(sheet->loaded());
        QCOMPARE(posts(), 0);
        sheet->reject();
        QTRY_VERIFY(!findSheet());

        // A nameless file is looked for in the root, where sharing puts it.
        Media nameless =
            fromQtJson<Media>(h.drive->mediaRecord(u"m-nameless"_s, u"image/png"_s, 5, QString()));
        nameless.fileName.reset();
        // A page of 50 takes in the whole root. The first call finds no copy and makes one; the
        // second finds that copy, so the count stays at 1.
        h.drive->pageSize = 50;
        DriveSharing::shareMediaLink(h.window.get(), nameless, {});
        QTRY_VERIFY((sheet = findSheet()));
        QCOMPARE(posts(), 1);
        sheet->reject();
        QTRY_VERIFY(!findSheet());
        DriveSharing::shareMediaLink(h.window.get(), nameless, {});
        QTRY_VERIFY((sheet = findSheet()));
        QTRY_VERIFY(sheet->loaded());
        QCOMPARE(posts(), 1);
        sheet->reject();
        QTRY_VERIFY(!findSheet());

        // Someone else's file: one snack bar and no sheet.
        Media foreign = media;
        // A new id and a new name make sure that no copy on the drive matches, so a copy is
        // attempted and the refusal is reached.
        foreign.id = u"m-foreign"_s;
        foreign.fileName = u"theirs.pdf"_s;
        h.drive->refuseNext(u"POST /api/v1/drive/items"_s, 403, u"not_owner"_s, u"Not yours."_s);
        DriveSharing::shareMediaLink(h.window.get(), foreign, {});
        // The text differs from the server's "Not yours.", so the app words the "not_owner"
        // refusal itself.
        QTRY_COMPARE(h.snackOf(h.window.get()), u"Only the person who sent this file can share it."_s);
        QVERIFY(!findSheet());
    }

    // Opening a row in the overview leads to the sheet for exactly that link, and a change made in
    // the sheet shows in the same row once the sheet is closed.
    void linkRowOpensTheSheetAndPatchesAfterIt()
    {
        SheetHarness h;
        QVERIFY(h.begin());
        const QString link = h.drive->addLink(u"u1"_s, h.itemId, u"anyone"_s);
        h.drive->addLink(u"u1"_s, h.itemId, u"password"_s);
        auto *view = new SharedLinksView(h.service(), h.window.get());
        h.window->layout()->addWidget(view);
        QTRY_COMPARE(view->model()->rowCount(), 2);
        auto *list = view->findChild<QListView *>(u"links-list"_s);
        // The older link's row: the sheet holds that one, not the newest.
        const QModelIndex row = view->model()->index(1, 0);
        QCOMPARE(SharedLinksModel::linkOf(row)->id, link);
        // Emitted directly, which stands for opening the row by mouse or keyboard without
        // depending on where the row is drawn.
        emit list->activated(row);
        ShareSheet *sheet = nullptr;
        QTRY_VERIFY((sheet = findSheet()));
        QTRY_VERIFY(sheet->loaded());
        QCOMPARE(sheet->link()->id, link);
        child<QPushButton>(sheet, u"share-toggle"_s)->click();
        QVERIFY(h.settle(sheet));
        sheet->reject();
        // The index is asked for again at each try, because a row's old index need not survive a
        // change of the model.
        QTRY_VERIFY(SharedLinksModel::linkOf(view->model()->index(1, 0))->disabled);
    }

    // A link's tile takes its colour from the type its name ends in, or from
    // the end of its MIME type when the name's only point opens or closes it.
    void linkTilesFollowTheirType_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("mime");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("type"); // the look's type; empty: muted
        // The part after the last point decides, so "xlsx" wins over "2026" and also over the
        // general MIME type.
        QTest::newRow("two points") << u"Budget.2026.xlsx"_s << u"application/octet-stream"_s << QString()
                                    << u"xlsx"_s;
        // The name and the MIME type disagree on purpose: a red herring in the name must lose to
        // "zip" here. In the next row the name ends in a point, so it has no type of its own
        // either.
        QTest::newRow("point first") << u".pdf"_s << u"application/zip"_s << QString() << u"zip"_s;
        QTest::newRow("point last") << u"report."_s << u"application/pdf"_s << QString() << u"pdf"_s;
        QTest::newRow("no look") << u"data.qqq"_s << QString() << QString() << QString();
        // The kind comes before the name: a folder called "Trip.zip" is drawn as a folder and not
        // as an archive.
        QTest::newRow("folder") << u"Trip.zip"_s << QString() << u"folder"_s << u"folder"_s;
    }
    // Paints one tile into an image and reads single pixels back. The points are chosen so that
    // the square, the icon and the clear corners are told apart without a stored picture to
    // compare with.
    void linkTilesFollowTheirType()
    {
        QFETCH(QString, name);
        QFETCH(QString, mime);
        QFETCH(QString, kind);
        QFETCH(QString, type);
        ShareLink link;
        link.itemName = name;
        // An empty column leaves the field unset, as opposed to set to an empty text. The kind
        // below is treated the same way.
        if (!mime.isEmpty())
            link.mimeType = mime;
        if (!kind.isEmpty())
            link.itemKind = kind;
        QImage tile(40, 40, QImage::Format_ARGB32_Premultiplied);
        // A new image holds undefined pixels. Without this the checks for clear corners would read
        // leftovers.
        tile.fill(Qt::transparent);
        {
            // The block ends the painter before the pixels are read.
            QPainter p(&tile);
            SharedLinkDelegate::paintTile(&p, QRectF(0, 0, 40, 40), link);
        }
        // Adds up the differences of red, green and blue and allows 12 in all, so being off by 4
        // in each still matches and one more does not. Smoothed edges and rounding need this
        // slack. Alpha is not compared.
        const auto near = [](QColor a, QColor b) {
            return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
                       std::abs(a.blue() - b.blue()) <=
                   12;
        };
        if (type == u"folder"_s) {
            // The folder's own icon, no square behind it.
            QVERIFY(near(tile.pixelColor(20, 22), colors().accent));
            QCOMPARE(tile.pixelColor(1, 20).alpha(), 0);
            return;
        }
        const std::optional<FileTypeLook> look = FileLooks::fileTypeLook(type);
        // Keeps the table honest: a named type must have a look and an empty one must not.
        // Otherwise a type that lost its look would be compared with the muted colour.
        QCOMPARE(look.has_value(), !type.isEmpty());
        // Beside the white icon: the square's colour.
        QVERIFY(near(tile.pixelColor(4, 20), look ? look->color : colors().textMuted));
        // Counts white pixels in the middle 20 × 20 of the tile. Ten out of 400 are enough to show
        // that an icon was drawn, without tying the test to its shape.
        int white = 0;
        for (int y = 10; y < 30; ++y)
            for (int x = 10; x < 30; ++x)
                white += near(tile.pixelColor(x, y), Qt::white) ? 1 : 0;
        QVERIFY2(white >= 10, qPrintable(QString::number(white)));
        // Corners rounded by 8 px leave the outermost pixels clear.
        QCOMPARE(tile.pixelColor(1, 1).alpha(), 0);
        // The rounding is centred on (8, 8). The middle of pixel (3, 3) is about 6.4 away and
        // inside the radius of 8, while that of pixel (1, 1) is about 9.2 away and outside.
        QVERIFY(tile.pixelColor(3, 3).alpha() > 0);
    }

    // A first page with no links but more to come goes on to the next page.
    void emptyFirstPageWithMoreLoadsOn()
    {
        // An empty page is not the end of the list as long as it names a next one. Were it taken
        // for the end, the view would say there are no links although two exist.
        SheetHarness h;
        QVERIFY(h.begin());
        h.drive->addLink(u"u1"_s, h.itemId, u"anyone"_s);
        h.drive->addLink(u"u1"_s, h.itemId, u"password"_s);
        h.server.failNextOn("GET", u"/api/v1/drive/links"_s, FakeFault::hang());
        auto *view = new SharedLinksView(h.service(), h.window.get());
        h.window->layout()->addWidget(view);
        QTRY_COMPARE(h.server.pendingRequests().size(), 1);
        // The made-up answer has no links but does carry a cursor. The follow-up request is not
        // held, so the fake server answers it with the two real links.
        QVERIFY(h.server.answerPending(
            h.server.pendingRequests().constFirst(),
            FakeResponse::data(QJsonObject{{"links", QJsonArray()}, {"next_cursor", "0"}})));
        QTRY_COMPARE(view->model()->rowCount(), 2);
        QVERIFY(!view->model()->hasMore());
        QVERIFY(!view->findChild<QWidget *>(u"links-empty"_s)->isVisible());
    }

    // The next page's spinner, and its retry after a failure, are the list's
    // last row, under the last link.
    void nextPageWaitsInTheListsLastRow()
    {
        // Five links at two to a page make pages of 2, 2 and 1. Holding requests one at a time
        // lets the test look at the row while it waits and again after the failure.
        SheetHarness h;
        QVERIFY(h.begin());
        for (int i = 0; i < 5; ++i)
            h.drive->addLink(u"u1"_s, h.itemId, u"anyone"_s);
        h.drive->pageSize = 2;
        h.server.failNextOn("GET", u"/api/v1/drive/links"_s, FakeFault::hang());
        auto *view = new SharedLinksView(h.service(), h.window.get());
        h.window->layout()->addWidget(view);
        // The rows the list shows keep the item model rules through every change.
        QAbstractItemModelTester tester(view->list()->model(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        QTRY_COMPARE(h.server.pendingRequests().size(), 1);
        // The first page comes; the second, asked for at once, is held.
        h.server.failNextOn("GET", u"/api/v1/drive/links"_s, FakeFault::hang());
        QVERIFY(h.server.answerPending(h.server.pendingRequests().constFirst()));
        QTRY_COMPARE(view->model()->rowCount(), 2);
        QTRY_COMPARE(h.server.pendingRequests().size(), 1);
        QListView *list = view->list();
        // Checks that the named part is visible, lies inside the list's viewport and fits within
        // one row height below the second link. A failed check leaves only this lambda; the test
        // is marked as failed but carries on.
        const auto lastRow = [&](const QString &name) {
            auto *part = view->findChild<QWidget *>(name);
            QVERIFY2(part && part->isVisible(), qPrintable(name));
            QVERIFY(list->viewport()->isAncestorOf(part));
            // Row 1 is the last of the two loaded links, so the row with the waiting part has
            // index 2.
            const QRect link = list->visualRect(list->model()->index(1, 0));
            const QRect at(part->mapTo(list->viewport(), QPoint()), part->size());
            QVERIFY(at.top() >= link.bottom());
            QVERIFY(at.bottom() <= link.bottom() + SharedLinkDelegate::kRowHeight);
        };
        QTRY_VERIFY(view->findChild<QWidget *>(u"links-loading-more"_s));
        lastRow(u"links-loading-more"_s);
        QVERIFY(h.server.answerPending(h.server.pendingRequests().constFirst(),
                                       FakeResponse::error(500, u"server_error"_s, u"Resting."_s)));
        QTRY_VERIFY(view->model()->loadMoreError().has_value());
        QTRY_VERIFY(view->findChild<QWidget *>(u"links-load-more-retry"_s) &&
                    view->findChild<QWidget *>(u"links-load-more-retry"_s)->isVisible());
        lastRow(u"links-load-more-retry"_s);
        // A failed page leaves the links that are already there in place.
        QCOMPARE(view->model()->rowCount(), 2);
        QVERIFY(saveScreenShot(view, u"links-load-more-retry"_s));
        // The retry asks again; the row goes once no page is awaited.
        view->findChild<QPushButton *>(u"links-load-more-retry"_s)->click();
        // One click is enough for all five links: the second page brings four, and the third
        // follows without another click.
        QTRY_COMPARE(view->model()->rowCount(), 5);
        // The list's model has no more rows than there are links, so the extra row is gone.
        QTRY_COMPARE(list->model()->rowCount(), 5);
    }

    // ---- renders -----------------------------------------------------------------------

    void sheetRendered_data() { addThemeAndWidthRows(1000, 480); }
    // Runs once for each mix of theme and width and saves three pictures: an approval link with
    // its people, an expired password link with a refused save, and a new file without a link. The
    // few checks cover what differs between the wide and the narrow layout.
    void sheetRendered()
    {
        QFETCH(bool, dark);
        QFETCH(int, width);
        // The theme belongs to the whole process, so it is applied before any widget of this run
        // exists and set back to light at the end, after the harness has gone.
        AppTheme::instance().apply(dark ? Brightness::Dark : Brightness::Light);
        const QString tone = dark ? u"dark"_s : u"light"_s;
        const QString size = width >= 600 ? u"wide"_s : u"narrow"_s;
        {
            SheetHarness h;
            // Calls start() directly because each picture needs its own item; begin() would add
            // the usual file.
            QVERIFY(h.start(width, 800));
            h.itemId = h.drive->addFolder(
                u"u1"_s, u"Trip to the mountains with the whole family 🏔️🎒 — summer 2026"_s);
            const QString link = h.drive->addLink(
                u"u1"_s, h.itemId, u"approved"_s,
                {{"view_count", 1}, {"download_count", 128}, {"expires_at", "2031-05-01T10:30:00Z"}});
            h.drive->addAccessRequest(u"u1"_s, person(u"r1"_s, link, u"Ann Lee-Whitaker-Montgomery 🌸"_s,
                                                      u"pending"_s, u"2026-12-01T10:00:00Z"_s));
            h.drive->addAccessRequest(
                u"u1"_s, person(u"r2"_s, link, QString(), u"approved"_s, u"2026-11-01T10:00:00Z"_s));
            ShareSheet *sheet = h.open();
            QVERIFY(sheet);
            QCOMPARE(sheet->wide(), width >= 600);
            sheet->resize(sheet->width(), 760);
            // The picture has to wait for the people, which load after the sheet itself, or it
            // would show the spinner.
            QTRY_VERIFY(sheet->findChild<LinkPeople *>() && sheet->findChild<LinkPeople *>()->people());
            QVERIFY(saveScreenShot(sheet, u"share-sheet-people-%1-%2"_s.arg(tone, size)));
            // Narrow, the counts are chips with the eye and download icons.
            for (const QString &stat : {u"share-stat-views"_s, u"share-stat-downloads"_s}) {
                auto *icon = sheet->findChild<QLabel *>(stat + u"-icon"_s);
                QVERIFY(icon);
                // Asks whether the icon would show along with the sheet, so the answer depends on
                // the layout and not on the window's state.
                QCOMPARE(icon->isVisibleTo(sheet), width < 600);
                QVERIFY(!icon->pixmap().isNull());
            }
            // A count of one takes the singular, which is why the link above was given exactly one
            // view.
            QCOMPARE(child<QLabel>(sheet, u"share-stat-views"_s)->text(), u"1 view"_s);
            // Narrow, "Switch off" shows the crossed-out link.
            if (width < 600) {
                // Icons cannot be compared with each other, so both are drawn at 18 px and their
                // images compared.
                const auto image = [](const QIcon &icon) { return icon.pixmap(18, 18).toImage(); };
                QCOMPARE(image(child<QPushButton>(sheet, u"share-toggle"_s)->icon()),
                         image(Icons::icon(u"link-off"_s, colors().accent, 18)));
            }
            delete sheet;

            const QString file =
                h.drive->addFile(u"u1"_s, u"budget.xlsx"_s, u"application/vnd.ms-excel"_s, 10);
            h.itemId = file;
            h.drive->addLink(u"u1"_s, file, u"password"_s,
                             {{"expires_at", "2026-01-01T00:00:00Z"}, {"view_count", 42}});
            sheet = h.open();
            QVERIFY(sheet);
            child<QPushButton>(sheet, u"share-save"_s)->click(); // nothing changed: hidden, no effect
            child<QPushButton>(sheet, u"share-expiry-custom"_s)->click();
            if (QDialog *day = pickerShown(u"date-picker"_s))
                day->reject();
            // Three characters are below the minimum of eight, so the save that follows is refused
            // and the picture shows the sheet with a problem.
            QTest::keyClicks(child<QLineEdit>(sheet, u"share-password"_s), u"abc"_s);
            child<QPushButton>(sheet, u"share-save"_s)->click();
            sheet->resize(sheet->width(), 640);
            QVERIFY(saveScreenShot(sheet, u"share-sheet-expired-%1-%2"_s.arg(tone, size)));
            delete sheet;

            // This file has no link yet, so the last picture shows the create form.
            h.itemId = h.drive->addFile(u"u1"_s, u"new.pdf"_s, u"application/pdf"_s, 10);
            sheet = h.open();
            QVERIFY(sheet);
            sheet->resize(sheet->width(), 420);
            QVERIFY(saveScreenShot(sheet, u"share-sheet-new-%1-%2"_s.arg(tone, size)));
            delete sheet;
        }
        AppTheme::instance().apply(Brightness::Light);
    }
};

// Provides the main function with a QApplication, which widgets, the clipboard and the list of
// top-level windows all need.
QTEST_MAIN(TestShareSheet)
#include "tst_share_sheet.moc"
