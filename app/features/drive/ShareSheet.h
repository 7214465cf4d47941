#pragma once

#include "records/DriveItem.h"
#include "records/ShareLink.h"
#include "services/drive/ShareLinkForm.h"

#include <QCoro/QCoroTask>
#include <QtCore/QPointer>
#include <QtWidgets/QDialog>

#include <functional>
#include <optional>

class DriveService;
class ElidedLabel;
class LinkPeople;
class QButtonGroup;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

// The sheet that creates or edits the sharing link of one drive item: who
// may open it, a password, when it stops working, switching it off and on,
// deleting it and copying its address, with its view and download counts.
// An approval-only link lists the people who asked. An item may have several
// links; the sheet holds one, the one asked for or else the newest.
class ShareSheet : public QDialog {
    Q_OBJECT
public:
    ShareSheet(DriveService *drive, DriveItem item, std::optional<QString> linkId,
               std::function<void()> onChanged, QWidget *context);

    // Opens the sheet modally over the context's window; completes once it
    // is closed.
    static QCoro::Task<> present(QWidget *context, DriveService *drive, DriveItem item,
                                 std::optional<QString> linkId, std::function<void()> onChanged);

    // Narrow: below 600 px of window width, the address in a field with a
    // copy icon and the counts as chips.
    bool wide() const { return m_wide; }
    void setWide(bool wide);
    const std::optional<ShareLink> &link() const { return m_link; }
    bool loaded() const { return m_loaded; }
    bool busy() const { return m_busy; }
    const ShareLinkForm &form() const { return m_form; }
    std::optional<QString> problemText() const { return m_problem; }

    // The sheet's operations, as its buttons run them.
    void reload();
    void chooseAccess(LinkAccess access);
    // "Custom" also asks for a day and a time.
    void chooseExpiry(ShareExpiry expiry);
    void save();
    void toggle();
    void removeLink();
    void copyLink();

signals:
    // After every load, edit or pick, with the sheet shown again.
    void settled();

private:
    QCoro::Task<> load();
    QCoro::Task<> run(QCoro::Task<std::optional<ShareLink>> edit);
    QCoro::Task<> pickCustom();
    void adopt(const std::optional<ShareLink> &link);
    void buildForm();
    void refresh();
    void syncPeople();

    QPointer<DriveService> m_drive;
    DriveItem m_item;
    std::optional<QString> m_linkId;
    std::function<void()> m_onChanged;
    bool m_wide = true;
    bool m_closed = false;

    std::optional<ShareLink> m_link;
    bool m_loaded = false;
    std::optional<QString> m_loadError;
    std::optional<QString> m_problem;
    bool m_busy = false;
    ShareLinkForm m_form;

    ElidedLabel *m_title = nullptr;
    QStackedWidget *m_stack = nullptr;
    QWidget *m_loading = nullptr;
    QWidget *m_errorHost = nullptr;
    QWidget *m_formPage = nullptr;
    QWidget *m_addressRow = nullptr;
    ElidedLabel *m_address = nullptr;
    QPushButton *m_copy = nullptr;
    QLabel *m_state = nullptr;
    QWidget *m_statChips = nullptr;
    QLabel *m_views = nullptr;
    QLabel *m_downloads = nullptr;
    QButtonGroup *m_accessGroup = nullptr;
    QGridLayout *m_segments = nullptr;
    QGridLayout *m_chips = nullptr;
    QLabel *m_accessHint = nullptr;
    QLabel *m_passwordLabel = nullptr;
    QLineEdit *m_password = nullptr;
    QButtonGroup *m_expiryGroup = nullptr;
    QLabel *m_problemLabel = nullptr;
    QPushButton *m_save = nullptr;
    QWidget *m_actions = nullptr;
    QLabel *m_counts = nullptr;
    QPushButton *m_toggle = nullptr;
    QPushButton *m_delete = nullptr;
    QVBoxLayout *m_peopleHost = nullptr;
    QPointer<LinkPeople> m_people;
};
