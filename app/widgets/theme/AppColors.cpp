/*
 * Holds the fixed light and dark palettes and two tables of named colours. Each palette is built
 * on first use and shared by reference, while lerp blends two of them, channel by channel through
 * mix, into a new one. The tables answer a missing key and an unknown one alike: wallpaperColor
 * with nothing, nameColorFor with the caller's fallback.
 */
#include "widgets/theme/AppColors.h"

#include <QtCore/QHash>

namespace {

// The value is 0xAARRGGBB. fromRgba keeps the top byte as alpha, which QColor's constructor from a
// QRgb would ignore: 0xB8FFFFFF is white at alpha 184.
QColor argb(quint32 value)
{
    return QColor::fromRgba(value);
}

QColor mix(const QColor &a, const QColor &b, double t)
{
    // From 11 to 135 at t = 0.5 gives 73. Nothing clamps t, so it has to stay within 0 to 1: a
    // channel outside 0 to 255 makes the colour invalid.
    auto channel = [t](int x, int y) { return qRound(x + (y - x) * t); };
    return QColor(channel(a.red(), b.red()), channel(a.green(), b.green()), channel(a.blue(), b.blue()),
                  channel(a.alpha(), b.alpha()));
}

} // namespace

const AppColors &AppColors::light()
{
    // The values go by position, here and in dark: two swapped ones still compile and merely show
    // the wrong colours.
    static const AppColors colors{
        argb(0xFF0B63F6), argb(0xFF0052CC), argb(0xFFFFFFFF), argb(0xFFF8FAFC), argb(0xFF0F172A), argb(0xFF64748B),
        argb(0xFFEF4444), argb(0xFF22C55E), argb(0xFFE2E8F0), argb(0xFFE1EEFF), argb(0xFF0F172A), argb(0xFF5B6B80),
        argb(0xFF0052CC), argb(0xFF16A34A), argb(0xFFFFFFFF), argb(0xFF0B63F6)};
    return colors;
}

const AppColors &AppColors::dark()
{
    static const AppColors colors{
        argb(0xFF8774E1), argb(0xFF7A66D6), argb(0xFF181818), argb(0xFF212121), argb(0xFFFFFFFF), argb(0xFFAAAAAA),
        argb(0xFFF87171), argb(0xFF4ADE80), argb(0xFF2F2F2F), argb(0xFF766AC8), argb(0xFFFFFFFF), argb(0xB8FFFFFF),
        argb(0xFFFFFFFF), argb(0xFF4ADE80), argb(0xFF2A2A2A), argb(0xFFA99CF0)};
    return colors;
}

AppColors AppColors::lerp(const AppColors &other, double t) const
{
    AppColors out;
    // A colour missing from this list would keep its default value in the blend instead of being
    // mixed.
    QColor AppColors::*fields[] = {
        &AppColors::accent,        &AppColors::accentDeep,      &AppColors::background, &AppColors::surface,
        &AppColors::text,          &AppColors::textMuted,       &AppColors::danger,     &AppColors::success,
        &AppColors::divider,       &AppColors::bubbleOut,       &AppColors::bubbleOutText,
        &AppColors::bubbleOutMeta, &AppColors::bubbleOutAccent, &AppColors::readTick,   &AppColors::bubbleIn,
        &AppColors::bubbleInAccent};
    for (auto field : fields)
        out.*field = mix(this->*field, other.*field, t);
    return out;
}

std::optional<QColor> wallpaperColor(const std::optional<QString> &key, Brightness brightness)
{
    struct Pair {
        quint32 light;
        quint32 dark;
    };
    static const QHash<QString, Pair> table{
        {QStringLiteral("plain"), {0xFFFFFFFF, 0xFF181818}}, {QStringLiteral("dusk"), {0xFFF1F5F9, 0xFF1A1A20}},
        {QStringLiteral("sand"), {0xFFFDFBF7, 0xFF1C1A17}},  {QStringLiteral("forest"), {0xFFF0FDF4, 0xFF151A17}},
        {QStringLiteral("ink"), {0xFFF8FAFC, 0xFF0F0F0F}}};
    if (!key)
        return std::nullopt;
    const auto it = table.constFind(*key);
    if (it == table.cend())
        return std::nullopt;
    // Any brightness other than Light takes the dark half.
    return argb(brightness == Brightness::Light ? it->light : it->dark);
}

QColor nameColorFor(const std::optional<QString> &key, const QColor &fallback)
{
    static const QHash<QString, quint32> table{
        {QStringLiteral("blue"), 0xFF0B63F6},  {QStringLiteral("red"), 0xFFE0453A},
        {QStringLiteral("orange"), 0xFFE8833A}, {QStringLiteral("violet"), 0xFF8B5CF6},
        {QStringLiteral("green"), 0xFF2E9E5B}, {QStringLiteral("cyan"), 0xFF0E9BA8},
        {QStringLiteral("pink"), 0xFFD9539B}};
    if (!key)
        return fallback;
    // The match is exact, case included: "Blue" gets the fallback.
    const auto it = table.constFind(*key);
    return it == table.cend() ? fallback : argb(*it);
}

const QStringList &emojiFallback()
{
    static const QStringList fonts{QStringLiteral("Noto Color Emoji")};
    return fonts;
}
