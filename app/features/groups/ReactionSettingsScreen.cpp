/*
 * Lets an admin choose a chat's reactions and sends the whole choice in one request. The fields
 * start from the stored policy; taps change them locally and call refresh to rebuild the page,
 * while the slider just updates its footer in place. save blocks these setters through m_saving,
 * sends the list put together by allowedToSend, and on success emits the server's policy and
 * closes the screen. The bar's check is rebuilt apart from the page, as it depends on m_saving
 * alone.
 */
#include "features/groups/ReactionSettingsScreen.h"

#include "core/Async.h"
#include "services/groups/GroupAdmin.h"
#include "widgets/popup/PopupRouting.h"
#include "widgets/settings/AppBarCheck.h"
#include "widgets/settings/SettingsChoiceRow.h"
#include "widgets/settings/SettingsSection.h"
#include "widgets/settings/SettingsSlider.h"
#include "widgets/theme/AppTheme.h"

#include <QtWidgets/QGridLayout>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSlider>
#include <QtWidgets/QVBoxLayout>

ReactionSettingsScreen::ReactionSettingsScreen(Chat chat, QWidget *parent)
    : AdminScreen(QStringLiteral("Reactions"), parent), m_chatId(chat->id)
{
    setObjectName(QStringLiteral("reaction-settings-screen"));
    // Without a stored policy the defaults stay: "all", no chosen emoji and a maximum of 11. A
    // stored mode other than "some" or "none" counts as "all".
    if (const std::optional<ReactionSettings> &policy = chat->more().reactionSettings) {
        m_mode = policy->mode == QLatin1String("some") || policy->mode == QLatin1String("none")
                     ? policy->mode
                     : QStringLiteral("all");
        // Duplicates are dropped because toggle removes one copy; a second copy would leave the
        // emoji chosen after the tap.
        for (const QString &emoji : policy->allowed)
            if (!m_allowed.contains(emoji))
                m_allowed.append(emoji);
        // A maximum out of range starts the slider at the nearer end.
        m_maximum = int(std::clamp<qint64>(policy->maxPerMessage, 1, 11));
    }
    refreshBar();
    refresh();
}

const QStringList &ReactionSettingsScreen::palette()
{
    // The order matters: the grid and the sent list both follow it. Lookups compare whole strings,
    // so a heart without its U+FE0F would count as an emoji the palette lacks.
    static const QStringList emoji{
        QStringLiteral(u"\U0001F44D"), QStringLiteral(u"\U0001F44E"), QStringLiteral(u"\u2764\uFE0F"),
        QStringLiteral(u"\U0001F525"), QStringLiteral(u"\U0001F389"), QStringLiteral(u"\U0001F602"),
        QStringLiteral(u"\U0001F62E"), QStringLiteral(u"\U0001F622"), QStringLiteral(u"\U0001F64F"),
        QStringLiteral(u"\U0001F44F"), QStringLiteral(u"\U0001F914"), QStringLiteral(u"\U0001F60D"),
        QStringLiteral(u"\U0001F92F"), QStringLiteral(u"\U0001F621"), QStringLiteral(u"\U0001F4AF"),
        QStringLiteral(u"\u26A1"),     QStringLiteral(u"\U0001F440"), QStringLiteral(u"\u2705"),
        QStringLiteral(u"\u274C"),     QStringLiteral(u"\U0001F91D"), QStringLiteral(u"\U0001F64C"),
        QStringLiteral(u"\U0001F601"), QStringLiteral(u"\U0001F970"), QStringLiteral(u"\U0001F923"),
    };
    return emoji;
}

// m_allowed keeps the order of choosing. If U+1F525, an emoji the palette lacks and U+1F44D were
// chosen in turn, the result is U+1F44D, U+1F525 and then the one outside the palette.
QStringList ReactionSettingsScreen::allowedToSend() const
{
    QStringList out;
    for (const QString &emoji : palette())
        if (m_allowed.contains(emoji))
            out.append(emoji);
    // Emoji the palette lacks stay allowed: a save never drops them.
    for (const QString &emoji : m_allowed)
        if (!palette().contains(emoji))
            out.append(emoji);
    return out;
}

void ReactionSettingsScreen::setMode(const QString &mode)
{
    if (m_saving)
        return;
    m_mode = mode;
    refresh();
}

void ReactionSettingsScreen::toggle(const QString &emoji)
{
    if (m_saving)
        return;
    // removeOne returns false when the emoji was not there, so one call both tests and removes.
    if (!m_allowed.removeOne(emoji))
        m_allowed.append(emoji);
    refresh();
}

// m_sliderSection is a QPointer and turns null once its section is deleted, as when "none" leaves
// the slider out. The number is kept in that mode and still sent.
void ReactionSettingsScreen::setMaximum(int maximum)
{
    if (m_saving || maximum == m_maximum)
        return;
    m_maximum = std::clamp(maximum, 1, 11);
    // The slider stays under the pointer: only its footer follows.
    if (m_sliderSection)
        m_sliderSection->setFooterText(footerText());
}

QString ReactionSettingsScreen::footerText() const
{
    return QStringLiteral("Up to %1. Reactions already on a message stay.").arg(m_maximum);
}

void ReactionSettingsScreen::refreshBar()
{
    delete m_check;
    m_check =
        new AppBarCheck(m_saving, m_saving ? std::function<void()>() : std::function<void()>([this] {
                            runDetached(save(), QStringLiteral("groups"), QStringLiteral("reactions failed"));
                        }),
                        QStringLiteral("Save"), this);
    m_check->setObjectName(QStringLiteral("reactions-save"));
    addAction(m_check);
}

