/*
 * Lets the user edit a document owned by the controller and sends the composer's own keys, pastes
 * and pictures elsewhere. Cursor and selection changes are reported to the controller, which can
 * ask for a selection in return. Line breaks and inserted text go in through the controller's
 * replaceSelection(), while sending, pasting and pictures leave as signals for the owner. The
 * controller may die before the field, so code that can run afterwards checks the pointer first.
 */
#include "features/composer/ComposerTextEdit.h"

#include "features/composer/DesktopComposerMenu.h"
#include "features/composer/EntityTextController.h"
#include "widgets/theme/AppTheme.h"

#include <QtCore/QMimeData>
#include <QtGui/QKeyEvent>
#include <QtGui/QTextBlock>
#include <QtGui/QTextLayout>

using namespace Qt::StringLiterals;

namespace ComposerTextEditLocal {

// Qt on macOS reports Command as ControlModifier and the Control key as MetaModifier, so either
// one counts there.
bool controlHeld(Qt::KeyboardModifiers modifiers)
{
    return modifiers & (Qt::ControlModifier | Qt::MetaModifier);
}

} // namespace ComposerTextEditLocal

ComposerTextEdit::ComposerTextEdit(EntityTextController *controller, QWidget *parent)
    : QTextEdit(parent), m_controller(controller)
{
    setObjectName(u"composer-field"_s);
    setAccessibleName(u"Message field of the chat"_s);
    // Has to come before the margin and the contentsChanged connection below, which apply to
    // whichever document is set at that moment.
    setDocument(controller->document());
    setAcceptRichText(false);
    setTabChangesFocus(true);
    setFrameShape(QFrame::NoFrame);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFont(AppTheme::font(15));
    setPlaceholderText(u"Message"_s);
    document()->setDocumentMargin(2);
    const auto report = [this] {
        const QTextCursor cursor = textCursor();
        if (m_controller)
            m_controller->followField(cursor.anchor(), cursor.position());
    };
    connect(this, &QTextEdit::cursorPositionChanged, this, report);
    connect(this, &QTextEdit::selectionChanged, this, report);
    connect(controller, &EntityTextController::selectionRequested, this, [this](int anchor, int position) {
        QTextCursor cursor(document());
        // The first call moves both ends and the second only the position, so a selection may run
        // backwards: anchor 5 and position 2 select 2 to 5 with the cursor at 2.
        cursor.setPosition(anchor);
        cursor.setPosition(position, QTextCursor::KeepAnchor);
        setTextCursor(cursor);
    });
    connect(document(), &QTextDocument::contentsChanged, this, &QWidget::updateGeometry);
    // Whoever owns the controller may let it go first: the field then keeps
    // an empty document of its own instead of one being torn down.
    connect(controller, &QObject::destroyed, this, [this] {
        // Cleared before the document is replaced: the swap can fire the cursor signals, and the
        // report must not call into a controller that is being destroyed.
        m_controller = nullptr;
        setDocument(new QTextDocument(this));
    });
}

void ComposerTextEdit::setCanSendText(bool on)
{
    m_canSendText = on;
    setEnabled(on);
    setPlaceholderText(on ? u"Message"_s : u"Text messages aren't allowed here"_s);
}

void ComposerTextEdit::setMaxLines(int lines)
{
    // At least one line, which also keeps the lower bound of the clamp in heightForLines() from
    // passing the upper.
    m_maxLines = std::max(1, lines);
    updateGeometry();
}

// The 4 is the document margin of 2 above and below the text. With a line spacing of 18 and five
// lines at most, the content height is held between 22 and 94, and the widget's own margins are
// added after that.
int ComposerTextEdit::heightForLines() const
{
    const int line = fontMetrics().lineSpacing();
    const int content = int(document()->size().height());
    const int margins = contentsMargins().top() + contentsMargins().bottom();
    return std::clamp(content, line + 4, line * m_maxLines + 4) + margins;
}

QSize ComposerTextEdit::sizeHint() const
{
    return {200, heightForLines()};
}

