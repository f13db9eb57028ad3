// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <string_view>

// The program's UTF-8 texts (resources, messages) as Qt strings.
inline QString Text(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }
