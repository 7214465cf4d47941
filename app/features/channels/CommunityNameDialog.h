#pragma once

#include <QCoro/QCoroTask>
#include <QtWidgets/QDialog>

#include <optional>

class SectionTextField;

// A name asked for in one field of at most 128 characters with a counter,
// "Cancel" and the action button: a community's, new or renamed, and a new
// forum topic's (with its own keys, label and hint).
class CommunityNameDialog : public QDialog {
    Q_OBJECT
public:
    struct Options {
        QString title;
        QString text;
        QString fieldKey;
        QString actionKey;
        QString action;
        // Left empty: the community dialog's own.
        QString dialogKey;
        QString label;
        // Left none: the community dialog's own; an empty one shows no hint.
        std::optional<QString> hint;
        QString fieldName;
    };

    CommunityNameDialog(QWidget *context, const Options &options);

    SectionTextField *field() const { return m_field; }

    // The text as typed when the action was pressed; none on "Cancel" or a
    // dismissal. Callers trim it and ignore a blank one.
    static QCoro::Task<std::optional<QString>> ask(QWidget *context, Options options);

private:
    SectionTextField *m_field = nullptr;
};
