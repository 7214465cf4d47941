/*
 * Suggests members for the "@" word at the caret, and walks through unread mentions with a button.
 * On a change of the draft, follow reads the query at the caret; a new word clears the old outcome
 * and starts the debounce timer, which leads to the search. The query, the results and the error
 * are the shared state from which rebuild makes the whole card anew, so code that changes the
 * results or the error calls it afterwards. The jump button keeps a queue of mentions, takes one
 * from it per press and loads a new list only when the queue is empty.
 */
#include "features/composer/MentionSuggestions.h"

#include "core/Async.h"
#include "features/composer/EntityTextController.h"
#include "services/session/ServerFailure.h"
#include "widgets/avatar/ChatAvatar.h"
#include "widgets/frame/SnackBarHost.h"
#include "widgets/icons/Icons.h"
#include "widgets/state/ProgressIndicator.h"
#include "widgets/theme/AppTheme.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QTimer>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QGraphicsDropShadowEffect>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QToolButton>

using namespace Qt::StringLiterals;

namespace MentionSuggestionsLocal {

// Each change of the word starts this wait again, so a quickly typed name leads to one search and
// not one per letter.
constexpr int kDebounceMs = 250;
constexpr int kListMaxHeight = 200;

// An empty name counts the same as a missing one, so the title is never blank.
QString titleOf(const PublicUser &user)
{
    if (user.displayName && !user.displayName->isEmpty())
        return *user.displayName;
    if (user.username && !user.username->isEmpty())
        return *user.username;
    return u"Unnamed account"_s;
}

// One dense row: the member's avatar, then the name over "@" and the
// username (when there is one, in the muted colour).
QToolButton *memberRow(QWidget *parent, const PublicUser &user)
{
    const AppColors &palette = colors();
    auto *row = new QToolButton(parent);
    row->setObjectName(u"mention-"_s + user.id);
    const QString title = titleOf(user);
    const QString subtitle = user.username && !user.username->isEmpty() ? u"@"_s + *user.username : QString();
    row->setAccessibleName(u"Mention "_s + title);
    row->setAccessibleDescription(subtitle);
    row->setAutoRaise(true);
    row->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    row->setFixedHeight(48);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(12, 4, 12, 4);
    line->setSpacing(12);
    auto *face = new QLabel(row);
    face->setFixedSize(32, 32);
    // 64 real pixels at a ratio of 2 make a 32 by 32 drawing area, which keeps the face sharp on
    // dense screens; the painter below therefore works in 32 px coordinates.
    QPixmap picture(64, 64);
    picture.setDevicePixelRatio(2);
    picture.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixmap is handed to the label.
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing);
        paintAvatar(&painter, QRectF(0, 0, 32, 32),
                    AvatarSpec{user.avatarUrl, title, user.id, user.nameColor});
    }
    face->setPixmap(picture);
    line->addWidget(face);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(0);
    auto *name = new QLabel(title, row);
    name->setObjectName(u"mention-title"_s);
    name->setFont(AppTheme::font(14));
    name->setStyleSheet(u"color: %1;"_s.arg(palette.text.name()));
    texts->addWidget(name);
    if (!subtitle.isEmpty()) {
        auto *handle = new QLabel(subtitle, row);
        handle->setObjectName(u"mention-subtitle"_s);
        handle->setFont(AppTheme::font(12));
        handle->setStyleSheet(u"color: %1;"_s.arg(palette.textMuted.name()));
        texts->addWidget(handle);
    }
    line->addLayout(texts, 1);
    // The row takes the clicks; its parts only show, and a long name is cut
    // at the card's edge instead of widening the card.
    for (QLabel *label : row->findChildren<QLabel *>()) {
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        if (label != face)
            label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
    return row;
}

} // namespace MentionSuggestionsLocal

