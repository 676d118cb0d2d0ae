#pragma once

// Unit7 / TForm7: the upload dialog ("Please hold whilst settings loading
// to ECU…"), after "Load from File" or the history's "Load into ECU".
// Given a validated settings record it waits about a second (the only
// moment Cancel works), then sends every setting to the ECU through
// UploadSequence with a progress bar, and closes once the ECU's own report
// matches the file. A failure turns the dialog itself into the one message
// about it ("ECU Communication Error", that the ECU holds part of the file,
// which fields), with "Send the file again" and "Load the backup" offered
// while the link is up, and "Finish" to close. Its waits run on the link's
// clock (Tecu::clock()).

#include "files/settingsrecord.h"

#include <QDialog>

#include <functional>
#include <memory>

class CopyAnimation;
class QFrame;
class QLabel;
class QProgressBar;
class QPushButton;
class ClockTimer;
class Tecu;
class Tmsgdlg;
#include "ecu/uploadsequence.h"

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
    ClockTimer *tt = nullptr;          // one-shot, about 1 s: starts the upload

    // Called once, when the first command of the upload is about to go out
    // (not when the upload is cancelled in time). The upload starts once it
    // calls `proceed(true)`, and ends with nothing sent on `proceed(false)`;
    // until then Cancel still works. Without it the upload starts at once.
    std::function<void(std::function<void(bool)> proceed)> BeforeSend;
    // Our own texts by id (ExtraTexts); unset: the id itself.
    std::function<QString(const char *)> ExtraText;
    // The backup taken before the upload, offered after a failure.
    QString BackupPath;
    // While a failure is shown: the link went down (false) or came back.
    std::function<void(bool linkUp)> LinkChanged;

    QPushButton *SendAgain = nullptr;  // after a failure: the same file once more
    QPushButton *LoadBackup = nullptr; // after a failure: the backup taken before

    // The program is closing: no command goes out from now on and the
    // dialog closes. Returns what the ECU was left with (empty when
    // nothing of the file had been sent).
    QString ShutDown();
    // A failure is being shown (the dialog stays open for it).
    bool showsFailure() const { return m_failed; }

    void FormCreate(); // texts in the current language
    void ttTimer();    // the upload starts
    void Btn1Click();  // "Cancel"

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
    void showFailure();
    void watchLink();
    void refit();
    void sendAgain(const EcuSettings &settings);
    QString extra(const char *id) const;
    QString differenceText(const UploadSequence::Difference &d) const;

    Tecu &m_ecu;
    Tmsgdlg *m_msgdlg;
    std::function<QString(int)> m_langMsg;
    std::unique_ptr<UploadSequence> m_sequence;
    EcuSettings m_settings;
    bool m_finished = false;
    bool m_askedBeforeSend = false;
    bool m_failed = false;
    bool m_shuttingDown = false;
    bool m_linkShownUp = true;
    ClockTimer *m_linkWatch = nullptr;
};
