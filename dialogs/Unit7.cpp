/*
 * Holds an upload back for a short delay, then runs it to its end while the window stays open.
 * UploadSettings() blocks in exec(); inside that loop ttTimer() fires, asks BeforeSend if one is
 * set, and startSequence() hands the kept settings to an UploadSequence, whose finished signal
 * reaches sequenceFinished() and closes the window. m_sequence and m_finished carry the state:
 * with neither set the upload can still be cancelled, with m_sequence alone set closing is
 * refused, and once m_finished is set a late tick or answer does nothing.
 */
#include "Unit7.h"

#include "copyanimation.h"
#include "Msgdlg_.h"

#include "ecu/uploadsequence.h"

#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {
constexpr int kMinClientWidth = 431;
constexpr int kMinClientHeight = 240;
constexpr int kBarWidth = 385;
constexpr int kBarHeight = 25;
constexpr int kButtonWidth = 169;
constexpr int kButtonHeight = 41;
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
    Btn1->setAutoDefault(false);
    connect(Btn1, &QPushButton::clicked, this, [this] { Btn1Click(); });

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 12, 20, 12);
    layout->addWidget(Animate1, 0, Qt::AlignHCenter);
    layout->addWidget(Label1);
    layout->addWidget(pr);
    layout->addStretch(1);
    layout->addWidget(Bevel1);
    layout->addWidget(Btn1, 0, Qt::AlignHCenter);
    setMinimumSize(kMinClientWidth, kMinClientHeight);

    tt = new QTimer(this);
    tt->setObjectName(QStringLiteral("tt"));
    tt->setSingleShot(true);
    tt->setInterval(kStartDelayMs);
    connect(tt, &QTimer::timeout, this, [this] { ttTimer(); });

    FormCreate();
}

// Defined here because the unique_ptr needs the full UploadSequence type to delete it, and the
// header only declares the class.
TForm7::~TForm7() = default;

void TForm7::FormCreate()
{
    setWindowTitle(QString::fromLatin1(Tmsgdlg::kCaption));
    if (m_langMsg) {
        Label1->setText(m_langMsg(47));
        Btn1->setText(m_langMsg(48));
    }
}

// One dialog object serves one upload: nothing sets m_sequence, m_finished or m_askedBeforeSend
// back, so after an upload or a cancel the guard in ttTimer() lets no other one start.
void TForm7::UploadSettings(const EcuSettings &settings)
{
    // Kept as a member because the sequence is built later, from the timer or from the answer to
    // BeforeSend.
    m_settings = settings;
    adjustSize();
    setFixedSize(sizeHint().expandedTo(QSize(kMinClientWidth, kMinClientHeight)));
    Animate1->setActive(true);
    if (!m_manualTiming)
        tt->start();
    exec();
    Animate1->setActive(false);
}

void TForm7::setManualTiming(bool manual)
{
    m_manualTiming = manual;
    if (manual)
        tt->stop();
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
    // m_askedBeforeSend keeps a second tick from asking again while the first answer is still due.
    if (m_sequence || m_finished || m_askedBeforeSend)
        return;
    if (BeforeSend) {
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
    // Drops an answer that comes after Cancel, and a second answer once the sequence exists.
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
    m_sequence = std::make_unique<UploadSequence>(m_ecu, m_settings);
    m_sequence->setManualTiming(m_manualTiming);
    // Counts above the maximum are clamped, since QProgressBar ignores a setValue() outside its
    // range and the bar would stay where it was.
    connect(m_sequence.get(), &UploadSequence::progressChanged, this,
            [this](int n) { pr->setValue(std::min(n, pr->maximum())); });
    connect(m_sequence.get(), &UploadSequence::finished, this, [this](bool ok) { sequenceFinished(ok); });
    m_sequence->start();
}

void TForm7::sequenceFinished(bool ok)
{
    // Set before anything else, so from here on reject() and closeEvent() no longer refuse to
    // close.
    m_finished = true;
    Animate1->setActive(false);
    if (!ok && m_msgdlg && m_langMsg)
        m_msgdlg->ShowMsg(m_langMsg(49), m_langMsg(70));
    done(ok ? QDialog::Accepted : QDialog::Rejected);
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
    // During the delay this keeps the upload from starting; while BeforeSend is unanswered the
    // timer is already over, and m_finished makes proceed() ignore the answer.
    tt->stop();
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
    m_finished = true;
    QDialog::closeEvent(event);
}
