#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QStringList>

// The two forms in which the people of a secret chat compare its key by eye.
// Both must come out the same on every device, so they follow the bytes
// exactly and depend on nothing else.
namespace SecretFingerprint {

// 144 values 0..3: the 256 bits two at a time, most significant pair of each
// byte first (cells 0..127), then cells 0..15 again.
QList<int> cells(const QByteArray &fingerprint);
// Four lines of four groups of four lower-case hex digits.
QStringList hexLines(const QByteArray &fingerprint);

} // namespace SecretFingerprint
