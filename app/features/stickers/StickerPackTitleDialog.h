#pragma once

#include <QCoro/QCoroTask>
#include <QtWidgets/QDialog>

#include <optional>

class QLineEdit;
class QPushButton;

// Asks for a sticker pack's name: "New sticker pack" with "Create" for a new
// pack, "Rename pack" with "Save" when a name is given. The confirm button
// and Enter work only while the trimmed name is not empty.
class StickerPackTitleDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kMaxLength = 64;

    StickerPackTitleDialog(QWidget *context, const QString &initial);

    // The trimmed name, or none when cancelled or dismissed.
    static QCoro::Task<std::optional<QString>> ask(QWidget *context, QString initial = {});

    QLineEdit *field() const { return m_field; }
    QPushButton *confirmButton() const { return m_confirm; }
    std::optional<QString> answer() const;

private:
    void confirm();

    QLineEdit *m_field;
    QPushButton *m_confirm;
};
