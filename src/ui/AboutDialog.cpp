/*
 * Builds a small box showing the program's version, the synthesizer's version and the SoundFont in
 * use; the text is composed once, when the dialog is constructed, so a later bank change does not
 * show in an open box.
 */
#include "AboutDialog.h"

#include "QtSupport.h"
#include "control/SongControl.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QStyle>
#include <QVBoxLayout>

namespace {

// The project has not stated a licence yet (no LICENSE file, no licence in
// the package or the software-centre entry); the box says so rather than
// naming one.
const char* const LicenceLine = "No licence has been stated for this version.";

QString AboutText() {
    const std::string bank = BankInUseCaption();
    // The bank's caption is escaped because the label renders rich text: a "<" or "&" in it would
    // otherwise be read as markup.
    const QString bankLine = bank.empty() ? QString("SoundFont: none found") : "SoundFont: " + Q(bank).toHtmlEscaped();
    // One arg call with all four values fills the places in a single pass, so a "%1" inside a
    // bank's caption stays as it is.
    return QString("<h3>Velmora %1</h3>"
                   "<p>A player for MIDI files, karaoke songs and MusicXML scores.</p>"
                   "<p>%2</p>"
                   "<p>FluidSynth %3<br>%4</p>")
        .arg(VELMORA_VERSION, LicenceLine, Q(SynthVersion()).toHtmlEscaped(), bankLine);
}

} // namespace

TAboutDialog::TAboutDialog(QWidget* parent) : QDialog(parent) {
    // The caption the program has always given this box.
    setWindowTitle("Info Message");
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    auto* icon = new QLabel(this);
    icon->setPixmap(QApplication::windowIcon().isNull()
                        ? style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(48, 48)
                        : QApplication::windowIcon().pixmap(48, 48));
    icon->setAlignment(Qt::AlignTop);
    row->addWidget(icon);
    Text = new QLabel(AboutText(), this);
    Text->setTextFormat(Qt::RichText);
    Text->setWordWrap(true);
    Text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    Text->setMinimumWidth(320);
    row->addWidget(Text, 1);
    layout->addLayout(row);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
    // The dialog keeps to its layout's size hint, so the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void ShowAboutDialog(QWidget* parent) {
    auto* dialog = new TAboutDialog(parent);
    // open() returns at once, so the dialog must live on the heap and delete itself when closed.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}
