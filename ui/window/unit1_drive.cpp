// Recorded drives on the window: the drive viewer, opened from the Program
// menu, looks at recordings' CSV files beside the running program.

#include "ui/window/Unit1.h"

#include "dialogs/driveviewerdialog.h"
#include "ui/text/extratexts.h"

#include <QAction>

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
}
