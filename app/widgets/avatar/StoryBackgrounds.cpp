/*
 * Serves gradients from one fixed table, built on first use, whose order decides both the default
 * and the stepping. Lookups go through indexOf, an exact, case-sensitive search that gives -1 for
 * an unknown name.
 */
#include "widgets/avatar/StoryBackgrounds.h"

namespace StoryBackgrounds {

const QList<Named> &all()
{
    static const QList<Named> table{
        {QStringLiteral("violet"), QColor(0xFF8774E1), QColor(0xFF5B4BB7)},
        {QStringLiteral("blue"), QColor(0xFF3D8BFD), QColor(0xFF1F5FC9)},
        {QStringLiteral("teal"), QColor(0xFF1FB5A8), QColor(0xFF0E7F76)},
        {QStringLiteral("green"), QColor(0xFF4CAF50), QColor(0xFF2E7D32)},
        {QStringLiteral("orange"), QColor(0xFFFF9F43), QColor(0xFFE5622D)},
        {QStringLiteral("red"), QColor(0xFFEF5350), QColor(0xFFB71C1C)},
        {QStringLiteral("pink"), QColor(0xFFEC5FA4), QColor(0xFFAD2F7A)},
        {QStringLiteral("slate"), QColor(0xFF546E7A), QColor(0xFF263238)},
    };
    return table;
}

namespace {

qsizetype indexOf(const QString &name)
{
    const QList<Named> &table = all();
    for (qsizetype i = 0; i < table.size(); ++i) {
        if (table.at(i).name == name)
            return i;
    }
    return -1;
}

} // namespace

const Named &of(const std::optional<QString> &name)
{
    // No name and an unknown name both end as -1 and take entry 0, violet. The returned reference
    // stays valid because the table is static.
    const qsizetype index = name ? indexOf(*name) : -1;
    return all().at(index < 0 ? 0 : index);
}

QLinearGradient gradient(const std::optional<QString> &name, const QRectF &box)
{
    const Named &pair = of(name);
    QLinearGradient gradient(box.topLeft(), box.bottomRight());
    gradient.setColorAt(0, pair.first);
    gradient.setColorAt(1, pair.second);
    return gradient;
}

QString next(const QString &name)
{
    const qsizetype index = indexOf(name);
    // The modulus wraps the end: "slate" at 7 gives 8 % 8 = 0, violet, while "red" at 5 gives
    // "pink".
    return all().at(index < 0 ? 0 : (index + 1) % all().size()).name;
}

} // namespace StoryBackgrounds
