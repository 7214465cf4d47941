#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>

// Whether the local data key could be read from the keyring. While it cannot
// (a locked keyring, a missing keyring service), nothing is sealed: sealed
// files read as missing and sealed writes are refused, so no file is ever
// sealed under a key that the next start could not open. The key read is
// retried on a growing schedule until it succeeds. Screens show the state;
// stores may wait for it to come back. UI thread only.
class LocalKeyStatus : public QObject {
    Q_OBJECT
public:
    static LocalKeyStatus &instance();

    bool unavailable() const { return m_unavailable; }
    // The keyring's error while unavailable (never a key or a stored value).
    const QString &reason() const { return m_reason; }

    // Set by the encrypted store.
    void setUnavailable(const QString &reason);
    void setAvailable();

signals:
    // The key became unreadable or readable again.
    void changed();

private:
    LocalKeyStatus() = default;

    bool m_unavailable = false;
    QString m_reason;
};
