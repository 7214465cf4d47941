#pragma once

#include "features/home/LoadedListScreen.h"

class DiscoverChannelsModel;

// "Discover channels": the public channels the server suggests, loaded once
// per opening. A channel the account has opens; one it has not opens the
// join sheet.
class DiscoverChannelsScreen : public LoadedListScreen {
    Q_OBJECT
public:
    explicit DiscoverChannelsScreen(QWidget *parent = nullptr);

    DiscoverChannelsModel *model() const { return m_model; }
    // Opens the channel of that row, or its join sheet.
    void openRow(int row);

protected:
    QCoro::Task<> fetch() override;
    bool empty() const override;

private:
    DiscoverChannelsModel *m_model = nullptr;
};
