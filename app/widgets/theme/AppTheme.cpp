#include "widgets/theme/AppTheme.h"

#include "core/AppExit.h"
#include "widgets/theme/ThemeRepolish.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QFuture>
#include <QtCore/QHash>
#include <QtCore/QRegularExpression>
#include <QtGui/QFontDatabase>
#include <QtGui/QPalette>
#include <QtWidgets/QApplication>

#include <algorithm>
#include <atomic>

namespace AppThemeFonts {

// Bumped whenever the application font or the text scale may have changed:
// fonts made before then start from another default.
std::atomic<int> generation{0};

} // namespace AppThemeFonts

AppTheme &AppTheme::instance()
{
    static AppTheme *theme = new AppTheme();
    return *theme;
}

AppTheme::AppTheme() : m_colors(AppColors::light())
{
}

QString AppTheme::uiFamily()
{
    return QStringLiteral("Noto Sans");
}

namespace {

QFuture<void> &fontsRead()
{
    static QFuture<void> reading;
    return reading;
}

} // namespace

void AppTheme::readFontsAhead()
{
    if (fontsRead().isValid())
        return;
    // The font list is shared by all threads and guarded by Qt; the fonts
    // the screens use are still made on the UI thread.
    fontsRead() = QtConcurrent::run([] { QFontDatabase::families(); });
    AppExit::atTeardown([] { fontsRead().waitForFinished(); });
}

QFont AppTheme::font(int pixelSize, int weight)
{
    // Painted rows ask for the same few fonts on every frame. A copy of one
    // already made shares its resolved font engines, where a fresh font looks
    // them up again; the fonts made before the theme last applied are dropped.
    struct Made {
        int generation = -1;
        QHash<quint64, QFont> fonts;
    };
    thread_local Made made;
    const int generation = AppThemeFonts::generation.load(std::memory_order_relaxed);
    if (made.generation != generation) {
        made.fonts.clear();
        made.generation = generation;
    }
    const int pixels = scaledPixels(pixelSize);
    const quint64 key = (quint64(quint32(pixels)) << 32) | quint32(weight);
    if (const auto found = made.fonts.constFind(key); found != made.fonts.cend())
        return *found;
    QFont font;
    font.setFamilies(QStringList{uiFamily()} + emojiFallback());
    font.setPixelSize(pixels);
    font.setWeight(static_cast<QFont::Weight>(weight));
    made.fonts.insert(key, font);
    return font;
}

int AppTheme::scaledPixels(int pixelSize)
{
    return std::max(1, qRound(pixelSize * instance().m_textScale));
}

QString AppTheme::scaled(const QString &sheet)
{
    static const QRegularExpression size(QStringLiteral("font-size:\\s*(\\d+)px"));
    if (qFuzzyCompare(instance().m_textScale, 1.0))
        return sheet;
    QString out;
    qsizetype last = 0;
    for (auto it = size.globalMatch(sheet); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        out += QStringView(sheet).mid(last, match.capturedStart() - last);
        out += QStringLiteral("font-size: %1px").arg(scaledPixels(match.captured(1).toInt()));
        last = match.capturedEnd();
    }
    if (last == 0)
        return sheet;
    out += QStringView(sheet).mid(last);
    return out;
}

void AppTheme::apply(Brightness brightness)
{
    const AppColors before = m_colors;
    m_brightness = brightness;
    ++AppThemeFonts::generation;
    m_colors = brightness == Brightness::Light ? AppColors::light() : AppColors::dark();
    if (auto *app = qobject_cast<QApplication *>(QCoreApplication::instance())) {
        // The desktop's own palette says which brightness it prefers; once
        // ours replaces it, only this copy remembers it.
        if (!m_platformPalette)
            m_platformPalette = QGuiApplication::palette();
        QPalette palette;
        palette.setColor(QPalette::Window, m_colors.background);
        palette.setColor(QPalette::Base, m_colors.background);
        palette.setColor(QPalette::AlternateBase, m_colors.surface);
        palette.setColor(QPalette::WindowText, m_colors.text);
        palette.setColor(QPalette::Text, m_colors.text);
        palette.setColor(QPalette::ButtonText, m_colors.accent);
        palette.setColor(QPalette::Button, m_colors.background);
        palette.setColor(QPalette::Highlight, m_colors.accent);
        palette.setColor(QPalette::HighlightedText, Qt::white);
        palette.setColor(QPalette::PlaceholderText, m_colors.textMuted);
        palette.setColor(QPalette::Link, m_colors.accent);
        palette.setColor(QPalette::Mid, m_colors.divider);
        QApplication::setPalette(palette);
        QApplication::setFont(font(14));
        ++AppThemeFonts::generation;
        app->setStyleSheet(styleSheet(m_colors, brightness));
        // Every open page takes the new colours here, before the few
        // listeners that rebuild their looks on changed().
        ThemeRepolish::walk(before, m_colors);
    }
    emit changed();
}

