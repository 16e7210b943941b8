#pragma once
#include <QAction>

class PictureView;

/// The menu entry and key (F) of the full-screen window and the gallery that switch their picture
/// between its natural size and the whole picture fitted to the screen. Checked means fitted. The
/// choice is remembered for the user (setting "Pictures/FitToScreen") and holds in both windows;
/// natural size until the user chooses otherwise.
class ScreenFitAction : public QAction
{
    Q_OBJECT
public:
    /// Adds itself to `window`, so its key works anywhere in the window.
    ScreenFitAction(PictureView* view, QWidget* window);

    /// Gives the view the remembered sizing; called each time the window is shown.
    void applyRemembered();

    /// The setting that remembers the choice.
    static QString SettingKey();

private:
    void apply(bool fit);
    PictureView* m_view;
};
