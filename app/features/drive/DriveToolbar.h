#pragma once

#include "records/PathCrumb.h"
#include "services/drive/DrivePlace.h"

#include <QtWidgets/QWidget>

#include <optional>

class DriveBreadcrumb;
class QLabel;
class QLineEdit;
class QToolButton;

// The drive's shared controls in one of two forms. Wide: a 56 px bar over
// the content with the breadcrumb taking the free width, then (where the
// section can be searched) a 240 px search field, the sort button and the
// grid/list switch, then refresh and, in the dialog, a close button. Bar: what
// stands in the narrow app bar, the title (or the open search field), the
// search and close-search buttons, the sort button and the switch. It only
// shows and reports; the screen decides.
class DriveToolbar : public QWidget {
    Q_OBJECT
public:
    enum class Form { Wide, Bar };
    static constexpr int kHeight = 56;
    static constexpr int kSearchWidth = 240;

    explicit DriveToolbar(Form form, QWidget *parent = nullptr);

    // searchText is what the field holds: the place's query, or words typed
    // that the search still waits on.
    void show(const DrivePlace &place, const QList<PathCrumb> &path,
              const std::optional<QString> &layoutChoice, bool searchOpen, const QString &searchText);
    void setTitle(const QString &title);
    void setCloseVisible(bool visible);

    // Every section but the shared links, the requests and the usage page.
    static bool searchCapable(DriveSection section);
    // Whether the drive sort applies: no chat folder, neither Recent nor Shared with me.
    static bool sortable(const DrivePlace &place);
    static QString searchHint(const DrivePlace &place);

    QLineEdit *searchField() const { return m_search; }
    QToolButton *sortButton() const { return m_sort; }
    QToolButton *layoutToggle() const { return m_layout; }
    QToolButton *searchButton() const { return m_openSearch; }
    QToolButton *closeSearchButton() const { return m_closeSearch; }
    QToolButton *closeButton() const { return m_close; }
    DriveBreadcrumb *breadcrumb() const { return m_breadcrumb; }

signals:
    void queryEdited(const QString &text);
    void sortClicked();
    void layoutPicked(const QString &layout);
    void searchOpened();
    void searchClosed();
    void refreshClicked();
    void closeClicked();
    void folderPicked(std::optional<QString> folderId);

private:
    Form m_form;
    std::optional<QString> m_layoutChoice;
    DriveBreadcrumb *m_breadcrumb = nullptr;
    QLabel *m_title = nullptr;
    QLineEdit *m_search = nullptr;
    QToolButton *m_openSearch = nullptr;
    QToolButton *m_closeSearch = nullptr;
    QToolButton *m_sort = nullptr;
    QToolButton *m_layout = nullptr;
    QToolButton *m_close = nullptr;
};
