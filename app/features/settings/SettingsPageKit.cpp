/*
 * Gives settings pages common ways to read failures, follow the signed-in user and build columns,
 * lists and small dialogs. A page such as ProxyScreen calls scrollColumn(), puts statusLines() and
 * its sections into the returned layout and ends with showColumn(). Failures caught after an await
 * go through refusalText() or failureText(), which separate the server's own words from everything
 * else. No function keeps state of its own between calls; what must last lives in a connection or
 * in the widgets created. The account lookups give none or null without a scope, so callers test
 * the result.
 */
#include "features/settings/SettingsPageKit.h"

#include "AppScope.h"
#include "core/Async.h"
#include "core/Log.h"
#include "features/home/HomePage.h"
#include "features/settings/PersonActionDelegate.h"
#include "models/PersonActionModel.h"
#include "records/User.h"
#include "services/chats/ChatsStore.h"
#include "services/session/SessionService.h"
#include "widgets/access/PaintedRows.h"
#include "widgets/frame/Navigator.h"
#include "widgets/frame/SnackBarHost.h"
#include "widgets/popup/SheetDialog.h"
#include "widgets/state/ProgressIndicator.h"
#include "widgets/theme/AppTheme.h"

#include <QtGui/QPainter>
#include <QtWidgets/QDialog>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListView>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

namespace SettingsPageKit {

QString failureText(std::exception_ptr failure, const QString &area)
{
    return refusalText(failure, area).value_or(kFailure);
}

std::optional<QString> refusalText(std::exception_ptr failure, const QString &area)
{
    // Asked first, so a refusal returns its message without being logged as a failure.
    if (const std::optional<ServerRefusal> refusal = ServerRefusal::of(failure))
        return refusal->message;
    // Rethrowing is how the type behind the exception_ptr is found. The pointer must not be null,
    // as std::rethrow_exception requires. OwnerGone is caught ahead of the general handler, which
    // would otherwise log it and let the caller go on using a screen that no longer exists.
    try {
        std::rethrow_exception(failure);
    } catch (const OwnerGone &) {
        throw;
    } catch (...) {
        logLine(area, QStringLiteral("failed"), currentExceptionText());
    }
    return std::nullopt;
}

std::optional<User> signedInUser(QWidget *context)
{
    AppScope *scope = AppScope::of(context);
    if (!scope || !scope->store() || !scope->store()->me())
        return std::nullopt;
    // A record that cannot be read as a user counts as no user, so a page can draw without
    // handling exceptions.
    try {
        return User::fromJson(JsonValue::fromQt(*scope->store()->me()));
    } catch (...) {
        return std::nullopt;
    }
}

void followMe(QWidget *page, std::function<void()> onChange)
{
    AppScope *scope = AppScope::of(page);
    ChatsStore *store = scope ? scope->store() : nullptr;
    if (!store)
        return;
    // The record at the time of the call is the baseline, so onChange does not run for it and the
    // page draws its first state itself. It sits behind a shared pointer because a lambda that is
    // not mutable cannot change its own captures.
    auto seen = std::make_shared<std::optional<QJsonObject>>(store->me());
    // With `page` as the context object the connection ends when the page is destroyed, so
    // onChange is not called for a page that is gone.
    QObject::connect(store, &ChatsStore::changed, page, [store, seen, onChange = std::move(onChange)] {
        if (store->me() == *seen)
            return;
        *seen = store->me();
        // Runs after the new record is stored. If onChange itself makes the store report a change,
        // the comparison finds no difference and the handler does not start over.
        onChange();
    });
}

SettingsService *service(QWidget *context)
{
    AppScope *scope = AppScope::of(context);
    return scope ? scope->accountSettings() : nullptr;
}

QString pretty(const QString &word)
{
    if (word.isEmpty())
        return word;
    // The first character is kept apart, so only it is raised: "two_step_code" splits into "t" and
    // "wo_step_code" and comes out as "Two step code".
    QString rest = word.mid(1);
    rest.replace(QLatin1Char('_'), QLatin1Char(' '));
    return word.left(1).toUpper() + rest;
}

QWidget *scrollArea(QVBoxLayout *&layout)
{
    // Returned without a parent, so the caller has to place it in a page or delete it. The layout
    // belongs to the inner column and goes with it.
    auto *scroll = new QScrollArea();
    scroll->setObjectName(QStringLiteral("settings-scroll"));
    // Lets the column take the width of the view; otherwise it would keep its own size and the
    // sections would not stretch.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *column = new QWidget(scroll);
    column->setObjectName(QStringLiteral("settings-column"));
    layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 8, 0, 16);
    layout->setSpacing(12);
    scroll->setWidget(column);
    return scroll;
}

