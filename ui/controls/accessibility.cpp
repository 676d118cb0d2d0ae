/*
 * Gives the painted widgets names, roles and values that screen readers can query through Qt's
 * accessibility layer. Once installed, the factory picks an adapter by widget class, and the
 * adapter reads the widget's state at each query, so nothing is cached here. Separately,
 * nameControls walks a widget tree and names controls from a neighbouring label or, failing that,
 * an enclosing group box title. A dynamic property on the widget separates these derived names
 * from ones set by hand, so naming can be repeated after captions change without overwriting the
 * latter.
 */
#include "ui/controls/accessibility.h"

#include <QString>

#include "ui/controls/panel.h"
#include "ui/controls/readoutlabel.h"
#include "ui/controls/updown.h"

#include "widgets/arrowspinner.h"
#include "widgets/gradientbar.h"
#include "widgets/ledlabel.h"
#include "widgets/levelbar.h"
#include "widgets/mapchart.h"
#include "widgets/scope.h"
#include "widgets/slider.h"
#include "widgets/statuslight.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>

namespace {

// Property set to true on a widget whose accessible name was written here. A widget without it
// reads as false, so its non-empty name counts as set by hand and is kept.
constexpr const char *kAutoName = "autoAccessibleName";
// Spacing of the map points as spoken in valueText: index 0 is read as 500 rpm, index 2 as 1500
// rpm.
constexpr int kRpmPerPoint = 500;

// Bars and sliders: a value between a minimum and a maximum. Read only:
// a change must go through the control's own handlers to reach the ECU.
class ValueAccessible : public QAccessibleWidget, public QAccessibleValueInterface
{
public:
    ValueAccessible(QWidget *w, QAccessible::Role role) : QAccessibleWidget(w, role) {}

    void *interface_cast(QAccessible::InterfaceType t) override
    {
        // The explicit cast matters: with two base classes the value interface lies at its own
        // address inside the object, and a plain this returned as void pointer would be misread by
        // Qt.
        if (t == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface *>(this);
        return QAccessibleWidget::interface_cast(t);
    }
    QString text(QAccessible::Text t) const override
    {
        // The value comes through the widget's "position" property, so the widget needs no common
        // base class. If the property were missing, the text would be 0.
        if (t == QAccessible::Value)
            return QString::number(widget()->property("position").toInt());
        return QAccessibleWidget::text(t);
    }
    QVariant currentValue() const override { return widget()->property("position"); }
    void setCurrentValue(const QVariant &) override {}
    QVariant maximumValue() const override { return widget()->property("maxValue"); }
    QVariant minimumValue() const override { return widget()->property("minValue"); }
    QVariant minimumStepSize() const override { return 1; }
};

// Painted widgets whose value is a text or a state.
class TextAccessible : public QAccessibleWidget
{
public:
    TextAccessible(QWidget *w, QAccessible::Role role) : QAccessibleWidget(w, role) {}

