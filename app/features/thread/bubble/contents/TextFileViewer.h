#pragma once

#include "features/home/HomePage.h"
#include "records/Media.h"

#include <QCoro/QCoroTask>
#include <QtCore/QPointer>
#include <QtCore/QStringList>

#include <functional>
#include <optional>

class QPlainTextEdit;
class QStackedLayout;
class QToolButton;

// A full page showing the text of a small received text file: read from the
// local copy (downloaded first when there is none), decoded as UTF-8 with
// bad bytes replaced, shown in pieces of at most 2,000 characters that the
// user can select and copy, with "Copy" and "Save to Downloads".
class TextFileViewer : public HomePage {
    Q_OBJECT
public:
    // The local file of the media: its path, or a failure.
    using Fetch = std::function<QCoro::Task<QString>()>;

    TextFileViewer(const Media &media, std::optional<QString> chatId, Fetch fetch, QWidget *parent = nullptr);

    // The pieces the text is shown in: cut at the last newline, else the last
    // space, in the second half of each 2,000 code points, else at 2,000.
    static QStringList pieces(const QString &text);
    // The bytes as UTF-8 text, malformed sequences replaced.
    static QString decode(const QByteArray &bytes);

    const QString &text() const { return m_text; }
    // Starts a read unless one is pending.
    void reload();

signals:
    // A read ended (shown, empty or failed).
    void settled();

private:
    QCoro::Task<> read();
    void showText(const QString &text);
    void showFailure();

    Media m_media;
    std::optional<QString> m_chatId;
    Fetch m_fetch;
    bool m_reading = false;
    QString m_text;
    QStackedLayout *m_pages = nullptr;
    QPlainTextEdit *m_list = nullptr;
    QWidget *m_failed = nullptr;
    QWidget *m_empty = nullptr;
    QWidget *m_loading = nullptr;
    QToolButton *m_copy = nullptr;
};
