/*
 * Searches a fixed list of settings and offers the hits as a flat list model. setQuery() folds the
 * typed text once, tests the entries of index() in order and keeps the positions of the hits in
 * m_rows. data() goes from a row through entryAt() to that position and reads the entry, so no
 * entry is copied into the model. This rests on index() keeping its order and content while the
 * program runs.
 */
#include "models/SettingsSearchModel.h"

using namespace Qt::StringLiterals;

// Folds the text and leaves the test to matchesFolded(), which setQuery() calls directly so that
// the folding is done once per query rather than once per entry.
bool SettingsEntry::matches(const QString &text) const
{
    return matchesFolded(text.trimmed().toLower());
}

bool SettingsEntry::matchesFolded(const QString &q) const
{
    // An empty string is contained in any string, so without this check a blank query would list
    // all settings.
    if (q.isEmpty())
        return false;
    // The text must occur as one unbroken piece. "lang" finds "Language" by its title and "Show
    // translate button" by its breadcrumb; the target is not searched.
    if (title.contains(q, Qt::CaseInsensitive) || breadcrumb.contains(q, Qt::CaseInsensitive))
        return true;
    for (const QString &keyword : keywords)
        if (keyword.contains(q, Qt::CaseInsensitive))
            return true;
    return false;
}

SettingsSearchModel::SettingsSearchModel(QObject *parent) : QAbstractListModel(parent)
{
}

// Built on the first call and shared by all models from then on, so references to its entries stay
// valid. The order here is the order of the results. Words that differ from the title, such as the
// spelling "name color" for "Name colour", must be listed as keywords to be found. This function
// also hides the base class's index(row, column), which code in this class has to call with the
// base class's name.
const QList<SettingsEntry> &SettingsSearchModel::index()
{
    // The targets name the screens; the settings home opens them.
    static const QList<SettingsEntry> entries{
        {u"Username"_s, u"Account"_s, {u"handle"_s, u"@"_s}, u"account"_s},
        {u"Bio"_s, u"Account"_s, {u"about"_s, u"description"_s}, u"account"_s},
        {u"Phone number"_s, u"Account"_s, {u"change number"_s, u"mobile"_s}, u"account"_s},
        {u"Birthday"_s, u"Account"_s, {}, u"account"_s},
        {u"Personal channel"_s, u"Account"_s, {}, u"account"_s},
        {u"Theme"_s,
         u"Chat Settings"_s,
         {u"dark"_s, u"light"_s, u"night mode"_s, u"appearance"_s},
         u"chat"_s},
        {u"Message text size"_s, u"Chat Settings"_s, {u"font"_s, u"bigger"_s, u"smaller"_s}, u"chat"_s},
        {u"Message corners"_s,
         u"Chat Settings"_s,
         {u"bubble"_s, u"rounded"_s, u"square"_s, u"radius"_s},
         u"chat"_s},
        {u"Wallpaper"_s, u"Chat Settings"_s, {u"background"_s, u"chat background"_s}, u"chat"_s},
        {u"Name colour"_s, u"Chat Settings"_s, {u"name color"_s}, u"chat"_s},
        {u"Send with Enter"_s, u"Chat Settings"_s, {u"keyboard"_s, u"return key"_s, u"newline"_s}, u"chat"_s},
        {u"Open links in the app"_s, u"Chat Settings"_s, {u"browser"_s, u"in-app browser"_s}, u"chat"_s},
        {u"Swipe a chat"_s, u"Chat Settings"_s, {u"swipe"_s, u"gesture"_s, u"archive on swipe"_s}, u"chat"_s},
        {u"Chat list density"_s,
         u"Chat Settings"_s,
         {u"compact"_s, u"comfortable"_s, u"row height"_s},
         u"chat"_s},
        {u"Last seen and online"_s, u"Privacy and Security"_s, {u"online status"_s, u"hide"_s}, u"privacy"_s},
        {u"Who can message me"_s, u"Privacy and Security"_s, {u"dm"_s, u"strangers"_s}, u"privacy"_s},
        {u"Who can call me"_s, u"Privacy and Security"_s, {u"calls"_s}, u"privacy"_s},
        {u"Profile photo visibility"_s, u"Privacy and Security"_s, {u"avatar"_s, u"picture"_s}, u"privacy"_s},
        {u"Blocked users"_s, u"Privacy and Security"_s, {u"block"_s, u"unblock"_s}, u"privacy"_s},
        {u"Passcode lock"_s,
         u"Privacy and Security"_s,
         {u"pin"_s, u"lock"_s, u"fingerprint"_s, u"biometric"_s},
         u"privacy"_s},
        {u"Two-step verification"_s,
         u"Privacy and Security"_s,
         {u"2fa"_s, u"password"_s, u"two factor"_s},
         u"privacy"_s},
        {u"Push notifications"_s, u"Notifications"_s, {u"alerts"_s, u"mute"_s}, u"notifications"_s},
        {u"In-app sounds"_s, u"Notifications"_s, {u"sound"_s, u"tone"_s}, u"notifications"_s},
        {u"Badge on the app icon"_s, u"Notifications"_s, {u"unread count"_s, u"badge"_s}, u"notifications"_s},
        {u"Cloud Storage"_s,
         u"Settings"_s,
         {u"storage"_s, u"cloud"_s, u"drive"_s, u"files"_s, u"upload"_s, u"space"_s},
         u"cloud"_s},
        {u"Automatic media download"_s,
         u"Data and Storage"_s,
         {u"auto-download"_s, u"wifi"_s, u"mobile data"_s, u"roaming"_s},
         u"storage"_s},
        {u"Cache"_s, u"Data and Storage"_s, {u"clear cache"_s, u"storage"_s, u"space"_s}, u"storage"_s},
        {u"Data used"_s, u"Data and Storage"_s, {u"usage"_s, u"bandwidth"_s}, u"storage"_s},
        {u"Power saving"_s, u"Data and Storage"_s, {u"battery"_s, u"animations"_s}, u"storage"_s},
        {u"Chat folders"_s, u"Settings"_s, {u"tabs"_s, u"organise"_s, u"organize"_s}, u"folders"_s},
        {u"Devices"_s, u"Settings"_s, {u"sessions"_s, u"signed in"_s, u"log out other"_s}, u"devices"_s},
        {u"Language"_s,
         u"Settings"_s,
         {u"translate"_s, u"translation"_s, u"english"_s, u"locale"_s},
         u"language"_s},
        {u"Show translate button"_s,
         u"Settings › Language"_s,
         {u"translate"_s, u"translation"_s},
         u"language"_s},
        {u"Ask a question"_s,
         u"Settings › Help"_s,
         {u"support"_s, u"help"_s, u"contact"_s, u"problem"_s, u"report a bug"_s},
         u"support"_s},
        {u"FAQ"_s, u"Settings › Help"_s, {u"help"_s, u"questions"_s, u"how do i"_s}, u"faq"_s},
        {u"Check for updates"_s,
         u"Settings › Help"_s,
         {u"update"_s, u"new version"_s, u"upgrade"_s, u"latest"_s},
         u"updates"_s},
        {u"Switch account"_s, u"Accounts"_s, {u"add account"_s, u"second number"_s}, u"accounts"_s},
    };
    return entries;
}

