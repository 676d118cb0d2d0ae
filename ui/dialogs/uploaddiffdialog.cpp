#include "ui/dialogs/uploaddiffdialog.h"

#include "ui/text/extratexts.h"
#include "ui/dialogs/settingsdiffview.h"

#include "ui/dialogs/Msgdlg_.h"

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// What the ECU will hold after the upload: the commands refuse some
// values (the step then sends nothing and the ECU keeps its own) and bring
// others into range. Showing the file's raw value there would promise a
// change that never happens ("RPM divider 3 -> 0").
EcuSettings asUploaded(const EcuSettings &ecuNow, const EcuSettings &file)
{
    EcuSettings s = file;
    auto inRange = [](std::uint32_t v, std::uint32_t lo, std::uint32_t hi) { return v >= lo && v <= hi; };
    if (!inRange(file.RpmDivider, 1, 8))
        s.RpmDivider = ecuNow.RpmDivider;
    if (!inRange(file.ChangeOverTemp, 1, 1019))
        s.ChangeOverTemp = ecuNow.ChangeOverTemp;
    if (!inRange(file.TankHigh, 1, 1022))
        s.TankHigh = ecuNow.TankHigh;
    if (!inRange(file.TankLow, 1, 1022))
        s.TankLow = ecuNow.TankLow;
    s.BaseCorrection = std::min<std::uint32_t>(file.BaseCorrection, 127);
    s.InjectorEnableMask = file.InjectorEnableMask & 0xFFu;
    s.InjectorProtection = file.InjectorProtection & 0xFFu;
    s.RpmPin = file.RpmPin != 0 ? 1 : 0;
    s.ChangeOverTemp &= 0xFFu; // one byte on the wire
    if (s.ChangeOverRpm > 11)
        s.ChangeOverRpm = 0;
    s.MinGasPressure = file.MinGasPressure & 0xFFFFu;
    return s;
}

} // namespace

UploadDiffDialog::UploadDiffDialog(const EcuSettings &ecuNow, const EcuSettings &file, const QString &fileName,
                                   std::function<QString(const char *)> text, const QString &cancelText,
                                   QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("UploadDiffDialog"));
    setWindowTitle(QString::fromLatin1(Tmsgdlg::kCaption));

    m_view = new SettingsDiffView(text, this);
    m_view->setObjectName(QStringLiteral("uploadDiffView"));
    m_view->setSettings(ecuNow, text(ExtraTexts::kCompareEcu), asUploaded(ecuNow, file),
                        text(ExtraTexts::kDiffFile) + QStringLiteral(": ") + QFileInfo(fileName).fileName());
    m_view->setChangedOnly(true);

    m_question = new QLabel(this);
    m_question->setObjectName(QStringLiteral("uploadQuestion"));
    m_question->setWordWrap(true);
    m_question->setText(text(m_view->changedRowCount() > 0 ? ExtraTexts::kUploadQuestion
                                                           : ExtraTexts::kUploadNoChanges));

    auto *buttons = new QDialogButtonBox(this);
    m_upload = buttons->addButton(text(ExtraTexts::kUploadButton), QDialogButtonBox::AcceptRole);
    m_upload->setObjectName(QStringLiteral("uploadButton"));
    m_cancel = buttons->addButton(cancelText, QDialogButtonBox::RejectRole);
    m_cancel->setObjectName(QStringLiteral("cancelButton"));
    // Enter must not overwrite an ECU by accident: Cancel is the default.
    m_upload->setAutoDefault(false);
    m_cancel->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_question);
    layout->addWidget(m_view, 1);
    layout->addWidget(buttons);
    resize(560, 520);
}
