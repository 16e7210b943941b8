#pragma once
// Helpers shared by the customer-register tests: filling the customer table and reading lists.

#include "customers/CustomerStore.h"
#include "data/Transaction.h"
#include "data/DataModule.h"
#include "testutils.h"

#include <QList>
#include <QTest>

namespace fixtures {

/// Stores the customers in one transaction, through the table dataset; ids follow in order.
inline void addCustomers(DataModule& dm, const QList<CustomerRecord>& customers)
{
    Transaction transaction(dm.ConnectionName());
    CustomerStore store(dm);
    for (const CustomerRecord& customer : customers)
        store.add(customer);
    transaction.Commit();
}

/// A customer with a unique, valid mobile number made from `n`.
inline CustomerRecord numbered(int n, const QString& name = QStringLiteral("n"),
                               const QString& family = QStringLiteral("f"),
                               const QString& phone = QStringLiteral("88776655"))
{
    return {name, family, phone, QStringLiteral("091%1").arg(n, 8, 10, QLatin1Char('0'))};
}

/// Stores a customer with a chosen id (ids the program itself would never assign, too).
inline void addWithId(DataModule& dm, qint64 id, const QString& name)
{
    const QString overriding
        = dm.Driver().Kind() == QLatin1String("postgresql") ? QStringLiteral(" OVERRIDING SYSTEM VALUE") : QString();
    dm.Execute(QStringLiteral("INSERT INTO Customer (id, name, family, nf, phone, mobail)%1 "
                              "VALUES (%2, '%3', 'f', '%3 f', '1', 'x%2')")
                   .arg(overriding)
                   .arg(id)
                   .arg(name));
}

using testutils::ids;

/// A picture record of the customer, so that it may not be deleted.
inline void addPictureRecord(DataModule& dm, qint64 customer)
{
    dm.Table_imageinfo->Append();
    dm.Table_imageinfo->SetFieldValue(QStringLiteral("Radif_customer"), customer);
    dm.Table_imageinfo->SetFieldValue(QStringLiteral("DDate"), QStringLiteral("1403/01/01"));
    dm.Table_imageinfo->SetFieldValue(QStringLiteral("Description"), QStringLiteral("عروسی"));
    dm.Table_imageinfo->Post();
}

} // namespace fixtures
