/*
 * Builds a settings group from top to bottom: an optional title, the rows on one coloured body,
 * then a footer. The constructor lays out the first two and leaves the last to buildFooter, which
 * shows either an error as plain text or a muted text with its link as rich text. The label's text
 * format then stands as the record of that choice: setFooterText and footerText read it to tell
 * the two apart.
 */
#include "widgets/settings/SettingsSection.h"

#include "widgets/theme/AppTheme.h"

#include <QtGui/QTextDocumentFragment>
#include <QtWidgets/QFrame>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

SettingsSection::SettingsSection(const Options &options, const QList<QWidget *> &rows, QWidget *parent)
    : QWidget(parent)
{
    const AppColors &c = colors();
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 12, 0, 0);
    layout->setSpacing(0);
    if (!options.title.isEmpty()) {
        auto *title = new QLabel(options.title, this);
        title->setTextFormat(Qt::PlainText);
        title->setObjectName(QStringLiteral("settings-section-title"));
        title->setContentsMargins(16, 0, 16, 8);
        title->setStyleSheet(AppTheme::scaled(QStringLiteral("color: %1; font-size: 15px; font-weight: 600;")
                                                  .arg(c.accent.name(QColor::HexArgb))));
        layout->addWidget(title);
    }
    auto *body = new QWidget(this);
    body->setObjectName(QStringLiteral("settings-section-body"));
    // The id selector keeps the background on the body itself; a bare rule would reach the widgets
    // inside it too.
    body->setStyleSheet(QStringLiteral("#settings-section-body { background: %1; }").arg(c.surface.name()));
    body->setAttribute(Qt::WA_StyledBackground);
    auto *bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    bodyLayout->setSpacing(0);
    for (qsizetype i = 0; i < rows.size(); ++i) {
        // A divider goes before each row but the first: three rows get two, and none closes the
        // group.
        if (i > 0) {
            auto *divider = new QFrame(body);
            divider->setProperty("role", QStringLiteral("divider"));
            divider->setFixedHeight(1);
            auto *indent = new QWidget(body);
            auto *indentLayout = new QHBoxLayout(indent);
            indentLayout->setContentsMargins(16, 0, 0, 0);
            indentLayout->addWidget(divider);
            bodyLayout->addWidget(indent);
        }
        bodyLayout->addWidget(rows[i]);
    }
    layout->addWidget(body);
    buildFooter(options);
}

void SettingsSection::buildFooter(const Options &options)
{
    if (options.footer.isEmpty() && !options.footerLink && options.error.isEmpty())
        return;
    const AppColors &c = colors();
    m_footer = new QLabel(this);
    m_footer->setObjectName(QStringLiteral("settings-section-footer"));
    m_footer->setWordWrap(true);
    m_footer->setContentsMargins(16, 8, 16, 0);
    m_footer->setStyleSheet(AppTheme::scaled(QStringLiteral("font-size: 13px;")));
    if (!options.error.isEmpty()) {
        m_footer->setTextFormat(Qt::PlainText);
        m_footer->setText(options.error);
        m_footer->setStyleSheet(AppTheme::scaled(
            QStringLiteral("font-size: 13px; color: %1;").arg(c.danger.name(QColor::HexArgb))));
    } else {
        if (options.footerLink) {
            m_linkLabel = options.footerLink->label;
            m_linkAction = options.footerLink->action;
            connect(m_footer, &QLabel::linkActivated, this, [this] {
                // The action is copied before the call, so it outlives its own run even if it
                // destroys this section and m_linkAction with it.
                if (auto action = m_linkAction)
                    action();
            });
        }
        // The format has to be set before setFooterText, which returns early on a label that is
        // not rich text.
        m_footer->setTextFormat(Qt::RichText);
        setFooterText(options.footer);
    }
    static_cast<QVBoxLayout *>(layout())->addWidget(m_footer);
}

void SettingsSection::setFooterText(const QString &text)
{
    // Only a section built with a footer text or link has one to change.
    if (!m_footer || m_footer->textFormat() != Qt::RichText)
        return;
    const AppColors &c = colors();
    // Escaping makes a "<" in the text show as typed. The colour is set inline because this
    // footer's style sheet gives a size alone.
    QString html =
        QStringLiteral("<span style=\"color:%1\">%2</span>").arg(c.textMuted.name(), text.toHtmlEscaped());
    if (!m_linkLabel.isEmpty()) {
        // The space parts text from link, so a link on its own starts without one.
        if (!text.isEmpty())
            html += QLatin1Char(' ');
        html += QStringLiteral("<a href=\"footer-link\" style=\"color:%1; font-weight:500; "
                               "text-decoration:none\">%2</a>")
                    .arg(c.accent.name(), m_linkLabel.toHtmlEscaped());
    }
    m_footer->setText(html);
}

QString SettingsSection::footerText() const
{
    if (!m_footer)
        return {};
    if (m_footer->textFormat() == Qt::PlainText)
        return m_footer->text();
    // Strips the markup again: the text "Saved" with the link "Undo" comes back as "Saved Undo".
    return QTextDocumentFragment::fromHtml(m_footer->text()).toPlainText();
}
