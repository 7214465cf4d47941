#pragma once

class QIcon;
class QString;
class QToolButton;
class QVBoxLayout;
class QWidget;

// The black full-screen pages of the viewers (photo, profile photos, crop)
// and the white round buttons of their top bars.
namespace ViewerBar {

// Gives page a black ground and a column layout without margins.
QVBoxLayout *blackColumn(QWidget *page);
QToolButton *whiteButton(QWidget *parent, const QIcon &icon, const QString &tip, const QString &name);

} // namespace ViewerBar
