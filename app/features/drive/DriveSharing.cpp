#include "features/drive/DriveSharing.h"

#include "features/home/HomePage.h"
#include "widgets/popup/PopupRouting.h"

namespace DriveSharing {

namespace {

void placeholder(QWidget *context, const QString &title)
{
    PopupRouting::openScreen(context, new PlaceholderScreen(title));
}

} // namespace

void showShareSheet(QWidget *context, const DriveItem &item, std::function<void()>)
{
    placeholder(context, item.name);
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
