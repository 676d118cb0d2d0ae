/*
 * Shows a modal list of the given ports with the demo entry last, and hands back the string stored
 * under the selected row's UserRole, not its visible text. choose() runs the whole cycle: build
 * the dialog, wait for it to close, then read the selection while the dialog still exists.
 */
#include "portchooserdialog.h"

#include <QDialogButtonBox>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

PortChooserDialog::PortChooserDialog(const QStringList &ports, const QString &title,
                                     const QString &cancelText, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("PortChooserDialog"));
    setWindowTitle(title);
    auto *layout = new QVBoxLayout(this);
    m_list = new QListWidget(this);
    for (const QString &port : ports) {
        auto *item = new QListWidgetItem(port, m_list);
        item->setData(Qt::UserRole, port);
    }
    auto *demo = new QListWidgetItem(QString::fromLatin1(kDemoCaption), m_list);
    demo->setData(Qt::UserRole, QStringLiteral("DEMO"));
    // The demo row is always there, so row 0 exists even without ports, and Ok has something to
    // return.
    m_list->setCurrentRow(0);
    layout->addWidget(m_list);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    if (!cancelText.isEmpty())
        buttons->button(QDialogButtonBox::Cancel)->setText(cancelText);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_list, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
    layout->addWidget(buttons);
    resize(320, 260);
}

QString PortChooserDialog::chosenPort() const
{
    const QListWidgetItem *item = m_list->currentItem();
    // With no current row the result is empty, which callers of choose() can't tell from a cancel.
    return item ? item->data(Qt::UserRole).toString() : QString();
}

QString PortChooserDialog::choose(QWidget *parent, const QStringList &ports, const QString &title,
                                  const QString &cancelText)
{
    PortChooserDialog dialog(ports, title, cancelText, parent);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.chosenPort();
}
