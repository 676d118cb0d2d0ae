// Settings files and the transfer of a whole settings set to and from the
// ECU. Loading a settings set lives here whole, wherever it comes from (the
// file dialog, a file named at start, the history window): the checks, what
// it would change, the backup and the upload, and the window afterwards.

#include "ui/window/Unit1.h"

#include "ui/dialogs/Msgdlg_.h"
#include "ui/dialogs/Unit3.h"
#include "ui/dialogs/Unit7.h"
#include "ui/dialogs/uploaddiffdialog.h"
#include "ecu/ecuclass_k8.h"
#include "ecu/ecusession.h"
#include "files/settingsrecord.h"
#include "ui/text/extratexts.h"

#include <QLocale>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

namespace {

// The name the fitter chose, or empty on cancel. A name typed without an
// extension gets ".DEF", in the dialog as in the settings-file rule (and
// pellamor-cli); a dialog suffix of "ECU" would quietly win over the rule.
QString chooseFile(QFileDialog *dialog, const QString &filter)
{
    dialog->setNameFilter(filter);
    dialog->setDefaultSuffix(QStringLiteral("DEF"));
    if (dialog->exec() != QDialog::Accepted)
        return {};
    return dialog->selectedFiles().value(0);
}

} // namespace

void TForm1::adosyayayazExecute()
{
    using namespace SettingsRecord;
    // From link-up until the ECU's first settings report the image holds
    // what it held before (start values, or another ECU's): saved, they
    // would pass for this ECU's settings. pellamor-cli save waits for the
    // report; here the fitter is told and saves again a moment later.
    auto refuseUnknown = [this] {
        if (EcuSettingsKnown())
            return false;
        msgdlg->ShowMsg(ExtraText(ExtraTexts::kSettingsNotReported), LangMsg(kMsgFinish));
        return true;
    };
    if (refuseUnknown())
        return;
    // No ECU has answered since the start: the image holds the program's
    // start values, which would pass for a car's settings in a file.
    if (!EcuHasSpoken) {
        msgdlg->ShowMsg(ExtraText(ExtraTexts::kSaveNoEcu), LangMsg(kMsgFinish));
        return;
    }
    Ecu->EventsEnabled = 0; // nothing reaches the window while the dialog is open
    // Lower-case names too: files copied from other systems often are. A
    // name typed without an extension is saved as .DEF: shown as well.
    const QString chosen = chooseFile(sd(), QStringLiteral("Ecu files (*.ECU *.ecu *.DEF)"));
    // The link may have gone and come back while the dialog was open.
    if (!chosen.isEmpty() && !refuseUnknown()) {
        const QByteArray record = Session->settingsRecord();
        const QString path = WithDefaultExtension(chosen);
        QString why;
        if (!WriteFile(path, record, &why))
            msgdlg->ShowMsg(LangMsg(kMsgCannotWrite) + QStringLiteral("\n%1: %2").arg(path, why), LangMsg(kMsgFinish));
        else
            // The dialog has already added .DEF to a name typed without an
            // extension; a .DEF file is said to be one.
            showActionNote(path.endsWith(QLatin1String(".DEF")) ? ExtraTexts::kFileSavedDef : ExtraTexts::kFileSaved,
                           QDir::toNativeSeparators(path));
    }
    Ecu->EventsEnabled = 1;
}

void TForm1::adosyadanokuExecute()
{
    LoadSettingsFile(QString());
}

void TForm1::LoadSettingsFile(const QString &path)
{
    using namespace SettingsRecord;
    if (!Ecu->IsLinkUp())
        return;
    Ecu->ClearEvents(); // no handler runs until the upload is over
    const QString chosen = path.isEmpty() ? chooseFile(od(), QStringLiteral("Ecu Files (*.ECU *.ecu *.DEF)")) : path;
    if (!chosen.isEmpty()) {
        // The same checks as pellamor-cli's: kind, size, signature,
        // checksum, then every field's range.
        const Loaded file = LoadFile(WithDefaultExtension(chosen));
        if (!file.ok())
            msgdlg->ShowMsg(LangMsg(file.message) + QLatin1Char('\n') + file.detail, LangMsg(kMsgFinish));
        else if (ConfirmUpload(file.settings, chosen))
            RunUpload(file.settings);
    }
    ShowEcuAfterLoad();
}

