/*
 * Asks for a port in a modal list: the ports given, then one more row for the simulated ECU.
 * choose() is the whole path: it builds the dialog, has setPorts() fill the list again at each
 * update from the PortList, and reads chosenPort() once the dialog is accepted. Each row carries
 * its port name beside the caption, and that name is what the caller gets.
 */
#include "ui/dialogs/portchooserdialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

PortChooserDialog::PortChooserDialog(const QList<PortEntry> &ports, const QString &title,
                                     const QString &cancelText, const QString &demoCaption, QWidget *parent,
                                     const QString &reason)
    : QDialog(parent),
      m_demoCaption(demoCaption.isEmpty() ? QString::fromLatin1(kDemoCaption) : demoCaption)
{
    setObjectName(QStringLiteral("PortChooserDialog"));
    setWindowTitle(title);
    auto *layout = new QVBoxLayout(this);
    auto *heading = new QLabel(title, this);
    heading->setObjectName(QStringLiteral("portChooserTitle"));
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    layout->addWidget(heading);
    auto *why = new QLabel(reason, this);
    why->setObjectName(QStringLiteral("portChooserReason"));
    why->setWordWrap(true);
    // Without a reason the label is hidden and takes no room in the layout.
    why->setVisible(!reason.isEmpty());
    layout->addWidget(why);
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("portList"));
    m_list->setAccessibleName(title);
    layout->addWidget(m_list);
    setPorts(ports);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    if (!cancelText.isEmpty())
        buttons->button(QDialogButtonBox::Cancel)->setText(cancelText);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_list, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
    layout->addWidget(buttons);
    resize(420, 260);
}

void PortChooserDialog::setPorts(const QList<PortEntry> &ports)
{
    // Read before clear(), which deletes the items and the selection with them.
    const QString selected = chosenPort();
    m_list->clear();
    for (const PortEntry &port : ports) {
        auto *item = new QListWidgetItem(port.caption, m_list);
        item->setData(Qt::UserRole, port.name);
        item->setToolTip(port.detail);
    }
    auto *demo = new QListWidgetItem(m_demoCaption, m_list);
    demo->setData(Qt::UserRole, QStringLiteral("DEMO"));
    // The demo row is always added, so row 0 exists even with no ports. It stays current on the
    // first fill and when the port selected before has gone.
    m_list->setCurrentRow(0);
    for (int i = 0; i < m_list->count(); ++i) {
        if (!selected.isEmpty() && m_list->item(i)->data(Qt::UserRole).toString() == selected)
            m_list->setCurrentRow(i);
    }
}

QString PortChooserDialog::chosenPort() const
{
    const QListWidgetItem *item = m_list ? m_list->currentItem() : nullptr;
    return item ? item->data(Qt::UserRole).toString() : QString();
}

QString PortChooserDialog::choose(QWidget *parent, PortList *ports, const QString &title,
                                  const QString &cancelText, const QString &demoCaption, const QString &reason)
{
    PortChooserDialog dialog(ports->ports(), title, cancelText, demoCaption, parent, reason);
    // Connected before refresh(), so that an update arriving at once is not missed. The dialog is
    // the context object: the connection ends with it, and the lambda cannot reach a destroyed
    // dialog.
    connect(ports, &PortList::updated, &dialog, [&dialog, ports] { dialog.setPorts(ports->ports()); });
    ports->refresh();
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.chosenPort();
}
