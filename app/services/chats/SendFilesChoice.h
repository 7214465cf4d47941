#pragma once

#include <optional>

// The remembered choice of sending photos and videos as documents
// ("send_files.as_document" in the preferences). Failures of the store are
// ignored both ways: no choice reads as none, a lost write as not kept.
class SendFilesChoice {
public:
    SendFilesChoice() = delete;

    static std::optional<bool> load();
    // None removes the remembered choice.
    static void save(std::optional<bool> asDocument);
};
