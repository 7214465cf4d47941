/*
 * Lays out one welcome page, a picture with a title and a body text, and shrinks it to fit its
 * space. The constructor measures the height at full scale; each resize derives a scale from it,
 * and applyScale() sets the sizes and fonts. The picture is drawn from the first show on, and
 * again whenever the scale changes.
 */
#include "features/auth/WelcomePage.h"

#include "widgets/theme/AppTheme.h"
#include "widgets/theme/Drawings.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kTitlePx = 30;
constexpr int kBodyPx = 16;
constexpr double kBodyLineHeight = 1.4;

QFont scaledFont(int pixelSize, int weight, qreal scale)
{
    QFont font = AppTheme::font(pixelSize, weight);
    // Never below 1, since Qt rejects a pixel size of zero.
    font.setPixelSize(std::max(1, qRound(font.pixelSize() * scale)));
    return font;
}

} // namespace

// A null icon selects the logo. Otherwise the pointer is kept and read again at each drawing, so
// the string must outlive the page.
WelcomePage::WelcomePage(const QString *icon, const QString &title, const QString &body, QWidget *parent)
    : QWidget(parent), m_drawing(icon), m_bodyText(body)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch(1);
    m_icon = new QLabel(this);
    m_icon->setAlignment(Qt::AlignCenter);
    if (!icon) {
        m_icon->setObjectName(QStringLiteral("welcome-logo"));
        m_icon->setAccessibleName(QStringLiteral("Kestrano logo"));
    } else {
        m_icon->setObjectName(QStringLiteral("welcome-icon"));
    }
    layout->addWidget(m_icon, 0, Qt::AlignHCenter);
    m_title = new QLabel(title, this);
    m_title->setObjectName(QStringLiteral("welcome-title"));
    m_title->setTextFormat(Qt::PlainText);
    m_title->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_title);
    m_body = new QLabel(this);
    m_body->setObjectName(QStringLiteral("welcome-body"));
    m_body->setTextFormat(Qt::RichText);
    m_body->setAlignment(Qt::AlignCenter);
    m_body->setAccessibleName(QString(body).replace(QLatin1Char('\n'), QLatin1Char(' ')));
    m_body->setStyleSheet(QStringLiteral("color: %1;").arg(colors().textMuted.name()));
    layout->addWidget(m_body);
    layout->addStretch(1);
    applyScale(1);
    // Must follow applyScale(1), because the minimum height depends on the fonts and texts set
    // there.
    m_naturalHeight = layout->minimumSize().height();
}

// The tighter of width and height decides, and the page never grows beyond its design. With a
// natural height of 400 and a room 300 high, the scale is 0.75 if the width allows it. An empty
// room gives 1.
qreal WelcomePage::scaleToFit(QSize room, int naturalHeight)
{
    if (room.isEmpty() || naturalHeight <= 0)
        return 1;
    return std::clamp(std::min(qreal(room.width()) / kDesignWidth, qreal(room.height()) / naturalHeight), 0.0,
                      1.0);
}

void WelcomePage::applyScale(qreal scale)
{
    if (qFuzzyCompare(scale, m_scale))
        return;
    m_scale = scale;
    const int side = std::max(1, qRound(kIconSide * scale));
    m_icon->setFixedSize(side, side);
    if (m_drawing)
        m_icon->setStyleSheet(
            QStringLiteral("background: %1; border-radius: %2px;").arg(colors().accent.name()).arg(side / 2));
    m_title->setFont(scaledFont(kTitlePx, QFont::Bold, scale));
    const QFont body = scaledFont(kBodyPx, QFont::Normal, scale);
    m_body->setFont(body);
    // The body's lines stand 1.4 times its size apart.
    m_body->setText(QStringLiteral("<div style=\"line-height: %1px;\">%2</div>")
                        .arg(qRound(body.pixelSize() * kBodyLineHeight))
                        .arg(m_bodyText.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>"))));
    if (m_shown)
        drawIcon();
}

void WelcomePage::drawIcon()
{
    const qreal ratio = devicePixelRatioF();
    if (!m_drawing)
        m_icon->setPixmap(Drawings::pixmap(Drawings::kLogo, m_icon->width(), {}, ratio));
    else
        m_icon->setPixmap(
            Drawings::pixmap(*m_drawing, std::max(1, qRound(kGlyphSide * m_scale)), Qt::white, ratio));
}

void WelcomePage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Drawing waits for the first show, while earlier scale changes just set sizes.
    if (!m_shown) {
        m_shown = true;
        drawIcon();
    }
}

void WelcomePage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    qreal scale = scaleToFit(size(), m_naturalHeight);
    applyScale(scale);
    // The gaps between the parts keep their size and text grows in whole
    // pixels: a little less when the scaled page still overflows.
    while (height() > 0 && scale > 0.1 && layout()->minimumSize().height() > height()) {
        // Each pass takes off 5 percent, such as 0.75 to 0.7125, until the page fits or the scale
        // reaches 0.1, which also ends the loop for a room too small for the fixed gaps.
        scale *= 0.95;
        applyScale(scale);
    }
}
