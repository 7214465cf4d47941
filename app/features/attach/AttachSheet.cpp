/*
 * Shows a bottom sheet with a gallery area above a row of option tabs and reduces what happens
 * there to one AttachResult. ask() runs the sheet and reads the result afterwards; chooseOption()
 * and pickFromDisk() both store it before calling accept(), so a sheet that was put away leaves it
 * unset. rebuildBody() swaps the upper area whenever the state it depends on changes, while the
 * tabs are built once.
 */
#include "features/attach/AttachSheet.h"

#include "core/Async.h"
#include "features/attach/FilePicking.h"
#include "widgets/icons/Icons.h"
#include "widgets/popup/SheetDialog.h"
#include "widgets/state/EmptyStateView.h"
#include "widgets/state/ErrorStateView.h"
#include "widgets/theme/AppTheme.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

using namespace Qt::StringLiterals;

namespace AttachSheetLocal {

// The option tabs in their fixed order, whatever order the caller lists them in.
const QStringList kTabOrder = {u"document"_s, u"location"_s, u"poll"_s,
                               u"contact"_s,  u"music"_s,    u"camera"_s};

// The key ends up in the object name, so "poll" becomes attach-tab-poll, while the label serves
// both as the visible text and the accessible name.
QToolButton *tab(QWidget *parent, const QString &key, const QString &label, const QString &icon,
                 const QColor &color)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(u"attach-tab-"_s + key);
    button->setText(label);
    button->setAccessibleName(label);
    button->setIcon(Icons::icon(icon, color, 28));
    button->setIconSize(QSize(28, 28));
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setAutoRaise(true);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    button->setMinimumHeight(64);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(
        AppTheme::scaled(u"QToolButton { color: %1; font-size: 12px; border: none; }"
                         "QToolButton:focus, QToolButton:hover { background: %2; border-radius: 8px; }"_s.arg(
                             color.name(), colors().surface.name())));
    return button;
}

} // namespace AttachSheetLocal

using namespace AttachSheetLocal;

AttachSheet::AttachSheet(QWidget *context, const QList<AttachOption> &options)
    : BottomSheet(context, 0.5, {0.3, 0.5, 1.0}), m_options(options)
{
    setObjectName(u"attach-sheet"_s);
    setWindowTitle(u"Attach"_s);
    // Either right is enough for the gallery. This has to be set before rebuildBody(), which picks
    // its view by it.
    m_gallery = std::any_of(options.begin(), options.end(),
                            [](const AttachOption &o) { return o.key == u"photo" || o.key == u"video"; });
    rebuildBody();

    const AppColors &c = colors();
    auto *tabs = new QWidget(this);
    tabs->setObjectName(u"attach-tabs"_s);
    auto *row = new QHBoxLayout(tabs);
    row->setContentsMargins(8, 4, 8, 8);
    row->setSpacing(4);
    if (m_gallery) {
        // This tab has no click handler, as its view is the one already showing; the accent colour
        // and the description mark it as selected.
        QToolButton *gallery = tab(tabs, u"gallery"_s, u"Gallery"_s, u"gallery"_s, c.accent);
        gallery->setAccessibleDescription(u"Selected"_s);
        row->addWidget(gallery);
    }
    // Walks the fixed order and looks each key up in the options, so tabs never follow the
    // caller's order. An option whose key is not in the list gets no tab here; photo and video are
    // covered by the gallery tab.
    for (const QString &key : kTabOrder) {
        const auto option =
            std::find_if(options.begin(), options.end(), [&](const AttachOption &o) { return o.key == key; });
        if (option == options.end())
            continue;
        QToolButton *button = tab(tabs, key, option->label, option->icon, c.textMuted);
        connect(button, &QToolButton::clicked, this, [this, key] { chooseOption(key); });
        row->addWidget(button);
    }
    body()->addWidget(tabs);
}

void AttachSheet::rebuildBody()
{
    QWidget *old = m_bodyView;
    auto *holder = new QWidget(this);
    auto *column = new QVBoxLayout(holder);
    column->setContentsMargins(16, 8, 16, 8);
    // A missing right outranks an earlier error, because trying again could not help there. After
    // an error, the retry starts the same pick as the ordinary button.
    if (!m_gallery) {
        column->addWidget(
            new EmptyStateView(u"Photos and videos can't be sent in this chat."_s, nullptr, holder));
    } else if (m_error) {
        column->addWidget(new ErrorStateView(
            u"Couldn't load your photos."_s,
            [this] { runDetached(pickFromDisk(), u"attach"_s, u"pick failed"_s); }, holder));
    } else {
        auto *choose = new QPushButton(u"Choose files"_s);
        choose->setObjectName(u"attach-choose-files"_s);
        choose->setStyleSheet(DialogStyle::primaryButton());
        choose->setCursor(Qt::PointingHandCursor);
        connect(choose, &QPushButton::clicked, this,
                [this] { runDetached(pickFromDisk(), u"attach"_s, u"pick failed"_s); });
        column->addWidget(
            new EmptyStateView(u"Choose photos and videos to send — up to 10 at once."_s, choose, holder));
    }
    // On the first call there is nothing to replace, and index 0 with stretch 1 puts the area
    // above the tabs and gives it the spare height. Later calls keep that place. The old view goes
    // by deleteLater(), since the pick that led here was started from a button inside it.
    if (old) {
        body()->replaceWidget(old, holder);
        old->deleteLater();
    } else {
        body()->insertWidget(0, holder, 1);
    }
    m_bodyView = holder;
}

QCoro::Task<std::optional<AttachResult>> AttachSheet::ask(QWidget *context, QList<AttachOption> options)
{
    auto *sheet = new AttachSheet(context, options);
    // The sheet may be destroyed while it runs, for instance with its parent; the guard then turns
    // that into no answer instead of reading freed memory.
    QPointer<AttachSheet> guard(sheet);
    // Dragged down, a click beside it or Escape: put away without an answer.
    co_await SheetDialog::run(sheet, SheetDialog::ClickBeside::Dismisses);
    co_return guard ? guard->m_result : std::nullopt;
}

void AttachSheet::chooseOption(const QString &key)
{
    // Only the action is filled in and the files stay empty, which is how the caller tells a tab
    // from a pick.
    m_result = AttachResult{key, {}, std::nullopt, false};
    accept();
}

QCoro::Task<> AttachSheet::pickFromDisk()
{
    const QPointer<AttachSheet> self(this);
    QStringList picked;
    try {
        picked = co_await FilePicking::pickWithFilePicker(this, true);
    } catch (const std::exception &error) {
        // The sheet may have been closed while the file picker was open, so a failure is shown
        // only if it still exists.
        if (self) {
            m_error = QString::fromLocal8Bit(error.what());
            rebuildBody();
        }
        co_return;
    }
    if (!self)
        co_return;
    // Files that are no photo or video are dropped without a word.
    QStringList kept;
    for (const QString &path : picked) {
        if (AttachFiles::isAlbumFile(path))
            kept.append(path);
    }
    // A pick that worked clears an earlier error even if nothing usable came of it. With no files
    // kept, the sheet stays open and the rebuilt area offers the choice again.
    m_error.reset();
    if (kept.isEmpty()) {
        rebuildBody();
        co_return;
    }
    // Two photos and a PDF picked together arrive here as two files, with no action set.
    m_result = AttachResult{std::nullopt, kept, std::nullopt, false};
    accept();
}