// The same height as the size hint, so a layout cannot squeeze the text below the lines it is due;
// only the width may shrink.
QSize ComposerTextEdit::minimumSizeHint() const
{
    return {60, heightForLines()};
}

// Returns true when the key is dealt with, even if nothing happened, so the field adds no line
// break of its own. Shift gives a new line, with or without Ctrl; Ctrl+Enter sends whatever the
// setting; plain Enter follows m_sendWithEnter. The caller must have checked m_controller.
bool ComposerTextEdit::handleEnter(QKeyEvent *event)
{
    // The input method decides while it is composing.
    if (QTextLayout *layout = textCursor().block().layout(); layout && !layout->preeditAreaText().isEmpty())
        return false;
    const bool control = ComposerTextEditLocal::controlHeld(event->modifiers());
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    if (!control && !shift && !m_sendWithEnter) {
        if (m_canSendText)
            m_controller->replaceSelection(u"\n"_s);
        return true;
    }
    if (!shift) {
        // While an edit is being saved the key is swallowed, so it neither sends again nor breaks
        // the line.
        if (!m_savingEdit)
            emit sendRequested();
        return true;
    }
    if (m_canSendText)
        m_controller->replaceSelection(u"\n"_s);
    return true;
}

void ComposerTextEdit::keyPressEvent(QKeyEvent *event)
{
    if (!m_controller) {
        QTextEdit::keyPressEvent(event);
        return;
    }
    // Ctrl/Cmd+V, and the desktop's other paste keys (Shift+Insert): all
    // paste goes through the composer's routine, never the field's own.
    if ((event->key() == Qt::Key_V && ComposerTextEditLocal::controlHeld(event->modifiers())) ||
        event->matches(QKeySequence::Paste)) {
        emit pasteRequested();
        return;
    }
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && handleEnter(event))
        return;
    QTextEdit::keyPressEvent(event);
}

void ComposerTextEdit::contextMenuEvent(QContextMenuEvent *event)
{
    // Without a controller the menu has nothing to format with, which is also how a plain-text
    // field gets it.
    auto *menu = new DesktopComposerMenu(this, m_formattingOffered ? m_controller : nullptr,
                                         [this] { emit pasteRequested(); });
    menu->popup(event->globalPos(), event->reason() == QContextMenuEvent::Keyboard);
}

void ComposerTextEdit::mousePressEvent(QMouseEvent *event)
{
    // Emitted before the field acts, so listeners still see the old cursor and selection.
    emit clicked();
    QTextEdit::mousePressEvent(event);
}

namespace ComposerTextEditLocal {

// The picture types the field takes from the input method, in order.
const QStringList &insertedTypes()
{
    static const QStringList types{u"image/png"_s, u"image/bmp"_s,  u"image/jpg"_s, u"image/tiff"_s,
                                   u"image/gif"_s, u"image/jpeg"_s, u"image/webp"_s};
    return types;
}

} // namespace ComposerTextEditLocal

// Qt asks this before it accepts a drop or a paste; the base class alone would turn pictures away
// from a plain-text field.
bool ComposerTextEdit::canInsertFromMimeData(const QMimeData *source) const
{
    if (source)
        for (const QString &type : ComposerTextEditLocal::insertedTypes())
            if (source->hasFormat(type))
                return true;
    return QTextEdit::canInsertFromMimeData(source);
}

void ComposerTextEdit::insertFromMimeData(const QMimeData *source)
{
    if (!source)
        return;
    // A picture goes to the send flow; empty data is ignored.
    for (const QString &type : ComposerTextEditLocal::insertedTypes()) {
        if (!source->hasFormat(type))
            continue;
        const QByteArray bytes = source->data(type);
        if (!bytes.isEmpty())
            emit contentInserted(bytes, type);
        // The first type present decides, even when its data is empty, so text that comes along
        // with a picture is not inserted.
        return;
    }
    // Every paste, dropped text included, goes through the composer's routine
    // for text; only plain text is taken here.
    if (m_controller && source->hasText())
        m_controller->replaceSelection(source->text());
}
