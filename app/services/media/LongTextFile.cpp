/*
 * Saves the text as UTF-8 through PrivateTempFile and returns the folder and file it reports.
 */
#include "services/media/LongTextFile.h"

#include "services/media/PrivateTempFile.h"

LongTextFile::Written LongTextFile::write(const QString &text, const QString &fileName)
{
    const PrivateTempFile::Written written =
        PrivateTempFile::write(text.toUtf8(), fileName, QStringLiteral("kestrano-message"));
    return {written.folder, written.file};
}
