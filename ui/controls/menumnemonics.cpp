/*
 * Keeps access keys up to date by filtering the action events of the bar and its menus. An added,
 * changed or removed action leads to remark(), which recovers the plain captions, lets marked()
 * choose letters for the whole menu together, and writes back the captions that differ. Two
 * properties on each action hold the plain and the shown caption, so a later pass starts from
 * plain text and not from its own markers. While a batch is held, the filter lists the touched
 * menus instead, and endBatch() marks them.
 */
#include "ui/controls/menumnemonics.h"

#include <QAction>
#include <QCoreApplication>
#include <QActionEvent>
#include <QMenu>
#include <QMenuBar>
#include <QSet>

#include <utility>

namespace {

// What this class last showed on an action, and the caption it came from.
constexpr const char *kShown = "_mnemonicShown";
constexpr const char *kPlain = "_mnemonicPlain";

QString folded(QChar c)
{
    return QString(c).toCaseFolded();
}

// Index of the marker's letter in `caption`, or -1.
int markerIndex(const QString &caption)
{
    for (qsizetype i = 0; i + 1 < caption.size(); ++i) {
        if (caption.at(i) != QLatin1Char('&'))
            continue;
        if (caption.at(i + 1) == QLatin1Char('&')) {
            ++i; // "&&" is a plain ampersand
            continue;
        }
        return int(i + 1);
    }
    return -1;
}

bool startsWord(const QString &text, qsizetype i)
{
    if (i == 0)
        return true;
    const QChar before = text.at(i - 1);
    // A combining mark belongs to the letter before it, so what follows it is still inside the
    // word.
    return !before.isLetterOrNumber() && !before.isMark();
}

} // namespace

QChar MenuMnemonics::keyOf(const QString &caption)
{
    const int i = markerIndex(caption);
    return i < 0 ? QChar() : caption.at(i).toUpper();
}

QString MenuMnemonics::withoutMarker(const QString &caption)
{
    QString out;
    out.reserve(caption.size());
    for (qsizetype i = 0; i < caption.size(); ++i) {
        // A lone "&" at the very end marks nothing and is kept.
        if (caption.at(i) == QLatin1Char('&') && i + 1 < caption.size()) {
            ++i; // "&x" shows x, "&&" shows &
        }
        out += caption.at(i);
    }
    return out;
}

QStringList MenuMnemonics::marked(const QStringList &captions)
{
    // Letters of markers already present are reserved before any is chosen, even if their captions
    // come later in the list. With "File", "Filter", "&Edit", e is taken first, File gets F, and
    // Filter, whose F is gone, becomes "F&ilter".
    QSet<QString> used;
    for (const QString &c : captions) {
        const int i = markerIndex(c);
        if (i >= 0)
            used.insert(folded(c.at(i)));
    }
    QStringList out;
    out.reserve(captions.size());
    for (const QString &caption : captions) {
        if (caption.isEmpty() || markerIndex(caption) >= 0) {
            out << caption;
            continue;
        }
        const qsizetype tab = caption.indexOf(QLatin1Char('\t'));
        const qsizetype end = tab < 0 ? caption.size() : tab;
        auto freeAt = [&](qsizetype i) { return !used.contains(folded(caption.at(i))); };
        qsizetype chosen = -1;
        // The first letter, then the first letter of each later word.
        for (qsizetype i = 0; i < end && chosen < 0; ++i) {
            if (caption.at(i).isLetter() && startsWord(caption, i) && freeAt(i))
                chosen = i;
        }
        for (qsizetype i = 0; i < end && chosen < 0; ++i) {
            if (caption.at(i).isLetter() && freeAt(i))
                chosen = i;
        }
        for (qsizetype i = 0; i < end && chosen < 0; ++i) {
            if (caption.at(i).isDigit() && freeAt(i))
                chosen = i;
        }
        if (chosen < 0) {
            out << caption;
            continue;
        }
        used.insert(folded(caption.at(chosen)));
        QString withMarker = caption;
        withMarker.insert(chosen, QLatin1Char('&'));
        out << withMarker;
    }
    return out;
}

MenuMnemonics *MenuMnemonics::install(QMenuBar *bar)
{
    return new MenuMnemonics(bar);
}

MenuMnemonics::MenuMnemonics(QMenuBar *bar) : QObject(bar)
{
    watch(bar);
}

