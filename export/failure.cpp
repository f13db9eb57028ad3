// SPDX-License-Identifier: MIT
#include "failure.h"

#include <cerrno>
#include <cstring>

namespace {
// Turns failures into text and merges them: a reason can stay a bare errno value until it is shown
// or added to, and adding fixes the system's words into `words` while `error` stays for callers
// that decide by it.
std::string Why(const Failure& failure) { return failure.words.empty() ? std::strerror(failure.error) : failure.words; }
}  // namespace

std::string Text(const Failure& failure) {
    if (failure.what.empty()) return Why(failure);
    return failure.what + (failure.readsOn ? " " : ": ") + Why(failure);
}

void AddTo(Failure& failure, const std::string& more) { failure.words = Why(failure) + "; " + more; }

Failure About(std::string what, Failure failure) {
    if (failure.what.empty()) failure.what = std::move(what);
    return failure;
}

Failure OutOfMemory() { return {{}, ENOMEM, "out of memory"}; }

Failure Joined(const std::vector<Failure>& failures) {
    Failure joined = failures.front();
    // Only the first failure keeps its name and errno as fields; each later one goes in as
    // finished text, its name included.
    for (std::size_t i = 1; i < failures.size(); ++i) AddTo(joined, Text(failures[i]));
    return joined;
}

Failure Within(const std::string& where, Failure failure) {
    if (failure.what == "." && !where.empty()) {
        // Drops the closing slash, so "sub/dir/" names "sub/dir".
        failure.what = where.substr(0, where.size() - 1);  // the folder itself
    } else {
        (failure.what.empty() ? failure.words : failure.what).insert(0, where);
    }
    return failure;
}

Failure AndThen(const Outcome<>& answer, const std::string& what, const std::string& more) {
    // `what` is used only on success; a failed answer keeps the name it has.
    if (answer) return Failure{what, 0, more};
    Failure why = answer.Why();
    AddTo(why, more);
    return why;
}

Failure With(Failure why, const Outcome<>& also) {
    if (!also) AddTo(why, Text(also.Why()));
    return why;
}