void AppTheme::setTextScale(double scale)
{
    scale = std::clamp(scale, 0.5, 3.0);
    if (qFuzzyCompare(scale, m_textScale))
        return;
    m_textScale = scale;
    apply(m_brightness);
}

QString AppTheme::styleSheet(const AppColors &c, Brightness brightness)
{
    const auto px = [](int size) { return QString::number(font(size).pixelSize()) + QStringLiteral("px"); };
    const QString appBar = (brightness == Brightness::Dark ? c.surface : c.background).name(QColor::HexArgb);
    const QColor disabledFill = QColor(c.accent.red(), c.accent.green(), c.accent.blue(), qRound(255 * 0.4));
    return QStringLiteral(
               "QWidget { color: %1; }"
               "QPushButton { border-radius: 10px; font-size: %9; font-weight: 600; min-width: 64px;"
               " min-height: 48px; padding: 0 16px; }"
               "QPushButton[kind=\"filled\"] { background: %2; color: white; border: none; }"
               "QPushButton[kind=\"filled\"]:disabled { background: %3; color: rgba(255,255,255,204); }"
               "QPushButton[kind=\"outlined\"] { background: transparent; color: %2; border: 1px solid %4; }"
               "QPushButton[kind=\"text\"] { background: transparent; color: %2; border: none; min-height: "
               "36px; }"
               "QLineEdit, QTextEdit, QPlainTextEdit { background: transparent; border: none;"
               " border-bottom: 1px solid %5; border-top-left-radius: 4px; border-top-right-radius: 4px; }"
               // Several fields drawn as one input: the frame is the outline, the fields inside have none.
               "QFrame[kind=\"outlinedInput\"] { border: 1px solid %4; border-radius: 10px; min-height: "
               "48px; }"
               "QFrame[kind=\"outlinedInput\"] QLineEdit, QFrame[kind=\"outlinedInput\"] QLineEdit:focus"
               " { border: none; }"
               // Obscured fields show each character as a bullet, not the style's own disc.
               "QLineEdit { lineedit-password-character: 8226; }"
               "QLineEdit:focus, QTextEdit:focus, QPlainTextEdit:focus { border-bottom: 2px solid %2; }"
               "QLineEdit[error=\"true\"] { border-bottom: 1px solid %6; }"
               "QLineEdit[error=\"true\"]:focus { border-bottom: 2px solid %6; }"
               "QFrame[role=\"divider\"] { background: %5; max-height: 1px; min-height: 1px; }"
               "QWidget[role=\"appBar\"] { background: %7; min-height: 48px; }"
               "QLabel[role=\"appBarTitle\"] { font-size: %9; font-weight: 600; }"
               "QLabel[role=\"secondary\"] { color: %8; }"
               "QLabel[role=\"chosen\"] { color: %2; font-weight: 600; }")
        .arg(c.text.name(QColor::HexArgb), c.accent.name(QColor::HexArgb), disabledFill.name(QColor::HexArgb),
             QColor(c.accent.red(), c.accent.green(), c.accent.blue(), 128).name(QColor::HexArgb),
             c.divider.name(QColor::HexArgb), c.danger.name(QColor::HexArgb), appBar,
             c.textMuted.name(QColor::HexArgb), px(15));
}

QPalette AppTheme::platformPalette()
{
    return instance().m_platformPalette.value_or(QGuiApplication::palette());
}

AppTheme::ToastPlacement AppTheme::toastPlacement(QSize screen)
{
    return {std::clamp(screen.width() - 24, 0, 360), qRound(screen.height() * 0.3)};
}
