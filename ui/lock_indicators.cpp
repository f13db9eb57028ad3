// SPDX-License-Identifier: MIT
#include "lock_indicators.h"

#include <QGuiApplication>

#ifdef VEXLOR_HAVE_X11
#include <X11/XKBlib.h>
#endif

// Asks the X server for three named keyboard indicators; returns nothing when built without X11 or
// when Qt has no X11 display.
std::optional<LockKeys> ReadLockKeys() {
#ifdef VEXLOR_HAVE_X11
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display* display = x11 ? x11->display() : nullptr;
    if (!display) return std::nullopt;
    const auto named = [display](const char* name) {
        Bool on = False;
        // True means look up only: a name that was never interned gives None, which counts as off.
        const Atom atom = XInternAtom(display, name, True);
        return atom != None && XkbGetNamedIndicator(display, atom, nullptr, &on, nullptr, nullptr) && on;
    };
    return LockKeys{named("Caps Lock"), named("Num Lock"), named("Scroll Lock")};
#else
    return std::nullopt;
#endif
}
