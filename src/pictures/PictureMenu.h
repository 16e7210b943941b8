#pragma once
// The context menu of the picture view in the pictures window and in the picture editor.

class PictureView;
class QMenu;
class QWidget;

/// The picture menu ("PopupMenu1"), set as `view`'s context menu. Its actions, in this order:
/// "save as file" (N1), a separator (N2), "show the picture full screen" (N3). The window connects
/// N1 and N3 to its slots.
QMenu* NewPictureMenu(QWidget* window, PictureView* view);

/// "Save as file": writes the picture `view` shows to a file the user chooses, its original file
/// unchanged when it has one in the chosen format. A view without a picture writes nothing.
void SavePictureAsFile(const PictureView& view, QWidget* window);
/// "Show the picture full screen": the picture `view` shows, in the full-screen window.
void ShowPictureFullScreen(const PictureView& view);