QCoro::Task<> ReactionSettingsScreen::save()
{
    QPointer<GroupAdmin> groups = admin();
    if (!groups || m_saving)
        co_return;
    // The list is fixed before the wait. It goes out with "all" and "none" too, so emoji chosen
    // earlier travel with either mode.
    const QStringList allowed = allowedToSend();
    if (m_mode == QLatin1String("some") && allowed.isEmpty()) {
        m_error = QStringLiteral("Choose at least one reaction, or turn reactions off.");
        refresh();
        co_return;
    }
    // Raised before both rebuilds, so the bar and the page come up disabled.
    m_saving = true;
    m_error.reset();
    refreshBar();
    refresh();
    Settled<ReactionSettings> done =
        co_await settleWhileAlive(this, groups->setReactionSettings(m_chatId, allowed, m_maximum, m_mode));
    m_saving = false;
    if (done.ok()) {
        // The signal goes out while the screen is still open; after closeScreen no member is
        // touched.
        emit saved(*done.value);
        PopupRouting::closeScreen(this);
        co_return;
    }
    // An answer without the policy it stored reads as no answer at all.
    m_error = failureText(done.error, QStringLiteral("Could not reach the server. Nothing changed."),
                          QStringLiteral("reactions not saved"), true);
    refreshBar();
    refresh();
}

void ReactionSettingsScreen::build(QVBoxLayout *column)
{
    QList<QWidget *> modes;
    // The lambda borrows build's locals by reference, which holds because it is called inside
    // build. The tap handler outlives build and therefore copies mode.
    const auto choice = [&](const QString &mode, const QString &key, const QString &title,
                            const QString &line) {
        SettingsChoiceRow::Options options;
        options.title = title;
        options.subtitle = line;
        options.selected = m_mode == mode;
        if (!m_saving)
            options.onTap = [this, mode] { setMode(mode); };
        auto *row = new SettingsChoiceRow(options);
        row->setObjectName(key);
        row->setAccessibleName(title);
        row->setEnabled(!m_saving);
        modes.append(row);
    };
    choice(QStringLiteral("all"), QStringLiteral("reactions-all"), QStringLiteral("All reactions"), {});
    choice(QStringLiteral("some"), QStringLiteral("reactions-some"), QStringLiteral("Some reactions"),
           QStringLiteral("Only the ones you choose below."));
    choice(QStringLiteral("none"), QStringLiteral("reactions-none"), QStringLiteral("No reactions"), {});
    column->addWidget(new SettingsSection(
        {QStringLiteral("Available reactions"), {}, std::nullopt, m_error.value_or(QString())}, modes));

    if (m_mode == QLatin1String("some")) {
        const AppColors &c = colors();
        auto *grid = new QWidget;
        grid->setObjectName(QStringLiteral("reactions-palette"));
        auto *layout = new QGridLayout(grid);
        layout->setContentsMargins(16, 4, 16, 12);
        layout->setSpacing(8);
        layout->setAlignment(Qt::AlignLeft);
        int n = 0;
        for (const QString &emoji : palette()) {
            const bool on = m_allowed.contains(emoji);
            auto *chip = new QPushButton(emoji, grid);
            chip->setObjectName(QStringLiteral("palette-") + emoji);
            chip->setAccessibleName(emoji);
            chip->setCheckable(true);
            chip->setChecked(on);
            chip->setEnabled(!m_saving);
            // The style's 46 pixels of content plus a 1-pixel border on both sides come to the
            // same 48.
            chip->setFixedSize(48, 44);
            QColor fill = c.accent;
            // A chosen chip is filled with the accent at 28 percent: 0.28 of 255 is about 71, so
            // the colour is written with "#47" in front. The others get alpha 0 and let the
            // background through.
            fill.setAlphaF(on ? 0.28f : 0.0f);
            chip->setStyleSheet(AppTheme::scaled(
                QStringLiteral("QPushButton { font-size: 20px; border-radius: 12px; border: 1px solid %1;"
                               " background: %2; min-width: 46px; max-width: 46px; padding: 0px; }"
                               " QPushButton:focus { border: 2px solid %3; }")
                    .arg(on ? c.accent.name() : c.divider.name(), fill.name(QColor::HexArgb),
                         c.accentDeep.name())));
            connect(chip, &QPushButton::clicked, this, [this, emoji] { toggle(emoji); });
            // Six chips to a row: n = 13 lands in row 2, column 1, and the 24 chips fill rows 0 to
            // 3.
            layout->addWidget(chip, n / 6, n % 6);
            ++n;
        }
        column->addWidget(new SettingsSection({QStringLiteral("Allowed")}, {grid}));
    }

    if (m_mode != QLatin1String("none")) {
        SettingsSlider::Options slider;
        slider.label = QStringLiteral("Different reactions per message");
        slider.value = m_maximum;
        // Ten divisions from 1 to 11 make steps of one. The constructor and setMaximum repeat this
        // range, so a new limit has to change there as well.
        slider.minimum = 1;
        slider.maximum = 11;
        slider.divisions = 10;
        slider.valueLabel = [](double value) { return QString::number(qRound(value)); };
        slider.onChanged = [this](double value) { setMaximum(qRound(value)); };
        auto *row = new SettingsSlider(slider);
        row->setObjectName(QStringLiteral("reactions-max"));
        row->slider()->setAccessibleName(slider.label);
        row->setEnabled(!m_saving);
        m_sliderSection =
            new SettingsSection({QStringLiteral("Different reactions per message"), footerText()}, {row});
        column->addWidget(m_sliderSection);
    }
}
