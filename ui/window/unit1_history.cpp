// Settings history: the automatic backups taken before every action that
// overwrites the ECU's settings and once per connection, the history
// window, and the check of what an upload would change.

#include "ui/window/Unit1.h"

#include "ui/text/shownlocale.h"

#include "ui/text/extratexts.h"
#include "ui/dialogs/historydialog.h"
#include "ui/dialogs/uploaddiffdialog.h"

#include "ui/dialogs/Unit7.h"
#include "ecu/ecuclass_k8.h"

#include "ui/dialogs/Msgdlg_.h"

#include <QDateTime>
#include <QDir>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

namespace {
// How often, after link-up, the window looks for the first settings report.
constexpr int kLinkUpPollMs = 50;
} // namespace

QString TForm1::ExtraText(const char *id) const
{
    return ExtraTexts::text(id, LangMsg(1));
}

BackupHistory *TForm1::history()
{
    if (!m_history) {
        m_history = new BackupHistory(m_options.historyDir, this);
        m_history->setObjectName(QStringLiteral("BackupHistory"));
        connect(m_history, &BackupHistory::failed, this, [this](const QString &why) {
            // Shown, never silent: the fitter must know the safety net is off.
            m_backupNote = ExtraText(ExtraTexts::kBackupFailed) + QLatin1Char(' ') + why;
            refreshLinkStatus();
        });
        connect(m_history, &BackupHistory::written, this, [this](const QString &path) {
            rememberForUndo(path);
            if (m_backupNote.isEmpty())
                return;
            m_backupNote.clear();
            refreshLinkStatus();
        });
        connect(m_history, &BackupHistory::datedLater, this, [this](int count) { noteBackupsDatedLater(count); });
    }
    return m_history;
}

void TForm1::BackupEcu(BackupHistory::Action action)
{
    // Without a link the image holds the program's start values, not an
    // ECU's settings: nothing worth keeping.
    if (!Ecu || !Ecu->IsLinkUp())
        return;
    history()->backup(SettingsRecord::Encode(SettingsFromImage(*Ecu)), Ecu->EcuVersionMajor,
                      Ecu->EcuVersionMinor, action, action == BackupHistory::Action::LinkUp);
}

bool TForm1::BackupEcuNow(BackupHistory::Action action)
{
    if (!Ecu || !Ecu->IsLinkUp())
        return true;
    QString why;
    int later = 0;
    const QString path = BackupHistory::writeNow(
        history()->directory(), SettingsRecord::Encode(SettingsFromImage(*Ecu)), Ecu->EcuVersionMajor,
        Ecu->EcuVersionMinor, action, QDateTime::currentDateTime(), BackupHistory::kKeep, false, &why, nullptr,
        &later);
    if (!path.isEmpty()) {
        rememberForUndo(path);
        noteBackupsDatedLater(later);
    }
    if (path.isEmpty()) {
        m_backupNote = ExtraText(ExtraTexts::kBackupFailed) + QLatin1Char(' ') + why;
        refreshLinkStatus();
        return false;
    }
    if (!m_backupNote.isEmpty()) {
        m_backupNote.clear();
        refreshLinkStatus();
    }
    return true;
}

void TForm1::noteBackupsDatedLater(int count)
{
    if (count == m_backupsDatedLater)
        return;
    m_backupsDatedLater = count;
    refreshLinkStatus();
}

bool TForm1::EcuSettingsKnown() const
{
    return !Ecu || !Ecu->IsLinkUp() || Ecu->StatusDecodeCount != m_linkUpStatusBaseline;
}

void TForm1::ArmLinkUpBackup()
{
    if (!Ecu)
        return;
    if (!LinkUpBackupPoll) {
        LinkUpBackupPoll = new QTimer(this);
        LinkUpBackupPoll->setObjectName(QStringLiteral("LinkUpBackupPoll"));
        LinkUpBackupPoll->setInterval(kLinkUpPollMs);
        connect(LinkUpBackupPoll, &QTimer::timeout, this, [this] {
            if (!Ecu || !Ecu->IsLinkUp() || m_closeState != CloseState::Running) {
                LinkUpBackupPoll->stop(); // the next link-up arms it again
                return;
            }
            // Until the first status packet after link-up the image holds
            // what it held before, not this ECU's settings.
            if (Ecu->StatusDecodeCount == m_linkUpStatusBaseline)
                return;
            LinkUpBackupPoll->stop();
            BackupEcu(BackupHistory::Action::LinkUp);
        });
    }
    m_linkUpStatusBaseline = Ecu->StatusDecodeCount;
    LinkUpBackupPoll->start();
}

