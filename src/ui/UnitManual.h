// The manual window: a fixed help text.
#pragma once

#include <QWidget>

class QPlainTextEdit;

class TFormManual : public QWidget {
    Q_OBJECT
public:
    explicit TFormManual(QWidget* parent = nullptr);
    QPlainTextEdit* MemoManual = nullptr;
};

// The lines of the manual.
QStringList ManualLines();
