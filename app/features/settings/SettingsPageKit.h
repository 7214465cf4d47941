#pragma once

#include "widgets/popup/SheetDialog.h"

#include <QCoro/QCoroTask>
#include <QtCore/QString>

#include <functional>

#include <exception>
#include <optional>

class PersonActionModel;
class QModelIndex;
class QPainter;
class QStyleOptionViewItem;
class QLabel;
class QDialog;
class QListView;
class QPushButton;
class QVBoxLayout;
class QVBoxLayout;
class QWidget;
class SettingsService;
struct User;

// What every settings screen shares: the failure text, the readable form of
// a server word and the scrolling column of sections.
namespace SettingsPageKit {

inline const QString kFailure = QStringLiteral("Something went wrong. Check your connection and try again.");

// The server's message for a refusal; any other failure is logged under the
// area and told with the general text. A screen that went away (OwnerGone)
// is passed on.
QString failureText(std::exception_ptr failure, const QString &area);
// The server's message for a refusal; none for any other failure, which is
// logged under the area. A screen that went away (OwnerGone) is passed on.
std::optional<QString> refusalText(std::exception_ptr failure, const QString &area);

// The signed-in user as the chat store holds it; none without a record (or
// with one that does not read as a user).
std::optional<User> signedInUser(QWidget *context);
// Calls onChange on `page` whenever the chat store's user record changes. The
// store reports every change it holds (chats, messages, drafts); a page that
// draws the user record rebuilds only when that record really differs, so a
// chat list landing does not tear down the page under the person's hands.
void followMe(QWidget *page, std::function<void()> onChange);
// The settings of the signed-in account, for a screen.
SettingsService *service(QWidget *context);

// "everybody" reads "Everybody", "last_seen" reads "Last seen".
QString pretty(const QString &word);

// A scrolling column; sections go into `column`.
QWidget *scrollArea(QVBoxLayout *&column);
// The same, set as the body of a page.
QVBoxLayout *scrollColumn(QWidget *page);

// Shows what was put into a column of a page already on screen at once. A
// layout shows the widgets added to a visible parent only from the event
// loop, so until then the page draws an empty body (and hides the fields it
// kept across the rebuild).
void showColumn(QVBoxLayout *column);

// Over the page that follows a sign-out the keyring did not finish: the
// account is signed out, its keys go at the next start.
void tellSignOutIncomplete();

// A list of people with one action each; the action runs for a press on its
// button or Enter on the row (unless that person's action already runs).
// A painted row's keyboard focus frame and, under all but the last row, the
// divider from the text's left edge.
void paintRowEdges(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index,
                   int dividerLeft);

QListView *personList(PersonActionModel *model, std::function<void(const QString &userId)> action,
                      const QString &name, QWidget *parent = nullptr);

// "Cancel" (rejects) and the action button at the end of a dialog's column;
// the action accepts unless the caller connects it otherwise.
QPushButton *dialogButtons(QDialog *dialog, QVBoxLayout *column, const QString &prefix, const QString &action,
                           bool danger, bool acceptsByItself = true);

// A sheet of choices with a line of text under its title; the chosen key,
// or none when it is dismissed.
QCoro::Task<std::optional<QString>> askWithText(QWidget *context, QString title, QString text,
                                                QList<SheetDialog::Row> rows, QString name);

// A page body that waits: a turning spinner in its middle ("<name>"), read
// out as a busy live region.
QWidget *centredSpinner(const QString &name);

// A muted or danger line of text inside a column.
QLabel *note(const QString &text, bool danger, QWidget *parent);

// The top of a page that talks to the server: the thin busy bar while it
// waits ("<prefix>-busy") and its last failure in the danger colour
// ("<prefix>-error").
void statusLines(QVBoxLayout *column, const QString &prefix, bool busy, const QString &error);

} // namespace SettingsPageKit
