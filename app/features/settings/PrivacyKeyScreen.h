#pragma once

#include "features/home/HomePage.h"
#include "features/settings/PrivacyKey.h"

#include <QCoro/QCoroTask>
#include <QtCore/QHash>
#include <QtCore/QMap>

#include <optional>

// One privacy setting: who it applies to, and the people always or never
// allowed whatever it says. The phone number's screen also holds the "find
// me by my number" choice.
class PrivacyKeyScreen : public HomePage {
    Q_OBJECT
public:
    explicit PrivacyKeyScreen(PrivacyKey key, QWidget *parent = nullptr);

    bool busy() const { return m_busy; }
    QCoro::Task<> choose(QString key, QString value);
    QCoro::Task<> loadExceptions();
    void openExceptions(const QString &key, bool always, const QString &label);
    // "Add users", "1 user", "N users".
    static QString countText(qsizetype count);

private:
    void rebuild();
    QWidget *choices(const PrivacyKey &key);
    QWidget *exceptionsSection(const PrivacyKey &key, bool addable);
    QString currentValue(const QString &key) const;

    PrivacyKey m_key;
    QHash<QString, QString> m_pending;
    bool m_busy = false;
    QString m_errorKey;
    QString m_error;
    std::optional<QMap<QString, PrivacyExceptions>> m_exceptions;
    QString m_exceptionsError;
};
