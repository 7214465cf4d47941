#pragma once

#include <QtCore/QAbstractListModel>
#include <QtCore/QStringList>

// The emoji of one category of the picker: category 0 is the recently used
// ones (as they were typed, tone and all), the others the emoji groups in
// their usual order. Emoji that take a skin tone are given in the chosen one.
class EmojiPickerModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Roles { EmojiRole = Qt::UserRole + 1, NameRole, TakesToneRole, BaseEmojiRole };

    explicit EmojiPickerModel(QObject *parent = nullptr);

    // Recent first, then one per emoji group.
    static int categoryCount();
    static QString categoryTitle(int category);
    // The emoji that stands for a category on the category bar (none for
    // the recent one, which has its own icon).
    static QString categoryEmoji(int category);

    int category() const { return m_category; }
    void setCategory(int category);
    void setRecent(const QStringList &recent);
    // 0 for none, 1 to 5 for the skin tones.
    int tone() const { return m_tone; }
    void setTone(int tone);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    int m_category = 0;
    int m_tone = 0;
    QStringList m_recent;
};
