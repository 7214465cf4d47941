#pragma once

#include <QtCore/QString>

#include <exception>
#include <string>

// The one failure of decoding server JSON: bytes that are not JSON, or a record
// that cannot be built because a key is missing or holds the wrong type. It names
// the key path ("data.peer.id", "items[3].sequence") so a log line points at the
// culprit. The request core turns it into the "invalid_response" server error.
class JsonTypeError : public std::exception {
public:
    JsonTypeError(QString path, QString problem);

    const QString &path() const { return m_path; }
    const QString &problem() const { return m_problem; }
    // "JsonTypeError(items[3].sequence: expected an integer)"
    QString toString() const;
    const char *what() const noexcept override { return m_what.c_str(); }

private:
    QString m_path;
    QString m_problem;
    std::string m_what;
};
