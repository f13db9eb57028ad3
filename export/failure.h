// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

// How everything in the exporter says that something failed: which file,
// option or set, the system's errno when the system refused, and words when
// the reason is not the system's (they are shown instead of errno's words,
// which callers still decide by: EEXIST, EINTR). A failure turns into text
// only where the run shows it, so a caller can still add what it knows.
struct Failure {
    std::string what;   // the name concerned; empty when only the caller knows it
    int error = 0;      // an errno value, or 0
    std::string words;  // why, in words; empty: the system's words for `error`
    bool readsOn = false;  // the words go on from the name: "x.png is a FIFO"
};

// A failure the system reported, about nothing named yet.
inline Failure SystemFailure(int error) { return {{}, error, {}}; }
// A failure that words alone say.
inline Failure Said(std::string words) { return {{}, 0, std::move(words)}; }

// A failure about `what` whose words read on from its name, as a sentence
// does: Told("x.png", "is a FIFO") says "x.png is a FIFO".
inline Failure Told(std::string what, std::string words) { return {std::move(what), 0, std::move(words), true}; }

// "WHAT: WHY" ("WHAT WHY" when the words read on), or WHY alone when
// nothing is named.
std::string Text(const Failure& failure);

// `failure` about `what`, when it names nothing yet.
Failure About(std::string what, Failure failure);

// Says `more` after the failure's reason: "WHAT: WHY; MORE".
void AddTo(Failure& failure, const std::string& more);

// Several failures as one (there is one at least): the first, each later
// one said after it.
Failure Joined(const std::vector<Failure>& failures);

// `failure` of a file in the folder `where` ("sub/dir/"), named from above
// it; a failure about "." is about `where` itself.
Failure Within(const std::string& where, Failure failure);

// What a failed allocation (std::bad_alloc) says.
Failure OutOfMemory();

// A value, or why there is none. Outcome<> is a step with no value: success
// by default.
template <class T = std::monostate>
class [[nodiscard]] Outcome {
public:
    Outcome() requires std::is_same_v<T, std::monostate> = default;
    Outcome(T value) : held_(std::move(value)) {}
    Outcome(Failure failure) : held_(std::in_place_index<1>, std::move(failure)) {}

    explicit operator bool() const { return held_.index() == 0; }
    T& operator*() { return std::get<0>(held_); }
    const T& operator*() const { return std::get<0>(held_); }
    T* operator->() { return &std::get<0>(held_); }
    const T* operator->() const { return &std::get<0>(held_); }
    const Failure& Why() const { return std::get<1>(held_); }

private:
    std::variant<T, Failure> held_;
};

// `more` said after `answer`'s failure, or, when it succeeded, a failure
// about `what` that says it.
Failure AndThen(const Outcome<>& answer, const std::string& what, const std::string& more);
// `why`, with what `also` failed of said after it.
Failure With(Failure why, const Outcome<>& also);
