/*
 * Reduces voice recordings to a fixed number of bar heights and remembers them by file name in the
 * preferences. The list is loaded on first use and kept in memory, oldest first; remember()
 * changes that list and then writes all of it back. Lookups and writes both go through keyOf(), so
 * they agree on the name whatever folder the file is in.
 */
#include "services/media/VoiceWaveforms.h"

#include "core/config/Preferences.h"
#include "records/JsonValue.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QSettings>

#include <algorithm>
#include <cmath>

namespace {

const QString kWaveformsKey = QStringLiteral("voice_waveforms");

} // namespace

VoiceWaveforms &VoiceWaveforms::instance()
{
    // Never deleted, so it stays usable while other static objects are torn down at exit.
    static VoiceWaveforms *waveforms = new VoiceWaveforms();
    return *waveforms;
}

QList<int> VoiceWaveforms::waveformBars(const QList<double> &samples)
{
    const qsizetype n = samples.size();
    QList<int> bars(kBars, 0);
    if (n == 0)
        return bars;
    for (int i = 0; i < kBars; ++i) {
        const qsizetype start = qsizetype(i) * n / kBars;
        // Each bar covers at least one sample. With half as many samples as bars, bars 0 and 1
        // both show sample 0.
        const qsizetype end = std::max(qsizetype(i + 1) * n / kBars, start + 1);
        double peak = 0;
        for (qsizetype s = start; s < end && s < n; ++s)
            peak = std::max(peak, std::clamp(samples.at(s), 0.0, 1.0));
        // Heights run from 0 to 31: a peak of 0.5 gives 15.5, rounded to 16.
        bars[i] = int(std::lround(peak * 31));
    }
    return bars;
}

// Drops the folder, one ".kse" ending and whatever precedes "voice_", so "/a/7_voice_12.m4a.kse"
// and "voice_12.m4a" share the key "voice_12.m4a". A name without "voice_" is kept whole.
QString VoiceWaveforms::keyOf(const QString &path)
{
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    QString name = path.mid(cut + 1);
    if (name.endsWith(QLatin1String(".kse")))
        name.chop(4);
    const qsizetype voice = name.indexOf(QLatin1String("voice_"));
    return voice >= 0 ? name.mid(voice) : name;
}

void VoiceWaveforms::load()
{
    if (m_bars)
        return;
    QList<QPair<QString, QList<int>>> loaded;
    const std::unique_ptr<QSettings> prefs = Preferences::open();
    const QByteArray text = prefs->value(kWaveformsKey).toString().toUtf8();
    try {
        // Read in the stored order, oldest first, so that the oldest entry
        // is the one dropped when the list is full.
        const JsonValue document = JsonValue::parse(text);
        if (document.isObject()) {
            for (auto it = document.toObject().begin(); it != document.toObject().end(); ++it) {
                QList<int> bars;
                for (const JsonValue &bar : it.value().toArray())
                    bars.append(int(bar.toInteger()));
                loaded.append({it.key(), bars});
            }
        }
    } catch (...) {
        // What was read before the damage stays.
    }
    // Set even when nothing could be read, so the preferences are not parsed again at every
    // lookup, and set before the signal, so a slot that calls forPath() finds the list loaded.
    m_bars = loaded;
    emit changed();
}

std::optional<QList<int>> VoiceWaveforms::forPath(const std::optional<QString> &path)
{
    if (!path)
        return std::nullopt;
    if (!m_bars) {
        load();
    }
    const QString key = keyOf(*path);
    for (const auto &entry : std::as_const(*m_bars)) {
        if (entry.first == key)
            return entry.second;
    }
    return std::nullopt;
}

QCoro::Task<> VoiceWaveforms::remember(QString path, QList<int> bars)
{
    load();
    const QString key = keyOf(path);
    // Removed and appended again rather than replaced in place, so a repeated recording becomes
    // the newest and is dropped last.
    m_bars->removeIf([&](const auto &entry) { return entry.first == key; });
    m_bars->append({key, bars});
    while (m_bars->size() > kLimit)
        m_bars->removeFirst();
    emit changed();
    // Written by hand: the keys keep their order, oldest first.
    QByteArray text = "{";
    for (qsizetype i = 0; i < m_bars->size(); ++i) {
        QJsonArray array;
        for (int bar : m_bars->at(i).second)
            array.append(bar);
        // A one-element array gets the key quoted and escaped by Qt; cutting off its two brackets
        // leaves the bare JSON string.
        const QByteArray name = QJsonDocument(QJsonArray{m_bars->at(i).first}).toJson(QJsonDocument::Compact);
        text += (i ? "," : "") + name.mid(1, name.size() - 2) + ':' +
                QJsonDocument(array).toJson(QJsonDocument::Compact);
    }
    text += '}';
    const std::unique_ptr<QSettings> prefs = Preferences::open();
    prefs->setValue(kWaveformsKey, QString::fromUtf8(text));
    Preferences::flush(*prefs, QStringLiteral("voice waveforms"));
    co_return;
}

void VoiceWaveforms::reset()
{
    // The next lookup or remember() loads the stored list again.
    m_bars.reset();
}
