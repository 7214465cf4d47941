/*
 * Shows one secret chat and carries out what the user does in it. rebuild() is the hub: it reads
 * the chat from the engine, picks one body for its state, and brings the bar and composer into
 * line. It runs on engine changes and around actions that go through runBusy(), while a one-second
 * tick refreshes the bar and the countdowns. User actions are coroutines started detached, which
 * have to allow for the screen closing while they wait. Media files are sealed, so opening or
 * playing one goes through a plain copy made by m_media.
 */
#include "features/secret/SecretChatScreen.h"

#include "AppScope.h"
#include "core/Async.h"
#include "features/actions/ReportScreen.h"
#include "features/attach/AttachFiles.h"
#include "features/attach/AttachSheet.h"
#include "features/attach/FilePicking.h"
#include "features/recorder/VoiceRecording.h"
#include "features/secret/SecretBubbleDelegate.h"
#include "features/secret/SecretCameraCapture.h"
#include "features/secret/SecretComposer.h"
#include "features/secret/SecretKeyScreen.h"
#include "features/secret/SecretMessageView.h"
#include "features/secret/SecretTtlSheet.h"
#include "features/secret/SecretVoicePlayer.h"
#include "features/thread/bubble/contents/DocumentOpening.h"
#include "features/viewers/FullScreenVideo.h"
#include "features/viewers/ViewerSpinner.h"
#include "models/ChatRowTexts.h"
#include "models/SecretMessageListModel.h"
#include "services/calls/SecretCall.h"
#include "services/chats/ChatsStore.h"
#include "services/media/AudioPlayback.h"
#include "services/media/FileOpener.h"
#include "services/media/MediaTypes.h"
#include "services/media/PrivateTempFile.h"
#include "services/secret/SecretChatAccess.h"
#include "services/secret/SecretChatTexts.h"
#include "services/secret/SecretMediaFiles.h"
#include "services/session/ServerFailure.h"
#include "services/settings/ChatDeviceSettings.h"
#include "services/settings/ScreenConfig.h"
#include "widgets/avatar/ChatAvatar.h"
#include "widgets/frame/Navigator.h"
#include "widgets/frame/SnackBarHost.h"
#include "widgets/icons/Icons.h"
#include "widgets/popup/KeyedMenu.h"
#include "widgets/popup/PopupRouting.h"
#include "widgets/popup/SheetDialog.h"
#include "widgets/state/EmptyStateView.h"
#include "widgets/state/ErrorStateView.h"
#include "widgets/text/ElidedLabel.h"
#include "widgets/theme/AppTheme.h"

#include <QtCore/QFileInfo>
#include <QtCore/QJsonObject>
#include <QtCore/QScopeGuard>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtGui/QAction>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace {

const QString kSecretArea = QStringLiteral("secret");

// Plain text format matters here: these labels carry the peer's name, which Qt could otherwise
// take for rich text. Wrapping is on by default, so a label that must stay on one line has to turn
// it off again.
QLabel *secretTextLine(const QString &text, int size, const QColor &color, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(AppTheme::font(size));
    label->setStyleSheet(QStringLiteral("color: %1;").arg(color.name()));
    return label;
}

// The pixmap is drawn for the parent's pixel ratio, so it stays sharp on dense screens. Without a
// parent the ratio falls back to 1.
QLabel *secretIcon(const QString &name, int size, const QColor &color, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setPixmap(Icons::pixmap(name, size, color, parent ? parent->devicePixelRatioF() : 1.0));
    label->setFixedSize(size, size);
    return label;
}

// The pill of a waiting chat (the service line's look).
QLabel *secretPill(const QString &text, QWidget *parent)
{
    QLabel *pill = secretTextLine(text, 13, colors().textMuted, parent);
    pill->setAlignment(Qt::AlignCenter);
    // The surface colour is made slightly see-through and written with its alpha as HexArgb, since
    // the plain name() leaves the alpha out. The new style sheet replaces the one from
    // secretTextLine(), which is why the text colour is given again.
    QColor surface = colors().surface;
    surface.setAlphaF(0.9);
    pill->setStyleSheet(QStringLiteral("color: %1; background: %2; border-radius: 12px; padding: 6px 12px;")
                            .arg(colors().textMuted.name(), surface.name(QColor::HexArgb)));
    return pill;
}

QPushButton *secretButton(const QString &text, const QString &name, bool filled, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setMinimumHeight(40);
    button->setCursor(Qt::PointingHandCursor);
    // A button that is not filled keeps the text button's look and gets an outline appended to
    // that style sheet, so the base rules stay in force.
    button->setStyleSheet(filled ? DialogStyle::primaryButton() : DialogStyle::textButton());
    if (!filled)
        button->setStyleSheet(button->styleSheet() +
                              QStringLiteral(" QPushButton { border: 1px solid %1; border-radius: 8px; }")
                                  .arg(colors().divider.name()));
    return button;
}

} // namespace

