#pragma once

#include "features/viewers/ProfilePhotosViewer.h"

#include <QtWidgets/QWidget>

#include <optional>

class ChatAvatar;

// An avatar that opens its photo large when clicked (or Enter/Space with
// the focus on it): a person's photos in the profile photos viewer, another
// chat's picture alone. Without a photo it is the plain avatar.
class TappableAvatar : public QWidget {
    Q_OBJECT
public:
    // changed: given on the signed-in user's own profile only.
    TappableAvatar(ChatAvatar *avatar, QString title, std::optional<QString> userId,
                   ProfilePhotosViewer::Changed changed = {}, QWidget *parent = nullptr);

    bool tappable() const;
    // Opens the viewer; false when there is no photo.
    bool openPhoto();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    ChatAvatar *m_avatar;
    QString m_title;
    std::optional<QString> m_userId;
    ProfilePhotosViewer::Changed m_changed;
};
