// SPDX-License-Identifier: MIT
#include "app_icon.h"

// Builds one icon from four embedded PNGs, 16 to 256 pixels.
QIcon AppIcon() {
    QIcon icon;
    for (const int size : {16, 32, 48, 256}) icon.addFile(QStringLiteral(":/images/vexlor_%1.png").arg(size));
    return icon;
}
