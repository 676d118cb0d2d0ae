// Settings files and the transfer of a whole settings set to and from the ECU.

#include "ui/window/Unit1.h"

#include "dialogs/Msgdlg_.h"
#include "dialogs/Unit3.h"
#include "dialogs/Unit7.h"
#include "ecu/ecuclass_k8.h"
#include "files/settingsrecord.h"
#include "ui/text/extratexts.h"

#include <QFileDialog>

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
    Ecu->EventsEnabled = 0; // nothing reaches the window while the dialog is open
    // Lower-case names too: files copied from other systems often are.
    const QString chosen = chooseFile(sd(), QStringLiteral("Ecu files (*.ECU *.ecu)"));
    // The link may have gone and come back while the dialog was open.
    if (!chosen.isEmpty() && !refuseUnknown()) {
        const QByteArray record = Encode(SettingsFromImage(*Ecu));
        const QString path = WithDefaultExtension(chosen);
        QString why;
        if (!WriteFile(path, record, &why))
            msgdlg->ShowMsg(LangMsg(kMsgCannotWrite) + QStringLiteral("\n%1: %2").arg(path, why), LangMsg(kMsgFinish));
    }
    Ecu->EventsEnabled = 1;
}

void TForm1::adosyadanokuExecute()
{
    using namespace SettingsRecord;
    if (!Ecu->IsLinkUp())
        return;
    Ecu->ClearEvents(); // no handler runs until the upload is over
    const QString chosen = chooseFile(od(), QStringLiteral("Ecu Files (*.ECU *.ecu *.DEF)"));
    if (!chosen.isEmpty()) {
        // The same checks as pellamor-cli's: kind, size, signature,
        // checksum, then every field's range.
        const Loaded file = LoadFile(WithDefaultExtension(chosen));
        if (!file.ok())
            msgdlg->ShowMsg(LangMsg(file.message) + QLatin1Char('\n') + file.detail, LangMsg(kMsgFinish));
        else if (ConfirmUpload(file.settings, chosen))
            RunUpload(file.settings);
    }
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

void TForm1::aecuyekaydetExecute()
{
    Ecu->SendStoreSettings();
    TForm3 progress(this);
    progress.exec(); // closes itself after ten 20 ms ticks
}

void TForm1::aecudenokuExecute()
{
    Ecu->SendRecallSettings();
}