    QString text(QAccessible::Text t) const override
    {
        const QString name = QAccessibleWidget::text(QAccessible::Name);
        // A widget with no name announces its value instead of staying silent. With a name set,
        // the two are reported separately.
        if (t == QAccessible::Name && name.isEmpty())
            return valueText();
        if (t == QAccessible::Value)
            return valueText();
        return QAccessibleWidget::text(t);
    }

private:
    QString valueText() const
    {
        const QWidget *w = widget();
        if (const auto *light = qobject_cast<const StatusLight *>(w))
            return light->isLit() ? QStringLiteral("on") : QStringLiteral("off");
        if (const auto *chart = qobject_cast<const MapChart *>(w)) {
            // Every point of the map: its label and its value.
            QStringList points;
            for (int i = 0; i < chart->pointCount(); ++i)
                points << QStringLiteral("%1 rpm: %2").arg((i + 1) * kRpmPerPoint).arg(chart->pointY(i));
            return points.join(QStringLiteral(", "));
        }
        // A running scope has no text, as its trace has no single value to read out. Without a
        // name it therefore stays nameless until it stops.
        if (const auto *scope = qobject_cast<const Scope *>(w))
            return scope->isActive() ? QString() : QStringLiteral("stopped");
        // The remaining widgets are read through their "text" property; one that lacks it yields
        // an empty string.
        return w->property("text").toString();
    }
};

// Qt asks this for each object it needs an interface for and takes ownership of the result. The
// class name argument is ignored because the casts also accept subclasses. Null leaves the object
// to Qt's other factories and its standard interfaces.
QAccessibleInterface *factory(const QString &, QObject *object)
{
    auto *w = qobject_cast<QWidget *>(object);
    if (!w)
        return nullptr;
    if (qobject_cast<LevelBar *>(w) || qobject_cast<GradientBar *>(w))
        return new ValueAccessible(w, QAccessible::ProgressBar);
    if (qobject_cast<Slider *>(w))
        return new ValueAccessible(w, QAccessible::Slider);
    if (qobject_cast<StatusLight *>(w))
        return new TextAccessible(w, QAccessible::Indicator);
    if (qobject_cast<LedLabel *>(w) || qobject_cast<ReadoutLabel *>(w))
        return new TextAccessible(w, QAccessible::StaticText);
    if (qobject_cast<MapChart *>(w) || qobject_cast<Scope *>(w))
        return new TextAccessible(w, QAccessible::Chart);
    if (qobject_cast<ArrowSpinner *>(w) || qobject_cast<UpDown *>(w))
        return new TextAccessible(w, QAccessible::SpinBox);
    return nullptr;
}

// Selects what nameControls may name. A new painted widget needs an entry here as well as in the
// factory, or it gets a role but no derived name. Plain labels are left out, since they supply the
// captions.
bool isControl(const QWidget *w)
{
    return qobject_cast<const QAbstractButton *>(w) || qobject_cast<const QAbstractSlider *>(w)
           || qobject_cast<const QAbstractSpinBox *>(w) || qobject_cast<const QComboBox *>(w)
           || qobject_cast<const QLineEdit *>(w) || qobject_cast<const QTableWidget *>(w)
           || qobject_cast<const LevelBar *>(w) || qobject_cast<const GradientBar *>(w)
           || qobject_cast<const Slider *>(w) || qobject_cast<const StatusLight *>(w)
           || qobject_cast<const LedLabel *>(w) || qobject_cast<const ReadoutLabel *>(w)
           || qobject_cast<const MapChart *>(w) || qobject_cast<const Scope *>(w)
           || qobject_cast<const ArrowSpinner *>(w) || qobject_cast<const UpDown *>(w)
           || qobject_cast<const Panel *>(w);
}

// Drops the mnemonic marks and outer spaces, so "&File " becomes "File". Every ampersand goes,
// doubled ones included.
QString plain(QString text)
{
    text.remove(QLatin1Char('&'));
    return text.trimmed();
}

// A caption, not a value shown beside the control ("0.0 mS", "-").
bool isCaption(const QLabel *label)
{
    if (!label || qobject_cast<const Panel *>(label))
        return false;
    const QString text = plain(label->text());
    if (text.isEmpty())
        return false;
    const QChar first = text.at(0);
    // The first character decides: "0.0 mS" is rejected as a reading and "Temperature" accepted.
    // Text starting with an invisible format character, such as a direction mark, is rejected too.
    return !first.isDigit() && first != QLatin1Char('-') && first != QLatin1Char('+') && first.category() != QChar::Other_Format;
}

// The caption before w in its grid row or box layout.
QString labelBefore(const QWidget *w)
{
    const QWidget *parent = w->parentWidget();
    // A widget inside a small holder (a row of its own) asks for the holder.
    for (int depth = 0; depth < 3 && parent; ++depth) {
        const QLayout *layout = parent->layout();
        const int index = layout ? layout->indexOf(const_cast<QWidget *>(w)) : -1;
        if (index >= 0) {
            if (const auto *grid = qobject_cast<const QGridLayout *>(layout)) {
                int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
                grid->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
                // Searches leftwards from the control. With a caption in column 0, a reading "0.0
                // mS" in column 1 and the control in column 2, column 1 is passed over and column
                // 0 supplies the name. Empty cells are skipped as well.
                for (int c = column - 1; c >= 0; --c) {
                    const QLayoutItem *item = grid->itemAtPosition(row, c);
                    if (!item || !item->widget())
                        continue;
                    const auto *label = qobject_cast<const QLabel *>(item->widget());
                    if (isCaption(label))
                        return plain(label->text());
                    if (!label)
                        break; // another control comes between
                }
            } else {
                // Same search for other layouts, going by item order. Spacers and nested layouts
                // hold no widget and are stepped over.
                for (int i = index - 1; i >= 0; --i) {
                    const QLayoutItem *item = layout->itemAt(i);
                    const auto *label = item ? qobject_cast<const QLabel *>(item->widget()) : nullptr;
                    if (isCaption(label))
                        return plain(label->text());
                    if (item && item->widget() && !label)
                        break; // another control comes between
                }
            }
            // The layout holding the control settles the matter: without a caption there the
            // search ends, and captionBeside turns to the group box.
            return {};
        }
        parent = parent->parentWidget();
    }
    return {};
}

} // namespace

void Accessibility::install()
{
    // Makes repeated calls harmless; the factory is registered on the first one.
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    QAccessible::installFactory(&factory);
}

QString Accessibility::captionBeside(const QWidget *w)
{
    if (!w)
        return {};
    QString caption = labelBefore(w);
    if (!caption.isEmpty())
        return caption;
    // Goes outwards to the nearest group box with a title; untitled ones are passed over. Controls
    // sharing a box can thus end up with the same name.
    for (const QWidget *p = w->parentWidget(); p; p = p->parentWidget()) {
        if (const auto *group = qobject_cast<const QGroupBox *>(p)) {
            caption = plain(group->title());
            if (!caption.isEmpty())
                return caption;
        }
    }
    return {};
}

void Accessibility::nameFrom(QWidget *control, const QLabel *caption)
{
    if (!control || !caption)
        return;
    // A name set by hand stays; an empty or derived one may be replaced.
    if (!control->accessibleName().isEmpty() && !control->property(kAutoName).toBool())
        return;
    control->setAccessibleName(plain(caption->text()));
    // Because of this mark, a later nameControls run may replace the name with a caption it finds
    // beside the control.
    control->setProperty(kAutoName, true);
}

// Covers all descendants of root, which must not be null, but not root itself. Run it once the
// layouts are filled, as captions are found by layout position.
void Accessibility::nameControls(QWidget *root)
{
    const auto widgets = root->findChildren<QWidget *>();
    for (QWidget *w : widgets) {
        if (!isControl(w))
            continue;
        if (!w->accessibleName().isEmpty() && !w->property(kAutoName).toBool())
            continue; // named by hand
        // A button or a panel with its own caption says it itself.
        if (const auto *button = qobject_cast<QAbstractButton *>(w); button && !plain(button->text()).isEmpty()) {
            // A button that had no text earlier may carry a derived name. Clearing it lets Qt fall
            // back to the button's own text, and clearing the mark returns the widget to its
            // unnamed state.
            if (w->property(kAutoName).toBool()) {
                w->setAccessibleName(QString());
                w->setProperty(kAutoName, false);
            }
            continue;
        }
        const QString caption = captionBeside(w);
        // With no caption found, a name derived earlier stays in place.
        if (caption.isEmpty())
            continue;
        w->setAccessibleName(caption);
        w->setProperty(kAutoName, true);
    }
}
