#pragma once

#include "core/storage/SecurePrivateFolder.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

// The app's private folder replaced by a plain file while this lives, so
// nothing can be kept there (a cropped photo, a temporary copy); the folder
// as it was comes back at the end, or earlier on release().
class BlockedPrivateFolder {
public:
    BlockedPrivateFolder() : m_root(SecurePrivateFolder::defaultRoot()), m_existed(QFileInfo(m_root).isDir())
    {
        QFile blocker(m_root);
        m_blocked = (!m_existed || QDir().rename(m_root, away())) && blocker.open(QIODevice::WriteOnly);
    }
    ~BlockedPrivateFolder() { release(); }
    BlockedPrivateFolder(const BlockedPrivateFolder &) = delete;
    BlockedPrivateFolder &operator=(const BlockedPrivateFolder &) = delete;

    bool blocked() const { return m_blocked; }
    bool release()
    {
        if (m_released)
            return true;
        m_released = true;
        QFile::remove(m_root);
        return !m_existed || QDir().rename(away(), m_root);
    }

private:
    QString away() const { return m_root + QStringLiteral(".away"); }

    QString m_root;
    bool m_existed = false;
    bool m_blocked = false;
    bool m_released = false;
};