// In "hi @bo" with the caret at 6 the word is "bo" and the start is 6 - 2 - 1 = 3, the place of
// the "@". A lone "@" gives a query with empty text, while "hi@bo" gives none, as a letter stands
// before the sign. A selection, a caret outside the text or a word of more than 32 characters
// gives none either.
std::optional<MentionQuery> mentionQueryAt(const QString &text, int anchor, int caret)
{
    if (anchor < 0 || caret < 0 || anchor != caret || caret > text.size())
        return std::nullopt;
    // Word characters are ASCII only; a space is any Unicode one (a no-break
    // space too), as people type them before a mention.
    static const QRegularExpression pattern(
        u"(?:^|[\\s\\p{Zs}\\x{2028}\\x{2029}\\x{FEFF}])@(\\w{0,32})\\z"_s);
    // Only the text before the caret is matched, so the end of the pattern is the caret and
    // whatever follows it does not count. The view points into the caller's text, which outlives
    // the match.
    const QRegularExpressionMatch match = pattern.match(QStringView(text).left(caret));
    if (!match.hasMatch())
        return std::nullopt;
    // The start is counted back from the caret by the word's length, since the whole match may
    // also hold the white space before the "@".
    const QString word = match.captured(1);
    return MentionQuery{word, caret - int(word.size()) - 1};
}

MentionSuggestions::MentionSuggestions(EntityTextController *controller, Search search,
                                       std::optional<QString> ownUserId, QWidget *parent)
    : QFrame(parent), m_controller(controller), m_search(std::move(search)),
      m_ownUserId(std::move(ownUserId)), m_debounce(new QTimer(this)), m_rows(new QVBoxLayout(this))
{
    // The style sheet in restyle selects the card by this name, so the two must change together.
    setObjectName(u"mention-suggestions"_s);
    setAccessibleName(u"Mention suggestions"_s);
    // A card on the background colour, raised a little above the thread.
    setAttribute(Qt::WA_StyledBackground);
    auto *shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(6);
    shadow->setOffset(0, 1);
    shadow->setColor(QColor(0, 0, 0, 50));
    setGraphicsEffect(shadow);
    connect(&AppTheme::instance(), &AppTheme::changed, this, &MentionSuggestions::restyle);
    restyle();
    m_rows->setContentsMargins(0, 4, 0, 4);
    m_rows->setSpacing(0);
    m_debounce->setSingleShot(true);
    m_debounce->setInterval(MentionSuggestionsLocal::kDebounceMs);
    connect(m_debounce, &QTimer::timeout, this, [this] {
        if (m_query)
            runSearch(m_query->text);
    });
    connect(controller, &EntityTextController::changed, this, &MentionSuggestions::follow);
    hide();
}

void MentionSuggestions::restyle()
{
    // The thin edge keeps the card apart from the thread where a dark page
    // hides its shadow.
    const AppColors &palette = colors();
    // Tied to the object name so that the border and the background do not spread to the labels
    // and frames inside the card.
    setStyleSheet(
        u"QFrame#mention-suggestions { background: %1; border: 1px solid %2; border-radius: 4px; }"_s.arg(
            palette.background.name(), palette.divider.name()));
}

// Runs on each changed signal of the controller, and does nothing while the query stays the same,
// so that the list is not rebuilt for nothing.
void MentionSuggestions::follow()
{
    if (!m_controller)
        return;
    const std::optional<MentionQuery> next =
        mentionQueryAt(m_controller->text(), m_controller->selectionBase(), m_controller->selectionExtent());
    if (next == m_query)
        return;
    // A query that went, came or has another word makes the old outcome useless. Going from "@a"
    // to "@ab" drops the results for "a", shows the progress bar and starts the wait again; losing
    // the query only stops the timer and hides the card.
    if (!next || !m_query || next->text != m_query->text) {
        m_debounce->stop();
        m_query = next;
        m_results.reset();
        m_error.reset();
        if (m_query)
            m_debounce->start();
        rebuild();
        return;
    }
    // Only the "@" moved (text typed before it): the results still hold.
    m_query = next;
}

void MentionSuggestions::runSearch(QString text)
{
    runDetached(search(std::move(text)), u"mentions"_s, u"search failed"_s);
}

