#include "records/UploadState.h"

void UploadState::closeMultipart()
{
    mediaId.reset();
    partSize.reset();
}
