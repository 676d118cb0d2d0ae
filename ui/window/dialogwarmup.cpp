#include "ui/window/dialogwarmup.h"

#include "ui/window/Unit1.h"
#include "ui/platform/firstpaint.h"

#include <QApplication>
#include <QEvent>
#include <QFileDialog>
#include <QLayout>
#include <QPointer>
#include <QStyle>
#include <QTimer>

#include <functional>
#include <initializer_list>
#include <vector>

namespace DialogWarmup {
namespace {

// Between two steps: room for the link's frames and the repaints.
constexpr int kStepGapMs = 30;

// Everything a first show does before it paints, done ahead.
void prepare(QFileDialog *dialog)
{
    dialog->ensurePolished(); // polishes every child widget too
    if (QLayout *layout = dialog->layout())
        layout->activate(); // size hints: text layout and shaping of every label
}

void makeIcons(std::initializer_list<QStyle::StandardPixmap> icons)
{
    for (QStyle::StandardPixmap icon : icons)
        QApplication::style()->standardIcon(icon);
}

class Stepper : public QObject
{
public:
    explicit Stepper(TForm1 *window)
        : QObject(window)
        , m_window(window)
    {
    }

    void next(size_t step)
    {
        const std::vector<std::function<void()>> steps = {
            // The standard icons a file dialog asks for while it is built,
            // made a few at a time (the program's style keeps them).
            [] { makeIcons({QStyle::SP_DialogOkButton, QStyle::SP_DialogCancelButton, QStyle::SP_DialogOpenButton,
                            QStyle::SP_DialogSaveButton}); },
            [] { makeIcons({QStyle::SP_DriveHDIcon, QStyle::SP_DirHomeIcon, QStyle::SP_ComputerIcon,
                            QStyle::SP_DirIcon, QStyle::SP_FileIcon}); },
            [] { makeIcons({QStyle::SP_ArrowBack, QStyle::SP_ArrowForward, QStyle::SP_FileDialogToParent}); },
            [] { makeIcons({QStyle::SP_FileDialogListView, QStyle::SP_FileDialogDetailedView,
                            QStyle::SP_FileDialogNewFolder}); },
            [this] { m_window->sd(); },
            [this] { prepare(m_window->sd()); },
            [this] { m_window->sd()->winId(); }, // its window on the display, not yet shown
            [this] { m_window->od(); },
            [this] { prepare(m_window->od()); },
            [this] { m_window->od()->winId(); },
        };
        // A dialog the fitter opened meanwhile is simply found built.
        if (step >= steps.size()) {
            deleteLater();
            return;
        }
        steps[step]();
        QTimer::singleShot(kStepGapMs, this, [this, step] { next(step + 1); });
    }

    TForm1 *m_window;
};

} // namespace

void AfterFirstPaint(TForm1 *window, int delayMs)
{
    FirstPaint::After(window, delayMs, [window] { (new Stepper(window))->next(0); });
}

} // namespace DialogWarmup
