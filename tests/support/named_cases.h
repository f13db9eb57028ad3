// SPDX-License-Identifier: MIT
#pragma once

#include <ostream>
#include <string>

// Table-driven cases carry a `name`, which names them in test names and in
// failure output. In a test's namespace: `using named_cases::PrintTo;`, and
// `named_cases::Name()` as the suite's name generator.
namespace named_cases {

template <class Case>
    requires requires(const Case& c) { c.name; }
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

struct Name {
    template <class Info>
    std::string operator()(const Info& info) const {
        return info.param.name;
    }
};

}  // namespace named_cases
