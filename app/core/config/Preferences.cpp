/*
 * Opens the shared INI file and reads typed values from it, giving nothing where a value does not
 * parse, so callers supply their own defaults; flush() pushes changes to disk and reports a
 * refusal.
 */
#include "core/config/Preferences.h"

#include "core/Log.h"

#include <cmath>

std::unique_ptr<QSettings> Preferences::open()
{
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Kestrano"),
                                       QStringLiteral("Kestrano"));
}

std::optional<bool> Preferences::readBool(const QSettings &settings, const QString &key)
{
    const QVariant value = settings.value(key);
    // A value set in this process can still be a real bool; one loaded from the file is text.
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    // INI files keep every value as text; anything but the two words is damage.
    const QString text = value.toString().trimmed().toLower();
    if (text == QLatin1String("true"))
        return true;
    if (text == QLatin1String("false"))
        return false;
    return std::nullopt;
}

std::optional<qint64> Preferences::readInt(const QSettings &settings, const QString &key)
{
    const QVariant value = settings.value(key);
    if (!value.isValid())
        return std::nullopt;
    bool ok = false;
    // Parsing the text instead of converting the variant refuses 12.5 rather than rounding it.
    const qint64 number = value.toString().trimmed().toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return number;
}

std::optional<double> Preferences::readReal(const QSettings &settings, const QString &key)
{
    const QVariant value = settings.value(key);
    if (!value.isValid())
        return std::nullopt;
    bool ok = false;
    const double number = value.toString().trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(number))
        return std::nullopt;
    return number;
}

std::optional<QString> Preferences::readString(const QSettings &settings, const QString &key)
{
    const QVariant value = settings.value(key);
    // An unquoted comma makes QSettings load a list, so a,b reads as absent.
    if (!value.isValid() || value.typeId() == QMetaType::QStringList || value.typeId() == QMetaType::QVariantList)
        return std::nullopt;
    return value.toString();
}

bool Preferences::flush(QSettings &settings, const QString &area)
{
    settings.sync();
    // The status is current only after sync(). A format error still returns true.
    if (settings.status() == QSettings::AccessError) {
        logLine(area, QStringLiteral("could not write preferences"), settings.fileName());
        return false;
    }
    return true;
}
