// The progress of a long job (a download from the modem, a storage job): a line of text, a bar
// and Cancel. Cancel is asked for once: the button then stays disabled while the job finishes
// the step in flight, whose answer ends the job.
//
//   auto* progress = new QLXProgress(window);
//   progress->setRange(total);               // 0: no known end, the bar just moves
//   progress->setValue(done);  progress->setText(text);
//   connect(progress, &QLXProgress::cancelled, this, [this] { m_stop = true; });
#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

class QLXProgress : public QWidget {
    Q_OBJECT
public:
    explicit QLXProgress(QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const;
    // The number of steps; 0 shows a busy bar without an end.
    void setRange(int maximum);
    int maximum() const;
    // Clamped into 0 .. maximum.
    void setValue(int value);
    int value() const;

    // The button's text ("Cancel" from the strings table by default).
    void setCancelText(const QString& text);
    void setCancelEnabled(bool enabled);
    void setCancelVisible(bool visible);
    // Whether Cancel was pressed (until reset).
    bool isCancelRequested() const { return m_cancelRequested; }
    // A fresh job: value 0, Cancel enabled again.
    void reset();

    QPushButton* cancelButton() const { return m_cancel; }
    QProgressBar* bar() const { return m_bar; }

public slots:
    // As a press of Cancel (also for Escape in the window that holds the panel).
    void requestCancel();

signals:
    // Once per job, at the first press of Cancel.
    void cancelled();

private:
    QLabel* m_text;
    QProgressBar* m_bar;
    QPushButton* m_cancel;
    bool m_cancelRequested = false;
    bool m_cancelEnabled = true;
};