QVBoxLayout *scrollColumn(QWidget *page)
{
    QVBoxLayout *layout = nullptr;
    QWidget *scroll = scrollArea(layout);
    if (auto *home = qobject_cast<HomePage *>(page))
        home->setBody(scroll);
    else
        delete scroll;
    return layout;
}

void showColumn(QVBoxLayout *column)
{
    for (int i = 0; i < column->count(); ++i) {
        // Null for items that are no widgets, such as the stretch ProxyScreen adds at the end.
        QWidget *widget = column->itemAt(i)->widget();
        // A new child counts as hidden until it is first shown, so isHidden() alone cannot tell it
        // from one hidden on purpose. The attribute marks an explicit show or hide; a line its
        // section has hidden therefore stays hidden.
        if (widget && !(widget->isHidden() && widget->testAttribute(Qt::WA_WState_ExplicitShowHide)))
            widget->show();
    }
}

void tellSignOutIncomplete()
{
    // The root navigator carries the message, so it does not depend on the page that signed out.
    // Without a root nothing is shown.
    if (Navigator *root = Navigator::root())
        showSnackBar(
            root,
            QStringLiteral("You are signed out. This device could not remove the account's keys from "
                           "the keyring; they are removed at the next start."),
            8000);
}

void paintRowEdges(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index,
                   int dividerLeft)
{
    const QRect r = option.rect;
    if (option.state & QStyle::State_HasFocus) {
        painter->setPen(QPen(colors().accent, 1, Qt::DotLine));
        // drawRect() with a one-pixel pen reaches one pixel past the given size, hence -2 on the
        // far sides. For a 200 × 50 row at 0,0 the lines lie at x = 1 and 198 and y = 1 and 48.
        // The painter's brush would fill the frame, and its pen stays changed afterwards.
        painter->drawRect(r.adjusted(1, 1, -2, -2));
    }
    if (index.row() + 1 < index.model()->rowCount()) {
        painter->setPen(QPen(colors().divider, 1));
        // QRect::bottom() is the last pixel row inside the rectangle, 49 for a row 50 high at 0.
        // The half puts the line on that pixel's centre, just below the focus frame.
        painter->drawLine(QPointF(dividerLeft, r.bottom() + 0.5), QPointF(r.right(), r.bottom() + 0.5));
    }
}

QListView *personList(PersonActionModel *model, std::function<void(const QString &userId)> action,
                      const QString &name, QWidget *parent)
{
    auto *view = new QListView(parent);
    view->setObjectName(name);
    view->setModel(model);
    // Parented to the view because setItemDelegate() does not take ownership. The same holds for
    // setModel(), so the model's lifetime stays with the caller.
    auto *delegate = new PersonActionDelegate(view);
    view->setItemDelegate(delegate);
    PaintedRows::attach(view);
    view->setFrameShape(QFrame::NoFrame);
    // The view measures one row and uses its size for the rest, so the delegate must give the rows
    // equal heights.
    view->setUniformItemSizes(true);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setStyleSheet(QStringLiteral("QListView { background: %1; }").arg(colors().surface.name()));
    // The button and the keyboard share this handler, so the busy test covers both and an action
    // is not started twice for one person.
    const auto run = [action](const QModelIndex &index) {
        if (!index.data(PersonActionModel::BusyRole).toBool())
            action(index.data(PersonActionModel::IdRole).toString());
    };
    QObject::connect(delegate, &PersonActionDelegate::actionClicked, view, run);
    QObject::connect(view, &QListView::activated, view, [run](const QModelIndex &index) { run(index); });
    return view;
}