// Creates the engine access, the media and voice helpers, the bar and the composer before the
// first rebuild(), which uses them all. Signals are connected before that call too, so a change
// reported from then on leads to another rebuild.
SecretChatScreen::SecretChatScreen(const QString &secretChatId, QWidget *parent)
    : HomePage(QStringLiteral("Secret chat"), parent), m_chatId(secretChatId)
{
    setObjectName(QStringLiteral("secret-chat-") + secretChatId);
    AppScope *scope = AppScope::of(this);
    // The access holds the device's screen security while the screen lives.
    m_engine =
        new SecretChatAccess(scope ? scope->store() : nullptr, scope ? scope->settings() : nullptr, this);
    m_media = new SecretMediaFiles(this);
    m_voice = new SecretVoicePlayer(this);
    buildBar();
    auto *page = new QWidget(this);
    m_pageLayout = new QVBoxLayout(page);
    m_pageLayout->setContentsMargins(0, 0, 0, 0);
    m_pageLayout->setSpacing(0);
    // An empty placeholder. rebuild() deletes whatever m_content points to and puts the new body
    // at index 0, above the composer, so there has to be a widget here from the start.
    m_content = new QWidget(page);
    m_pageLayout->addWidget(m_content, 1);
    m_composer = new SecretComposer(page);
    m_pageLayout->addWidget(m_composer);
    setBody(page);
    connect(m_composer, &SecretComposer::sendRequested, this,
            [this] { runDetached(send(), kSecretArea, QStringLiteral("send failed")); });
    connect(m_composer, &SecretComposer::attachRequested, this,
            [this] { runDetached(attach(), kSecretArea, QStringLiteral("attach failed")); });
    // The recorder gets two callbacks: one returns the sendVoice() task for a finished recording,
    // the other shows its messages in this screen's snack bar.
    m_recording = new VoiceRecording(
        [this](QString file, std::chrono::microseconds duration, QList<int> bars) {
            return sendVoice(std::move(file), duration, std::move(bars));
        },
        [this](const QString &text) { showSnackBar(this, text); }, this);
    m_composer->setVoice(m_recording);
    connect(m_composer, &SecretComposer::typed, this,
            [this] { runDetached(m_engine->typing(m_chatId), kSecretArea, QStringLiteral("typing")); });
    // Without an available engine there is no model and no change signal, so m_model stays unset
    // and the other methods test it before use. The screen then shows the unavailable body.
    if (m_engine->available()) {
        connect(m_engine, &SecretChatAccess::changed, this, &SecretChatScreen::rebuild);
        m_model = new SecretMessageListModel(m_engine, m_chatId, this);
    }
    m_tick = new QTimer(this);
    m_tick->setInterval(1000);
    connect(m_tick, &QTimer::timeout, this, &SecretChatScreen::tick);
    m_tick->start();
    rebuild();
}

SecretChatScreen::~SecretChatScreen() = default;

// Builds the bar's widgets once, with empty name and status. updateBar() fills them and decides
// which are visible, so no chat state is read here.
void SecretChatScreen::buildBar()
{
    auto *title = new QWidget(this);
    auto *row = new QHBoxLayout(title);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    m_avatar = new ChatAvatar(AvatarSpec{}, 18, title);
    row->addWidget(m_avatar);
    auto *lines = new QVBoxLayout;
    lines->setSpacing(0);
    auto *nameLine = new QHBoxLayout;
    nameLine->setSpacing(4);
    m_lock = secretIcon(QStringLiteral("lock"), 14, colors().success, title);
    m_lock->setAccessibleName(QStringLiteral("Secret chat"));
    nameLine->addWidget(m_lock);
    m_name = new ElidedLabel(QString(), Qt::ElideRight, title);
    m_name->setObjectName(QStringLiteral("secret-title-name"));
    m_name->setFont(AppTheme::font(16, QFont::DemiBold));
    m_name->setStyleSheet(QStringLiteral("color: %1;").arg(colors().success.name()));
    nameLine->addWidget(m_name, 1);
    lines->addLayout(nameLine);
    m_status = secretTextLine(QString(), 13, colors().textMuted, title);
    m_status->setObjectName(QStringLiteral("secret-title-status"));
    // secretTextLine() turns wrapping on; in the bar the status has to keep to a single line.
    m_status->setWordWrap(false);
    lines->addWidget(m_status);
    row->addLayout(lines, 1);
    setTitleWidget(title);

    // Both call buttons come from one loop. The lambda copies the flag, so each button keeps its
    // own kind of call after the loop has moved on.
    for (const bool video : {false, true}) {
        QToolButton *button = iconButton(
            video ? QStringLiteral("video") : QStringLiteral("phone"),
            video ? QStringLiteral("Secret video call") : QStringLiteral("Secret voice call"),
            video ? QStringLiteral("secret-video-call") : QStringLiteral("secret-voice-call"), this);
        connect(button, &QToolButton::clicked, this, [this, video] { startCall(video); });
        addAction(button);
        (video ? m_videoCall : m_voiceCall) = button;
    }
    m_ttlButton = iconButton(QStringLiteral("timer"), QStringLiteral("Self-destruct timer"),
                             QStringLiteral("secret-ttl-button"), this);
    // This button shows a label beside its icon, such as Off, so the width limits are lifted to
    // let it grow with the text while the height stays at 40.
    m_ttlButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_ttlButton->setIconSize(QSize(18, 18));
    m_ttlButton->setMinimumSize(0, 40);
    m_ttlButton->setMaximumSize(QWIDGETSIZE_MAX, 40);
    connect(m_ttlButton, &QToolButton::clicked, this,
            [this] { runDetached(pickTimer(), kSecretArea, QStringLiteral("timer failed")); });
    addAction(m_ttlButton);
    m_menuButton =
        iconButton(QStringLiteral("more"), QStringLiteral("More"), QStringLiteral("secret-menu"), this);
    connect(m_menuButton, &QToolButton::clicked, this,
            [this] { runDetached(openMenu(), kSecretArea, QStringLiteral("menu failed")); });
    addAction(m_menuButton);
}

// Places the call with the name last stored by rebuild(). The buttons that lead here are shown for
// an active chat, so that name has been filled by then. Without an app scope nothing happens.
void SecretChatScreen::startCall(bool video)
{
    AppScope *scope = AppScope::of(this);
    if (scope)
        SecretCall::place(scope->callLinks(), m_chatId, m_peerName, video);
}

QString SecretChatScreen::statusText() const
{
    return m_status->text();
}

