// Qt's own texts read Persian once the program has loaded its translations: the standard buttons
// of a message box, a text field's context menu, and the default direction right to left.

#include "platform/Translations.h"
#include "testutils.h"

#include <QAbstractButton>
#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QRegularExpression>

namespace {
/// Persian letters and nothing Latin (mnemonics and a menu entry's shortcut aside).
bool readsPersian(QString text)
{
    text = text.section(QLatin1Char('\t'), 0, 0); // the shortcut after a tab stays as typed
    text.remove(QLatin1Char('&'));
    return text.contains(QRegularExpression(QStringLiteral("[\\x{0600}-\\x{06FF}]")))
        && !text.contains(QRegularExpression(QStringLiteral("[A-Za-z]")));
}
} // namespace

class TestTranslations : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY2(Translations::LoadQtPersian(), "Qt's Persian translations are missing (qt6-translations-l10n)");
        QVERIFY(Translations::LoadQtPersian()); // a second call changes nothing
        QCOMPARE(QGuiApplication::layoutDirection(), Qt::RightToLeft);
    }

    void messageBoxButtons_data()
    {
        QTest::addColumn<int>("button");
        QTest::newRow("Yes") << int(QMessageBox::Yes);
        QTest::newRow("No") << int(QMessageBox::No);
        QTest::newRow("OK") << int(QMessageBox::Ok);
        QTest::newRow("Cancel") << int(QMessageBox::Cancel);
    }
    void messageBoxButtons()
    {
        QFETCH(int, button);
        QMessageBox box(QMessageBox::Warning, QStringLiteral("مروانا"), QStringLiteral("پرسش"),
                        QMessageBox::Yes | QMessageBox::No | QMessageBox::Ok | QMessageBox::Cancel);
        box.show();
        const QString text = box.button(QMessageBox::StandardButton(button))->text();
        QVERIFY2(readsPersian(text), qPrintable(text));
        box.hide();
    }

    void textFieldContextMenu()
    {
        QLineEdit field;
        field.setText(QStringLiteral("متن"));
        std::unique_ptr<QMenu> menu(field.createStandardContextMenu());
        int entries = 0;
        for (QAction* action : menu->actions()) {
            if (action->isSeparator())
                continue;
            ++entries;
            QVERIFY2(readsPersian(action->text()), qPrintable(action->text()));
        }
        QVERIFY(entries > 0);
    }
};

MORVANA_TEST_MAIN(TestTranslations)
#include "test_translations.moc"
