#pragma once

#include <QtCore/QString>

#include <stdexcept>

// A file-system failure while reading or writing sealed or plain files (as
// opposed to a sealed input that is damaged, LocalCipherException).
class SealedFileError : public std::runtime_error {
public:
    explicit SealedFileError(const QString &message)
        : std::runtime_error(message.toStdString())
    {
    }
};
