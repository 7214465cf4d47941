#pragma once

#include <QCoro/QCoroTask>
#include <QtWidgets/QWidget>

// Pages the attach actions open over the conversation (the location picker,
// the poll composer): through popup routing where the conversation has a
// page stack, else as a window of their own over the conversation's window.
namespace AttachPage {

void open(QWidget *context, QWidget *page);
// Ends once the page is gone (awaiting the page's own destroyed() never
// resumes: its guard is cleared before that signal goes out).
QCoro::Task<> closed(QWidget *page);
// Closes the page the way it was opened.
void close(QWidget *page);
// Takes a part of a page off the page at once and releases it after the
// current event (the click that asked for it may come from inside it).
void discard(QWidget *part);

} // namespace AttachPage
