#pragma once

#include <QtCore/QSettings>
#include <QtCore/QString>
#include <QtCore/QVariant>

#include <memory>
#include <optional>

// The plain key-value preferences store of this device: one INI file in the
// user's config folder ("Kestrano/Kestrano.ini"), whatever the application
// object's names are. Every reader of preferences opens it here so that all
// of them share one file. Readers are strict: a value of the wrong type reads
// as absent, so a hand-edited or damaged file falls back to defaults.
class Preferences {
public:
    Preferences() = delete;

    static std::unique_ptr<QSettings> open();

    static std::optional<bool> readBool(const QSettings &settings, const QString &key);
    static std::optional<qint64> readInt(const QSettings &settings, const QString &key);
    static std::optional<double> readReal(const QSettings &settings, const QString &key);
    static std::optional<QString> readString(const QSettings &settings, const QString &key);

    // Flushes pending writes; logs and returns false when the file could not be written.
    static bool flush(QSettings &settings, const QString &area);
};
