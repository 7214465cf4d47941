#pragma once

#include "core/Async.h"

// Raised instead of a server answer that arrived after the account changed
// (a switch or a sign-out): the answer belongs to the previous account and
// is dropped. It is an OwnerGone, so a detached task that meets it ends
// quietly, as one whose screen went away.
class AccountChanged : public OwnerGone {
public:
    const char *what() const noexcept override { return "account changed"; }
};