// Brings the whole screen in line with the engine and can be called at any time, also when nothing
// changed. The peer's name is refreshed before the body is made, because several bodies write it
// into their text.
void SecretChatScreen::rebuild()
{
    const std::optional<SecretChat> chat = m_engine->chat(m_chatId);
    // The order of the tests decides. A missing chat means deleted when the engine works and
    // unavailable when it does not; an incoming request is tested before waiting, so it gets its
    // buttons; a chat past both shows messages if the model has rows, else the empty page.
    Body body = Body::Unavailable;
    if (m_engine->available() && !chat)
        body = Body::Deleted;
    else if (chat && chat->isIncomingRequest())
        body = Body::Request;
    else if (chat && chat->waiting())
        body = Body::Waiting;
    else if (chat)
        body = m_model && m_model->rowCount() > 0 ? Body::Messages : Body::Empty;
    m_shown = body;
    if (chat) {
        m_peerName = SecretChatTexts::peerName(*chat);
        if (m_model)
            m_model->setPeerName(m_peerName);
        if (m_view)
            m_view->bubbles()->setPeerName(m_peerName);
    }
    // The body is made again only when what it says changes; the message
    // list, once made, follows the engine through its model.
    const QString key = QString::number(int(body)) + m_peerName +
                        (chat ? chat->status() + QString::number(chat->isInitiator()) : QString());
    // The key joins the body's number, the name, the status and who started the chat. If a waiting
    // chat's status changes, the body number is the same but the key differs, so the text is made
    // anew. A message list that is already built is kept even when the key changes, since
    // replacing it would lose the reader's place.
    if (key != m_contentKey && !(body == Body::Messages && m_built == Body::Messages)) {
        m_contentKey = key;
        m_built = body;
        // The chat may be missing here; the unavailable and deleted bodies do not read it, so an
        // empty one stands in. makeBody() resets m_view and m_requestButtons before the old body
        // is deleted, so neither is left pointing into it.
        QWidget *next = makeBody(body, chat.value_or(SecretChat()));
        delete m_content;
        m_content = next;
        m_pageLayout->insertWidget(0, next, 1);
    }
    for (QWidget *button : std::as_const(m_requestButtons))
        button->setEnabled(!m_busy);
    if (m_acceptRing) {
        // The ring was created as a child of the Accept button, which makes this cast valid. The
        // label is blanked while the ring shows, so the accessible name is set separately and does
        // not go blank with it.
        auto *accept = static_cast<QPushButton *>(m_acceptRing->parentWidget());
        accept->setText(m_busy ? QString() : QStringLiteral("Accept"));
        accept->setAccessibleName(QStringLiteral("Accept"));
        m_acceptRing->setVisible(m_busy);
    }
    updateBar(chat);
    // An incoming request hides the composer until it is accepted. A chat that waits for the peer
    // keeps it visible, with updateComposer() giving the reason in the hint.
    m_composer->setVisible(chat && !chat->isIncomingRequest());
    if (chat) {
        updateComposer(*chat);
        scheduleDisplayed(*chat);
    }
}

// Makes the widget for one body and leaves placing it to rebuild(). The first five cases return
// from the switch; the message list is built below it. m_view is set for that list alone, so other
// methods can take a null m_view to mean that no list is shown.
QWidget *SecretChatScreen::makeBody(Body body, const SecretChat &chat)
{
    m_requestButtons.clear();
    m_view = nullptr;
    switch (body) {
    case Body::Unavailable:
        return new ErrorStateView(QStringLiteral("Secret chats aren't available on this device."));
    case Body::Deleted:
        return new EmptyStateView(QStringLiteral("This secret chat was deleted."));
    case Body::Request:
        return requestBody(chat);
    case Body::Waiting: {
        // Separates two kinds of waiting: the user's own request that the peer has not answered
        // yet, and a chat whose keys are still being exchanged.
        const bool asked = chat.isInitiator() && chat.status() == QLatin1String("pending");
        const QString text =
            asked ? QStringLiteral("Secret chat request sent. Waiting for ") + m_peerName +
                        QStringLiteral(" to accept.")
                  : QStringLiteral("Exchanging encryption keys with ") + m_peerName + QStringLiteral("…");
        return factsColumn(secretPill(text, nullptr), QStringLiteral("secret-waiting"));
    }
    case Body::Empty: {
        auto *lead = new QWidget;
        auto *layout = new QVBoxLayout(lead);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(secretIcon(QStringLiteral("lock"), 40, colors().success, lead), 0,
                          Qt::AlignHCenter);
        QLabel *joined = secretTextLine(QStringLiteral("You joined a secret chat with ") + m_peerName, 16,
                                        colors().text, lead);
        joined->setAlignment(Qt::AlignCenter);
        layout->addWidget(joined);
        return factsColumn(lead, QStringLiteral("secret-empty"));
    }
    case Body::Messages:
        break;
    }
    auto *delegate = new SecretBubbleDelegate;
    delegate->setPeerName(m_peerName);
    // The delegate calls this while painting. The guarded pointer gives an empty picture if the
    // media helper has already been destroyed, and the voice lambda below answers with a default
    // state in the same way.
    delegate->setImageSource([media = QPointer<SecretMediaFiles>(m_media)](const QString &path, int pixels) {
        return media ? media->image(path, pixels) : QImage();
    });
    delegate->setVoiceState([voice = QPointer<SecretVoicePlayer>(m_voice)](const QString &id) {
        return voice ? voice->stateOf(id) : SecretVoicePlayer::State{};
    });
    m_view = new SecretMessageView(delegate);
    // Bubbles take the corner radius the user set for messages, and follow it.
    if (AppScope *scope = AppScope::of(this); scope && scope->settings()) {
        AppSettings *settings = scope->settings();
        // The viewport is captured rather than looked up through m_view, which a later makeBody()
        // resets. The radius is read from the settings on each run, so the same lambda serves the
        // first call and later changes.
        const auto round = [settings, delegate, viewport = m_view->viewport()] {
            delegate->setCornerRadius(ChatDeviceSettings::read(settings).cornerRadius);
            viewport->update();
        };
        round();
        ScreenConfig::onChanged(settings, m_view, round);
    }
    // The delegate asks for the voice state whenever it paints, so a repaint is enough to show
    // progress; the model is not involved. The same holds for a picture that becomes ready.
    connect(m_voice, &SecretVoicePlayer::changed, m_view->viewport(), qOverload<>(&QWidget::update));
    m_view->setModel(m_model);
    connect(m_media, &SecretMediaFiles::imageReady, m_view->viewport(), qOverload<>(&QWidget::update));
    connect(m_view, &SecretMessageView::olderWanted, m_model, [model = m_model] { model->revealOlder(); });
    connect(m_view, &SecretMessageView::menuRequested, this, [this](const QModelIndex &index) {
        // The message id is read from the index before the coroutine starts. Rows can move or
        // vanish while a menu is open, so an index must not be kept across a wait, whereas the id
        // still names the same message.
        runDetached(openMessageMenu(index.data(SecretMessageListModel::IdRole).toString()), kSecretArea,
                    QStringLiteral("menu failed"));
    });
    connect(m_view, &SecretMessageView::retryRequested, this, [this](const QModelIndex &index) {
        runDetached(m_engine->retry(m_chatId, index.data(SecretMessageListModel::IdRole).toString()),
                    kSecretArea, QStringLiteral("retry failed"));
    });
    connect(m_view, &SecretMessageView::mediaActivated, this, [this](const QModelIndex &index) {
        runDetached(openMedia(index.data(SecretMessageListModel::IdRole).toString()), kSecretArea,
                    QStringLiteral("media failed"));
    });
    return m_view;
}

