/*
 * Sends one set of settings to the ECU behind a progress bar and, if that fails, turns the same
 * window into a failure report with ways to try again. UploadSettings() shows the window and
 * starts a short delay; ttTimer() then asks BeforeSend, if set, and the answer returns through
 * proceed() to startSequence(). The UploadSequence reports by signals, and sequenceFinished()
 * either accepts the dialog or calls showFailure(). m_sequence and m_finished together decide
 * whether the window may be closed by hand: a sequence that exists and is not finished holds it
 * open. ShutDown() closes it regardless.
 */
#include "Unit7.h"

#include "copyanimation.h"
#include "Msgdlg_.h"

#include "ecu/ecuclass_k8.h"
#include "ecu/uploadsequence.h"
#include "ui/text/extratexts.h"

#include <QCloseEvent>
#include <QScopeGuard>
#include <QFrame>
#include <QHash>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
constexpr int kMinClientWidth = 431;
constexpr int kMinClientHeight = 240;
constexpr int kBarWidth = 385;
constexpr int kBarHeight = 25;
constexpr int kButtonWidth = 169;
constexpr int kButtonHeight = 41;
constexpr int kLinkWatchMs = 200;
} // namespace

TForm7::TForm7(Tecu &ecu, Tmsgdlg *msgdlg, std::function<QString(int)> langMsg, QWidget *parent)
    : QDialog(parent)
    , m_ecu(ecu)
    , m_msgdlg(msgdlg)
    , m_langMsg(std::move(langMsg))
{
    setObjectName(QStringLiteral("Form7"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    Animate1 = new CopyAnimation(this);
    Animate1->setObjectName(QStringLiteral("Animate1"));
    Label1 = new QLabel(QStringLiteral("Lütfen Ayarlar Yüklenirken Bekleyin."), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setAlignment(Qt::AlignCenter);
    Label1->setWordWrap(true);
    pr = new QProgressBar(this);
    pr->setObjectName(QStringLiteral("pr"));
    // Values run from 0 to kProgressSteps - 1, so the last step fills the bar.
    pr->setRange(0, UploadSequence::kProgressSteps - 1);
    pr->setValue(0);
    pr->setTextVisible(false);
    pr->setMinimumSize(kBarWidth, kBarHeight);
    Bevel1 = new QFrame(this);
    Bevel1->setObjectName(QStringLiteral("Bevel1"));
    Bevel1->setFrameShape(QFrame::HLine);
    Bevel1->setFrameShadow(QFrame::Sunken);
    Btn1 = new QPushButton(QStringLiteral("İptal"), this);
    Btn1->setObjectName(QStringLiteral("Btn1"));
    Btn1->setMinimumSize(kButtonWidth, kButtonHeight);
    // Push buttons in a dialog are auto-default, so without this Enter could press Cancel.
    Btn1->setAutoDefault(false);
    connect(Btn1, &QPushButton::clicked, this, [this] { Btn1Click(); });
    SendAgain = new QPushButton(this);
    SendAgain->setObjectName(QStringLiteral("SendAgain"));
    SendAgain->setAutoDefault(false);
    SendAgain->hide();
    connect(SendAgain, &QPushButton::clicked, this, [this] { sendAgain(m_settings); });
    LoadBackup = new QPushButton(this);
    LoadBackup->setObjectName(QStringLiteral("LoadBackup"));
    LoadBackup->setAutoDefault(false);
    LoadBackup->hide();
    connect(LoadBackup, &QPushButton::clicked, this, [this] {
        // The file is read when the button is pressed, not when it appears. If it cannot be loaded
        // nothing is sent, and the reason is added below the text already shown.
        const SettingsRecord::Loaded file = SettingsRecord::LoadFile(BackupPath);
        if (!file.ok()) {
            Label1->setText(Label1->text() + QLatin1Char('\n') + m_langMsg(file.message) + QLatin1Char('\n')
                            + file.detail);
            LoadBackup->setEnabled(false);
            return;
        }
        // sendAgain() stores this set in m_settings, so if it fails too, SendAgain repeats the
        // backup.
        sendAgain(file.settings);
    });
    // Polls the link while the failure view is up: showFailure() starts it and sendAgain() stops
    // it before another attempt.
    m_linkWatch = new ClockTimer(m_ecu.clock(), this);
    m_linkWatch->setInterval(kLinkWatchMs);
    connect(m_linkWatch, &ClockTimer::timeout, this, [this] { watchLink(); });

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 12, 20, 12);
    layout->addWidget(Animate1, 0, Qt::AlignHCenter);
    layout->addWidget(Label1);
    layout->addWidget(pr);
    layout->addStretch(1);
    layout->addWidget(Bevel1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(SendAgain);
    buttons->addWidget(LoadBackup);
    buttons->addWidget(Btn1);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    setMinimumSize(kMinClientWidth, kMinClientHeight);

    tt = new ClockTimer(m_ecu.clock(), this);
    tt->setObjectName(QStringLiteral("tt"));
    tt->setSingleShot(true);
    tt->setInterval(kStartDelayMs);
    connect(tt, &ClockTimer::timeout, this, [this] { ttTimer(); });

    FormCreate();
}

// Defined here, where UploadSequence is a complete type, which deleting the object in m_sequence
// needs.
TForm7::~TForm7() = default;

void TForm7::FormCreate()
{
    setWindowTitle(QString::fromLatin1(Tmsgdlg::kCaption));
    // Without m_langMsg the texts set in the constructor stay.
    if (m_langMsg) {
        Label1->setText(m_langMsg(47));
        Btn1->setText(m_langMsg(48));
    }
}

void TForm7::UploadSettings(const EcuSettings &settings)
{
    m_settings = settings;
    adjustSize();
    // Width and height are raised to the minimum separately: a hint of 500 by 200 gives 500 by
    // 240.
    setFixedSize(sizeHint().expandedTo(QSize(kMinClientWidth, kMinClientHeight)));
    Animate1->setActive(true);
    // Must come before exec(), which blocks until the dialog closes; the tick arrives in its event
    // loop. m_sequence, m_finished and m_askedBeforeSend are not cleared here, so one object
    // serves one upload call.
    tt->start();
    exec();
    Animate1->setActive(false);
}

bool TForm7::started() const
{
    return m_sequence != nullptr;
}

bool TForm7::succeeded() const
{
    return m_sequence && m_sequence->succeeded();
}

void TForm7::ttTimer()
{
    tt->stop(); // the sequence runs once
    if (m_sequence || m_finished || m_askedBeforeSend)
        return;
    if (BeforeSend) {
        // Marked before the call, so another tick cannot ask again while the answer is
        // outstanding.
        m_askedBeforeSend = true;
        // The answer may come later (a backup on disk, a question to the
        // fitter), or never if the dialog is gone by then.
        BeforeSend([self = QPointer<TForm7>(this)](bool go) {
            if (self)
                self->proceed(go);
        });
        return;
    }
    startSequence();
}

void TForm7::proceed(bool go)
{
    // A late or repeated answer changes nothing: the fitter may have cancelled in the meantime, or
    // the sequence may already exist.
    if (m_sequence || m_finished)
        return;
    if (!go) {
        m_finished = true;
        Animate1->setActive(false);
        QDialog::reject();
        return;
    }
    startSequence();
}

void TForm7::startSequence()
{
    // From here on the whole set goes out: Cancel can do nothing more.
    Btn1->setEnabled(false);
    // make_unique builds the new object before the assignment deletes the old one, so without this
    // reset both would exist for a moment.
    m_sequence.reset(); // a second attempt: the first one's read-back goes first
    m_sequence = std::make_unique<UploadSequence>(m_ecu, m_settings);
    // QProgressBar ignores a value outside its range, so a count past the maximum is clamped to
    // keep the bar full.
    connect(m_sequence.get(), &UploadSequence::progressChanged, this,
            [this](int n) { pr->setValue(std::min(n, pr->maximum())); });
    connect(m_sequence.get(), &UploadSequence::finished, this, [this](bool ok) { sequenceFinished(ok); });
    // Started after both connections, so a signal emitted from within start() is not lost.
    m_sequence->start();
}

void TForm7::sequenceFinished(bool ok)
{
    // From here reject() and closeEvent() let the window go, which the failure view needs for its
    // own close button.
    m_finished = true;
    Animate1->setActive(false);
    // ShutDown() closes the window and returns its own account, so a finish caused by its abort()
    // must not bring up the failure view.
    if (m_shuttingDown)
        return;
    if (ok) {
        m_failed = false;
        m_linkWatch->stop();
        done(QDialog::Accepted);
        return;
    }
    showFailure();
}

QString TForm7::extra(const char *id) const
{
    // Without a text source the id itself is shown.
    return ExtraText ? ExtraText(id) : QString::fromLatin1(id);
}

namespace {

// The name a fitter knows a setting by, for the sequence's field names.
const char *fieldLabelId(const QString &field)
{
    // Built on the first call and kept. The keys must match the names the sequence puts in
    // Difference::field; any other name gives nullptr, which leaves differenceText() without a
    // label.
    static const QHash<QString, const char *> ids{
        {QStringLiteral("BaseCorrection"), ExtraTexts::kFieldBaseCorrection},
        {QStringLiteral("InjectorEnableMask"), ExtraTexts::kFieldInjectorEnables},
        {QStringLiteral("RpmPin"), ExtraTexts::kFieldRpmPin},
        {QStringLiteral("InjectorProtection"), ExtraTexts::kFieldInjectorProtection},
        {QStringLiteral("RpmDivider"), ExtraTexts::kFieldRpmDivider},
        {QStringLiteral("ChangeOverTemp"), ExtraTexts::kFieldChangeOverTemp},
        {QStringLiteral("ChangeOverRpm"), ExtraTexts::kFieldChangeOverRpm},
        {QStringLiteral("MinGasPressure"), ExtraTexts::kFieldMinGasPressure},
        {QStringLiteral("TankHigh"), ExtraTexts::kFieldTankHigh},
        {QStringLiteral("TankLow"), ExtraTexts::kFieldTankLow},
        {QStringLiteral("MapSensor"), ExtraTexts::kFieldMapSensor},
        {QStringLiteral("FastChange"), ExtraTexts::kFieldFastChange},
    };
    return ids.value(field, nullptr);
}

} // namespace

// The field in the fitter's language; without the window's texts (or for a
// name not known here) the sequence's own wording.
QString TForm7::differenceText(const UploadSequence::Difference &d) const
{
    if (!ExtraText)
        return UploadSequence::differenceText(d);
    QString label;
    static const QLatin1String kMap("CorrectionMap");
    if (d.field.startsWith(kMap)) {
        bool ok = false;
        // "CorrectionMap3" gives point 3, and the label gets 3 and 1500. A missing or non-numeric
        // suffix, or a point outside 1 to 12, leaves the label empty and so falls back to the
        // sequence's wording.
        const int point = d.field.mid(kMap.size()).toInt(&ok);
        if (ok && point >= 1 && point <= 12)
            label = extra(ExtraTexts::kFieldMapPoint).arg(point).arg(point * 500);
    } else if (const char *id = fieldLabelId(d.field)) {
        label = extra(id);
    }
    if (label.isEmpty())
        return UploadSequence::differenceText(d);
    return extra(ExtraTexts::kUploadDiffersItem).arg(label).arg(d.ecu).arg(d.file);
}

void TForm7::showFailure()
{
    // One message, in this dialog: a second box over it would hide what
    // the ECU was left with and the ways out.
    m_failed = true;
    const UploadSequence &seq = *m_sequence;
    // One general line first, then whether anything was sent, then at most one detail. Unsent
    // fields are listed only when the failure is neither a failed verification nor a missing
    // report.
    QStringList lines{m_langMsg ? m_langMsg(49) : QString()};
    if (seq.sentAnything())
        lines << extra("upload-partial");
    if (seq.failure() == UploadSequence::Failure::NotVerified) {
        QStringList fields;
        for (const UploadSequence::Difference &d : seq.differences())
            fields << differenceText(d);
        lines << extra("upload-differs").arg(fields.join(QStringLiteral(", ")));
    } else if (seq.failure() == UploadSequence::Failure::NoReport) {
        lines << extra("upload-no-report");
    } else if (const QStringList left = seq.notSentFields(); !left.isEmpty()) {
        lines << extra("upload-not-sent").arg(left.join(QStringLiteral(", ")));
    }
    Label1->setText(lines.join(QLatin1Char('\n')));
    SendAgain->setText(extra("upload-send-again"));
    LoadBackup->setText(extra("upload-load-backup"));
    LoadBackup->setToolTip(BackupPath);
    SendAgain->show();
    LoadBackup->setVisible(!BackupPath.isEmpty());
    if (m_langMsg)
        Btn1->setText(m_langMsg(70));
    Btn1->setEnabled(true);
    m_linkShownUp = !(m_ecu.IsLinkUp() && m_ecu.IsPortOpen()); // so the first look reports it
    // With the link up the flag is now false, so this calls LinkChanged(true) and adds no wait
    // line; with it down, the wait line is appended and LinkChanged(false) is called.
    watchLink();
    m_linkWatch->start();
    refit();
}

void TForm7::refit()
{
    // The message and its buttons take more room than the progress did.
    setMinimumSize(0, 0);
    // The earlier setFixedSize() pinned both limits, so both are lifted before the new size is
    // set.
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    setFixedSize(sizeHint().expandedTo(QSize(kMinClientWidth, kMinClientHeight)));
}

void TForm7::watchLink()
{
    const bool up = m_ecu.IsLinkUp() && m_ecu.IsPortOpen();
    SendAgain->setEnabled(up);
    LoadBackup->setEnabled(up);
    if (up == m_linkShownUp)
        return;
    // Runs on leaving the function, after the label has its new text, so the size fits it. Ticks
    // without a link change return above and cause no resize.
    const auto refitAfter = qScopeGuard([this] { refit(); });
    m_linkShownUp = up;
    const QString wait = extra("upload-wait-link");
    // The wait line is recognised by its text at the end of the label. Removing it takes one
    // character more than its length, for the line break in front.
    QString text = Label1->text();
    if (!up && !text.endsWith(wait))
        text += QLatin1Char('\n') + wait;
    else if (up && text.endsWith(wait))
        text.chop(wait.size() + 1);
    Label1->setText(text);
    if (LinkChanged)
        LinkChanged(up);
}

void TForm7::sendAgain(const EcuSettings &settings)
{
    // The buttons follow the link only at each poll, so it can be lost between the last look and
    // the press. m_failed limits this to the failure view.
    if (!m_failed || !m_ecu.IsLinkUp() || !m_ecu.IsPortOpen())
        return;
    m_failed = false;
    // Makes reject() and closeEvent() hold the window open again during the new attempt.
    m_finished = false;
    m_linkWatch->stop();
    SendAgain->hide();
    LoadBackup->hide();
    m_settings = settings;
    pr->setValue(0);
    if (m_langMsg) {
        Label1->setText(m_langMsg(47));
        Btn1->setText(m_langMsg(48));
    }
    Animate1->setActive(true);
    startSequence();
}

QString TForm7::ShutDown()
{
    // Set before abort(), because sequenceFinished() tests it.
    m_shuttingDown = true;
    m_linkWatch->stop();
    tt->stop();
    QString left;
    if (m_sequence && m_sequence->isRunning()) {
        // Both are read before abort(), so they describe the sequence while it was still running.
        const bool partial = m_sequence->sentAnything();
        const QStringList notSent = m_sequence->notSentFields();
        m_sequence->abort(UploadSequence::Failure::PortClosed);
        if (partial) {
            // The ending depends on what is left: with no unsent fields it reads ", not verified",
            // otherwise it names them. If nothing had been sent, the returned text stays empty.
            left = QStringLiteral("the upload was stopped at step %1 of %2; the ECU now holds part of the file%3")
                       .arg(m_sequence->currentStep())
                       .arg(UploadSequence::kStepCount)
                       .arg(notSent.isEmpty() ? QStringLiteral(", not verified")
                                              : QStringLiteral(" (not sent: %1)").arg(notSent.join(QStringLiteral(", "))));
            if (!BackupPath.isEmpty())
                left += QStringLiteral("; its settings from before are in %1").arg(BackupPath);
        }
    }
    m_finished = true;
    Animate1->setActive(false);
    QDialog::reject();
    return left;
}

void TForm7::Btn1Click()
{
    reject();
}

void TForm7::reject()
{
    // Once the first command has gone out the settings must all follow:
    // a half-uploaded ECU is worse than a wait of three seconds.
    if (m_sequence && !m_finished)
        return;
    tt->stop();
    // This also covers a BeforeSend answer still pending: proceed() finds the flag set and sends
    // nothing.
    m_finished = true;
    QDialog::reject();
}

void TForm7::closeEvent(QCloseEvent *event)
{
    if (m_sequence && !m_finished) {
        event->ignore();
        return;
    }
    tt->stop();
    // Set before the base call, because QDialog::closeEvent() goes through reject() for a visible
    // dialog.
    m_finished = true;
    QDialog::closeEvent(event);
}
