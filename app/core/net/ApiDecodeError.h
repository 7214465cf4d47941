#pragma once

#include <QtCore/QString>

#include <stdexcept>

// A server answer (or a stored copy of one) whose shape is not what the client
// relies on. The request path turns it into ApiException "invalid_response".
class ApiDecodeError : public std::runtime_error {
public:
    explicit ApiDecodeError(const QString &what) : std::runtime_error(what.toStdString()) {}
};
