/*
 * Lays out a link as a QR picture above its text and runs the dialog until it closes. The dialog's
 * result code carries the user's choice: "Copy link" ends it with kCopied, "Done" with Accepted,
 * and show reads the code to decide on the notice. Picture and text share one width, the code plus
 * a margin on both sides: 200 + 2 * 8 = 216.
 */
#include "features/actions/LinkQrDialog.h"

#include "features/auth/QrSignIn.h"
#include "widgets/frame/SnackBarHost.h"
#include "widgets/popup/SheetDialog.h"
#include "widgets/theme/AppTheme.h"

#include <QtCore/QPointer>
#include <QtCore/QtMath>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtWidgets/QDialog>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTextEdit>
#include <QtWidgets/QVBoxLayout>

namespace LinkQrDialog {

namespace {
constexpr int kCode = 200;
// The white border around the code, which scanners need to make out its edge, above all on a dark
// dialog.
constexpr int kMargin = 8;
// Must differ from QDialog::Rejected (0) and QDialog::Accepted (1), so that show can tell copying
// from plain closing.
constexpr int kCopied = 2;
// The link as selectable text in the code's width. A link is one long word:
// it breaks anywhere once it is wider than the column, and the column is as
// tall as its lines.
QWidget *linkText(const QString &link, const QColor &color, QWidget *parent)
{
    auto *text = new QTextEdit(parent);
    text->setObjectName(QStringLiteral("link-qr-text"));
    text->setPlainText(link);
    text->setReadOnly(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text->setFrameShape(QFrame::NoFrame);
    // Opening on the buttons, not on a blinking cursor in the link.
    text->setFocusPolicy(Qt::ClickFocus);
    text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    text->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    text->setStyleSheet(AppTheme::scaled(
        QStringLiteral("QTextEdit { color: %1; background: transparent; border: none; font-size: 12px; }")
            .arg(color.name())));
    // The order matters here. Polishing applies the style sheet, so that font() answers the styled
    // font; the document then gets that font, no margin and the final width. Only after that does
    // its height match the wrapped lines.
    text->ensurePolished();
    text->document()->setDocumentMargin(0);
    text->document()->setDefaultFont(text->font());
    text->setFixedWidth(kCode + 2 * kMargin);
    text->document()->setTextWidth(kCode + 2 * kMargin);
    // Rounded up so the last line is not cut: 44.2 becomes 45. With both scroll bars off, a bar
    // could not make up for missing height.
    text->setFixedHeight(qCeil(text->document()->size().height()));
    text->setAccessibleName(link);
    return text;
}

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
    // The pixmap is sized in device pixels, while painting goes on in logical ones: at a ratio of
    // 2 it is 432 wide, and the painter still sees 216. This keeps the code sharp on dense
    // screens.
    QPixmap pixmap(QSize(kCode + 2 * kMargin, kCode + 2 * kMargin) * dpr);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::white);
    {
        QPainter painter(&pixmap);
        // Smooth scaling is off by default in QPainter, so the modules are enlarged with hard
        // edges. The enclosing braces end the painter before the pixmap is passed to the label.
        painter.drawImage(QRectF(kMargin, kMargin, kCode, kCode), modules);
    }
    code->setPixmap(pixmap);
    code->setFixedSize(kCode + 2 * kMargin, kCode + 2 * kMargin);
    column->addWidget(code, 0, Qt::AlignHCenter);
    column->addSpacing(12);
    column->addWidget(linkText(link, c.text, dialog), 0, Qt::AlignHCenter);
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
    // The link is captured by value because the parameter is a reference that may be gone by the
    // time the button is clicked.
    QObject::connect(copy, &QPushButton::clicked, dialog, [dialog, link] {
        QGuiApplication::clipboard()->setText(link);
        dialog->done(kCopied);
    });
    return dialog;
}

QCoro::Task<> show(QWidget *context, QString copiedNotice, QString link, QString title)
{
    // The window may be destroyed while the dialog is open, hence the guarded pointer. The notice
    // is then skipped, though the link is already on the clipboard.
    QPointer<QWidget> host(context ? context->window() : nullptr);
    const int result = co_await SheetDialog::run(build(context, link, title));
    if (result == kCopied && host)
        showSnackBar(host, copiedNotice, 4000);
}

} // namespace LinkQrDialog