// Puts the given lead above the list of facts in a scrollable, centred column and takes ownership
// of it by reparenting. Stretches at both ends of the column centre it vertically. requestBody()
// depends on this layout, including the closing stretch.
QWidget *SecretChatScreen::factsColumn(QWidget *lead, const QString &key)
{
    auto *scroll = new QScrollArea;
    scroll->setObjectName(key);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto *outer = new QWidget;
    outer->setObjectName(QStringLiteral("secret-facts-page"));
    outer->setStyleSheet(
        QStringLiteral("#secret-facts-page { background: %1; }").arg(colors().background.name()));
    auto *centre = new QHBoxLayout(outer);
    auto *column = new QWidget(outer);
    column->setMaximumWidth(420);
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(16, 24, 16, 24);
    layout->setSpacing(12);
    layout->addStretch(1);
    lead->setParent(column);
    layout->addWidget(lead);
    static const char *const kFacts[] = {"End-to-end encrypted: only your two devices can read it",
                                         "Messages are not kept on Kestrano’s servers",
                                         "Can have a self-destruct timer", "Messages cannot be forwarded"};
    auto *facts = new QVBoxLayout;
    facts->setSpacing(6);
    for (const char *fact : kFacts) {
        auto *line = new QHBoxLayout;
        line->addWidget(secretIcon(QStringLiteral("lock"), 14, colors().textMuted, column), 0, Qt::AlignTop);
        line->addWidget(secretTextLine(QString::fromUtf8(fact), 14, colors().textMuted, column), 1);
        facts->addLayout(line);
    }
    layout->addLayout(facts);
    layout->addStretch(1);
    // The side stretches and the column share the width as 1 to 4 to 1, with the column capped at
    // 420. A page 600 wide gives the column roughly 400; at 900 its share would be about 600, so
    // the cap holds and the sides take the rest.
    centre->addStretch(1);
    centre->addWidget(column, 4);
    centre->addStretch(1);
    scroll->setWidget(outer);
    return scroll;
}

// Builds the request page from factsColumn() and adds the two answer buttons to it afterwards. The
// buttons and the ring are stored in members, because rebuild() switches them while an answer is
// under way.
QWidget *SecretChatScreen::requestBody(const SecretChat &chat)
{
    auto *lead = new QWidget;
    auto *layout = new QVBoxLayout(lead);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(new ChatAvatar(ChatRowTexts::avatarForUser(chat.peerUser()), 40, lead), 0,
                      Qt::AlignHCenter);
    QLabel *asks = secretTextLine(m_peerName + QStringLiteral(" wants to start a secret chat with you"), 16,
                                  colors().text, lead);
    asks->setAlignment(Qt::AlignCenter);
    layout->addWidget(asks);
    QWidget *column = factsColumn(lead, QStringLiteral("secret-request"));
    auto *buttons = new QHBoxLayout;
    QPushButton *decline =
        secretButton(QStringLiteral("Decline"), QStringLiteral("secret-decline"), false, lead);
    QPushButton *accept = secretButton(QStringLiteral("Accept"), QStringLiteral("secret-accept"), true, lead);
    buttons->addWidget(decline, 1);
    buttons->addWidget(accept, 1);
    // While busy, a small ring stands in the label's place.
    m_acceptRing = new ViewerSpinner(18, Qt::white, accept);
    m_acceptRing->setObjectName(QStringLiteral("secret-accept-busy"));
    m_acceptRing->hide();
    // A layout inside the button centres the ring over the place where the label was.
    auto *inside = new QHBoxLayout(accept);
    inside->setContentsMargins(0, 0, 0, 0);
    inside->addWidget(m_acceptRing, 0, Qt::AlignCenter);
    // Under the facts, at the end of the column.
    auto *factsLayout = static_cast<QVBoxLayout *>(lead->parentWidget()->layout());
    // The column holds four items at this point: stretch, lead, facts, stretch. Inserting at 4 - 1
    // = 3 puts the buttons after the facts and before the last stretch. The buttons were created
    // under the lead, and Qt moves them to the column when their layout is inserted.
    factsLayout->insertLayout(factsLayout->count() - 1, buttons);
    m_requestButtons = {decline, accept};
    // The lambda copies a guarded engine pointer and the id instead of using the screen, so the
    // task does not touch the screen's members once it is running.
    connect(accept, &QPushButton::clicked, this, [this] {
        runDetached(
            runBusy([engine = QPointer<SecretChatAccess>(m_engine), id = m_chatId]() -> QCoro::Task<> {
                if (engine)
                    co_await engine->accept(id);
            }),
            kSecretArea, QStringLiteral("accept failed"));
    });
    // Declining passes true for closeAfter, so the screen closes once the engine has done it.
    // Accepting leaves the screen open, and the next rebuild shows the chat's new state.
    connect(decline, &QPushButton::clicked, this, [this] {
        runDetached(runBusy(
                        [engine = QPointer<SecretChatAccess>(m_engine), id = m_chatId]() -> QCoro::Task<> {
                            if (engine)
                                co_await engine->decline(id);
                        },
                        true),
                    kSecretArea, QStringLiteral("decline failed"));
    });
    return column;
}

