/*
 * Keeps one ordered option list and derives the label lookup from it, so both agree.
 */
#include "core/text/AutoDelete.h"

const QList<AutoDeleteOption> &kAutoDeleteOptions()
{
    static const QList<AutoDeleteOption> options = {
        {QStringLiteral("Off"), std::nullopt},
        {QStringLiteral("1 day"), 86400},
        {QStringLiteral("1 week"), 604800},
        {QStringLiteral("1 month"), 2592000},
    };
    return options;
}

const QHash<qint64, QString> &kAutoDeleteLabels()
{
    static const QHash<qint64, QString> labels = [] {
        QHash<qint64, QString> built;
        for (const AutoDeleteOption &option : kAutoDeleteOptions()) {
            // The "Off" option has no seconds to serve as a key and is skipped.
            if (option.seconds)
                built.insert(*option.seconds, option.label);
        }
        return built;
    }();
    return labels;
}

QString autoDeleteLabel(std::optional<qint64> seconds)
{
    if (!seconds)
        return QStringLiteral("Off");
    // 604800 gives "1 week"; 3600 is not a key and gives "Off".
    return kAutoDeleteLabels().value(*seconds, QStringLiteral("Off"));
}
