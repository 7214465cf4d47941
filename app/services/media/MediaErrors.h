#pragma once

#include <QtCore/QString>

#include <exception>
#include <optional>
#include <stdexcept>

// The errors of the media transfers that are not server answers.

// A picked file that cannot be sent as it is; the text is shown unchanged.
class MediaValidationError : public std::runtime_error {
public:
    explicit MediaValidationError(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message)
    {
    }
    const QString &message() const { return m_message; }
    // The text of a failure that is this error; none for any other failure.
    static std::optional<QString> messageOf(const std::exception_ptr &failure)
    {
        try {
            std::rethrow_exception(failure);
        } catch (const MediaValidationError &e) {
            return e.m_message;
        } catch (...) {
            return std::nullopt;
        }
    }

private:
    QString m_message;
};

// A media download or stream fill was cancelled; progress displays close
// without a message.
class DownloadCancelled : public std::runtime_error {
public:
    DownloadCancelled() : std::runtime_error("Download cancelled") {}
};

// A media body fetch that did not give the file ("download failed: 403",
// "stream fetch ended early", a content hash that does not match, …).
class MediaFetchError : public std::runtime_error {
public:
    explicit MediaFetchError(const QString &message) : std::runtime_error(message.toStdString()) {}
};