// Fills the bar from the chat and hides what does not apply. It is called by rebuild() and by each
// tick, so it has to stay cheap and must not rebuild the body. Without a chat the title part, the
// calls, the timer and the menu are all hidden.
void SecretChatScreen::updateBar(const std::optional<SecretChat> &chat)
{
    m_avatar->parentWidget()->setVisible(chat.has_value());
    setTitle(chat ? m_peerName : QString());
    if (chat) {
        m_avatar->setSpec(ChatRowTexts::avatarForUser(chat->peerUser()));
        m_name->setFullText(m_peerName);
        m_name->setAccessibleName(QStringLiteral("Secret chat with ") + m_peerName);
        // The first match wins, so typing covers the other states for as long as it lasts.
        const QString status = chat->peerTyping()          ? QStringLiteral("typing…")
                               : chat->isIncomingRequest() ? QStringLiteral("wants to start a secret chat")
                               : chat->ready()             ? QStringLiteral("secret chat")
                                                           : QStringLiteral("waiting…");
        m_status->setText(status);
    }
    const bool ready = chat && chat->ready();
    // Calls ask for more than the timer does: the chat has to be ready and its status has to be
    // active as well.
    const bool callable = ready && chat->status() == QLatin1String("active");
    m_voiceCall->setVisible(callable);
    m_videoCall->setVisible(callable);
    m_ttlButton->setVisible(ready);
    m_ttlButton->setEnabled(!m_busy);
    // Without a chat (none on this device, or deleted) the bar stays empty.
    m_menuButton->setVisible(chat.has_value());
    if (ready) {
        // The button shows the short form of the timer to save room, while its accessible name
        // carries the full wording. Off is kept as a word in both.
        const QString label = SecretChatTexts::ttlChoice(chat->ttl()) == QLatin1String("Off")
                                  ? QStringLiteral("Off")
                                  : SecretChatTexts::ttlShort(chat->ttl());
        m_ttlButton->setText(label);
        m_ttlButton->setAccessibleName(QStringLiteral("Self-destruct timer: ") +
                                       SecretChatTexts::ttlChoice(chat->ttl()));
    }
}

// Enables the composer for a ready chat. Until then the hint says what is being waited for, using
// just the first name, because the field is narrow compared with the page's own text.
void SecretChatScreen::updateComposer(const SecretChat &chat)
{
    QString hint = QStringLiteral("Secret message");
    if (!chat.ready()) {
        hint = chat.isInitiator() && chat.status() == QLatin1String("pending")
                   ? QStringLiteral("Waiting for ") + SecretChatTexts::firstName(m_peerName) +
                         QStringLiteral(" to accept…")
                   : QStringLiteral("Exchanging encryption keys…");
    }
    m_composer->setReady(chat.ready(), hint);
}

// Plans one call to markDisplayed() when incoming messages have not been seen yet.
// m_displayPending folds several rebuilds in a row into a single planned call. A chat that is not
// ready is left alone.
void SecretChatScreen::scheduleDisplayed(const SecretChat &chat)
{
    if (m_displayPending || !chat.ready())
        return;
    const QList<SecretMessage> messages = m_engine->messages(m_chatId);
    // The user's own messages are skipped; a message counts as unseen when it came in and has no
    // seen time.
    const bool unseen = std::any_of(messages.cbegin(), messages.cend(),
                                    [](const SecretMessage &m) { return !m.out() && !m.seenAt(); });
    if (!unseen)
        return;
    // After the frame that shows them: the seen time starts their countdown.
    m_displayPending = true;
    // The flag is cleared before the visibility test, so a hidden screen can plan again at a later
    // rebuild. While it is hidden nothing is marked, and the countdowns of unread messages do not
    // begin behind the user's back.
    QTimer::singleShot(0, this, [this] {
        m_displayPending = false;
        if (isVisible())
            runDetached(m_engine->markDisplayed(m_chatId), kSecretArea, QStringLiteral("read mark failed"));
    });
}

// Runs once a second for what changes with time alone: the typing mark in the bar and the
// countdowns in the list.
void SecretChatScreen::tick()
{
    // The peer's typing mark runs out without an engine change.
    updateBar(m_engine->chat(m_chatId));
    if (!m_view || !m_model)
        return;
    // Looks for one message with an expiry time. A single repaint of the viewport redraws the
    // visible countdowns together, so the search stops at the first hit; if there is none, the
    // list is not repainted at all.
    for (int row = 0; row < m_model->rowCount(); ++row) {
        const auto message =
            m_model->index(row).data(SecretMessageListModel::MessageRole).value<SecretMessage>();
        if (message.expiresAt()) {
            m_view->viewport()->update();
            return;
        }
    }
}

// Prefers the message found in the server's failure and falls back to a general sentence for other
// errors.
void SecretChatScreen::showError(const std::exception_ptr &error)
{
    showSnackBar(this, ServerFailure::messageOf(error).value_or(
                           QStringLiteral("Something went wrong. Please try again.")));
}

// Runs one engine action with the buttons locked. The action is taken by value on purpose: a
// coroutine lambda keeps its captures in the function object, and this frame holds that object
// until the wait is over. Passing it by reference could leave the captures dangling. On failure
// the error is shown and the screen stays open even with closeAfter set.
QCoro::Task<> SecretChatScreen::runBusy(std::function<QCoro::Task<>()> action, bool closeAfter)
{
    m_busy = true;
    // Rebuilds with m_busy set, which disables the request buttons and the timer and shows the
    // ring.
    rebuild();
    const Settled<void> settled = co_await settleWhileAlive(this, action());
    m_busy = false;
    if (!settled.ok()) {
        showError(settled.error);
        rebuild();
        co_return;
    }
    // Unlocks the controls before a possible close, so the screen is in a settled state whichever
    // way it goes on.
    rebuild();
    if (closeAfter)
        PopupRouting::closeScreen(this);
}

// Lets the user choose a new self-destruct time. It does nothing while another action is running,
// since m_busy has room for one at a time.
QCoro::Task<> SecretChatScreen::pickTimer()
{
    const std::optional<SecretChat> chat = m_engine->chat(m_chatId);
    if (!chat || m_busy)
        co_return;
    const std::optional<qint64> picked = co_await whileAlive(this, SecretTtlSheet::pick(this, chat->ttl()));
    // The chat is read again because it can change or vanish while the sheet is open. If the timer
    // was 60 at first and has become 3600 meanwhile, picking 3600 sends nothing, and picking 60
    // does send a change.
    const std::optional<SecretChat> now = m_engine->chat(m_chatId);
    if (!picked || !now || *picked == now->ttl())
        co_return;
    co_await runBusy(
        [engine = QPointer<SecretChatAccess>(m_engine), id = m_chatId, seconds = *picked]() -> QCoro::Task<> {
            if (engine)
                co_await engine->setTtl(id, seconds);
        });
}

