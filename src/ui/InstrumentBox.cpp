/*
 * Fills a combo box with strip entries and translates between its rows and those entries. Rows and
 * entries differ, because separators and family headings take up rows, so the entry number travels
 * as item data and lookups go through that. Entry 0 is the first row and the fallback in both
 * directions.
 */
#include "InstrumentBox.h"

#include "QtSupport.h"
#include "control/Names.h"
#include "model/UnitMidiDefinitions.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QFont>
#include <QStandardItemModel>

// Signals stay blocked while the box is rebuilt, so clearing and refilling it is not reported as a
// choice.
void FillInstrumentBox(QComboBox* box) {
    const QSignalBlocker block(box);
    box->clear();
    int entry = 0;
    for (const char* text :
         {LinguaTextOriginal, LinguaTextPiano, LinguaTextDoDo, LinguaTextOboe, LinguaTextViolin, LinguaTextRhythm})
        box->addItem(text, entry++);
    auto* model = qobject_cast<QStandardItemModel*>(box->model());
    for (int family = 0; family < 16; ++family) {
        box->insertSeparator(box->count());
        box->addItem(ProgramFamilies[family]);
        if (model) {
            QStandardItem* heading = model->item(box->count() - 1);
            // Without flags the heading can be neither selected nor enabled.
            heading->setFlags(Qt::NoItemFlags);
            QFont bold = box->font();
            bold.setBold(true);
            heading->setFont(bold);
        }
        // Eight programs to a family: family 2 lists programs 16 to 23.
        for (int p = family * 8; p < family * 8 + 8; ++p)
            box->addItem("    " + Q(ProgramName(p)), FirstProgramEntry + p);
    }
    // As wide as a usual name in the strip; the list as wide as its longest.
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    box->setMinimumContentsLength(16);
    box->view()->setMinimumWidth(box->view()->sizeHintForColumn(0) + 24);
    box->setMaxVisibleItems(24);
}

void ShowStripEntry(QComboBox* box, int entry) {
    const int index = box->findData(entry);
    box->setCurrentIndex(index >= 0 ? index : 0);
}

int ChosenStripEntry(const QComboBox* box) {
    const QVariant entry = box->currentData();
    // With no current row, or one without data, the entry is 0.
    return entry.isValid() ? entry.toInt() : 0;
}

void ShowOriginalInstrument(QComboBox* box, int ch) {
    const QString caption = Q(OriginalEntryCaption(ch));
    if (box->itemText(0) != caption)
        box->setItemText(0, caption);
}
