// A workstation adding customers through the customer editor, as the receptionist does:
//   customer_adder_child <database url> <first number> <count>
// Says "ready", waits for a line on standard input (so that two of them start together), then saves one new
// customer for each mobile number 0912<first…first+count-1, 7 digits>, answering every message
// box. Prints "stored S refused R" (refused: the duplicate message) and exits 0; any other
// message, or a failure, ends it with exit code 1.

#include "customers/CustomerEditor.h"
#include "data/DatabaseDriver.h"
#include "data/DataModule.h"
#include "platform/MessageBoxes.h"

#include <QApplication>
#include <QLineEdit>

#include <cstdio>
#include <exception>
#include <iostream>
#include <string>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4)
        return 2;
    const QString duplicate = QStringLiteral("اين اطلاعات قبلا ثبت شده است لطفا بيشتر دقت نماييد");
    try {
        auto driver = DatabaseDriver::FromUrl(args[1]);
        if (!driver)
            return 2;
        DataModule dm(std::move(driver));
        dm.OpenDataBase();
        CustomerEditor editor(dm);
        std::puts("ready");
        std::fflush(stdout);
        std::string line;
        std::getline(std::cin, line);
        int stored = 0, refused = 0;
        const int first = args[2].toInt();
        for (int n = first; n < first + args[3].toInt(); ++n) {
            MessageBoxes::Seam boxes;
            editor.mode = CustomerEditor::Mode::Adding;
            editor.setResult(0);
            editor.nameEdit->setText(args[2]);
            editor.familyEdit->setText(QStringLiteral("f"));
            editor.phoneEdit->clear();
            editor.mobileEdit->setText(QStringLiteral("0912%1").arg(n, 7, 10, QLatin1Char('0')));
            editor.save();
            if (boxes.shown.isEmpty() && editor.result() == QDialog::Accepted) {
                ++stored;
            } else if (boxes.texts() == QStringList{duplicate}) {
                ++refused;
            } else {
                std::fprintf(stderr, "number %d: %s\n", n, qPrintable(boxes.texts().join(u" | ")));
                return 1;
            }
        }
        std::printf("stored %d refused %d\n", stored, refused);
        std::fflush(stdout);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