void SettingsSearchModel::setQuery(const QString &text)
{
    // The text is kept as typed, spaces and case included, and also when the hits below stay the
    // same.
    m_query = text;
    const QString folded = text.trimmed().toLower();
    QList<int> rows;
    const QList<SettingsEntry> &all = index();
    for (int i = 0; i < all.size(); ++i)
        if (all[i].matchesFolded(folded))
            rows.append(i);
    // Without a change in the hits the view is not reset. "pass" gives positions 19 and 20, the
    // passcode and the two-step entry; "passc" leaves 19 and resets, and "passco" gives 19 again
    // and returns here.
    if (rows == m_rows)
        return;
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

int SettingsSearchModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat, so a valid parent, which would be one of its rows, has no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant SettingsSearchModel::data(const QModelIndex &at, int role) const
{
    // entryAt() does no range check of its own, so a row past the end has to be stopped here.
    if (!at.isValid() || at.row() >= m_rows.size())
        return {};
    const SettingsEntry &entry = entryAt(at.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
    case TitleRole:
        return entry.title;
    // A screen reader gets the breadcrumb as the description, which tells apart settings with
    // similar titles.
    case Qt::AccessibleDescriptionRole:
    case BreadcrumbRole:
        return entry.breadcrumb;
    case TargetRole:
        return entry.target;
    default:
        return {};
    }
}

QHash<int, QByteArray> SettingsSearchModel::roleNames() const
{
    // The base class's names are not merged in, so by name just these three roles can be reached;
    // the display and accessibility roles are reached by number.
    return {{TitleRole, "title"}, {BreadcrumbRole, "breadcrumb"}, {TargetRole, "target"}};
}
