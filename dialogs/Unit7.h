#pragma once

// Unit7 / TForm7: the upload dialog ("Please hold whilst settings loading
// to ECU…"), after "Load from File" or the history's "Load into ECU".
// Given a validated settings record it waits about a second (the only
// moment Cancel works), then sends every setting to the ECU through
// UploadSequence with a progress bar, and closes. A failure shows
// "ECU Communication Error" through the message dialog.

#include "files/settingsrecord.h"

#include <QDialog>

#include <functional>
#include <memory>

class CopyAnimation;
class QFrame;
class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;
class Tecu;
class Tmsgdlg;
class UploadSequence;

class TForm7 : public QDialog {
    Q_OBJECT

public:
    static constexpr int kStartDelayMs = 1000;

    // `langMsg` gives line N of the current language table.
    TForm7(Tecu &ecu, Tmsgdlg *msgdlg, std::function<QString(int)> langMsg, QWidget *parent = nullptr);
    ~TForm7() override;

    // Runs the whole upload of `settings`; returns when the dialog has closed.
    void UploadSettings(const EcuSettings &settings);

    CopyAnimation *Animate1 = nullptr; // file-copy animation at the top
    QLabel *Label1 = nullptr;          // "Please hold whilst settings loading to ECU…"
    QProgressBar *pr = nullptr;        // upload progress, one step per command
    QFrame *Bevel1 = nullptr;          // line above the button
    QPushButton *Btn1 = nullptr;       // "Cancel" (works only before the upload starts)
    QTimer *tt = nullptr;              // one-shot, about 1 s: starts the upload

    // Called once, when the first command of the upload is about to go out
    // (not when the upload is cancelled in time). The upload starts once it
    // calls `proceed(true)`, and ends with nothing sent on `proceed(false)`;
    // until then Cancel still works. Without it the upload starts at once.
    std::function<void(std::function<void(bool)> proceed)> BeforeSend;

    void FormCreate(); // texts in the current language
    void ttTimer();    // the upload starts
    void Btn1Click();  // "Cancel"

    // Time in the caller's hands (tests): the start delay does not run
    // (call ttTimer() when it is over) and the upload's waits are the
    // sequence's manual timing (see UploadSequence). Set before the start
    // delay is over; stops a delay already running.
    void setManualTiming(bool manual);

    bool started() const;
    // BeforeSend was called and has not answered yet (nor was it cancelled).
    bool waitingToStart() const { return m_askedBeforeSend && !m_sequence && !m_finished; }
    bool succeeded() const;
    UploadSequence *sequence() const { return m_sequence.get(); }

public slots:
    void reject() override; // Escape and Cancel: only before the first tick

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void proceed(bool go);
    void startSequence();
    void sequenceFinished(bool ok);

    Tecu &m_ecu;
    Tmsgdlg *m_msgdlg;
    std::function<QString(int)> m_langMsg;
    std::unique_ptr<UploadSequence> m_sequence;
    EcuSettings m_settings;
    bool m_finished = false;
    bool m_askedBeforeSend = false;
    bool m_manualTiming = false;
};
