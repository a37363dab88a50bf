// The About box: what the program is, its version (the one `velmora
// --version` prints), its licence, the synthesizer library's version and the
// SoundFont in use.
#pragma once

#include <QDialog>

class QLabel;

class TAboutDialog : public QDialog {
    Q_OBJECT
public:
    explicit TAboutDialog(QWidget* parent = nullptr);

    QLabel* Text = nullptr; // the whole text, for the window tests
};

// Shows the About box over parent, modal to it but not blocking; it is
// deleted when closed.
void ShowAboutDialog(QWidget* parent);
