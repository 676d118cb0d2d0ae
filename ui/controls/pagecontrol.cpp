/*
 * Builds a tab widget around a tab bar that raises each tab's natural size to at least 112 by 35
 * pixels.
 */
#include "ui/controls/pagecontrol.h"

#include <QTabBar>

#include <algorithm>

namespace {

class PageTabBar : public QTabBar
{
public:
    using QTabBar::QTabBar;

protected:
    QSize tabSizeHint(int index) const override
    {
        const QSize natural = QTabBar::tabSizeHint(index);
        return {std::max(natural.width(), PageControl::kTabWidth),
                std::max(natural.height(), PageControl::kTabHeight)};
    }
};

} // namespace

PageControl::PageControl(QWidget *parent) : QTabWidget(parent)
{
    auto *bar = new PageTabBar(this);
    bar->setDrawBase(true);
    bar->setExpanding(false);
    bar->setElideMode(Qt::ElideNone);
    bar->setUsesScrollButtons(true);
    // QTabWidget requires its bar to be replaced before pages are added, hence here in the
    // constructor.
    setTabBar(bar);
}
