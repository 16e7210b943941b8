#pragma once
#include "platform/Form.h"

class DatasetGrid;
class QLabel;
class QLineEdit;
class QToolButton;

/// The main window, the hub of the program after login: the customer register as a grid, the
/// incremental search box above it and the toolbar (new, edit, delete, pictures, password,
/// About, exit). It works on the customer list `DM->Query_Customer`, whose current row is the
/// selected customer, and opens the other windows modally.
class TFormMain : public TForm
{
    Q_OBJECT
public:
    explicit TFormMain(QWidget* parent = nullptr);

    /// Reloads the whole register, ordered by id; the first customer becomes current.
    void View();
    /// Opens the customer editor on the selected customer (nothing when the list is empty).
    void Loadedit();
    /// Opens the pictures window on the selected customer (nothing when the list is empty).
    void Loadimg();

    QLabel* Label1;
    QLineEdit* Edit1; ///< the search box
    DatasetGrid* DBGrid1;
    QToolButton* sSpeedButton1; ///< exit
    QToolButton* sSpeedButton2; ///< new customer
    QToolButton* sSpeedButton3; ///< edit customer
    QToolButton* sSpeedButton4; ///< delete customer
    QToolButton* sSpeedButton5; ///< pictures
    QToolButton* sSpeedButton6; ///< About
    QToolButton* sSpeedButton7; ///< change password

public slots:
    void Edit1KeyUp();
    void DBGrid1DblClick();
    void sSpeedButton1Click();
    void sSpeedButton2Click();
    void sSpeedButton3Click();
    void sSpeedButton4Click();
    void sSpeedButton5Click();
    void sSpeedButton6Click();
    void sSpeedButton7Click();

protected:
    void FormActivate() override;
    void showEvent(QShowEvent* event) override;
    /// A close request (window manager, Alt+F4) asks the exit button's questions: the program
    /// ends or the window stays on screen, never hidden with the program still running.
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    /// Shows the customer list in the grid.
    void attachList();
    /// Lists again what the search box lists, the customer `id` (unless 0) current and in view;
    /// when the text does not list them, the search box is emptied and the whole register shown.
    void showCustomer(qint64 id);
    bool m_askingToExit = false;
};

extern TFormMain* FormMain;
