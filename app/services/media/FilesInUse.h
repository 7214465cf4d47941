#pragma once

#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <vector>

// Files some part of the app is reading right now (an upload in flight, a
// viewer showing it). Clearing the cache leaves every held file alone, even
// inside the app's own temporary folder. Paths are compared in their
// absolute, cleaned form.
class FilesInUse {
public:
    FilesInUse() = delete;

    // Holds its path until it is destroyed or reset; moves, never copies.
    class Lease {
    public:
        Lease() = default;
        Lease(Lease &&other) noexcept;
        Lease &operator=(Lease &&other) noexcept;
        Lease(const Lease &) = delete;
        Lease &operator=(const Lease &) = delete;
        ~Lease();

        void reset();
        const QString &path() const { return m_path; }

    private:
        friend class FilesInUse;
        explicit Lease(QString key);

        QString m_path;
    };

    // An empty path holds nothing.
    static Lease hold(const QString &path);
    static std::vector<Lease> holdAll(const QStringList &paths);
    static bool isHeld(const QString &path);
    static QSet<QString> paths();
    // The form paths are compared in.
    static QString key(const QString &path);
};
