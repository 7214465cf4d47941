#pragma once

#include "features/stories/StoryVideo.h"
#include "models/StoryGroup.h"

#include <QCoro/QCoroTask>
#include <QtCore/QPointer>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>

#include <memory>
#include <optional>

class ApiService;
class ChatsStore;
class QDialog;
class QLineEdit;
class QTimer;
class QToolButton;
class QVariantAnimation;

// The full-screen player of stories: each story for its display time with a
// bar per story of the group, then the next story, then the next group's
// first unseen one, and at the end it closes. It reports views of other
// people's stories, pauses while held or while the reply field has focus,
// steps by tap thirds and arrow keys, and offers replies and reactions on
// other people's stories, the viewers and delete on the user's own.
// The groups a viewer plays, shared with the caller that opened it: the
// viewer changes the records in place (a reaction, a deleted story, an
// emptied group), and the caller reads them back after the viewer closes.
using SharedStoryGroups = std::shared_ptr<QList<StoryGroup>>;

class StoryViewScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr qint64 kStillMs = 5000;
    static constexpr qint64 kVideoLimitMs = 60000;
    static const QString kHeart;

    StoryViewScreen(SharedStoryGroups groups, int start, QWidget *parent = nullptr);
    ~StoryViewScreen() override;

    // Whether a story counts as the user's own: theirs, or a channel's they
    // own or may post in.
    static bool isMyStory(const Story &story, const std::optional<QString> &myId, const ChatsStore *store);
    // The story of that id in the groups, if it is still there.
    static std::optional<Story> find(const QList<StoryGroup> &groups, const QString &storyId);
    // A video's display time: its length when above 0 and below 60 s, else 60 s.
    static qint64 videoDisplayMs(qint64 durationMs);

    const QList<StoryGroup> &groups() const { return *m_groups; }
    int group() const { return m_group; }
    int index() const { return m_index; }
    const Story &story() const;
    bool ready() const { return m_ready; }
    bool held() const { return m_held; }
    bool paused() const;
    qint64 displayMs() const { return m_displayMs; }
    QVariantAnimation *progress() const { return m_progress; }
    const std::optional<QString> &errorText() const { return m_error; }
    const std::optional<QString> &notice() const { return m_notice; }
    QLineEdit *replyField() const { return m_reply; }
    StoryVideo *video() const { return m_video; }
    // The 9:16 box the story fills.
    QRect storyBox() const;

    void next();
    void previous();
    void hold(bool held);
    void closeViewer();
    QCoro::Task<> sendReply();
    QCoro::Task<> react(QString emoji);
    QCoro::Task<> deleteCurrent();
    QCoro::Task<> showViewers();

signals:
    // A record of the shared groups changed in place: a reaction set or put
    // back, a story deleted.
    void storyChanged(const QString &storyId);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QCoro::Task<> showStory();
    void start();
    void syncPlayback();
    void refreshControls();
    // The painted texts of the story, read by assistive tools as the
    // viewer's description.
    void describe();
    void layOut();
    bool mine() const;
    ApiService *client();
    QDialog *heldDialog(const QString &name, const QString &title);
    void setNotice(std::optional<QString> notice);
    QString failureText(const std::exception_ptr &failure) const;
    void paintContent(QPainter &p, const QRect &box);
    void paintText(QPainter &p, const QRect &box);
    // Moves a text story's body that is taller than its area (down: positive).
    void scrollText(qreal by);
    // The drag's downward speed (pixels a second) as it is let go.
    double releaseSpeed(quint64 at, int y) const;
    void paintTop(QPainter &p, const QRect &box);
    void paintBottom(QPainter &p, const QRect &box);

    SharedStoryGroups m_groups;
    int m_group = 0;
    int m_index = 0;
    QVariantAnimation *m_progress = nullptr;
    QPointer<StoryVideo> m_video;
    QImage m_image;
    bool m_held = false;
    bool m_pressHeld = false;
    bool m_ready = false;
    std::optional<QString> m_error;
    std::optional<QString> m_notice;
    quint64 m_generation = 0;
    // How far a long text story's body is scrolled, and how far it can be.
    qreal m_textScroll = 0;
    qreal m_textOverflow = 0;
    qint64 m_displayMs = kStillMs;
    QPoint m_pressPos;
    // Where the pointer was lately while pressed, for the speed it ends with.
    struct DragSample {
        quint64 at = 0;
        int y = 0;
    };
    QList<DragSample> m_track;
    QTimer *m_longPress = nullptr;

    QToolButton *m_mute = nullptr;
    QToolButton *m_delete = nullptr;
    QToolButton *m_close = nullptr;
    QToolButton *m_views = nullptr;
    QWidget *m_reactions = nullptr;
    QLineEdit *m_reply = nullptr;
    QToolButton *m_send = nullptr;
    QToolButton *m_like = nullptr;
};

// Opens the viewer on the root navigator, above every pane and popup, at a
// group of the list; answers the viewer (its destroyed() tells the caller it
// closed), or none when there is nothing to show. The list stays the
// caller's: what the viewer changes is there when it closes.
QWidget *openStoryViewer(QWidget *context, SharedStoryGroups groups, int start);