QCoro::Task<> MentionSuggestions::search(QString text)
{
    // Noted before the wait, so that an answer can tell afterwards whether its text is still the
    // last one searched for.
    m_lastSearch = text;
    // After Retry the old error gives way to the progress bar, since rebuild shows an error ahead
    // of anything else.
    if (m_error) {
        m_error.reset();
        rebuild();
    }
    const Settled<QList<GroupMember>> answer = co_await settleWhileAlive(this, m_search(text));
    // Another text has been searched for in the meantime, so neither this answer nor its error may
    // replace the newer one.
    if (text != m_lastSearch)
        co_return;
    if (!answer.ok()) {
        m_error = ServerFailure::messageOf(answer.error).value_or(u"Couldn't load members."_s);
        rebuild();
        co_return;
    }
    QList<PublicUser> users;
    // The signed-in user is left out. If nobody else matched, the list is empty but set, which
    // shows the "No members match" line and not the progress bar.
    for (const GroupMember &member : *answer.value) {
        if (!m_ownUserId || member.user.id != *m_ownUserId)
            users.append(member.user);
    }
    m_results = users;
    rebuild();
}

void MentionSuggestions::choose(const PublicUser &user)
{
    if (!m_query || !m_controller)
        return;
    // A query exists only at a collapsed caret, so the base is the caret. For "hi @bo" the range
    // from 3 to 6 is replaced, the "@" included.
    const int caret = m_controller->selectionBase();
    if (user.username && !user.username->isEmpty())
        m_controller->insertMention(m_query->start, caret, u"@"_s + *user.username);
    else
        m_controller->insertMention(m_query->start, caret, MentionSuggestionsLocal::titleOf(user), user.id);
}

// Empties the card and fills it with one of four bodies, tried in order: the error with Retry, the
// progress bar while no results are set, the line for an empty list, and the list of members.
void MentionSuggestions::rebuild()
{
    while (QLayoutItem *item = m_rows->takeAt(0)) {
        // Taking an item out of the layout deletes neither it nor its widget. The widget goes
        // later because rebuild can run inside the click of one of these very buttons, as with
        // Retry; the item can go at once.
        if (QWidget *widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    setVisible(m_query.has_value());
    if (!m_query)
        return;
    const AppColors &palette = colors();
    if (m_error) {
        auto *row = new QWidget(this);
        auto *line = new QHBoxLayout(row);
        auto *text = new QLabel(*m_error, row);
        text->setStyleSheet(u"color: %1;"_s.arg(palette.danger.name()));
        text->setWordWrap(true);
        auto *retry = new QPushButton(u"Retry"_s, row);
        connect(retry, &QPushButton::clicked, this, [this] {
            if (m_query)
                runSearch(m_query->text);
        });
        line->addWidget(text, 1);
        line->addWidget(retry);
        m_rows->addWidget(row);
        return;
    }
    if (!m_results) {
        auto *progress = new QProgressBar(this);
        // An equal minimum and maximum make the bar a busy indicator with no percentage.
        progress->setRange(0, 0);
        progress->setFixedHeight(2);
        progress->setTextVisible(false);
        m_rows->addWidget(progress);
        return;
    }
    if (m_results->isEmpty()) {
        auto *none = new QLabel(u"No members match \"@%1\"."_s.arg(m_query->text), this);
        none->setStyleSheet(u"color: %1; padding: 8px 16px;"_s.arg(palette.textMuted.name()));
        m_rows->addWidget(none);
        return;
    }
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto *list = new QWidget(scroll);
    auto *column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    for (const PublicUser &user : std::as_const(*m_results)) {
        QToolButton *row = MentionSuggestionsLocal::memberRow(list, user);
        // The user is captured by value, as the results may be replaced while this row still
        // exists.
        connect(row, &QToolButton::clicked, this, [this, user] { choose(user); });
        column->addWidget(row);
    }
    column->addStretch();
    scroll->setWidget(list);
    scroll->setMaximumHeight(MentionSuggestionsLocal::kListMaxHeight);
    // Three members ask for 144 px, and five would need 240 but stop at 200 and scroll. The 48 is
    // the fixed height of a member row and has to change with it.
    scroll->setMinimumHeight(std::min(MentionSuggestionsLocal::kListMaxHeight, int(m_results->size()) * 48));
    m_rows->addWidget(scroll);
}

MentionJumpButton::MentionJumpButton(Load load, QWidget *parent)
    : QWidget(parent), m_load(std::move(load)), m_spinner(new ProgressIndicator(this))
{
    m_spinner->setState({.kind = ProgressIndicator::State::Kind::Spinner});
    // 20 px, centred on the 44 px circle painted below.
    m_spinner->setFixedSize(20, 20);
    // The circle's centre is at (24, 30), and half the spinner's 20 px taken from each gives this
    // corner.
    m_spinner->move(14, 20);
    m_spinner->hide();
    setObjectName(u"jump-to-mention"_s);
    setToolTip(u"Next mention"_s);
    setAccessibleName(u"Next mention"_s);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
}

QString MentionJumpButton::badgeText(qint64 count)
{
    return count > 99 ? u"99+"_s : QString::number(count);
}

void MentionJumpButton::setCount(qint64 count)
{
    m_count = count;
    // The painted badge, for screen readers too.
    setAccessibleDescription(badgeText(count));
    update();
}

QSize MentionJumpButton::sizeHint() const
{
    // Holds the circle with its shadow, which reaches down to 55, and the badge that starts at the
    // top edge.
    return {48, 56};
}

void MentionJumpButton::paintEvent(QPaintEvent *)
{
    const AppColors &palette = colors();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF circle(2, 8, 44, 44);
    // Raised a little over the messages: a soft shadow a step below.
    painter.setPen(Qt::NoPen);
    // The three translucent discs overlap, so the shadow is darkest near the circle and fades
    // outwards.
    for (const qreal spread : {1.5, 1.0, 0.5}) {
        painter.setBrush(QColor(0, 0, 0, 22));
        painter.drawEllipse(circle.adjusted(-spread, -spread + 1.5, spread, spread + 1.5));
    }
    painter.setPen(QPen(palette.divider, 1));
    painter.setBrush(palette.background);
    painter.drawEllipse(circle);
    if (!m_loading)
        Icons::paint(&painter, circle.adjusted(10, 10, -10, -10), u"at"_s, palette.accent);
    const QString badge = badgeText(m_count);
    painter.setFont(AppTheme::font(12, QFont::DemiBold));
    // The pill grows with its text but is never narrower than 20 px. A text 24 px wide gives 34,
    // which starts at 7 in a button 48 px wide.
    const int width = std::max(20, painter.fontMetrics().horizontalAdvance(badge) + 10);
    const QRectF pill((this->width() - width) / 2.0, 0, width, 18);
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette.accent);
    painter.drawRoundedRect(pill, 9, 9);
    painter.setPen(Qt::white);
    painter.drawText(pill, Qt::AlignCenter, badge);
}

void MentionJumpButton::mouseReleaseEvent(QMouseEvent *event)
{
    // A release outside the button does nothing, so a press can be taken back by dragging away.
    if (rect().contains(event->position().toPoint()))
        runDetached(press(), u"mentions"_s, u"jump failed"_s);
}

void MentionJumpButton::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        runDetached(press(), u"mentions"_s, u"jump failed"_s);
        // A key that activates the button ends here; the others go on to the base class for its
        // usual handling.
        return;
    }
    QWidget::keyPressEvent(event);
}