bool TForm1::ConfirmUpload(const EcuSettings &settings, const QString &fileName)
{
    UploadDiffDialog check(SettingsFromImage(*Ecu), settings, fileName,
                           [this](const char *id) { return ExtraText(id); }, LangMsg(48), this);
    check.setFont(font());
    return check.exec() == QDialog::Accepted;
}

void TForm1::RunUpload(const EcuSettings &settings)
{
    TForm7 upload(*Ecu, msgdlg, [this](int n) { return LangMsg(n); }, this);
    upload.setFont(font());
    upload.ExtraText = [this](const char *id) { return ExtraText(id); };
    // The read-outs behind say what the dialog knows: the link is gone.
    upload.LinkChanged = [this](bool up) {
        setLiveStale(!up);
        refreshLinkStatus();
    };
    // Taken when the first command is about to go out, so it holds what
    // the ECU had then, and an upload cancelled in time leaves no backup.
    // The upload waits for it on disk: without it nothing goes out unless
    // the fitter says so.
    upload.BeforeSend = [this, dialog = QPointer<TForm7>(&upload)](std::function<void(bool)> proceed) {
        // Without a link the image holds no ECU's settings to keep, and
        // the upload fails on its own.
        if (!Ecu || !Ecu->IsLinkUp()) {
            proceed(true);
            return;
        }
        history()->backupThen(
            SettingsRecord::Encode(SettingsFromImage(*Ecu)), Ecu->EcuVersionMajor, Ecu->EcuVersionMinor,
            BackupHistory::Action::BeforeUpload, [this, dialog, proceed](bool ok, const QString &pathOrError) {
                // Cancelled (or closed) while the backup was being written.
                if (!dialog || !dialog->waitingToStart())
                    return;
                if (ok)
                    dialog->BackupPath = pathOrError; // offered if the upload fails
                proceed(ok || AskUploadWithoutBackup(pathOrError, dialog));
            });
    };
    m_uploading = true;
    m_upload = &upload;
    refreshLinkStatus();
    upload.UploadSettings(settings);
    m_upload = nullptr;
    m_uploading = false;
    if (m_closeState != CloseState::Running)
        return; // closing: Ecu is going, nothing more may be sent or shown
    if (upload.succeeded())
        showActionNote(ExtraTexts::kUploadDone);
    refreshLinkStatus();
}

bool TForm1::AskUploadWithoutBackup(const QString &why, QWidget *parent)
{
    return AskWithoutBackup(why, ExtraText(ExtraTexts::kBackupFailedAsk), ExtraText(ExtraTexts::kUploadWithoutBackup),
                            QStringLiteral("UploadWithoutBackup"), QStringLiteral("DoNotUpload"), parent);
}

bool TForm1::AskWithoutBackup(const QString &why, const QString &question, const QString &goOnText,
                              const QString &goOnName, const QString &stopName, QWidget *parent)
{
    QMessageBox box(QMessageBox::Warning, QString::fromLatin1(Tmsgdlg::kCaption), question.arg(why),
                    QMessageBox::NoButton, parent);
    box.setObjectName(QStringLiteral("BackupFailedQuestion"));
    box.setFont(font());
    QPushButton *goOn = box.addButton(goOnText, QMessageBox::AcceptRole);
    goOn->setObjectName(goOnName);
    QPushButton *stop = box.addButton(LangMsg(48), QMessageBox::RejectRole);
    stop->setObjectName(stopName);
    // Enter and Escape both keep the ECU as it is.
    box.setDefaultButton(stop);
    box.setEscapeButton(stop);
    box.exec();
    return box.clickedButton() == goOn;
}

void TForm1::Gecmis1Click()
{
    if (!Ecu)
        return;
    HistoryDialog dialog(history()->directory(), [this] { return SettingsFromImage(*Ecu); },
                         Ecu->IsLinkUp(), [this](const char *id) { return ExtraText(id); },
                         ExtraText(ExtraTexts::kHistoryClose), this);
    dialog.setFont(font());
    dialog.setDateLocale(ShownLocale(LangMsg(1)));
    // A backup still being written (or one taken while the window is open)
    // shows up when it is on disk; nothing waits for the disk here.
    connect(m_history, &BackupHistory::written, &dialog, [&dialog] { dialog.reload(); });
    if (dialog.exec() != QDialog::Accepted || !dialog.chosen())
        return;
    // The same road as loading a file, after the comparison the fitter has
    // just looked at.
    if (!Ecu->IsLinkUp())
        return;
    Ecu->ClearEvents();
    RunUpload(*dialog.chosen());
    if (m_closeState != CloseState::Running || !Ecu)
        return; // a signal closed the window meanwhile
    WireEcuEvents();
    Ecu->EventsEnabled = 1;
    Ecu->FireSettingEvents();
    if (!Ecu->IsLinkUp())
        OnLinkLost();
}
