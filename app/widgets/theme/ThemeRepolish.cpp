/*
 * Recolours live widgets by matching: roleOf() turns an old colour into an index, and colorOf()
 * looks that index up in the new set. sheet() and palette() apply this pair to style text and
 * palettes, and walk() runs them over the application's widgets. drawInTheme() handles label
 * pictures separately, by redrawing on AppTheme::changed. Colours without a match stay as they
 * are.
 */
#include "widgets/theme/ThemeRepolish.h"

#include "widgets/theme/AppTheme.h"

#include <QtCore/QRegularExpression>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QWidget>

#include <array>

namespace {

// A position in this array is the role number; if two entries were equal, the earlier one would
// win.
constexpr std::array<QColor AppColors::*, 9> screenColors{
    &AppColors::accent,  &AppColors::accentDeep, &AppColors::background,
    &AppColors::surface, &AppColors::text,       &AppColors::textMuted,
    &AppColors::danger,  &AppColors::success,    &AppColors::divider};

} // namespace

std::optional<int> ThemeRepolish::roleOf(const QColor &color, const AppColors &colors)
{
    // Alpha is left out of the match, so a half-transparent accent still counts as the accent;
    // callers hand its alpha to colorOf().
    const QRgb rgb = color.rgb() & RGB_MASK;
    for (int role = 0; role < int(screenColors.size()); ++role) {
        // An invalid QColor reads as black through rgb(), so an unset entry must be passed over or
        // it would claim real black.
        if ((colors.*screenColors[role]).isValid() && ((colors.*screenColors[role]).rgb() & RGB_MASK) == rgb)
            return role;
    }
    return std::nullopt;
}

QColor ThemeRepolish::colorOf(int role, const AppColors &colors, int alpha)
{
    QColor color = colors.*screenColors[role];
    color.setAlpha(alpha);
    return color;
}

QString ThemeRepolish::sheet(const QString &sheet, const AppColors &from, const AppColors &to)
{
    // A colour in a sheet is "#" and six or eight hex digits that end the
    // word: "#list-items" or "#facade-row" are object names, not colours.
    static const QRegularExpression hex(QStringLiteral("#([0-9a-fA-F]{8}|[0-9a-fA-F]{6})(?![\\w-])"));
    QString out;
    qsizetype last = 0;
    for (auto it = hex.globalMatch(sheet); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        const QString digits = match.captured(1);
        const QColor old(QLatin1Char('#') + digits);
        const std::optional<int> role = roleOf(old, from);
        // `last` stays put here, so the unmatched colour is copied along with the text around it
        // by a later append.
        if (!role)
            continue;
        const QColor now = colorOf(*role, to, old.alpha());
        out += QStringView(sheet).mid(last, match.capturedStart() - last);
        // The length is kept: eight digits begin with the alpha, so "#80" and an old colour
        // becomes "#80" and the new one.
        out += digits.size() == 8 ? now.name(QColor::HexArgb) : now.name(QColor::HexRgb);
        last = match.capturedEnd();
    }
    // A replaced colour ends at position 7 or later, so 0 means nothing was replaced.
    if (last == 0)
        return sheet;
    out += QStringView(sheet).mid(last);
    return out;
}

QPalette ThemeRepolish::palette(const QPalette &palette, const AppColors &from, const AppColors &to)
{
    QPalette out = palette;
    for (int group = 0; group < QPalette::NColorGroups; ++group) {
        for (int role = 0; role < QPalette::NColorRoles; ++role) {
            const auto g = QPalette::ColorGroup(group);
            const auto r = QPalette::ColorRole(role);
            // Roles the palette did not set are skipped: setColor() would mark them as set, and
            // they would stop following the palette they come from.
            if (!palette.isBrushSet(g, r))
                continue;
            const QColor old = palette.color(g, r);
            if (const std::optional<int> found = roleOf(old, from))
                out.setColor(g, r, colorOf(*found, to, old.alpha()));
        }
    }
    return out;
}

void ThemeRepolish::repolish(QWidget *widget, const AppColors &from, const AppColors &to)
{
    movePalette(widget, from, to);
    moveSheet(widget, from, to);
}

void ThemeRepolish::movePalette(QWidget *widget, const AppColors &from, const AppColors &to)
{
    if (!widget->testAttribute(Qt::WA_SetPalette))
        return;
    const QPalette own = widget->palette();
    const QPalette moved = palette(own, from, to);
    if (moved != own)
        widget->setPalette(moved);
}

void ThemeRepolish::moveSheet(QWidget *widget, const AppColors &from, const AppColors &to)
{
    const QString own = widget->styleSheet();
    if (own.isEmpty())
        return;
    const QString moved = sheet(own, from, to);
    // Setting a sheet makes Qt restyle the widget and its children, so an unchanged one is left
    // alone.
    if (moved != own)
        widget->setStyleSheet(moved);
}

// `from` must be the set the widgets still show, since their colours are found by matching it;
// AppTheme::apply() passes the copy it took before switching.
void ThemeRepolish::walk(const AppColors &from, const AppColors &to)
{
    if (from == to)
        return;
    // Palettes first, while every one still holds the old set: a new sheet
    // sets the palettes of what it styles in the new set already, which
    // must not be moved again.
    for (QWidget *widget : QApplication::allWidgets())
        movePalette(widget, from, to);
    // Parents before their children: a parent's new sheet repolishes its
    // children, which then find their own new sheets too.
    QList<QWidget *> pending = QApplication::topLevelWidgets();
    while (!pending.isEmpty()) {
        QWidget *widget = pending.takeFirst();
        moveSheet(widget, from, to);
        // Children join the end of the queue, behind the widgets already waiting, which puts a
        // parent's turn before theirs.
        pending += widget->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    }
}

void ThemeRepolish::drawInTheme(QLabel *label, const QColor &color,
                                std::function<QPixmap(const QColor &)> draw)
{
    // The role is settled once, against the set current now; each later redraw looks the same role
    // up in the set current then.
    const std::optional<int> role = roleOf(color, AppTheme::instance().colors());
    const auto paint = [label, color, role, draw = std::move(draw)] {
        label->setPixmap(draw(role ? colorOf(*role, AppTheme::instance().colors(), color.alpha()) : color));
    };
    paint();
    // With the label as context, Qt drops the connection when the label is destroyed. A colour
    // without a role would not change with the theme, so it needs no connection.
    if (role)
        QObject::connect(&AppTheme::instance(), &AppTheme::changed, label, paint);
}
