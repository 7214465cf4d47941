#pragma once

#include <QtWidgets/QListView>

class GroupMembersModel;

// The member list of an info page: as tall as its rows (the page scrolls),
// painted by MemberRowDelegate, and telling the page what a click or a key
// asked for; the page decides what it opens.
class MemberListView : public QListView {
    Q_OBJECT
public:
    explicit MemberListView(GroupMembersModel *model, QWidget *parent = nullptr);

    GroupMembersModel *membersModel() const { return m_model; }
    // Clicks the row of the user at the part given (for keyboard-free tests too).
    void clickAt(const QPoint &viewportPoint);

signals:
    void memberOpened(const QString &userId);
    void menuRequested(const QString &userId, QPoint globalPos);
    void retryRequested();

protected:
    bool viewportEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void fit();

    GroupMembersModel *m_model;
};
