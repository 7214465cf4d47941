#include "features/drive/DriveSharing.h"

#include "features/home/HomePage.h"
#include "widgets/popup/PopupRouting.h"

namespace DriveSharing {

namespace {

void placeholder(QWidget *context, const QString &title, std::function<void()> onClosed = {})
{
    auto *page = new PlaceholderScreen(title);
    if (onClosed)
        QObject::connect(page, &QObject::destroyed, [onClosed] { onClosed(); });
    PopupRouting::openScreen(context, page);
}

} // namespace

void showShareSheet(QWidget *context, const DriveItem &item, std::optional<QString>, std::function<void()>,
                    std::function<void()> onClosed)
{
    placeholder(context, item.name, std::move(onClosed));
}

void shareMediaLink(QWidget *context, const Media &media, std::function<void()>)
{
    placeholder(context, media.fileName.value_or(QStringLiteral("Share link")));
}

void openShareLink(QWidget *context, const QString &)
{
    placeholder(context, QStringLiteral("Shared with me"));
}

} // namespace DriveSharing
