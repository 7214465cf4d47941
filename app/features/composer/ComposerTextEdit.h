#pragma once

#include <QtWidgets/QTextEdit>

class EntityTextController;

// The composer's text field: shows the controller's document, keeps the
// controller's selection in step, and reads the keys the composer decides
// (Enter, Shift+Enter, Ctrl+V) before the field acts; every other key is the
// field's or the conversation's.
class ComposerTextEdit : public QTextEdit {
    Q_OBJECT
public:
    explicit ComposerTextEdit(EntityTextController *controller, QWidget *parent = nullptr);

    void setSendWithEnter(bool on) { m_sendWithEnter = on; }
    void setSavingEdit(bool on) { m_savingEdit = on; }
    void setCanSendText(bool on);
    // A field of plain text (a caption) offers no formatting: the menu's
    // submenu applies none.
    void setFormattingOffered(bool on) { m_formattingOffered = on; }
    bool formattingOffered() const { return m_formattingOffered; }
    EntityTextController *controller() const { return m_controller; }
    // The field grows with its text up to this many lines (five for a
    // message), then scrolls.
    void setMaxLines(int lines);

    // What the input method or a drop inserts: pictures of the types the
    // field takes go out through contentInserted, text goes in as text.
    bool canInsertFromMimeData(const QMimeData *source) const override;
    void insertFromMimeData(const QMimeData *source) override;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void sendRequested();
    void pasteRequested();
    void clicked();
    // Picture data the input method inserted (or that was dropped on the
    // field), with its MIME type as given.
    void contentInserted(const QByteArray &bytes, const QString &mimeType);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    bool handleEnter(QKeyEvent *event);
    int heightForLines() const;

    EntityTextController *m_controller;
    bool m_sendWithEnter = true;
    bool m_savingEdit = false;
    bool m_canSendText = true;
    bool m_formattingOffered = true;
    int m_maxLines = 5;
};