void MenuMnemonics::watch(QWidget *menu)
{
    // The property keeps a menu reached twice from getting a second pass; it is set before the
    // submenus are visited, so the recursion ends.
    if (!menu || menu->property("_mnemonicsWatched").toBool())
        return;
    menu->setProperty("_mnemonicsWatched", true);
    menu->installEventFilter(this);
    for (QAction *a : menu->actions()) {
        if (a->menu())
            watch(a->menu());
    }
    remark(menu);
}

bool MenuMnemonics::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::ActionAdded && type != QEvent::ActionChanged && type != QEvent::ActionRemoved)
        return QObject::eventFilter(watched, event);
    auto *menu = static_cast<QWidget *>(watched);
    QAction *action = static_cast<QActionEvent *>(event)->action();
    if (type == QEvent::ActionAdded && action && action->menu())
        watch(action->menu());
    if (m_hold > 0) {
        // Additions and removals still reach the menu during a batch; a change is swallowed here
        // and made up for by the one event endBatch() sends.
        if (!m_dirty.contains(menu))
            m_dirty.append(menu);
        return type == QEvent::ActionChanged; // laid out once, at the batch's end
    }
    // remark() is setting captions: its change events go straight to the menu, without starting
    // another pass.
    if (m_busy)
        return QObject::eventFilter(watched, event);
    const QString before = action ? action->text() : QString();
    remark(menu);
    // The caption just got its marker: the menu has had the change with
    // it already, so the plain caption's change stops here.
    if (type == QEvent::ActionChanged && action && action->text() != before)
        return true;
    return QObject::eventFilter(watched, event);
}

// Without a bar or an installed instance the batch does nothing. The owner is held by plain
// pointer, so the bar must outlive the batch.
MenuMnemonics::Batch::Batch(QMenuBar *bar) : m_owner(bar ? bar->findChild<MenuMnemonics *>() : nullptr)
{
    if (m_owner)
        ++m_owner->m_hold;
}

MenuMnemonics::Batch::~Batch()
{
    if (m_owner)
        m_owner->endBatch();
}

void MenuMnemonics::endBatch()
{
    // Batches may nest; the work waits for the last one to end.
    if (m_hold > 1) {
        --m_hold;
        return;
    }
    // The markers' own changes are still part of the batch.
    for (qsizetype i = 0; i < m_dirty.size(); ++i) {
        // m_hold is still 1 here, so the filter swallows the changes remark() causes. A menu they
        // add to the list is reached too, as the loop reads the size anew each time.
        if (m_dirty.at(i))
            remark(m_dirty.at(i));
    }
    // Must drop to 0 before the events below are sent, or the filter would hold them back as well.
    m_hold = 0;
    const QList<QPointer<QWidget>> dirty = std::exchange(m_dirty, {});
    for (const QPointer<QWidget> &menu : dirty) {
        if (!menu || menu->actions().isEmpty())
            continue;
        // One change stands for all: the menu lays out every item again.
        QActionEvent changed(QEvent::ActionChanged, menu->actions().constFirst());
        // This passes through the filter, whose remark() finds the captions already marked and
        // lets the event reach the menu.
        QCoreApplication::sendEvent(menu, &changed);
    }
}

void MenuMnemonics::remark(QWidget *menu)
{
    QList<QAction *> items;
    QStringList plain;
    for (QAction *a : menu->actions()) {
        // Separators and hidden items use up no letters; an item that is shown again gets its
        // letter in the pass its change event starts.
        if (a->isSeparator() || !a->isVisible())
            continue;
        // If the text is still "F&ilter" as we set it, "Filter" is taken up again; otherwise our
        // own marker would count as given by hand and keep its letter for good.
        const QVariant shown = a->property(kShown);
        // A caption set since we last marked it is the new plain one.
        const QString caption = shown.isValid() && a->text() == shown.toString() ? a->property(kPlain).toString()
                                                                                 : a->text();
        items << a;
        plain << caption;
    }
    const QStringList withMarkers = marked(plain);
    m_busy = true;
    for (qsizetype i = 0; i < items.size(); ++i) {
        QAction *a = items.at(i);
        a->setProperty(kPlain, plain.at(i));
        a->setProperty(kShown, withMarkers.at(i));
        // Setting just the captions that differ spares the menu needless change events.
        if (a->text() != withMarkers.at(i))
            a->setText(withMarkers.at(i));
    }
    m_busy = false;
}
