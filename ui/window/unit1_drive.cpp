// Recorded drives on the window: the drive viewer, opened from the Program
// menu, looks at recordings' CSV files beside the running program; the map
// adaptation, from the engine map page, sets the map from a petrol drive
// and a gas drive (or from this drive, live) and applies it when told to.

#include "ui/window/Unit1.h"

#include "ui/dialogs/driveviewerdialog.h"
#include "ui/dialogs/mapadaptationdialog.h"
#include "ecu/ecuclass_k8.h"
#include "ecu/ecusession.h"
#include "ecu/mapwrite.h"
#include "ui/text/extratexts.h"

#include <QAction>
#include <QBoxLayout>
#include <QGroupBox>
#include <QPushButton>
#include <QPointer>

void TForm1::DriveViewer1Click()
{
    if (!m_driveViewer) {
        // A window of its own, so the link and the live values go on while
        // the fitter looks at a drive; it lives until it is closed.
        m_driveViewer = new DriveViewerDialog([this](int n) { return LangMsg(n); },
                                              [this](const char *id) { return ExtraText(id); }, m_recordFolder, this);
        m_driveViewer->setAttribute(Qt::WA_DeleteOnClose);
        m_driveViewer->setModal(false);
        m_driveViewer->setFont(font());
    }
    m_driveViewer->show();
    m_driveViewer->raise();
    m_driveViewer->activateWindow();
}

DriveViewerDialog *TForm1::driveViewer() const
{
    return m_driveViewer;
}

void TForm1::applyDriveCaptions()
{
    if (DriveViewer1)
        DriveViewer1->setText(ExtraText(ExtraTexts::kDriveViewerMenu));
    if (adaptBtn)
        adaptBtn->setText(ExtraText(ExtraTexts::kAdaptButton));
    // Windows already open follow the language (and its font).
    if (m_driveViewer) {
        m_driveViewer->setFont(font());
        m_driveViewer->applyTexts();
    }
    if (m_mapAdaptation) {
        m_mapAdaptation->setFont(font());
        m_mapAdaptation->applyTexts();
    }
}

// ---- Map adaptation ------------------------------------------------------------------

void TForm1::buildMapAdaptRow(QBoxLayout *)
{
    adaptBtn = new QPushButton(QStringLiteral("Sürüşlerden harita…"));
    adaptBtn->setObjectName(QStringLiteral("adaptBtn"));
    // At the end of the base correction's row: a row of its own would take
    // height from the map chart and the curve slider.
    if (auto *row = qobject_cast<QBoxLayout *>(TntGroupBox17->layout()))
        row->addWidget(adaptBtn);
    connect(adaptBtn, &QPushButton::clicked, this, [this] { adaptBtnClick(); });
}

void TForm1::adaptBtnClick()
{
    if (!Ecu)
        return;
    if (!m_mapAdaptation) {
        m_mapAdaptation = new MapAdaptationDialog(*Ecu, [this](int n) { return LangMsg(n); },
                                                  [this](const char *id) { return ExtraText(id); }, m_recordFolder, this);
        m_mapAdaptation->setAttribute(Qt::WA_DeleteOnClose);
        m_mapAdaptation->setModal(false);
        m_mapAdaptation->setFont(font());
        m_mapAdaptation->applyMap = [this](const std::array<std::uint8_t, 12> &map,
                                           MapAdaptationDialog::ApplyDone done) { ApplyAdaptedMap(map, std::move(done)); };
    }
    m_mapAdaptation->show();
    m_mapAdaptation->raise();
    m_mapAdaptation->activateWindow();
}

MapAdaptationDialog *TForm1::mapAdaptation() const
{
    return m_mapAdaptation;
}

void TForm1::closeDriveWindows()
{
    delete m_mapWrite;
    delete m_mapAdaptation;
    delete m_driveViewer;
}

void TForm1::ApplyAdaptedMap(const std::array<std::uint8_t, 12> &map, std::function<void(bool, const QString &)> told)
{
    // The dialog may be closed before the ECU has answered: the write goes
    // on (the map was sent), its outcome then goes nowhere.
    auto done = [dialog = QPointer<MapAdaptationDialog>(m_mapAdaptation), told](bool ok, const QString &message) {
        if (dialog)
            told(ok, message);
    };
    if (!Ecu || !Ecu->IsLinkUp()) {
        done(false, ExtraText(ExtraTexts::kAdaptNoLink));
        return;
    }
    // The map goes out only once the ECU's settings are on disk; without
    // that backup the fitter is asked, Cancel (the default) sends nothing.
    auto send = [this, map, done]() {
        if (!Ecu || !Ecu->IsLinkUp()) {
            done(false, ExtraText(ExtraTexts::kAdaptNoLink));
            return;
        }
        tt->stop(); // a pending keyboard send would overwrite it a second later
        if (m_mapWrite) { // one at a time
            done(false, ExtraText(ExtraTexts::kAdaptNotConfirmed));
            return;
        }
        auto *write = new MapWrite(*Ecu, this);
        m_mapWrite = write;
        connect(write, &MapWrite::finished, this, [this, write, done](MapWrite::Result r) {
            write->deleteLater();
            ShowMapFromImage();
            if (r == MapWrite::Result::Verified)
                done(true, ExtraText(ExtraTexts::kAdaptApplied));
            else if (r == MapWrite::Result::LinkDown)
                done(false, ExtraText(ExtraTexts::kAdaptNoLink));
            else
                done(false, ExtraText(ExtraTexts::kAdaptNotConfirmed));
        });
        write->start(map);
    };
    Session->backupThen(*history(), BackupHistory::Action::BeforeMapAdaptation,
                        [this, send, done](bool ok, const QString &pathOrError) {
                            if (m_closeState != CloseState::Running)
                                return;
                            QWidget *over = m_mapAdaptation ? static_cast<QWidget *>(m_mapAdaptation) : this;
                            if (ok
                                || AskWithoutBackup(pathOrError, ExtraText(ExtraTexts::kBackupFailedAskAdapt),
                                                    ExtraText(ExtraTexts::kAdaptWithoutBackup),
                                                    QStringLiteral("AdaptWithoutBackup"),
                                                    QStringLiteral("DoNotAdapt"), over))
                                send();
                            else
                                done(false, ExtraText(ExtraTexts::kBackupFailed) + QLatin1Char(' ') + pathOrError);
                        });
}
