#pragma once

#include <QtWidgets/QWidget>

#include <functional>
#include <optional>

class QLabel;
class QVBoxLayout;

// A titled group of rows on the surface colour, with dividers between rows and
// a footer line (an error replaces the footer text and its link).
class SettingsSection : public QWidget {
    Q_OBJECT
public:
    struct FooterLink {
        QString label;
        std::function<void()> action;
    };
    struct Options {
        QString title;
        QString footer;
        std::optional<FooterLink> footerLink;
        QString error;
    };

    explicit SettingsSection(const Options &options, const QList<QWidget *> &rows, QWidget *parent = nullptr);

    // The footer as shown ("" when there is none), for tests and accessibility.
    QString footerText() const;
    // Changes the footer's text in its muted colour, keeping its link; an
    // error footer (or none) stays as it is.
    void setFooterText(const QString &text);

private:
    void buildFooter(const Options &options);

    QLabel *m_footer = nullptr;
    QString m_linkLabel;
    std::function<void()> m_linkAction;
};
