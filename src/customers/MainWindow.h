#pragma once
#include "platform/ProgramWindow.h"

#include <memory>

class DataModule;
class DatasetGrid;
class Dataset;
class QLabel;
class QLineEdit;
class QToolButton;

/// The main window, the hub of the program after login: the customer register as a grid, the
/// incremental search box above it and the toolbar (new, edit, delete, pictures, password,
/// About, exit). It owns the customer list it shows: each search or reload asks the store for a
/// new list and shows that one in place of the last. The list's current row is the selected
/// customer, which the window hands to the customer editor and the pictures window it opens
/// modally.
class MainWindow : public ProgramWindow
{
    Q_OBJECT
public:
    explicit MainWindow(DataModule& database, QWidget* parent = nullptr);
    ~MainWindow() override;

    /// Reloads the whole register, ordered by id; the first customer becomes current.
    void showRegister();
    /// The customer list the grid shows (nullptr before the first is read); its current row is
    /// the selected customer.
    Dataset* customerList() const { return m_customers.get(); }

    QLabel* searchLabel;
    QLineEdit* searchEdit; ///< the search box
    DatasetGrid* customerGrid;
    QToolButton* exitButton;
    QToolButton* addCustomerButton;
    QToolButton* editCustomerButton;
    QToolButton* deleteCustomerButton;
    QToolButton* openPicturesButton;
    QToolButton* aboutButton;
    QToolButton* changePasswordButton;

public slots:
    /// Lists the customers the search box's text finds (all of them for an empty box).
    void searchCustomers();
    /// Asks whether to end the program and whether to back up first; ends it when confirmed.
    void askToExit();
    /// Opens the customer editor for a new customer; the one stored becomes current.
    void addCustomer();
    /// Opens the customer editor on the selected customer (nothing when the list is empty).
    void editCustomer();
    /// Opens the pictures window on the selected customer (nothing when the list is empty).
    void openPictures();
    /// Deletes the selected customer after asking, unless picture records refer to them.
    void deleteCustomer();
    void showAbout();
    void changePassword();

protected:
    void activated() override;
    void showEvent(QShowEvent* event) override;
    /// A close request (window manager, Alt+F4) asks the exit button's questions: the program
    /// ends or the window stays on screen, never hidden with the program still running.
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    /// Shows `list` in the grid in place of the list shown so far.
    void showList(std::unique_ptr<Dataset> list);
    /// After a list could not be read: the grid shows no rows rather than the rows of before.
    void clearList();
    /// The customer list when it holds a customer, else nullptr.
    Dataset* nonEmptyList();
    /// Lists again what the search box lists, the customer `id` (unless 0) current and in view;
    /// when the text does not list them, the search box is emptied and the whole register shown.
    void showCustomer(qint64 id);
    std::unique_ptr<Dataset> m_customers;
    bool m_askingToExit = false;
    DataModule& m_database; ///< the data module this window works on
};

extern MainWindow* mainWindow;
