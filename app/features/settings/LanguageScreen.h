#pragma once

#include "features/home/HomePage.h"

#include <QCoro/QCoroTask>

// The interface is in English only; the one account-wide choice here is
// whether messages offer Translate. The switch always shows the user record
// in the chat store, so it moves only once the server has answered.
class LanguageScreen : public HomePage {
    Q_OBJECT
public:
    explicit LanguageScreen(QWidget *parent = nullptr);

    bool saving() const { return m_saving; }
    const QString &error() const { return m_error; }

    QCoro::Task<> setShowTranslate(bool on);

private:
    void rebuild();

    bool m_saving = false;
    QString m_error;
};
