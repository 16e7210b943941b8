// A second workstation on the same SQLite file: keeps the register and a picture list open the
// way the windows do, and adds and deletes customers and pictures for a number of rounds.
//   workstation_child <database> <tag> <rounds>
// Every round adds a customer with one picture; every second round deletes the previous
// round's picture and customer. Prints "done" when every write is stored, then keeps its lists
// open until a line arrives on standard input. Any failed write ends it with exit code 1.

#include "customers/CustomerStore.h"
#include "data/SqliteDriver.h"
#include "data/DataModule.h"
#include "pictures/PictureRecords.h"

#include <QCoreApplication>
#include <QRandomGenerator>

#include <cstdio>
#include <exception>
#include <iostream>
#include <string>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4)
        return 2;
    const QString tag = args[2];
    const int rounds = args[3].toInt();
    try {
        DataModule dm(std::make_unique<SqliteDriver>(args[1]));
        dm.OpenDataBase();
        CustomerStore customers(dm);
        PictureRecords pictures(dm);
        qint64 previousCustomer = 0;
        qint64 previousPicture = 0;
        std::unique_ptr<Dataset> shown; // the register as a grid shows it
        for (int round = 0; round < rounds; ++round) {
            const CustomerRecord customer{tag, QStringLiteral("round %1").arg(round), QStringLiteral("021"),
                                          QStringLiteral("09%1%2").arg(tag).arg(round, 7, 10, QLatin1Char('0'))};
            const qint64 id = customers.add(customer);
            if (!customers.isMobileTaken(customer.mobail))
                throw std::runtime_error("the new customer is not stored");
            // The register stays open, read only as far as a grid shows it.
            shown = customers.loadAll();
            QByteArray blob(64 * 1024, Qt::Uninitialized);
            QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(blob.data()), blob.size() / 4);
            const qint64 picture = pictures.addPicture(id, QStringLiteral("1403/01/01"), tag, blob);
            // And the customer's picture list reloaded, as the pictures window does after an add.
            pictures.loadList(*dm.Query_imageinfo, id);
            if (round % 2 == 1) {
                pictures.removePicture(previousPicture);
                if (customers.hasPictureRecords(previousCustomer))
                    throw std::runtime_error("the deleted picture is still there");
                customers.remove(previousCustomer);
                shown = customers.loadAll();
            }
            previousCustomer = id;
            previousPicture = picture;
        }
        std::puts("done");
        std::fflush(stdout);
        std::string line;
        std::getline(std::cin, line);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