// Shows the bar's menu and runs the chosen entry. The menu object lives in the coroutine's frame,
// so it exists for the whole wait and goes when the function ends.
QCoro::Task<> SecretChatScreen::openMenu()
{
    const std::optional<SecretChat> chat = m_engine->chat(m_chatId);
    // The app bar's overflow menu drops from its button like the other
    // screens' ones, with their roomier rows.
    KeyedMenu menu(this, QStringLiteral("secret-menu-list"));
    menu.setRowHeight(48);
    menu.setIconLook(22, 16);
    QAction *direct =
        menu.add(QStringLiteral("direct"), QStringLiteral("Send files directly"), QStringLiteral("send"));
    direct->setObjectName(QStringLiteral("secret-direct-toggle"));
    direct->setCheckable(true);
    // The check mark shows the setting as it is on opening. The choice itself carries no value;
    // toggleDirect() reads the chat again and flips what it finds.
    direct->setChecked(chat && chat->directMedia());
    menu.add(QStringLiteral("key"), QStringLiteral("Encryption key"), QStringLiteral("lock"));
    menu.add(QStringLiteral("report"), QStringLiteral("Report"), QStringLiteral("flag"));
    menu.add(QStringLiteral("delete"), QStringLiteral("Delete secret chat"), QStringLiteral("delete"), true);
    const QPoint at = m_menuButton->mapToGlobal(QPoint(0, m_menuButton->height()));
    const std::optional<QString> chosen = co_await whileAlive(this, menu.choose(at));
    if (!chosen)
        co_return;
    if (*chosen == QLatin1String("direct")) {
        co_await toggleDirect();
    } else if (*chosen == QLatin1String("key")) {
        if (Navigator *navigator = Navigator::of(this))
            navigator->push(new SecretKeyScreen(m_chatId));
    } else if (*chosen == QLatin1String("report")) {
        // The report screen calls the lambda later, when the user submits, so it holds copies and
        // a guarded pointer. If the engine has gone by then it throws, because a quiet return
        // would look like a report that was delivered.
        QPointer<SecretChatAccess> engine = m_engine;
        const QString id = m_chatId;
        co_await whileAlive(
            this, showReportScreen(
                      this,
                      [engine, id](QString reason, std::optional<QString> details) -> QCoro::Task<> {
                          if (!engine)
                              throw std::runtime_error("the secret chat has closed");
                          co_await engine->report(id, reason, details);
                      },
                      QStringLiteral("Report ") + m_peerName));
    } else if (*chosen == QLatin1String("delete")) {
        co_await deleteChat();
    }
}

// Turning direct sending off takes effect at once. Turning it on changes when files arrive, so the
// user has to confirm first; the dialog offers one choice, and an answer of any kind therefore
// means yes.
QCoro::Task<> SecretChatScreen::toggleDirect()
{
    const std::optional<SecretChat> chat = m_engine->chat(m_chatId);
    if (!chat)
        co_return;
    if (chat->directMedia()) {
        m_engine->setDirectMedia(m_chatId, false);
        co_return;
    }
    const std::optional<QString> on = co_await whileAlive(
        this,
        choiceDialog(
            this, QStringLiteral("Send files directly?"),
            QStringLiteral("Photos, videos and files you send in this chat will go straight from "
                           "your phone to theirs and are never stored on Kestrano's servers.\n\n"
                           "They arrive only while both of you have Kestrano open at the same "
                           "time, so delivery can take a while. Until then they wait on this "
                           "phone."),
            {{.key = QStringLiteral("confirm-action"), .label = QStringLiteral("Turn on"), .filled = true}},
            QStringLiteral("secret-direct-confirm")));
    if (on)
        m_engine->setDirectMedia(m_chatId, true);
}

// Asks first, then closes the chat through runBusy() with closeAfter set, so the screen leaves
// after success and stays with an error message after a failure.
QCoro::Task<> SecretChatScreen::deleteChat()
{
    const bool sure = co_await whileAlive(
        this, confirmDialog(this, QStringLiteral("Delete secret chat?"),
                            QStringLiteral("Every message and file in it is deleted on this device and on ") +
                                m_peerName + QStringLiteral("'s."),
                            QStringLiteral("Delete"), true, QStringLiteral("secret-delete-confirm")));
    if (!sure)
        co_return;
    co_await runBusy(
        [engine = QPointer<SecretChatAccess>(m_engine), id = m_chatId]() -> QCoro::Task<> {
            if (engine)
                co_await engine->close(id);
        },
        true);
}

// Offers what can be done with one message. The id is taken by value, since a reference could
// dangle once the coroutine has been suspended. A message that is gone or is a service line gets
// no menu.
QCoro::Task<> SecretChatScreen::openMessageMenu(QString messageId)
{
    const std::optional<SecretMessage> message = m_engine->message(m_chatId, messageId);
    if (!message || message->isService())
        co_return;
    const QString body = message->body().value_or(QString());
    QList<SheetDialog::Row> rows;
    // Either the message or its media can have failed, and both lead to the same retry entry.
    if (message->state() == QLatin1String("failed") ||
        message->media().value(QStringLiteral("state")).toString() == QLatin1String("failed"))
        rows.append({QStringLiteral("retry"), QStringLiteral("Try again"), QStringLiteral("rotate"),
                     QStringLiteral("secret-message-retry")});
    if (!body.isEmpty())
        rows.append({QStringLiteral("copy"), QStringLiteral("Copy"), QStringLiteral("copy"),
                     QStringLiteral("secret-message-copy")});
    // Editing is limited to the user's own text messages, so a caption under a file cannot be
    // changed from here.
    if (message->out() && message->kind() == QLatin1String("text"))
        rows.append({QStringLiteral("edit"), QStringLiteral("Edit"), QStringLiteral("pencil"),
                     QStringLiteral("secret-message-edit")});
    SheetDialog::Row remove{QStringLiteral("delete"), QStringLiteral("Delete for both"),
                            QStringLiteral("delete"), QStringLiteral("secret-message-delete")};
    remove.danger = true;
    // Deleting is offered for every message that gets this far, so the sheet is never empty even
    // without text, a failure or ownership.
    rows.append(remove);
    const std::optional<QString> chosen = co_await whileAlive(
        this, SheetDialog::ask(this, QString(), rows, QStringLiteral("secret-message-menu")));
    if (!chosen)
        co_return;
    if (*chosen == QLatin1String("retry")) {
        runDetached(m_engine->retry(m_chatId, messageId), kSecretArea, QStringLiteral("retry failed"));
    } else if (*chosen == QLatin1String("copy")) {
        QGuiApplication::clipboard()->setText(body);
    } else if (*chosen == QLatin1String("edit")) {
        // Editing happens in the composer: it gets the id and the old text, and send() later
        // collects the id with takeEdit().
        m_composer->startEdit(messageId, body);
    } else if (*chosen == QLatin1String("delete")) {
        // The message leaves at once; a failure to tell the peer is not shown.
        runDetached(m_engine->deleteMessage(m_chatId, messageId), kSecretArea,
                    QStringLiteral("delete failed"));
    }
}

