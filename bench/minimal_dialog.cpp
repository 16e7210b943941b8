// The yardstick for start-up time: the smallest Qt Widgets program that shows one dialog.
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QVBoxLayout>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QDialog dialog;
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(QStringLiteral("کلمه عبور:")));
    dialog.resize(416, 224);
    dialog.show();
    return app.exec();
}
