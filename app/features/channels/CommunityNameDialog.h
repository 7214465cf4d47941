#pragma once

#include <QCoro/QCoroTask>
#include <QtWidgets/QDialog>

#include <optional>

class SectionTextField;

// The name of a community, new or renamed: one field of at most 128
// characters with a counter, "Cancel" and the action button.
class CommunityNameDialog : public QDialog {
    Q_OBJECT
public:
    struct Options {
        QString title;
        QString text;
        QString fieldKey;
        QString actionKey;
        QString action;
    };

    CommunityNameDialog(QWidget *context, const Options &options);

    SectionTextField *field() const { return m_field; }

    // The text as typed when the action was pressed; none on "Cancel" or a
    // dismissal. Callers trim it and ignore a blank one.
    static QCoro::Task<std::optional<QString>> ask(QWidget *context, Options options);

private:
    SectionTextField *m_field = nullptr;
};
