#pragma once

#include "features/stories/StoryVideo.h"

#include <QCoro/QCoroTask>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <optional>

class QLabel;
class QStackedWidget;
class QTextEdit;
class QToolButton;

// The story composer: a text story on a named gradient or a photo or video
// with an optional caption, for the user's contacts or everyone, or posted
// as a channel. It hands the story to the posting queue and closes at once.
// Limits count code points, not UTF-16 units.
class NewStoryScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTextLimit = 700;
    static constexpr int kCaptionLimit = 1024;
    static constexpr int kVideoSeconds = 60;

    NewStoryScreen(std::optional<QString> channelId, std::optional<QString> channelTitle, bool media,
                   QWidget *parent = nullptr);
    ~NewStoryScreen() override;

    // Asks for one photo or video and takes it when it passes the checks.
    QCoro::Task<> pick();
    void nextBackground();
    void clearMedia();
    void send();
    bool canSend() const;

    const QString &background() const { return m_background; }
    const QString &audience() const { return m_audience; }
    void setAudience(const QString &audience);
    const std::optional<QString> &file() const { return m_file; }
    const std::optional<QString> &errorText() const { return m_error; }
    QTextEdit *textField() const { return m_text; }
    QTextEdit *captionField() const { return m_caption; }
    StoryVideo *preview() const { return m_player; }

    static qsizetype codePoints(const QString &text);
    // The text's size for its length: 30, 24 from 60 code points, 18 from 200.
    static int textPointSize(qsizetype codePoints);
    // "1:01" for 61 seconds.
    static QString clock(qint64 seconds);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *buildTopRow();
    QWidget *buildBottomBar();
    void refresh();
    void fitHeights();
    void showError(const QString &text);
    void close();

    std::optional<QString> m_channelId;
    std::optional<QString> m_channelTitle;
    bool m_mediaFirst;
    bool m_opened = false;
    QString m_background;
    QString m_audience = QStringLiteral("connections");
    std::optional<QString> m_file;
    std::optional<QString> m_category;
    std::optional<QString> m_mimeType;
    std::optional<QString> m_error;
    QPointer<StoryVideo> m_player;

    QToolButton *m_colour = nullptr;
    QToolButton *m_textInstead = nullptr;
    QStackedWidget *m_middle = nullptr;
    QTextEdit *m_text = nullptr;
    QLabel *m_textCounter = nullptr;
    QWidget *m_mediaArea = nullptr;
    QLabel *m_photo = nullptr;
    QLabel *m_film = nullptr;
    QLabel *m_errorLabel = nullptr;
    QTextEdit *m_caption = nullptr;
    QLabel *m_captionCounter = nullptr;
    QToolButton *m_audienceChip = nullptr;
    QToolButton *m_post = nullptr;
};
