#include "features/actions/LinkQrDialog.h"

#include "features/auth/QrSignIn.h"
#include "widgets/frame/SnackBarHost.h"
#include "widgets/popup/SheetDialog.h"
#include "widgets/theme/AppTheme.h"

#include <QtCore/QPointer>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtWidgets/QDialog>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace LinkQrDialog {

namespace {
constexpr int kCode = 200;
constexpr int kMargin = 8;
constexpr int kCopied = 2;
} // namespace

QDialog *build(QWidget *context, const QString &link, const QString &title)
{
    auto *dialog = new QDialog(context ? context->window() : nullptr);
    dialog->setObjectName(QStringLiteral("link-qr-dialog"));
    dialog->setWindowTitle(title);
    const AppColors &c = colors();
    dialog->setStyleSheet(QStringLiteral("QDialog { background: %1; }").arg(c.background.name()));
    auto *column = new QVBoxLayout(dialog);
    column->setContentsMargins(22, 20, 14, 12);
    auto *heading = new QLabel(title, dialog);
    heading->setFont(AppTheme::font(17, QFont::DemiBold));
    heading->setStyleSheet(QStringLiteral("color: %1;").arg(c.text.name()));
    column->addWidget(heading);
    auto *code = new QLabel(dialog);
    code->setObjectName(QStringLiteral("link-qr-code"));
    code->setAccessibleName(QStringLiteral("QR code of ") + link);
    const QImage modules = QrSignIn::qrImage(link);
    const qreal dpr = dialog->devicePixelRatioF();
    QPixmap pixmap(QSize(kCode + 2 * kMargin, kCode + 2 * kMargin) * dpr);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::white);
    {
        QPainter painter(&pixmap);
        painter.drawImage(QRectF(kMargin, kMargin, kCode, kCode), modules);
    }
    code->setPixmap(pixmap);
    code->setFixedSize(kCode + 2 * kMargin, kCode + 2 * kMargin);
    column->addWidget(code, 0, Qt::AlignHCenter);
    column->addSpacing(12);
    auto *text = new QLabel(link, dialog);
    text->setObjectName(QStringLiteral("link-qr-text"));
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text->setFixedWidth(kCode + 2 * kMargin);
    text->setStyleSheet(AppTheme::scaled(QStringLiteral("color: %1; font-size: 12px;").arg(c.text.name())));
    column->addWidget(text, 0, Qt::AlignHCenter);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *copy = new QPushButton(QStringLiteral("Copy link"), dialog);
    copy->setObjectName(QStringLiteral("link-qr-copy"));
    copy->setStyleSheet(DialogStyle::textButton());
    auto *done = new QPushButton(QStringLiteral("Done"), dialog);
    done->setObjectName(QStringLiteral("link-qr-done"));
    done->setStyleSheet(DialogStyle::textButton());
    buttons->addWidget(copy);
    buttons->addWidget(done);
    column->addLayout(buttons);
    QObject::connect(done, &QPushButton::clicked, dialog, &QDialog::accept);
    QObject::connect(copy, &QPushButton::clicked, dialog, [dialog, link] {
        QGuiApplication::clipboard()->setText(link);
        dialog->done(kCopied);
    });
    return dialog;
}

QCoro::Task<> show(QWidget *context, QString copiedNotice, QString link, QString title)
{
    QPointer<QWidget> host(context ? context->window() : nullptr);
    const int result = co_await SheetDialog::run(build(context, link, title));
    if (result == kCopied && host)
        showSnackBar(host, copiedNotice, 4000);
}

} // namespace LinkQrDialog
