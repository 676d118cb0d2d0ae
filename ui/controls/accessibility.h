#pragma once

class QLabel;
class QString;
class QWidget;

// Screen readers and UI automation: every control tells the accessibility
// bus its name and its value, our own painted instruments too.
namespace Accessibility {

// Installs the interfaces for our painted widgets (once per process).
void install();

// Gives every control below root that has no accessible name the caption
// beside it: the label before it in its layout row, else the title of
// its group box. Names given by hand are kept; names given here follow a
// change of language when called again.
void nameControls(QWidget *root);

// Names a control after a caption that is not beside it in its layout.
void nameFrom(QWidget *control, const QLabel *caption);

// The name nameControls would give a widget (empty: none found).
QString captionBeside(const QWidget *widget);

} // namespace Accessibility
