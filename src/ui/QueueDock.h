// The play queue's dock: the songs in their order, the current one marked,
// an entry that cannot be played with its reason; entries are reordered by
// drag and drop or the Up and Down buttons, removed, and played by a double
// click. The dock only shows and asks: the main window changes the queue and
// shows it again.
#pragma once

#include <QDockWidget>

class QListWidget;
class QToolButton;
class TPlayQueue;

class TQueueDock : public QDockWidget {
    Q_OBJECT
public:
    explicit TQueueDock(QWidget* parent = nullptr);

    // Lists the queue's entries again, keeping the selected row.
    void ShowQueue(const TPlayQueue& queue);

    QListWidget* List = nullptr;
    QToolButton* ButtonUp = nullptr;
    QToolButton* ButtonDown = nullptr;
    QToolButton* ButtonRemove = nullptr;

signals:
    void PlayRequested(int index);
    void MoveRequested(int from, int to);
    void RemoveRequested(int index);

private:
    void MoveSelected(int step);
    void ShowButtons();
};
