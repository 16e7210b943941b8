/*
 * Builds the picture view's context menu and performs its two commands on the picture the view
 * holds when the command runs. One command saves the picture to a file and the other shows it in
 * the full-screen window.
 */
#include "pictures/PictureMenu.h"

#include "pictures/PictureExport.h"
#include "pictures/PictureView.h"
#include "pictures/FullScreenWindow.h"

#include <QAction>
#include <QMenu>

QMenu* newPictureMenu(QWidget* window, PictureView* view)
{
    auto* menu = new QMenu(window);
    menu->setObjectName(QStringLiteral("pictureMenu"));
    menu->addAction(QStringLiteral("ذخيره بصورت فايل"))->setObjectName(QStringLiteral("saveAsFileAction"));
    menu->addSeparator()->setObjectName(QStringLiteral("menuSeparator"));
    menu->addAction(QStringLiteral("نمايش تصوير بصورت تمام صفحه"))->setObjectName(QStringLiteral("fullScreenAction"));
    // The menu is parented to `window`, which owns it; the view only pops it up.
    view->setContextMenu(menu);
    return menu;
}

void savePictureAsFile(const PictureView& view, QWidget* window)
{
    if (!view.hasPicture())
        return;
    // The original file goes along so the export can keep its bytes when the chosen format
    // matches.
    ExportPicture(view.picture(), window, view.originalFile());
}

void showPictureFullScreen(const PictureView& view)
{
    fullScreenWindow->showPicture(view.picture(), view.originalFile());
}
