// Settings history: the automatic backups taken before every action that
// overwrites the ECU's settings and once per connection, and the history
// window. Loading a settings set into the ECU is unit1_file.cpp's.

#include "ui/window/Unit1.h"

#include "ui/text/shownlocale.h"

#include "ui/text/extratexts.h"
#include "ui/dialogs/historydialog.h"

#include "ecu/ecuclass_k8.h"
#include "ecu/ecusession.h"

#include "ui/dialogs/Msgdlg_.h"

#include <QDir>
#include <QMessageBox>
#include <QPushButton>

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
    history()->backup(Session->settingsRecord(), Ecu->EcuVersionMajor, Ecu->EcuVersionMinor, action,
                      action == BackupHistory::Action::LinkUp);
}

bool TForm1::BackupEcuNow(BackupHistory::Action action)
{
    if (!Ecu || !Ecu->IsLinkUp())
        return true;
    const EcuSession::Backup backup = Session->backupNow(history()->directory(), action);
    if (!backup.ok()) {
        m_backupNote = ExtraText(ExtraTexts::kBackupFailed) + QLatin1Char(' ') + backup.error;
        refreshLinkStatus();
        return false;
    }
    rememberForUndo(backup.path);
    noteBackupsDatedLater(backup.datedLater);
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
    return !Ecu || !Ecu->IsLinkUp() || Session->settingsReported();
}

void TForm1::ArmLinkUpBackup()
{
    if (!Ecu)
        return;
    if (!LinkUpBackupPoll) {
        LinkUpBackupPoll = new ClockTimer(*m_clock, this);
        LinkUpBackupPoll->setObjectName(QStringLiteral("LinkUpBackupPoll"));
        LinkUpBackupPoll->setInterval(kLinkUpPollMs);
        connect(LinkUpBackupPoll, &ClockTimer::timeout, this, [this] {
            if (!Ecu || !Ecu->IsLinkUp() || m_closeState != CloseState::Running) {
                LinkUpBackupPoll->stop(); // the next link-up arms it again
                return;
            }
            // Until the first status packet after link-up the image holds
            // what it held before, not this ECU's settings.
            if (!Session->settingsReported())
                return;
            LinkUpBackupPoll->stop();
            BackupEcu(BackupHistory::Action::LinkUp);
        });
    }
    Session->noteLinkUp();
    // A recording played back is no ECU on the line: its settings, dated
    // now, would pass in the history for a car's, and the next real
    // connection would be compared with them.
    if (m_playbackActive) {
        LinkUpBackupPoll->stop();
        return;
    }
    LinkUpBackupPoll->start();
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
    ShowEcuAfterLoad();
}
