/*
 * Stores a choice with three states, where a missing key means none was made; each call opens the
 * preferences afresh and holds nothing between calls.
 */
#include "services/chats/SendFilesChoice.h"

#include "core/config/Preferences.h"

namespace SendFilesChoiceLocal {
const QString kKey = QStringLiteral("send_files.as_document");
} // namespace SendFilesChoiceLocal

std::optional<bool> SendFilesChoice::load()
{
    auto settings = Preferences::open();
    return Preferences::readBool(*settings, SendFilesChoiceLocal::kKey);
}

void SendFilesChoice::save(std::optional<bool> asDocument)
{
    auto settings = Preferences::open();
    // Storing false would count as a choice, so none has to delete the key.
    if (asDocument)
        settings->setValue(SendFilesChoiceLocal::kKey, *asDocument);
    else
        settings->remove(SendFilesChoiceLocal::kKey);
    Preferences::flush(*settings, QStringLiteral("send files"));
}
