#pragma once

#include <QtCore/QString>

#include <chrono>
#include <stdexcept>

// The errors of upload and download bodies that are not server answers: the
// uploader tells them apart from ApiException (a refusal of the server).

// The upload's cancel test answered true.
class UploadCancelled : public std::runtime_error {
public:
    UploadCancelled() : std::runtime_error("Upload cancelled") {}
};

// The connection took no slice of an upload body for the stall limit.
class TransferTimeout : public std::runtime_error {
public:
    explicit TransferTimeout(std::chrono::milliseconds duration)
        : std::runtime_error("Upload stalled"), m_duration(duration) {}
    std::chrono::milliseconds duration() const { return m_duration; }

private:
    std::chrono::milliseconds m_duration;
};

// The connection of an upload or a media download failed (refused, reset,
// TLS): the HTTP client's own error, passed on as it stands.
class TransferConnectionError : public std::runtime_error {
public:
    explicit TransferConnectionError(const QString &error) : std::runtime_error(error.toStdString()) {}
};
