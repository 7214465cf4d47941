/*
 * Shows one message at a time in a single reused widget laid over its parent, so a new message
 * replaces the one showing. show() resets all the state of the previous message; showProgress()
 * and showBrief() call it first and then add what is special to them. place() works out the
 * geometry and runs again whenever content or parent size changes. A single-shot timer or the
 * action button ends the message through dismiss().
 */
#include "widgets/frame/SnackBarHost.h"

#include "widgets/theme/AppTheme.h"

#include <QtCore/QEvent>
#include <QtCore/QTimer>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

SnackBarHost::SnackBarHost(QWidget *over) : QWidget(over)
{
    setObjectName(QStringLiteral("snack-bar"));
    setAttribute(Qt::WA_StyledBackground);
    restyle();
    // Its colours are not of the theme's set, so the theme's own walk does
    // not carry them over: each change styles the bar anew.
    connect(&AppTheme::instance(), &AppTheme::changed, this, &SnackBarHost::restyle);
    auto *layout = new QHBoxLayout(this);
    m_spinner = new ProgressIndicator(this);
    m_spinner->setState({ProgressIndicator::State::Kind::Spinner, std::nullopt});
    m_spinner->hide();
    layout->addWidget(m_spinner);
    auto *column = new QVBoxLayout;
    column->setSpacing(6);
    m_text = new QLabel(this);
    m_text->setTextFormat(Qt::PlainText);
    m_text->setObjectName(QStringLiteral("snack-bar-text"));
    m_text->setWordWrap(true);
    column->addWidget(m_text);
    m_bar = new ProgressIndicator(this);
    m_bar->hide();
    column->addWidget(m_bar);
    layout->addLayout(column, 1);
    m_action = new QPushButton(this);
    m_action->setObjectName(QStringLiteral("snack-bar-action"));
    connect(m_action, &QPushButton::clicked, this, [this] {
        // The callback is copied before it runs, since it may show another snack bar and so
        // overwrite m_onAction.
        auto action = m_onAction;
        dismiss();
        if (action)
            action();
    });
    layout->addWidget(m_action);
    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &SnackBarHost::dismiss);
    // The host is not in a layout of its parent, so it watches the parent's resizes to keep its
    // place.
    over->installEventFilter(this);
    // An explicit hide keeps the bar from appearing along with its parent when that is first
    // shown.
    hide();
}

void SnackBarHost::restyle()
{
    const bool dark = AppTheme::instance().brightness() == Brightness::Dark;
    setStyleSheet(AppTheme::scaled(
        QStringLiteral("#snack-bar { background: %1; border-radius: 10px; }"
                       "#snack-bar QLabel { color: white; font-size: 15px; }"
                       "#snack-bar QPushButton { color: #60A5FA; background: transparent; border: none;"
                       " min-height: 32px; }")
            .arg(dark ? QStringLiteral("#2C2C2C") : QStringLiteral("#0F172A"))));
}

SnackBarHost *SnackBarHost::of(QWidget *widget)
{
    // The nearest host: a pane with a host of its own keeps its snack bars
    // over itself; anything else shows over the window.
    for (QWidget *w = widget; w; w = w->parentWidget()) {
        // Only direct children are searched, so a host inside a neighbouring pane is not picked up
        // on the way.
        if (auto *host =
                w->findChild<SnackBarHost *>(QStringLiteral("snack-bar"), Qt::FindDirectChildrenOnly))
            return host;
        if (w->isWindow())
            break;
    }
    // The last resort searches the whole window at any depth. The result is null for a null widget
    // or a window without a host.
    return widget ? widget->window()->findChild<SnackBarHost *>(QStringLiteral("snack-bar")) : nullptr;
}

void SnackBarHost::showProgress(const QString &key, const QString &text,
                                const ProgressIndicator::State &progress, int durationMs,
                                std::optional<Action> action)
{
    show(text, durationMs, std::move(action));
    // The key and the slot are set after show(), which clears the one and hides the other.
    m_key = key;
    ProgressIndicator *slot = progress.kind == ProgressIndicator::State::Kind::Spinner ? m_spinner : m_bar;
    slot->setObjectName(key);
    slot->setState(progress);
    slot->show();
    // The slot now showing changes the size hint, so the bar is placed again.
    place();
}

QString SnackBarHost::currentKey() const
{
    return isVisible() ? m_key : QString();
}

const ProgressIndicator *SnackBarHost::currentProgress() const
{
    if (!isVisible())
        return nullptr;
    // isVisibleTo() tells whether the slot itself was hidden, relative to this host.
    if (m_spinner->isVisibleTo(this))
        return m_spinner;
    return m_bar->isVisibleTo(this) ? m_bar : nullptr;
}

void SnackBarHost::showBrief(const QString &text)
{
    dismiss();
    show(text, kBriefMs);
    // show() has just reset the flag, alignment and margins, so the brief look must come after it
    // and be placed anew.
    m_brief = true;
    m_text->setAlignment(Qt::AlignCenter);
    layout()->setContentsMargins(0, 10, 0, 10);
    place();
}

void SnackBarHost::show(const QString &text, int durationMs, std::optional<Action> action)
{
    m_brief = false;
    m_text->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    layout()->setContentsMargins(16, 10, 8, 10);
    m_key.clear();
    m_bar->hide();
    m_spinner->hide();
    m_text->setText(text);
    // Without an action the old callback is dropped too, so nothing of an earlier message is kept.
    m_onAction = action ? action->onPressed : std::function<void()>();
    m_action->setText(action ? action->label : QString());
    m_action->setVisible(action.has_value());
    place();
    // The class's own show() hides the base one, so that is named in full.
    QWidget::show();
    raise();
    // Starting a running timer restarts it, so a new message gets its full time.
    m_timer->start(durationMs);
}

void SnackBarHost::dismiss()
{
    // Text and key stay stored; currentText() and currentKey() return empty because the bar is
    // hidden.
    m_timer->stop();
    hide();
}

QString SnackBarHost::currentText() const
{
    return isVisible() ? m_text->text() : QString();
}

bool SnackBarHost::eventFilter(QObject *watched, QEvent *event)
{
    // A hidden bar needs no placing, as show() does that before it appears.
    if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible())
        place();
    return QWidget::eventFilter(watched, event);
}

void SnackBarHost::place()
{
    const QSize screen = parentWidget()->size();
    const auto placement = AppTheme::toastPlacement(screen);
    const int width = m_brief ? kBriefWidth : placement.width;
    // The brief bar has a fixed width, so its height comes from how the text wraps there. A result
    // of zero or less falls back to the size hint.
    const int fitted = m_brief ? layout()->totalHeightForWidth(width) : -1;
    const int height = fitted > 0 ? fitted : sizeHint().height();
    // Centred across: in a parent 400 wide, a brief bar of 160 starts at x = 120.
    setGeometry((screen.width() - width) / 2, screen.height() - placement.bottomOffset - height, width,
                height);
}

void showSnackBar(QWidget *widget, const QString &text, int durationMs,
                  std::optional<SnackBarHost::Action> action)
{
    // Without a host the message is dropped.
    if (auto *host = SnackBarHost::of(widget))
        host->show(text, durationMs, std::move(action));
}

void showBriefSnackBar(QWidget *widget, const QString &text)
{
    if (auto *host = SnackBarHost::of(widget))
        host->showBrief(text);
}
