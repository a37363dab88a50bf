// The manual window: a fixed help text, shown from its top.
#pragma once

#include <QWidget>

class QPlainTextEdit;

class TFormManual : public QWidget {
    Q_OBJECT
public:
    explicit TFormManual(QWidget* parent = nullptr);
    QPlainTextEdit* MemoManual = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
};

// The lines of the manual.
QStringList ManualLines();
