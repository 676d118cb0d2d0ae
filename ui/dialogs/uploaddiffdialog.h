#pragma once

// UploadDiffDialog: what loading a settings file will change in the ECU,
// shown before anything is sent: only the changed rows and both maps, with
// Upload and Cancel. Cancel (or Escape, or closing the window) sends nothing.

#include "files/settingsrecord.h"

#include <QDialog>

#include <functional>

class QLabel;
class QPushButton;
class SettingsDiffView;

class UploadDiffDialog : public QDialog {
    Q_OBJECT

public:
    // `ecuNow`: what the ECU holds; `file`: what the upload would send.
    UploadDiffDialog(const EcuSettings &ecuNow, const EcuSettings &file, const QString &fileName,
                     std::function<QString(const char *)> text, const QString &cancelText,
                     QWidget *parent = nullptr);

    SettingsDiffView *view() const { return m_view; }
    QPushButton *uploadButton() const { return m_upload; }
    QPushButton *cancelButton() const { return m_cancel; }

private:
    SettingsDiffView *m_view = nullptr;
    QLabel *m_question = nullptr;
    QPushButton *m_upload = nullptr;
    QPushButton *m_cancel = nullptr;
};
