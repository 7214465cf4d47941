#pragma once

#include "services/media/PrivateTempFile.h"

#include <QCoro/QCoroTask>
#include <QtCore/QHash>
#include <QtCore/QStringList>
#include <QtWidgets/QDialog>

#include <optional>

class QLabel;
class QPlainTextEdit;
class QStackedWidget;
class QToolButton;

// The full-window page that shows files shared into a chat from outside the
// app before they are sent: one page per file (a picture, a video or a
// document's name and size), drawing on a picture, and a caption. Send
// closes with the trimmed caption, Discard with nothing.
class SharePreview : public QDialog {
    Q_OBJECT
public:
    SharePreview(QWidget *context, QStringList files, const std::optional<QString> &caption);
    ~SharePreview() override;

    // files is changed in place when a picture is drawn on; temporary gets
    // the drawn pictures' folders, removed by the caller after the send.
    static QCoro::Task<std::optional<QString>> ask(QWidget *context, QStringList &files,
                                                   QHash<QString, QString> &temporary,
                                                   std::optional<QString> caption);

    const QStringList &files() const { return m_files; }
    int page() const { return m_page; }
    QString title() const;
    void setPage(int page);
    void send();
    QCoro::Task<> draw();

    QString caption() const;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *pageFor(const QString &file);
    void refresh();
    void fitCaption();
    void placeBadge();

    QStringList m_files;
    QHash<QString, QString> m_temporary;
    int m_page = 0;
    std::optional<QString> m_answer;
    QLabel *m_title = nullptr;
    QToolButton *m_draw = nullptr;
    QStackedWidget *m_pages = nullptr;
    QPlainTextEdit *m_caption = nullptr;
    QToolButton *m_previous = nullptr;
    QToolButton *m_next = nullptr;
    // Wheel turns not yet worth a page.
    int m_wheel = 0;
    QLabel *m_badge = nullptr;
};
