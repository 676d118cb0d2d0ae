#include "Msgdlg_.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// The dialog's proportions at 96 DPI; it grows when a text needs more.
constexpr int kMinWidth = 397;
constexpr int kMinHeight = 194;
constexpr int kLabelMinHeight = 81;
constexpr int kButtonMinWidth = 209;
constexpr int kButtonMinHeight = 33;
} // namespace

Tmsgdlg::Tmsgdlg(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("msgdlg"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setSizeGripEnabled(true);

    l1 = new QLabel(this);
    l1->setObjectName(QStringLiteral("l1"));
    l1->setAlignment(Qt::AlignCenter);
    l1->setWordWrap(false);
    l1->setMinimumHeight(kLabelMinHeight);
    l1->setTextFormat(Qt::PlainText);

    Button1 = new QPushButton(this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setMinimumSize(kButtonMinWidth, kButtonMinHeight);
    Button1->setDefault(true);
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 16);
    layout->addWidget(l1, 1);
    layout->addWidget(Button1, 0, Qt::AlignHCenter);

    setMinimumSize(kMinWidth, kMinHeight);
    FormCreate();
}

void Tmsgdlg::FormCreate()
{
    setWindowTitle(QString::fromLatin1(kCaption));
}

void Tmsgdlg::Button1Click()
{
    accept();
}

void Tmsgdlg::ShowMsg(const QString &message, const QString &button)
{
    Button1->setText(button);
    l1->setText(message);
    // Long texts (other languages, large fonts) widen the dialog instead of
    // being cut off.
    resize(minimumSizeHint().expandedTo(QSize(kMinWidth, kMinHeight)));
    if (parentWidget()) {
        const QRect host = parentWidget()->window()->frameGeometry();
        move(host.center() - rect().center());
    }
    Button1->setFocus();
    exec(); // the title-bar close ends it the same way as the button
}