void TForm1::ShowEcuAfterLoad()
{
    // A signal may have closed the window while a dialog was open: Ecu is
    // on its way out and the ECU released.
    if (m_closeState != CloseState::Running || !Ecu)
        return;
    WireEcuEvents();
    Ecu->EventsEnabled = 1;
    Ecu->FireSettingEvents(); // every control shows what the ECU now holds
    // A link lost during the upload was announced to nobody: show it now.
    if (!Ecu->IsLinkUp())
        OnLinkLost();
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
        Session->backupThen(
            *history(), BackupHistory::Action::BeforeUpload, [this, dialog, proceed](bool ok, const QString &pathOrError) {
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

void TForm1::aecuyekaydetExecute()
{
    Session->sendStore();
    TForm3 progress(*m_clock, this);
    progress.exec(); // closes itself after ten 20 ms ticks
    if (m_closeState != CloseState::Running || !Ecu)
        return;
    // Done once the ECU reports again after the store (it reports busy
    // while it writes, then its status).
    showActionNote(ExtraTexts::kStoreWaiting);
    Session->waitForStoreAnswer(
        [this](bool answered) { showActionNote(answered ? ExtraTexts::kStoreDone : ExtraTexts::kStoreNoAnswer); },
        [this] { return m_closeState == CloseState::Running; });
}

void TForm1::aecudenokuExecute()
{
    if (!Ecu || !Ecu->IsLinkUp())
        return;
    // What the fitter set since the last store is about to go: ask, and
    // keep it in the history first.
    QMessageBox box(QMessageBox::Question, QString::fromLatin1(Tmsgdlg::kCaption),
                    ExtraText(ExtraTexts::kRecallQuestion), QMessageBox::NoButton, this);
    box.setObjectName(QStringLiteral("RecallQuestion"));
    box.setFont(font());
    QPushButton *goOn = box.addButton(LangMsg(29), QMessageBox::AcceptRole);
    goOn->setObjectName(QStringLiteral("RecallGoAhead"));
    QPushButton *stop = box.addButton(LangMsg(48), QMessageBox::RejectRole);
    stop->setObjectName(QStringLiteral("RecallCancel"));
    box.setDefaultButton(stop);
    box.setEscapeButton(stop);
    box.exec();
    if (box.clickedButton() != goOn || !Ecu || !Ecu->IsLinkUp())
        return;
    Session->backupThen(*history(), BackupHistory::Action::BeforeRecall,
                        [this](bool ok, const QString &pathOrError) {
                            if (m_closeState != CloseState::Running || !Ecu || !Ecu->IsLinkUp())
                                return;
                            // Without the backup the fitter is asked, as
                            // before an upload; Cancel (the default) sends
                            // nothing.
                            if (!ok
                                && !AskWithoutBackup(pathOrError, ExtraText(ExtraTexts::kBackupFailedAskRecall),
                                                     LangMsg(29), QStringLiteral("RecallWithoutBackup"),
                                                     QStringLiteral("DoNotRecall"), this))
                                return;
                            if (!Ecu || !Ecu->IsLinkUp())
                                return;
                            Ecu->SendRecallSettings();
                            showActionNote(ExtraTexts::kRecallDone);
                        });
}

// ---- What an action came to -------------------------------------------------------

void TForm1::showActionNote(const char *id, const QString &arg)
{
    if (!m_actionNoteTimer) {
        m_actionNoteTimer = new ClockTimer(*m_clock, this);
        m_actionNoteTimer->setObjectName(QStringLiteral("actionNoteTimer"));
        m_actionNoteTimer->setSingleShot(true);
        m_actionNoteTimer->setInterval(kActionNoteMs);
        connect(m_actionNoteTimer, &ClockTimer::timeout, this, [this] {
            m_actionNoteId = nullptr;
            refreshLinkStatus();
        });
    }
    m_actionNoteId = id;
    m_actionNoteArg = arg;
    m_actionNoteTimer->start();
    refreshLinkStatus();
}

QString TForm1::actionNote() const
{
    if (!m_actionNoteId)
        return {};
    const QString text = ExtraText(m_actionNoteId);
    return text.contains(QLatin1String("%1")) ? text.arg(m_actionNoteArg) : text;
}

// ---- Ctrl+Z: the map back as the last backup before a map change held it ---------

void TForm1::rememberForUndo(const QString &path)
{
    BackupHistory::Entry entry;
    // The link-up backup is no map change of ours.
    if (!BackupHistory::parseName(QFileInfo(path).fileName(), &entry) || entry.action == BackupHistory::Action::LinkUp)
        return;
    constexpr int kUndoDepth = 50;
    m_mapUndo.removeAll(path);
    m_mapUndo << path;
    while (m_mapUndo.size() > kUndoDepth)
        m_mapUndo.removeFirst();
}

void TForm1::UndoMapChange()
{
    if (!Ecu || m_closeState != CloseState::Running)
        return;
    while (!m_mapUndo.isEmpty()) {
        const QString path = m_mapUndo.takeLast();
        // Checked like any file: it may have been pruned or changed since.
        const SettingsRecord::Loaded file = SettingsRecord::LoadFile(path);
        if (!file.ok())
            continue;
        tt->stop(); // a pending step would send over it
        Ecu->CorrectionMap = file.settings.CorrectionMap;
        ShowMapFromImage();
        SendEditedMap();
        BackupHistory::Entry entry;
        BackupHistory::parseName(QFileInfo(path).fileName(), &entry);
        showActionNote(ExtraTexts::kUndoDone, QLocale().toString(entry.when, QLocale::ShortFormat));
        return;
    }
    showActionNote(ExtraTexts::kUndoNothing);
}
