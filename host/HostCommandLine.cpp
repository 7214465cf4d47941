/*
 * Sorts the arguments in one pass and turns the result into the single message for a running
 * instance. On the way from argv each argument is first checked and cut to length; one that is
 * unusable becomes empty, which the scan skips as a file but keeps in the list.
 */
#include "HostCommandLine.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QStringDecoder>

namespace {

const QByteArray kLinkPrefix = QByteArrayLiteral("kestrano:");
const QByteArray kAutostartArgument = QByteArrayLiteral("--autostart");
const QByteArray kShareArgument = QByteArrayLiteral("--share");

} // namespace

HostCommandLine::HostCommandLine(QList<QByteArray> arguments) : m_arguments(std::move(arguments))
{
    for (const QByteArray &argument : std::as_const(m_arguments)) {
        // After the first "--share" even switches and empty arguments are content: "a.mp4 --share
        // b.txt --autostart" gives the file a.mp4, two share arguments and no autostart.
        if (m_share) {
            m_shareArguments.append(argument);
            continue;
        }
        // Only the switch as an argument of its own counts: a file's name or
        // a shared text that holds it must not start the app hidden.
        if (argument == kAutostartArgument) {
            m_autostart = true;
            continue;
        }
        if (argument == kShareArgument) {
            m_share = true;
            continue;
        }
        // The last link wins but the first file does: "kestrano:a x kestrano:b y" keeps kestrano:b
        // and x. Unknown options stay only in the full list.
        if (argument.startsWith(kLinkPrefix))
            m_link = argument;
        else if (m_file.isEmpty() && !argument.isEmpty() && !argument.startsWith('-'))
            m_file = argument;
    }
}

HostCommandLine HostCommandLine::fromArgv(int argc, const char *const *argv)
{
    QList<QByteArray> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(toUtf8(argv[i]));
    return HostCommandLine(std::move(arguments));
}

QByteArray HostCommandLine::toUtf8(const char *argument)
{
    if (!argument)
        return {};
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(QByteArrayView(argument));
    if (decoder.hasError())
        return {};
    // Counted in UTF-16 units, where some characters take two. If such a character starts at the
    // last unit kept, the cut splits it and the whole argument becomes empty.
    if (text.size() > kMaxArgumentUnits) {
        text.truncate(kMaxArgumentUnits);
        // A cut through a surrogate pair leaves text that cannot be encoded.
        if (text.back().isHighSurrogate())
            return {};
    }
    return text.toUtf8();
}

HandOffMessage HostCommandLine::handOff() const
{
    if (m_share) {
        QJsonArray arguments;
        for (const QByteArray &argument : m_shareArguments)
            arguments.append(QString::fromUtf8(argument));
        const QJsonObject share{{QStringLiteral("cwd"), QDir::currentPath()},
                                {QStringLiteral("args"), arguments}};
        return HandOffMessage(HandOffMessage::kShareCode,
                              QJsonDocument(share).toJson(QJsonDocument::Compact));
    }
    if (!m_file.isEmpty()) {
        // Works on the path's text: the file need not exist, and symbolic links are not resolved.
        // In /home/u, "a.mp4" becomes /home/u/a.mp4.
        const QString absolute = QFileInfo(QString::fromUtf8(m_file)).absoluteFilePath();
        return HandOffMessage(HandOffMessage::kFileCode, absolute.toUtf8());
    }
    if (!m_link.isEmpty())
        return HandOffMessage(HandOffMessage::kLinkCode, m_link);
    // The payload must be empty, or check() refuses the message on arrival.
    return HandOffMessage(HandOffMessage::kBringForwardCode, {});
}
