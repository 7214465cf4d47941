/*
 * Declares a widget that holds one list of photos and a position in it, with the error and the
 * running deletion kept as state of their own beside the list. A viewer is built directly or
 * through open(), and turn(), deleteCurrent() and load() are its public operations. The accessors
 * are plain reads of that state and start nothing.
 */
#pragma once

#include "records/ProfilePhoto.h"
#include "records/User.h"

#include <QCoro/QCoroTask>
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>

class QLabel;
class QStackedWidget;
class QToolButton;
class ZoomableImage;

// Pages through all profile photos of a person in the server's order; on
// the user's own profile (when a change action is given) the shown photo
// can be deleted. Until the list arrives the tapped picture shows.
class ProfilePhotosViewer : public QWidget {
    Q_OBJECT
public:
    using Changed = std::function<void(const User &)>;

    ProfilePhotosViewer(std::optional<QString> userId, QString title, QString url, Changed changed = {},
                        QWidget *parent = nullptr);

    // Unlike the constructor, this has no default for changed. Pass an empty function for anybody
    // else's photos, because a set one makes own() true.
    static ProfilePhotosViewer *open(QWidget *context, const QString &url, Changed changed,
                                     const QString &title, std::optional<QString> userId);

    int index() const { return m_index; }
    // An unset value means that no list is held, which is not the same as a list without photos.
    // Test it before dereferencing.
    const std::optional<QList<ProfilePhoto>> &photos() const { return m_photos; }
    const std::optional<QString> &error() const { return m_error; }
    bool deleting() const { return m_deleting; }
    QString titleText() const;

    void turn(int delta);
    void deleteCurrent();
    void load();

signals:
    void closed();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    // Ownership has no flag of its own: it is read from whether a change callback was given.
    bool own() const { return static_cast<bool>(m_changed); }
    QCoro::Task<> fetch();
    QCoro::Task<> runDelete();
    void showBody();
    void showPhoto();
    void closePage();

    std::optional<QString> m_userId;
    QString m_title;
    QString m_url;
    Changed m_changed;
    std::optional<QList<ProfilePhoto>> m_photos;
    std::optional<QString> m_error;
    bool m_deleting = false;
    int m_index = 0;
    quint64 m_generation = 0;

    QLabel *m_heading = nullptr;
    QToolButton *m_delete = nullptr;
    QWidget *m_spinner = nullptr;
    QStackedWidget *m_body = nullptr;
    ZoomableImage *m_picture = nullptr;
    QLabel *m_noPicture = nullptr;
    int m_sideScroll = 0;
    QWidget *m_state = nullptr;
};
