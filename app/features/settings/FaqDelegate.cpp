/*
 * Measures and paints the FAQ rows and turns clicks on them into signals. An open row has its
 * question above and its answer below: paint() draws the first, and the label from createEditor()
 * shows the second. questionHeight() sets the border between them for sizeHint(), paint(), the
 * label's geometry and clicks, so these must agree on text, font and width. AskRole marks the
 * closing row, which has a fixed height and its own branch in painting and clicks. Opening and
 * closing is left to the receiver of questionClicked.
 */
#include "features/settings/FaqDelegate.h"

#include "features/settings/SettingsPageKit.h"
#include "models/FaqModel.h"
#include "widgets/theme/AppTheme.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QTextDocument>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QLabel>

#include <cmath>

namespace {

constexpr int kFaqPad = 16;
constexpr int kFaqMark = 20;
constexpr int kAnswerSide = 12;
constexpr int kAnswerBottom = 12;
constexpr int kMinQuestion = 52;
constexpr int kAskHeight = 104 + 32; // the list ends 32 below the button

// While the view asks for a row's size, option.rect is not yet that row's rectangle, so the
// wrapping width comes from the viewport, which leaves out a visible vertical scroll bar.
// option.rect serves only when there is no view.
int viewWidth(const QStyleOptionViewItem &option)
{
    if (const auto *view = qobject_cast<const QAbstractItemView *>(option.widget))
        return view->viewport()->width();
    return option.rect.width();
}

QRect questionTextRect(int left, int top, int width, int height)
{
    // At width 360 the text gets 360 − 32 − 20 − 8 = 300, which keeps it clear of the open or
    // closed mark at the right.
    return {left + kFaqPad, top, std::max(0, width - 2 * kFaqPad - kFaqMark - 8), height};
}

} // namespace

FaqDelegate::FaqDelegate(QObject *parent) : QStyledItemDelegate(parent)
{
}

QString FaqDelegate::answerHtml(const QString &answer)
{
    // Escaping comes first, so markup in the answer shows as plain text; the break tags go in
    // afterwards, or they would be escaped too. With a single arg() call a "%1" inside the answer
    // stays as it is.
    return QStringLiteral("<div style=\"line-height:140%;\">%1</div>")
        .arg(answer.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>")));
}

int FaqDelegate::questionHeight(const QString &question, int width)
{
    const QFontMetrics metrics(AppTheme::font(15, QFont::Medium));
    // The height of 10000 is only room to wrap in; the height really used is taken from the
    // result.
    const QRect text = questionTextRect(0, 0, width, 10000);
    const QRect used = metrics.boundingRect(text, Qt::TextWordWrap, question);
    // Adds 14 above and below: wrapped text 36 high gives 64, while text 18 high gives 46 and is
    // raised to 52.
    return std::max(kMinQuestion, used.height() + 2 * 14);
}

int FaqDelegate::answerHeight(const QString &answer, int width)
{
    // Measures with the label's own HTML, font and width, so that the row has room for what the
    // label will show. The margin of 0 drops the document's default one, and rounding up keeps the
    // last line from being cut.
    QTextDocument document;
    document.setDefaultFont(AppTheme::font(14));
    document.setDocumentMargin(0);
    document.setHtml(answerHtml(answer));
    document.setTextWidth(std::max(1, width - 2 * kAnswerSide));
    return int(std::ceil(document.size().height())) + kAnswerBottom;
}

QRect FaqDelegate::askButtonRect(const QRect &row)
{
    const QFontMetrics metrics(AppTheme::font(15, QFont::Medium));
    const int width = metrics.horizontalAdvance(QStringLiteral("Ask a question")) + 32;
    // paint(), editorEvent() and rowParts() all use this rectangle, so the button is clicked and
    // announced where it is drawn. In a row at 0, 0 it starts at 16, 44.
    return {row.left() + kFaqPad, row.top() + kFaqPad + 28, width, 40};
}

QSize FaqDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    if (index.data(FaqModel::AskRole).toBool())
        return {1, kAskHeight};
    const int width = viewWidth(option);
    int height = questionHeight(index.data(Qt::DisplayRole).toString(), width);
    if (index.data(FaqModel::OpenRole).toBool())
        height += answerHeight(index.data(FaqModel::AnswerRole).toString(), width);
    return {1, height}; // as wide as the view: the list never scrolls sideways
}

void FaqDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const AppColors &c = colors();
    const QRect r = option.rect;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (index.data(FaqModel::AskRole).toBool()) {
        painter->fillRect(r, c.background);
        painter->setFont(AppTheme::font(14));
        painter->setPen(c.textMuted);
        painter->drawText(QRect(r.left() + kFaqPad, r.top() + kFaqPad, r.width() - 2 * kFaqPad, 20),
                          Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Not answered here?"));
        const QRect button = askButtonRect(r);
        painter->setPen(Qt::NoPen);
        painter->setBrush(c.accent);
        painter->drawRoundedRect(button, 10, 10);
        painter->setFont(AppTheme::font(15, QFont::Medium));
        painter->setPen(Qt::white);
        painter->drawText(button, Qt::AlignCenter, QStringLiteral("Ask a question"));
        if (option.state & QStyle::State_HasFocus) {
            painter->setPen(QPen(c.accent, 2));
            painter->setBrush(Qt::NoBrush);
            painter->drawRoundedRect(button.adjusted(-3, -3, 3, 3), 12, 12);
        }
        // This branch returns early, so it needs its own restore() to match the save() above.
        painter->restore();
        return;
    }
    painter->fillRect(r, c.surface);
    const QString question = index.data(Qt::DisplayRole).toString();
    // In an open row the text and the mark keep to the question's height. Below that only the
    // surface is filled, and the transparent label shows the answer over it.
    const int height = questionHeight(question, r.width());
    painter->setFont(AppTheme::font(15, QFont::Medium));
    painter->setPen(c.text);
    painter->drawText(questionTextRect(r.left(), r.top(), r.width(), height),
                      Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, question);
    const bool open = index.data(FaqModel::OpenRole).toBool();
    painter->setFont(AppTheme::font(16));
    painter->setPen(c.textMuted);
    painter->drawText(QRect(r.right() - kFaqPad - kFaqMark, r.top(), kFaqMark, height), Qt::AlignCenter,
                      open ? QStringLiteral("⌃") : QStringLiteral("⌄"));
    painter->restore();
    SettingsPageKit::paintRowEdges(painter, option, index, kFaqPad);
}

QWidget *FaqDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &) const
{
    auto *answer = new QLabel(parent);
    answer->setObjectName(QStringLiteral("faq-answer"));
    answer->setTextFormat(Qt::RichText);
    answer->setWordWrap(true);
    answer->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    answer->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Comes after the interaction flags, which set a focus policy themselves. A click focuses the
    // label so its text can be selected, while Tab passes it by.
    answer->setFocusPolicy(Qt::ClickFocus);
    answer->setFont(AppTheme::font(14));
    answer->setAutoFillBackground(false);
    answer->setAttribute(Qt::WA_TranslucentBackground);
    answer->setStyleSheet(
        QStringLiteral("QLabel { color: %1; background: transparent; }").arg(colors().textMuted.name()));
    return answer;
}

void FaqDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    if (auto *answer = qobject_cast<QLabel *>(editor)) {
        answer->setText(answerHtml(index.data(FaqModel::AnswerRole).toString()));
        // Screen readers get the plain answer and not the HTML given to setText().
        answer->setAccessibleName(index.data(FaqModel::AnswerRole).toString());
    }
}

void FaqDelegate::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                                       const QModelIndex &index) const
{
    const QRect r = option.rect;
    const int top = r.top() + questionHeight(index.data(Qt::DisplayRole).toString(), r.width());
    // QRect::bottom() lies one short of top plus height, hence the + 1. A question of 52 and
    // answer text of 60 make a row of 124 with the 12 below: 123 + 1 − 12 − 52 gives back 60. In a
    // row still at its closed height the result is −12, which becomes 0.
    editor->setGeometry(r.left() + kAnswerSide, top, r.width() - 2 * kAnswerSide,
                        std::max(0, r.bottom() + 1 - kAnswerBottom - top));
}

bool FaqDelegate::editorEvent(QEvent *event, QAbstractItemModel *, const QStyleOptionViewItem &option,
                              const QModelIndex &index)
{
    if (event->type() != QEvent::MouseButtonRelease)
        return false;
    const auto *mouse = static_cast<QMouseEvent *>(event);
    if (mouse->button() != Qt::LeftButton)
        return false;
    if (index.data(FaqModel::AskRole).toBool()) {
        if (askButtonRect(option.rect).contains(mouse->position().toPoint())) {
            emit askClicked();
            return true;
        }
        return false;
    }
    const int height = questionHeight(index.data(Qt::DisplayRole).toString(), option.rect.width());
    // Only the question part toggles, so a click beside the answer's text does not close it. With
    // the row at 100 and a question 64 high, y 163 counts and 164 does not.
    if (mouse->position().y() < option.rect.top() + height) {
        emit questionClicked(index);
        return true;
    }
    return false;
}

QList<RowPart> FaqDelegate::rowParts(const QRect &rowRect, const QModelIndex &index) const
{
    // Question rows have no separate parts and act as a whole; the closing row acts through its
    // button alone, so rowHasAction() is false for it.
    if (!index.data(FaqModel::AskRole).toBool())
        return {};
    return {{RowPart::Kind::Text, QStringLiteral("Not answered here?"), rowRect},
            {RowPart::Kind::Button, QStringLiteral("Ask a question"), askButtonRect(rowRect)}};
}

bool FaqDelegate::rowHasAction(const QModelIndex &index) const
{
    return !index.data(FaqModel::AskRole).toBool();
}
