#pragma once

#include <QByteArray>
#include <QString>

// Writes `bytes` to `path` whole or not at all: a temporary file beside it,
// then a rename. Without `replace` an existing file is never replaced, not
// even one that appears while this runs. Empty on success, else what failed.
QString WriteWholeFile(const QString& path, const QByteArray& bytes, bool replace);
