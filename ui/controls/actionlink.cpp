/*
 * Keeps a client and an action in step through a link object that the client owns. A click or menu
 * activation triggers the action; the action's changed signal reaches actionChanged, which
 * compares caption and enabled state with the values last pushed and forwards the differences.
 */
#include "ui/controls/actionlink.h"

#include <QAbstractButton>
#include <QAction>

ActionLink *ActionLink::bind(QAbstractButton *button, QAction *action)
{
    auto *link = new ActionLink(button, action);
    link->m_button = button;
    // The action is the connection's context object, so Qt drops the connection when the action is
    // destroyed and the captured pointer is not used afterwards.
    connect(button, &QAbstractButton::clicked, action, [action] { action->trigger(); });
    link->pushAll();
    return link;
}

ActionLink *ActionLink::bind(QAction *menuItem, QAction *action, bool showShortcut)
{
    auto *link = new ActionLink(menuItem, action);
    link->m_item = menuItem;
    link->m_showShortcut = showShortcut;
    connect(menuItem, &QAction::triggered, action, [action] { action->trigger(); });
    // Comes after the client pointer and the shortcut flag are set: the setters pick their target
    // by whichever pointer is non-null, and the menu caption depends on the flag.
    link->pushAll();
    return link;
}

ActionLink::ActionLink(QObject *client, QAction *action) : QObject(client), m_action(action)
{
    connect(action, &QAction::changed, this, &ActionLink::actionChanged);
}

void ActionLink::pushAll()
{
    m_lastText = m_action->text();
    m_lastEnabled = m_action->isEnabled();
    setClientText(m_lastText);
    setClientEnabled(m_lastEnabled);
}

void ActionLink::actionChanged()
{
    if (!m_action)
        return;
    if (m_action->text() != m_lastText) {
        m_lastText = m_action->text();
        setClientText(m_lastText);
    }
    if (m_action->isEnabled() != m_lastEnabled) {
        m_lastEnabled = m_action->isEnabled();
        setClientEnabled(m_lastEnabled);
    }
}

void ActionLink::setClientText(const QString &text)
{
    if (m_button) {
        m_button->setText(text);
    } else if (m_item) {
        // Text after a tab goes to the menu's shortcut column.
        const QKeySequence keys = m_action->shortcut();
        m_item->setText(keys.isEmpty() || !m_showShortcut ? text
                                       : text + QLatin1Char('\t') + keys.toString(QKeySequence::NativeText));
    }
}

void ActionLink::setClientEnabled(bool enabled)
{
    if (m_button)
        m_button->setEnabled(enabled);
    else if (m_item)
        m_item->setEnabled(enabled);
}
