#pragma once

#include <QtCore/QPointer>
#include <QtCore/QString>

#include <functional>

class HomePage;
class QWidget;
class SectionTextArea;
class SectionTextField;

// The fields the new-group and new-channel forms share.
namespace NewChatForm {
// A one-line name field, focused when the form opens.
SectionTextField *nameField(const QString &hint, const QString &key, QWidget *form);
// The optional description of up to three lines.
SectionTextArea *descriptionField(QWidget *form);
// Puts the bar's check (a spinner while busy; disabled without an action) in
// place of the old one, which may be the button being clicked.
void replaceCheck(HomePage *form, QPointer<QWidget> &check, bool busy, std::function<void()> action,
                  const QString &tooltip, const QString &key);
// Opens the new chat in place of the form.
void openInPlaceOf(QWidget *form, const QString &chatId);
} // namespace NewChatForm
