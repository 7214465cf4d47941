/*
 * Shows one access request and sends the decision on it. setRequest() fills the texts that depend
 * on the person and the item, while refresh() handles what changes during a decision: the second
 * line and the two buttons. decide() marks the row busy, waits for the service and then for the
 * list's reload, and checks after each wait that the row still exists.
 */
#include "features/drive/RequestRow.h"

#include "core/Async.h"
#include "services/drive/DriveService.h"
#include "services/drive/DriveTexts.h"
#include "widgets/avatar/ChatAvatar.h"
#include "widgets/theme/AppTheme.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

QString shownName(const AccessRequest &request)
{
    const QString name = request.userDisplayName.value_or(QString());
    return name.isEmpty() ? u"Someone"_s : name;
}

} // namespace

RequestRow::RequestRow(DriveService *drive, const AccessRequest &request, Reload reload, QWidget *parent)
    : QWidget(parent), m_drive(drive), m_reload(std::move(reload))
{
    auto *line = new QHBoxLayout(this);
    line->setContentsMargins(16, 8, 16, 8);
    line->setSpacing(12);
    // Starts with an empty spec; setRequest() supplies the picture, name and user id.
    m_avatar = new ChatAvatar(AvatarSpec{}, 18, this);
    line->addWidget(m_avatar, 0, Qt::AlignTop);
    auto *column = new QVBoxLayout;
    column->setSpacing(2);
    m_text = new QLabel(this);
    m_text->setObjectName(u"request-text"_s);
    m_text->setTextFormat(Qt::RichText);
    m_text->setWordWrap(true);
    m_text->setFont(AppTheme::font(14));
    // Room for two lines plus 2 pixels: a line spacing of 17 gives 36. Longer wrapped text is cut
    // off at that height.
    m_text->setMaximumHeight(QFontMetrics(AppTheme::font(14)).lineSpacing() * 2 + 2);
    column->addWidget(m_text);
    m_line = new QLabel(this);
    m_line->setObjectName(u"request-line"_s);
    m_line->setTextFormat(Qt::PlainText);
    m_line->setFont(AppTheme::font(12));
    column->addWidget(m_line);
    line->addLayout(column, 1);
    m_decline = new QPushButton(u"Decline"_s, this);
    m_decline->setObjectName(u"request-decline"_s);
    m_decline->setFlat(true);
    m_decline->setMinimumSize(64, 36);
    line->addWidget(m_decline);
    m_approve = new QPushButton(u"Approve"_s, this);
    m_approve->setObjectName(u"request-approve"_s);
    m_approve->setMinimumSize(64, 36);
    line->addWidget(m_approve);
    connect(m_decline, &QPushButton::clicked, this,
            [this] { runDetached(decide(false), u"drive"_s, u"decline failed"_s); });
    connect(m_approve, &QPushButton::clicked, this,
            [this] { runDetached(decide(true), u"drive"_s, u"approve failed"_s); });
    // Runs last, since it writes to the labels, avatar and buttons made above.
    setRequest(request);
}

void RequestRow::setRequest(const AccessRequest &request)
{
    m_request = request;
    setObjectName(u"request-"_s + request.id);
    const QString name = shownName(request);
    // The member is declared as a plain QWidget; the cast holds because the constructor puts a
    // ChatAvatar there and nothing else replaces it.
    static_cast<ChatAvatar *>(m_avatar)->setSpec(
        AvatarSpec{request.userAvatarUrl, name, request.userId, std::nullopt});
    // The label renders rich text, so both names are escaped or their markup would take effect.
    // Passing them in one arg() call also matters: a name containing "%2" is not itself replaced
    // by the item's name.
    m_text->setText(
        u"<b>%1</b> wants to open “%2”"_s.arg(name.toHtmlEscaped(), request.itemName.toHtmlEscaped()));
    m_text->setStyleSheet(u"color: %1;"_s.arg(colors().text.name()));
    setAccessibleName(name + u" wants to open “"_s + request.itemName + u"”"_s);
    m_decline->setAccessibleName(u"Decline "_s + name);
    m_approve->setAccessibleName(u"Approve "_s + name);
    refresh();
}

void RequestRow::refresh()
{
    const AppColors &c = colors();
    // The error and the date share one line, so the date returns once the error is cleared.
    if (m_error) {
        m_line->setText(*m_error);
        m_line->setStyleSheet(u"color: %1;"_s.arg(c.danger.name()));
    } else {
        m_line->setText(u"Asked "_s + DriveTexts::shortDate(m_request.createdAt));
        m_line->setStyleSheet(u"color: %1;"_s.arg(c.textMuted.name()));
    }
    m_decline->setEnabled(!m_busy);
    m_approve->setEnabled(!m_busy);
}

QCoro::Task<> RequestRow::decide(bool approve)
{
    if (m_busy || !m_drive)
        co_return;
    QPointer<RequestRow> self(this);
    m_busy = true;
    m_error.reset();
    refresh();
    const Settled<void> decided =
        co_await settleWhileAlive(this, m_drive->decideAccessRequest(m_request.id, approve));
    if (!self)
        co_return;
    // A refusal frees the row at once, without a reload, so the person can decide again.
    if (!decided.ok()) {
        m_error = DriveTexts::failureText(decided.error);
        m_busy = false;
        refresh();
        co_return;
    }
    // The list asks for pending requests only: this one goes with the reload.
    const Reload reload = m_reload;
    // Calls a local copy because the reload may destroy this row, and the member function object
    // with it, while the coroutine is still waiting.
    co_await reload();
    if (!self)
        co_return;
    // Reached when the row outlived the reload; without this its buttons would stay disabled.
    m_busy = false;
    refresh();
}
