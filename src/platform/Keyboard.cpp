#include "platform/Keyboard.h"

#include <QGuiApplication>
#include <QStringList>

// Xlib's headers define macros (None, Bool, Status, ...) that clash with Qt: they come last.
#ifdef MORVANA_HAVE_X11
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#endif

namespace Keyboard {

int GroupOfLayout(const QString& symbolsName, const QString& layout)
{
    // The rules put each layout into the symbols name as "+name(variant):group"; the first layout
    // carries no group suffix. Other parts ("pc", "inet(evdev)", "group(...)") never carry a
    // layout's name, so a plain name comparison tells them apart.
    for (const QString& part : symbolsName.split(QLatin1Char('+'), Qt::SkipEmptyParts)) {
        QString name = part;
        int group = 1;
        const int colon = name.lastIndexOf(QLatin1Char(':'));
        if (colon >= 0) {
            bool ok = false;
            group = name.mid(colon + 1).toInt(&ok);
            if (!ok)
                continue;
            name.truncate(colon);
        }
        const int paren = name.indexOf(QLatin1Char('('));
        if (paren >= 0)
            name.truncate(paren);
        name = name.mid(name.lastIndexOf(QLatin1Char('/')) + 1); // "vendor/us" names "us" too
        if (name == layout && group >= 1 && group <= 4)
            return group - 1;
    }
    return -1;
}

namespace {

#ifdef MORVANA_HAVE_X11
QString symbolsNameOf(Display* display)
{
    QString symbols;
    XkbDescPtr keymap = XkbAllocKeyboard();
    if (!keymap)
        return symbols;
    if (XkbGetNames(display, XkbSymbolsNameMask, keymap) == Success && keymap->names && keymap->names->symbols != 0) {
        if (char* name = XGetAtomName(display, keymap->names->symbols)) {
            symbols = QString::fromLatin1(name);
            XFree(name);
        }
    }
    XkbFreeKeyboard(keymap, 0, True);
    return symbols;
}

void lockGroupOn(Display* display, const QString& layout)
{
    const int group = GroupOfLayout(symbolsNameOf(display), layout);
    if (group < 0)
        return;
    XkbLockGroup(display, XkbUseCoreKbd, static_cast<unsigned int>(group));
    // Wait for the server, so the new layout is in force for the very next key press.
    XSync(display, False);
}
#endif

void switchTo(const QString& layout)
{
#ifdef MORVANA_HAVE_X11
    if (!qGuiApp || QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 && x11->display()) {
        lockGroupOn(x11->display(), layout);
        return;
    }
    // A Qt built without Xlib support has no display to share: use a connection of our own.
    if (Display* own = XOpenDisplay(nullptr)) {
        lockGroupOn(own, layout);
        XCloseDisplay(own);
    }
#else
    Q_UNUSED(layout);
#endif
}

} // namespace

void SwitchToPersian()
{
    switchTo(QStringLiteral("ir"));
}

void SwitchToUs()
{
    switchTo(QStringLiteral("us"));
}

} // namespace Keyboard
