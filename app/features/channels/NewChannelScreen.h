/*
 * Declares a form that keeps its visibility, error and request state in members and its texts in
 * the two fields, with submit as the step that creates the channel.
 */
#pragma once

#include "features/groups/AdminScreen.h"

#include <QCoro/QCoroTask>
#include <QtCore/QPointer>

#include <optional>

class SectionTextArea;
class SectionTextField;

// The form that creates a channel, public unless the user picks private.
class NewChannelScreen : public AdminScreen {
    Q_OBJECT
public:
    explicit NewChannelScreen(QWidget *parent = nullptr);

    QString visibility() const { return m_visibility; }
    void chooseVisibility(const QString &visibility);
    bool submitting() const { return m_submitting; }
    const std::optional<QString> &error() const { return m_error; }
    bool canSubmit() const;
    QCoro::Task<> submit();

protected:
    void build(QVBoxLayout *column) override;

private:
    void placeCheck();

    SectionTextField *m_name = nullptr;
    SectionTextArea *m_description = nullptr;
    // The check is replaced again and again and deleted later, so the pointer must turn null by
    // itself when its widget goes.
    QPointer<QWidget> m_check;
    QString m_visibility = QStringLiteral("public");
    bool m_submitting = false;
    std::optional<QString> m_error;
};
