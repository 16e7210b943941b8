// A workstation that writes pictures or deletes customers, for the tests of two workstations
// at once on either backend:
//   picture_writer_child <database> add <customer> <count> <tag>
//       adds <count> pictures for the customer; prints "<id> <tag>:<n>" for each record it stored
//   picture_writer_child <database> add-each <first> <last> <tag>
//       adds one picture to each customer from <first> to <last>; prints "<customer> <id>" for
//       each record stored and "<customer> refused" where the customer was gone
//   picture_writer_child <database> delete-each <first> <last>
//       deletes each customer from <first> to <last> unless they have pictures; prints
//       "<customer> deleted" or "<customer> kept"
// <database> is a postgresql:// URL or an SQLite file. Each picture's bytes name its record
// ("<tag>:<n>" repeated). "add" waits for a line "go <microseconds>" on standard input before it
// starts, the other modes before each customer, and then for that moment of the system clock, so
// that two of them go together to the microsecond, or as far apart as the tests choose; all end
// with "done".

#include "customers/CustomerStore.h"
#include "data/DatabaseError.h"
#include "data/PostgresDriver.h"
#include "data/SqliteDriver.h"
#include "data/DataModule.h"
#include "pictures/PictureRecords.h"

#include <QCoreApplication>
#include <QUrl>

#include <chrono>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <iostream>
#include <string>

namespace {
QByteArray pictureNaming(const QString& label)
{
    const QByteArray unit = label.toUtf8() + ';';
    return unit.repeated(4096 / unit.size() + 1);
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 5)
        return 2;
    const QString database = args[1];
    const QString mode = args[2];
    try {
        std::unique_ptr<DatabaseDriver> driver;
        if (database.startsWith(QLatin1String("postgresql://")))
            driver = std::make_unique<PostgresDriver>(QUrl(database));
        else
            driver = std::make_unique<SqliteDriver>(database);
        DataModule dm(std::move(driver));
        dm.OpenDataBase();
        PictureRecords pictures(dm);
        CustomerStore customers(dm);
        std::string go;
        auto step = [&go] {
            std::fflush(stdout);
            if (!std::getline(std::cin, go) || go.rfind("go ", 0) != 0)
                throw std::runtime_error("no go-ahead");
            const auto start
                = std::chrono::system_clock::time_point(std::chrono::microseconds(std::stoll(go.substr(3))));
            while (std::chrono::system_clock::now() < start) { }
        };

        if (mode == QLatin1String("add") && args.size() == 6) {
            step();
            const qint64 customer = args[3].toLongLong();
            const int count = args[4].toInt();
            for (int n = 0; n < count; ++n) {
                const QString label = QStringLiteral("%1:%2").arg(args[5]).arg(n);
                const qint64 id
                    = pictures.addPicture(customer, QStringLiteral("1403/01/01"), label, pictureNaming(label));
                std::printf("%lld %s\n", static_cast<long long>(id), qPrintable(label));
            }
        } else if (mode == QLatin1String("add-each") && args.size() == 6) {
            for (qint64 customer = args[3].toLongLong(); customer <= args[4].toLongLong(); ++customer) {
                const QString label = QStringLiteral("%1:%2").arg(args[5]).arg(customer);
                step();
                try {
                    const qint64 id
                        = pictures.addPicture(customer, QStringLiteral("1403/01/01"), label, pictureNaming(label));
                    std::printf("%lld %lld\n", static_cast<long long>(customer), static_cast<long long>(id));
                } catch (const DatabaseError&) {
                    std::printf("%lld refused\n", static_cast<long long>(customer));
                }
            }
        } else if (mode == QLatin1String("delete-each") && args.size() == 5) {
            for (qint64 customer = args[3].toLongLong(); customer <= args[4].toLongLong(); ++customer) {
                step();
                const bool deleted = customers.removeIfNoPictures(customer);
                std::printf("%lld %s\n", static_cast<long long>(customer), deleted ? "deleted" : "kept");
            }
        } else {
            return 2;
        }
        std::puts("done");
        std::fflush(stdout);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
