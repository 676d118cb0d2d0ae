/*
 * Builds a dialog that compares the settings in the ECU with those in a file and asks whether to
 * upload. The constructor does all the work: it fills the comparison view, words the question from
 * the number of changed rows, and ties the buttons to accept and reject. Nothing is sent from
 * here; the caller learns the choice from the dialog's result.
 */
#include "uploaddiffdialog.h"

#include "extratexts.h"
#include "settingsdiffview.h"

#include "dialogs/Msgdlg_.h"

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

UploadDiffDialog::UploadDiffDialog(const EcuSettings &ecuNow, const EcuSettings &file, const QString &fileName,
                                   std::function<QString(const char *)> text, const QString &cancelText,
                                   QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("UploadDiffDialog"));
    setWindowTitle(QString::fromLatin1(Tmsgdlg::kCaption));

    m_view = new SettingsDiffView(text, this);
    m_view->setObjectName(QStringLiteral("uploadDiffView"));
    // Only the last part of the path goes into the heading: "/data/car.ECU" appears as "car.ECU".
    m_view->setSettings(ecuNow, text(ExtraTexts::kCompareEcu), file,
                        text(ExtraTexts::kDiffFile) + QStringLiteral(": ") + QFileInfo(fileName).fileName());
    m_view->setChangedOnly(true);

    m_question = new QLabel(this);
    m_question->setObjectName(QStringLiteral("uploadQuestion"));
    m_question->setWordWrap(true);
    // The count comes from the view, so the settings must be in it before this line. With no
    // changed rows the text differs, but the upload button stays available.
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