void MentionJumpButton::setLoading(bool loading)
{
    // The flag both turns further presses away and keeps the icon from being painted under the
    // spinner, hence the repaint.
    m_loading = loading;
    m_spinner->setVisible(loading);
    update();
}

// Jumps to one mention per press. With three loaded, the first press loads and jumps, the next two
// only jump, and the fourth loads again.
QCoro::Task<> MentionJumpButton::press()
{
    // A second press during the wait would load the list twice and queue its mentions double.
    if (m_loading)
        co_return;
    if (m_queue.isEmpty()) {
        setLoading(true);
        const Settled<QList<std::pair<QString, qint64>>> loaded = co_await settleWhileAlive(this, m_load());
        // Comes before the check of the outcome, so that the button works again after a failure
        // too.
        setLoading(false);
        if (!loaded.ok()) {
            // A server refusal is shown; anything else is not caught here.
            showSnackBar(this, ServerFailure::messageOrRethrow(loaded.error));
            co_return;
        }
        m_queue += *loaded.value;
    }
    // The fresh list may be empty as well; then there is nowhere to jump and nothing is emitted.
    if (m_queue.isEmpty())
        co_return;
    // Taken out before the signal goes out, so a press made while it is handled moves on to the
    // next mention.
    const std::pair<QString, qint64> next = m_queue.takeFirst();
    emit jump(next.first, next.second);
}
