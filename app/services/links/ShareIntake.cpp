/*
 * Turns shared command-line arguments into a SharedContent and passes it on through two one-place
 * slots. start() and fromHandOff() both rely on fromArguments(), so a first start and a later one
 * follow the same parsing rules. Content enters the first slot by offer() and leaves by take();
 * handTo() fills the second slot, tagged with a chat id. Newer content replaces whatever was not
 * yet taken from its slot.
 */
#include "services/links/ShareIntake.h"

#include "core/Log.h"
#include "services/media/MediaUploader.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QUrl>

using namespace Qt::StringLiterals;

namespace ShareIntakeLocal {

const QString kShare = u"--share"_s;
const QString kText = u"--text"_s;

// A shared path as the content holds it, or the reason it was skipped.
void takeFile(const QString &path, SharedContent &content)
{
    const QFileInfo info(path);
    // A path ending in a slash has no file name, so the whole path is reported instead.
    const QString name = info.fileName().isEmpty() ? path : info.fileName();
    if (!info.isFile() || !info.isReadable()) {
        content.skipped.append({name, u"unreadable"_s});
        return;
    }
    // The comparison is strict: a file exactly at kOtherLimit is accepted.
    if (info.size() > MediaUploader::kOtherLimit) {
        content.skipped.append({name, u"too_large"_s});
        return;
    }
    content.files.append(info.absoluteFilePath());
}

void addText(const QString &text, SharedContent &content)
{
    if (text.isEmpty())
        return;
    content.text = content.text && !content.text->isEmpty() ? *content.text + u'\n' + text : text;
}

} // namespace ShareIntakeLocal

ShareIntake &ShareIntake::instance()
{
    static ShareIntake intake;
    return intake;
}

std::function<bool()> &ShareIntake::isSupported()
{
    static std::function<bool()> supported = [] { return false; };
    return supported;
}

QCoro::Task<> ShareIntake::start(QStringList arguments)
{
    // What this start was asked to share waits for the home shell like
    // anything handed over later.
    if (std::optional<SharedContent> shared = fromArguments(arguments, QDir::currentPath()))
        offer(std::move(*shared));
    const std::function<bool()> &supported = isSupported();
    if (!supported || !supported())
        co_return;
    // A platform that shares into apps hands its content to offer(); none
    // that this build runs on does, so there is no source to start.
    co_return;
}

std::optional<SharedContent> ShareIntake::fromArguments(const QStringList &arguments,
                                                        const QString &workingFolder)
{
    using namespace ShareIntakeLocal;
    const qsizetype at = arguments.indexOf(kShare);
    if (at < 0)
        return std::nullopt;
    // From here on content is returned even when nothing usable follows, so the skipped names
    // still reach the caller.
    SharedContent content;
    const QDir folder(workingFolder);
    for (qsizetype i = at + 1; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        if (argument == kText) {
            // The value is consumed here with ++i, so it is not taken for a file as well; a
            // trailing --text without a value adds nothing.
            if (i + 1 < arguments.size())
                addText(arguments[++i], content);
            continue;
        }
        if (argument.startsWith(kText + u'=')) {
            addText(argument.mid(kText.size() + 1), content);
            continue;
        }
        if (argument.isEmpty())
            continue;
        const QUrl url(argument, QUrl::StrictMode);
        // The scheme must be longer than one letter so that a drive path such as C:/a.txt does not
        // pass as an address, and requiring :// leaves a file name like note:1 to be looked up as
        // a path.
        if (url.isLocalFile()) {
            takeFile(url.toLocalFile(), content);
        } else if (url.isValid() && url.scheme().size() > 1 && argument.contains(u"://"_s)) {
            // An address shared from a browser is text to send.
            addText(argument, content);
        } else {
            takeFile(folder.absoluteFilePath(argument), content);
        }
    }
    return content;
}

std::optional<SharedContent> ShareIntake::fromHandOff(const QString &payload)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(payload.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        logLine(u"share"_s, u"hand-off ignored"_s, u"not a JSON object"_s);
        return std::nullopt;
    }
    const QJsonObject object = document.object();
    const QJsonValue folder = object.value(u"cwd"_s);
    const QJsonValue list = object.value(u"args"_s);
    // Relative file arguments belong to the sending process's folder, so it must come as an
    // absolute path; otherwise they would be resolved against this process's own folder.
    if (!folder.isString() || !QDir::isAbsolutePath(folder.toString()) || !list.isArray()) {
        logLine(u"share"_s, u"hand-off ignored"_s, u"no folder or arguments"_s);
        return std::nullopt;
    }
    // fromArguments() reads only what follows --share, so the marker is put in front of the bare
    // list.
    QStringList arguments{ShareIntakeLocal::kShare};
    for (const QJsonValue &value : list.toArray()) {
        if (!value.isString()) {
            logLine(u"share"_s, u"hand-off ignored"_s, u"an argument is not text"_s);
            return std::nullopt;
        }
        arguments.append(value.toString());
    }
    return fromArguments(arguments, folder.toString());
}

void ShareIntake::offer(SharedContent content)
{
    m_content = std::move(content);
    emit changed();
}

std::optional<SharedContent> ShareIntake::take()
{
    if (!m_content)
        return std::nullopt;
    // The slot is emptied before changed() goes out, so a listener reading current() sees none.
    std::optional<SharedContent> taken = std::exchange(m_content, std::nullopt);
    emit changed();
    return taken;
}

void ShareIntake::handTo(const QString &chatId, SharedContent content)
{
    // Stored before handed() is emitted, so a listener can call takeFor() from within the signal.
    m_handed = std::pair{chatId, std::move(content)};
    emit handed(chatId);
}

std::optional<SharedContent> ShareIntake::takeFor(const QString &chatId)
{
    if (!m_handed || m_handed->first != chatId)
        return std::nullopt;
    return std::exchange(m_handed, std::nullopt)->second;
}
