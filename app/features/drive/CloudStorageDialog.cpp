/*
 * Shows the cloud drive in a dialog or as a page, depending on the window's width. The dialog
 * holds its own Navigator with an empty page at the bottom and the drive's screen above it, and
 * closes itself when that empty page comes to the top.
 */
#include "features/drive/CloudStorageDialog.h"

#include "features/drive/CloudStorageScreen.h"
#include "widgets/frame/Navigator.h"
#include "widgets/frame/SnackBarHost.h"
#include "widgets/theme/AppTheme.h"

#include <QtWidgets/QVBoxLayout>

CloudStorageDialog::CloudStorageDialog(QWidget *window, DriveSection section) : QDialog(window)
{
    setObjectName(QStringLiteral("cloud-storage-dialog"));
    setWindowTitle(QStringLiteral("Cloud Storage"));
    setAccessibleName(QStringLiteral("Cloud Storage"));
    setAttribute(Qt::WA_DeleteOnClose);
    setStyleSheet(
        QStringLiteral("QDialog#cloud-storage-dialog { background: %1; }").arg(colors().background.name()));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_navigator = new Navigator(this);
    m_navigator->setObjectName(QStringLiteral("cloud-storage-navigator"));
    layout->addWidget(m_navigator);
    // Going back past the screen lands on this empty page and closes the dialog.
    m_placeholder = new QWidget(m_navigator);
    m_navigator->push(m_placeholder);
    m_screen = new CloudStorageScreen(section);
    m_navigator->push(m_screen.data());
    screen()->setCloseAction([this] { accept(); });
    // Connected after both pushes, because the empty page is briefly on top during setup and would
    // close the dialog.
    connect(m_navigator, &Navigator::pagesChanged, this, [this] {
        if (m_navigator->top() == m_placeholder)
            accept();
    });
    new SnackBarHost(this);
    if (window)
        resize(sizeFor(window->size()));
}

CloudStorageScreen *CloudStorageDialog::screen() const
{
    // Null once the screen has been destroyed, since m_screen is a QPointer.
    return qobject_cast<CloudStorageScreen *>(m_screen.data());
}

QSize CloudStorageDialog::sizeFor(const QSize &window)
{
    // A window of 1000 by 800 gives 952 by 736; one of 1600 by 1000 reaches both limits and gives
    // 1200 by 860.
    return {std::min(window.width() - 48, 1200), std::min(int(0.92 * window.height()), 860)};
}

CloudStorageDialog *openCloudStorage(QWidget *context, DriveSection section)
{
    QWidget *window = context ? context->window() : nullptr;
    if (window && window->width() >= CloudStorageDialog::kDialogFrom) {
        auto *dialog = new CloudStorageDialog(window, section);
        dialog->open();
        return dialog;
    }
    // Without a context the root page stack is used; if there is no stack, nothing opens.
    if (Navigator *navigator = context ? Navigator::of(context) : Navigator::root())
        navigator->push(new CloudStorageScreen(section));
    return nullptr;
}
