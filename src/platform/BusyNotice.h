#pragma once
#include <QString>
#include <memory>

class QWidget;

/// A small window saying that the program is busy with one long piece of work that cannot report
/// its progress (a single statement of the database, say), so that a long wait is never a window-
/// less freeze. Shown at once with the wait cursor; gone when the object goes. Without a graphical
/// application (the command-line modes) it shows nothing.
class BusyNotice
{
public:
    explicit BusyNotice(const QString& text);
    ~BusyNotice();
    BusyNotice(const BusyNotice&) = delete;
    BusyNotice& operator=(const BusyNotice&) = delete;

private:
    std::unique_ptr<QWidget> m_window;
};
