#pragma once
// The context menu of the picture view in the pictures window and in the picture editor.

class PictureView;
class QMenu;
class QWidget;

/// The picture menu ("pictureMenu"), set as `view`'s context menu. Its actions, in this order:
/// "save as file" (saveAsFileAction), a separator (menuSeparator), "show the picture full screen" (fullScreenAction). The window connects
/// saveAsFileAction and fullScreenAction to its slots.
QMenu* newPictureMenu(QWidget* window, PictureView* view);

/// "Save as file": writes the picture `view` shows to a file the user chooses, its original file
/// unchanged when it has one in the chosen format. A view without a picture writes nothing.
void savePictureAsFile(const PictureView& view, QWidget* window);
/// "Show the picture full screen": the picture `view` shows, in the full-screen window.
void showPictureFullScreen(const PictureView& view);
