#include "pictures/PictureMenu.h"

#include "pictures/PictureExport.h"
#include "pictures/PictureView.h"
#include "pictures/UnitFullScreen.h"

#include <QAction>
#include <QMenu>

QMenu* NewPictureMenu(QWidget* window, PictureView* view)
{
    auto* menu = new QMenu(window);
    menu->setObjectName(QStringLiteral("PopupMenu1"));
    menu->addAction(QStringLiteral("ذخيره بصورت فايل"))->setObjectName(QStringLiteral("N1"));
    menu->addSeparator()->setObjectName(QStringLiteral("N2"));
    menu->addAction(QStringLiteral("نمايش تصوير بصورت تمام صفحه"))->setObjectName(QStringLiteral("N3"));
    view->setContextMenu(menu);
    return menu;
}

void SavePictureAsFile(const PictureView& view, QWidget* window)
{
    if (!view.hasPicture())
        return;
    ExportPicture(view.picture(), window, view.originalFile());
}

void ShowPictureFullScreen(const PictureView& view)
{
    FormFullScreen->ShowPicture(view.picture(), view.originalFile());
}