// Sends the composer's text, either as a new message or as the new wording of the one being
// edited. Text made of blanks is ignored, and the composer and its edit are left as they were.
QCoro::Task<> SecretChatScreen::send()
{
    const QString text = m_composer->text().trimmed();
    if (text.isEmpty())
        co_return;
    // The field is emptied before the wait, so what the user types during a slow send is not wiped
    // afterwards. takeEdit() comes after clear(), so clear() has to leave the edit in place.
    m_composer->clear();
    const std::optional<QString> editing = m_composer->takeEdit();
    QCoro::Task<> sending =
        editing ? m_engine->edit(m_chatId, *editing, text) : m_engine->sendText(m_chatId, text);
    const Settled<void> settled = co_await settleWhileAlive(this, std::move(sending));
    if (!settled.ok())
        showError(settled.error);
}

// Gathers files from the attach sheet and sends them. The sheet either returns files itself, with
// a caption, or names an action that leads to the camera or to the file picker. A chat that is not
// ready gets no sheet.
QCoro::Task<> SecretChatScreen::attach()
{
    const std::optional<SecretChat> chat = m_engine->chat(m_chatId);
    if (!chat || !chat->ready())
        co_return;
    const QList<AttachOption> options = {
        {QStringLiteral("photo"), QStringLiteral("photo"), QStringLiteral("Photo")},
        {QStringLiteral("video"), QStringLiteral("video"), QStringLiteral("Video")},
        {QStringLiteral("document"), QStringLiteral("document"), QStringLiteral("File")},
        {QStringLiteral("camera"), QStringLiteral("camera"), QStringLiteral("Camera")}};
    const std::optional<AttachResult> result = co_await whileAlive(this, AttachSheet::ask(this, options));
    if (!result)
        co_return;
    QStringList files = result->files;
    std::optional<QString> caption = result->caption;
    if (files.isEmpty() && result->action == QLatin1String("camera")) {
        co_await capture();
        co_return;
    }
    // Photo and video both ask for the gallery form of the picker; document asks for the general
    // one. Cancelling there leaves the list empty and the loop below sends nothing.
    if (files.isEmpty() && result->action) {
        const bool gallery = *result->action != QLatin1String("document");
        files = co_await whileAlive(this, FilePicking::pick(this, FilePicking::Request{gallery, {}, true}));
    }
    // One after another, the caption with the first file only.
    for (const QString &file : std::as_const(files)) {
        // Waiting for each file keeps them in the order chosen. With three files and the caption
        // Hi, the first goes out with Hi and the other two without. sendFile() shows a failed
        // send's error itself, so the files after it are still tried.
        co_await sendFile(file, caption);
        caption.reset();
    }
}

// Asks for photo or video, opens the camera page and sends what it brings back. Whoever receives a
// capture owns its folder, so each way out after that has to remove it.
QCoro::Task<> SecretChatScreen::capture()
{
    const std::optional<QString> chosen = co_await whileAlive(
        this, SheetDialog::ask(this, QString(),
                               {{QStringLiteral("photo"), QStringLiteral("Take photo"),
                                 QStringLiteral("photo"), QStringLiteral("secret-capture-photo")},
                                {QStringLiteral("video"), QStringLiteral("Record video"),
                                 QStringLiteral("video"), QStringLiteral("secret-capture-video")}},
                               QStringLiteral("secret-capture-menu")));
    if (!chosen)
        co_return;
    const auto mode = *chosen == QLatin1String("video") ? SecretCameraCapture::Mode::Video
                                                        : SecretCameraCapture::Mode::Photo;
    // The camera page belongs to the window and can answer after this screen is gone. The wait is
    // therefore not tied to the screen's life: the coroutine has to resume to remove the folder,
    // and self tells it whether the members may still be used.
    QPointer<SecretChatScreen> self(this);
    const SecretCameraCapture::Outcome outcome = co_await SecretCameraCapture::capture(this, mode);
    if (!self) {
        if (outcome.capture)
            PrivateTempFile::remove(outcome.capture->folder);
        co_return;
    }
    // A failed camera gets a message, while closing the page without a capture ends quietly below.
    if (outcome.failed) {
        showSnackBar(this, QStringLiteral("Couldn't open the camera."));
        co_return;
    }
    if (!outcome.capture)
        co_return;
    // The capture's folder goes once the engine has sealed its copy, also
    // after a failed send or when the screen closed meanwhile.
    const QString folder = outcome.capture->folder;
    // The guard removes the folder however this coroutine is left, by a normal return or by an
    // exception. It captures the path by value and needs nothing from the screen.
    auto removeFolder = qScopeGuard([folder] { PrivateTempFile::remove(folder); });
    co_await sendFile(outcome.capture->file, outcome.capture->caption);
}

// Sends one file and shows its error, if there is one, without passing it on to the caller. A
// caption of blanks counts as none; other captions go to the engine with their spaces unchanged.
QCoro::Task<> SecretChatScreen::sendFile(QString path, std::optional<QString> caption)
{
    if (caption && caption->trimmed().isEmpty())
        caption.reset();
    const Settled<void> settled =
        co_await settleWhileAlive(this, m_engine->sendFile(m_chatId, path, caption));
    if (!settled.ok())
        showError(settled.error);
}

