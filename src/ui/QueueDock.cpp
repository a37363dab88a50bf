/*
 * Mirrors a play queue in a list widget and turns the user's actions on it into signals. State
 * comes in through ShowQueue alone, which makes row i stand for queue entry i; requests go out as
 * row numbers, and no code here changes the queue. Whoever receives a request is expected to call
 * ShowQueue afterwards, which brings list and queue back into step. The enabled state of the
 * buttons depends on the selected row and the row count, so it is worked out again after either
 * changes.
 */
#include "QueueDock.h"

#include "QtSupport.h"
#include "control/PlayQueue.h"
#include "model/UnitMidiDefinitions.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QHBoxLayout>
#include <QListWidget>
#include <QSignalBlocker>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

TQueueDock::TQueueDock(QWidget* parent) : QDockWidget("Queue", parent) {
    setObjectName("QueueDock");
    auto* body = new QWidget(this);
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(4, 4, 4, 4);

    List = new QListWidget(body);
    List->setSelectionMode(QAbstractItemView::SingleSelection);
    List->setDragDropMode(QAbstractItemView::InternalMove);
    List->setDefaultDropAction(Qt::MoveAction);
    List->setTextElideMode(Qt::ElideRight);
    List->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    List->setToolTip(QString());
    layout->addWidget(List, 1);

    auto* buttons = new QHBoxLayout;
    auto button = [this, body, buttons](QStyle::StandardPixmap icon, const QString& hint) {
        auto* b = new QToolButton(body);
        b->setIcon(style()->standardIcon(icon));
        b->setToolTip(hint);
        buttons->addWidget(b);
        return b;
    };
    ButtonUp = button(QStyle::SP_ArrowUp, "Move the song up");
    ButtonDown = button(QStyle::SP_ArrowDown, "Move the song down");
    ButtonRemove = button(QStyle::SP_DialogDiscardButton, "Remove the song from the queue");
    buttons->addStretch(1);
    layout->addLayout(buttons);
    setWidget(body);

    connect(ButtonUp, &QToolButton::clicked, this, [this] { MoveSelected(-1); });
    connect(ButtonDown, &QToolButton::clicked, this, [this] { MoveSelected(1); });
    connect(ButtonRemove, &QToolButton::clicked, this, [this] {
        // With nothing selected currentRow() is -1, which must not leave here as a queue index.
        if (List->currentRow() >= 0)
            emit RemoveRequested(List->currentRow());
    });
    auto* remove = new QAction("Remove", List);
    remove->setShortcut(QKeySequence::Delete);
    // Limits Delete to the moments when the list itself has the keyboard focus.
    remove->setShortcutContext(Qt::WidgetShortcut);
    List->addAction(remove);
    // Goes through the button, so a disabled button makes the key do nothing as well.
    connect(remove, &QAction::triggered, ButtonRemove, &QToolButton::click);
    connect(List, &QListWidget::itemActivated, this,
            [this](QListWidgetItem* item) { emit PlayRequested(List->row(item)); });
    connect(List, &QListWidget::currentRowChanged, this, &TQueueDock::ShowButtons);
    // A drop has moved a row in the list: the queue follows, once the drop
    // has ended (the list is filled again from the queue).
    connect(
        List->model(), &QAbstractItemModel::rowsMoved, this,
        [this](const QModelIndex&, int start, int, const QModelIndex&, int row) {
            // Qt gives the target as the gap before which the row lands, counted while the moved
            // row is still in its old place. Dragging row 1 below row 3 reports 4, and the entry's
            // final index is 3; dragging row 3 to the top reports 0, which needs no correction.
            emit MoveRequested(start, row > start ? row - 1 : row);
        },
        Qt::QueuedConnection);
    ShowButtons();
}

void TQueueDock::ShowQueue(const TPlayQueue& queue) {
    // Read before rows are deleted, since deleting can change the current row.
    const int selected = List->currentRow();
    // Keeps currentRowChanged quiet while rows are half updated; for that reason ShowButtons is
    // called by hand at the end.
    QSignalBlocker block(List);
    const auto& entries = queue.Entries();
    const int count = int(entries.size());
    // takeItem hands the item over to the caller, so it has to be deleted here.
    while (List->count() > count)
        delete List->takeItem(List->count() - 1);
    // Only the rows whose entry changed are drawn again: a long queue that
    // gains a song or moves to the next one costs one or two rows.
    for (int i = 0; i < count; ++i) {
        const TQueueEntry& entry = entries[size_t(i)];
        const bool current = i == queue.Current();
        // Everything a row's look depends on, joined into one key and stored with the item. A
        // current entry a.mid without a problem text gives "a.mid\n\n*"; when the next song
        // becomes current the key loses its "\n*" and the row is drawn again.
        const QString shown = Q(entry.Path) + '\n' + Q(entry.Problem) + (current ? "\n*" : "");
        QListWidgetItem* item = List->item(i);
        if (item && item->data(Qt::UserRole).toString() == shown)
            continue;
        // An item built with the list as parent is appended, and as all earlier rows exist by now
        // it becomes row i.
        if (!item)
            item = new QListWidgetItem(List);
        item->setData(Qt::UserRole, shown);
        const QString name = Q(ExtractFileName(entry.Path));
        QString tip = Q(entry.Path);
        if (entry.Marked()) {
            item->setText(name + " — " + Q(entry.Problem));
            item->setIcon(style()->standardIcon(QStyle::SP_MessageBoxWarning));
            item->setForeground(palette().brush(QPalette::Disabled, QPalette::Text));
            tip += "\nCan not be played: " + Q(entry.Problem);
        } else {
            // Icon and colour are set back explicitly, because the row may have shown a marked
            // entry before.
            item->setText(name);
            item->setIcon(QIcon());
            item->setForeground(palette().brush(QPalette::Active, QPalette::Text));
        }
        QFont font = List->font();
        font.setBold(current);
        item->setFont(font);
        if (current) {
            // A marked entry keeps its warning icon even when it is current; bold type and the tip
            // still tell that it is.
            if (!entry.Marked())
                item->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
            tip += "\nThe current song";
        }
        item->setToolTip(tip);
    }
    // Selection is kept by row number, not by song. With row 4 selected and three entries left,
    // row 2 is selected; an empty list gives -1.
    List->setCurrentRow(std::min(selected, List->count() - 1));
    ShowButtons();
}

void TQueueDock::MoveSelected(int step) {
    const int row = List->currentRow();
    const int to = row + step;
    if (row < 0 || to < 0 || to >= List->count())
        return;
    emit MoveRequested(row, to);
    // Comes after the signal: a receiver that refreshes the list at once keeps the old row number,
    // and this line then moves the selection along with the song, so repeated clicks carry it
    // further.
    List->setCurrentRow(to);
}

void TQueueDock::ShowButtons() {
    const int row = List->currentRow();
    // Of three rows, the first can only go down and the last only up; with no selection (-1) all
    // three buttons are off.
    ButtonUp->setEnabled(row > 0);
    ButtonDown->setEnabled(row >= 0 && row + 1 < List->count());
    ButtonRemove->setEnabled(row >= 0);
}
