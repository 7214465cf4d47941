#pragma once

#include <QtCore/QByteArrayView>
#include <QtCore/QString>

#include <memory>
#include <optional>

struct evp_md_ctx_st;

// The SHA-256 of media content, fed piece by piece as it is read or
// received. Backed by OpenSSL, which uses the processor's hashing
// instructions: several times faster than a portable implementation, so a
// large download is not held back by its content check.
class ContentDigest {
public:
    ContentDigest();
    ~ContentDigest();
    ContentDigest(const ContentDigest &) = delete;
    ContentDigest &operator=(const ContentDigest &) = delete;

    void add(QByteArrayView bytes);
    // The first `length` bytes of a file; false when it cannot supply them.
    bool addFile(const QString &path, qint64 length = -1);
    // The lower-case hex digest; the digest takes no more data afterwards.
    QString hex();

    // The hex SHA-256 of a whole file; none when it is unreadable.
    static std::optional<QString> ofFile(const QString &path);

private:
    std::unique_ptr<evp_md_ctx_st, void (*)(evp_md_ctx_st *)> m_context;
};
