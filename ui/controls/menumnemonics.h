#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class QMenu;
class QMenuBar;
class QWidget;

// Gives every item of a menu bar and of its menus an access key (Alt+letter
// on the bar, the letter inside an open menu). The captions come from the
// language tables, which carry no marker: the marker is added when a caption
// is shown, before a letter of that caption that no other item of the same
// menu uses. Whoever sets a caption sets it plain; the marker follows each
// change (a language switch, the fuel item, a rebuilt port list). A caption
// that already carries a marker keeps it.
class MenuMnemonics : public QObject
{
    Q_OBJECT

public:
    // Watches the bar, its menus and menus added to them later.
    static MenuMnemonics *install(QMenuBar *bar);

    // The captions with one marker each, letters distinct within the list
    // (without regard to case). Preference: the first letter, then the first
    // letters of the later words, then any letter, then any digit. Text after
    // a tab (the shortcut column) is never chosen. A caption with no free
    // letter is left unmarked.
    static QStringList marked(const QStringList &captions);
    // The access key a caption carries (upper case), or a null QChar.
    static QChar keyOf(const QString &caption);
    // The caption as read: markers removed, "&&" back to "&".
    static QString withoutMarker(const QString &caption);

    // Holds the menus' layouts while captions change in a row (a language
    // switch): a menu bar lays every item out again, shaping each caption,
    // on each single change; with a batch it does so once, at its end.
    class Batch
    {
    public:
        explicit Batch(QMenuBar *bar);
        ~Batch();
        Batch(const Batch &) = delete;
        Batch &operator=(const Batch &) = delete;

    private:
        MenuMnemonics *m_owner = nullptr;
    };

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit MenuMnemonics(QMenuBar *bar);
    void watch(QWidget *menu);
    void remark(QWidget *menu);

    void endBatch();

    bool m_busy = false;
    int m_hold = 0;
    QList<QPointer<QWidget>> m_dirty;
};
