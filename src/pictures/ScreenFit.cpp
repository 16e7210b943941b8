/*
 * A checkable action on the F key switches a PictureView between the whole picture fitted and
 * natural size. The user's toggles apply and store the choice; applyRemembered() reads it back,
 * false by default.
 */
#include "pictures/ScreenFit.h"

#include "pictures/PictureView.h"
#include "platform/Settings.h"

#include <QSignalBlocker>
#include <QWidget>

ScreenFitAction::ScreenFitAction(PictureView* view, QWidget* window)
    : QAction(QStringLiteral("نمايش کامل تصوير در صفحه"), window)
    , m_view(view)
{
    setCheckable(true);
    setShortcut(QKeySequence(Qt::Key_F));
    setShortcutContext(Qt::WindowShortcut);
    window->addAction(this);
    connect(this, &QAction::toggled, this, [this](bool fit) {
        apply(fit);
        Settings::SetValue(SettingKey(), fit);
    });
}

QString ScreenFitAction::SettingKey()
{
    return QStringLiteral("Pictures/FitToScreen");
}

void ScreenFitAction::applyRemembered()
{
    const bool fit = Settings::Value(SettingKey(), false).toBool();
    {
        // Blocking toggled keeps the remembered value from being written back, so apply() is
        // called directly.
        const QSignalBlocker quiet(this);
        setChecked(fit);
    }
    apply(fit);
}

void ScreenFitAction::apply(bool fit)
{
    if (fit)
        m_view->fitWholePicture();
    else
        m_view->showNaturalSize();
}
