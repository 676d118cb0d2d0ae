#pragma once

#include <QTabWidget>

// The window's page control: tabs at least kTabWidth wide and kTabHeight
// high, growing for captions that need more room.
class PageControl : public QTabWidget
{
    Q_OBJECT

public:
    static constexpr int kTabWidth = 112;
    static constexpr int kTabHeight = 35;

    explicit PageControl(QWidget *parent = nullptr);
};