// Sends a finished recording with its length and its bars. The whole parent folder of the file is
// removed afterwards, so the recording must have that folder to itself.
QCoro::Task<> SecretChatScreen::sendVoice(QString file, std::chrono::microseconds duration, QList<int> bars)
{
    // The recording's folder goes once the engine has sealed its copy, also
    // after a failed send.
    const QString folder = QFileInfo(file).path();
    // The cast drops the part of a millisecond: 2,345,678 microseconds become 2,345 ms.
    const qint64 ms = std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
    Settled<void> settled;
    try {
        settled = co_await settleWhileAlive(this, m_engine->sendVoice(m_chatId, file, ms, std::move(bars)));
    } catch (...) {
        // An exception skips the removal below, so the folder is removed here before the exception
        // goes on.
        PrivateTempFile::remove(folder);
        throw;
    }
    PrivateTempFile::remove(folder);
    if (!settled.ok())
        showError(settled.error);
}

// Decides what pressing a message's media does, first by its state and then by its kind. States
// that call for another attempt are handled before the path is read, so they do not depend on a
// file being there.
QCoro::Task<> SecretChatScreen::openMedia(QString messageId)
{
    const std::optional<SecretMessage> message = m_engine->message(m_chatId, messageId);
    if (!message || !message->hasMedia())
        co_return;
    const QJsonObject media = message->media();
    const QString state = media.value(QStringLiteral("state")).toString();
    // A failed file is tried again (also once space was freed); a large one
    // is fetched now it is asked for.
    if (state == QLatin1String("failed") || state == QLatin1String("offered") ||
        state == QLatin1String("no_space")) {
        runDetached(m_engine->retry(m_chatId, messageId), kSecretArea, QStringLiteral("retry failed"));
        co_return;
    }
    const QString path = media.value(QStringLiteral("path")).toString();
    // A file that is still loading or uploading is not opened even if it already has a path; the
    // press is ignored until the state changes.
    const bool busy = state == QLatin1String("loading") || state == QLatin1String("uploading");
    if (path.isEmpty() || busy)
        co_return;
    const QString name = media.value(QStringLiteral("name")).toString();
    switch (SecretBubbleDelegate::mediaView(*message)) {
    case SecretBubbleDelegate::MediaView::File:
        co_await openFile(messageId, path, name);
        break;
    case SecretBubbleDelegate::MediaView::Voice:
        co_await toggleVoice(messageId, path, name);
        break;
    case SecretBubbleDelegate::MediaView::Video:
        co_await playVideo(messageId, path, name);
        break;
    case SecretBubbleDelegate::MediaView::Photo:
    case SecretBubbleDelegate::MediaView::None:
        // A photo shows whole in its tile; it has no view of its own.
        break;
    }
}

// Opens a file in another app by way of a plain copy. Each way out without an opened file discards
// that copy; after a successful open it is left in place, because the other app reads from it.
QCoro::Task<> SecretChatScreen::openFile(QString messageId, QString sealed, QString name)
{
    const std::optional<QString> plain =
        co_await whileAlive(this, m_media->plainCopy(sealed, messageId, name));
    if (!plain)
        co_return;
    // A program or script from the peer opens only after a question that
    // names its type.
    const bool go = co_await whileAlive(this, DocumentOpening::confirmRunnable(this, *plain, name));
    // Saying no to the question removes the plain copy at once and shows no message, since the
    // user made that choice.
    if (!go) {
        m_media->discard(*plain);
        co_return;
    }
    if (FileOpener::open(*plain) != FileOpener::Outcome::Done) {
        m_media->discard(*plain);
        showSnackBar(this, QStringLiteral("No app can open this file."));
    }
}

// Plays a video from a plain copy in a page of its own. The copy's removal hangs on the page's
// destroyed signal and not on this screen, because the player sits on the navigator and is not a
// child of the chat.
QCoro::Task<> SecretChatScreen::playVideo(QString messageId, QString sealed, QString name)
{
    const std::optional<QString> plain =
        co_await whileAlive(this, m_media->plainCopy(sealed, messageId, name));
    if (!plain)
        co_return;
    FullScreenVideo::Inputs inputs;
    inputs.url = QUrl::fromLocalFile(*plain).toString();
    inputs.file = *plain;
    inputs.title = name.isEmpty() ? QStringLiteral("Video") : name;
    auto *video = new FullScreenVideo(inputs);
    connect(video, &FullScreenVideo::closeRequested, video, [video] { PopupRouting::closeScreen(video); });
    // The plain copy goes as soon as the player that needed it closes.
    connect(video, &QObject::destroyed, m_media, [media = m_media, file = *plain] { media->discard(file); });
    // The player covers the whole app, as every other video's does.
    Navigator *root = Navigator::root();
    if (!root)
        root = Navigator::of(this);
    // With no navigator to show it the page is deleted here, which also fires destroyed and so
    // removes the plain copy.
    if (root)
        root->push(video);
    else
        delete video;
}

// Starts, pauses or resumes a voice message. A note already known to be unplayable is reported
// without making another copy. Pressing the one that is loaded just toggles it; a different one
// gets its own plain copy and takes the player over.
QCoro::Task<> SecretChatScreen::toggleVoice(QString messageId, QString sealed, QString name)
{
    if (m_voice->stateOf(messageId).unplayable) {
        showSnackBar(this, SecretVoicePlayer::kUnplayableText);
        co_return;
    }
    if (m_voice->messageId() == messageId) {
        m_voice->toggle();
        co_return;
    }
    const std::optional<QString> plain =
        co_await whileAlive(this, m_media->plainCopy(sealed, messageId, name));
    if (!plain)
        co_return;
    // The app's shared player of ordinary chats falls silent first.
    if (AppScope *scope = AppScope::of(this); scope && scope->store())
        scope->store()->audio().pause();
    // The path of the earlier note is read before play() replaces it. Its copy is discarded after
    // the switch, when the player has been given the new file; the first note played has no
    // earlier path to clean up.
    const QString before = m_voice->file();
    const bool playing = m_voice->play(messageId, *plain);
    if (!before.isEmpty())
        m_media->discard(before);
    if (!playing) {
        // The note stays in the chat, marked; its plain copy goes at once.
        m_media->discard(*plain);
        showSnackBar(this, SecretVoicePlayer::kUnplayableText);
    }
}