QPushButton *dialogButtons(QDialog *dialog, QVBoxLayout *column, const QString &prefix, const QString &action,
                           bool danger, bool acceptsByItself)
{
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), dialog);
    cancel->setObjectName(prefix + QStringLiteral("-cancel"));
    cancel->setStyleSheet(DialogStyle::textButton());
    auto *confirm = new QPushButton(action, dialog);
    confirm->setObjectName(prefix + QStringLiteral("-ok"));
    confirm->setStyleSheet(DialogStyle::textButton(danger));
    buttons->addWidget(cancel);
    buttons->addWidget(confirm);
    column->addLayout(buttons);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    // A caller that passes false connects the returned button itself and must close the dialog,
    // which lets it check input or wait for work first.
    if (acceptsByItself)
        QObject::connect(confirm, &QPushButton::clicked, dialog, &QDialog::accept);
    return confirm;
}

QCoro::Task<std::optional<QString>> askWithText(QWidget *context, QString title, QString text,
                                                QList<SheetDialog::Row> rows, QString name)
{
    auto *sheet = new SheetDialog(context, title, rows);
    sheet->setObjectName(name);
    if (!text.isEmpty()) {
        QLabel *line = note(text, false, sheet);
        line->setObjectName(QStringLiteral("sheet-text"));
        // Index 1 is directly under the title. The cast relies on SheetDialog laying itself out
        // with a QVBoxLayout.
        static_cast<QVBoxLayout *>(sheet->layout())->insertWidget(1, line);
    }
    std::optional<QString> chosen;
    // The choice is read as the sheet finishes, while it still exists. Capturing `chosen` by
    // reference works because it lives in the coroutine, which stays suspended until the sheet has
    // run.
    QObject::connect(sheet, &QDialog::finished, sheet, [&chosen, sheet] { chosen = sheet->chosen(); });
    co_await SheetDialog::run(sheet);
    co_return chosen;
}

QWidget *centredSpinner(const QString &name)
{
    auto *body = new QWidget;
    body->setObjectName(name);
    body->setAccessibleName(QStringLiteral("Loading…"));
    auto *layout = new QVBoxLayout(body);
    auto *spinner = new ProgressIndicator(body);
    spinner->setState({.kind = ProgressIndicator::State::Kind::Spinner});
    layout->addWidget(spinner, 0, Qt::AlignCenter);
    return body;
}

QLabel *note(const QString &text, bool danger, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    // Callers pass server messages and device names, so markup in them has to appear as typed.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setContentsMargins(16, 4, 16, 4);
    const AppColors &c = colors();
    // The colour is written into the style as a fixed value, so a label made earlier does not
    // follow a later change of colours by itself.
    label->setStyleSheet(AppTheme::scaled(
        QStringLiteral("font-size: 13px; color: %1;").arg((danger ? c.danger : c.textMuted).name())));
    return label;
}

void statusLines(QVBoxLayout *column, const QString &prefix, bool busy, const QString &error)
{
    if (busy) {
        auto *bar = new QProgressBar;
        bar->setObjectName(prefix + QStringLiteral("-busy"));
        bar->setAccessibleName(QStringLiteral("Working"));
        // An empty range puts the bar into Qt's busy mode, which shows movement without a
        // percentage.
        bar->setRange(0, 0);
        bar->setTextVisible(false);
        bar->setFixedHeight(2);
        column->addWidget(bar);
    }
    // Nothing is added for an empty error, so an idle page without a failure starts directly with
    // its first section.
    if (!error.isEmpty()) {
        QLabel *line = note(error, true, nullptr);
        line->setObjectName(prefix + QStringLiteral("-error"));
        column->addWidget(line);
    }
}

} // namespace SettingsPageKit
