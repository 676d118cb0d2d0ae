#pragma once

// SettingsDiffView: two settings sets side by side. A table with one row
// per setting and map point (changed rows highlighted, or only the changed
// rows), and the two 12-point maps drawn one over the other on our map
// chart: set A as the chart's series (with its square markers), set B as a
// dashed line with round markers.

#include "files/settingsrecord.h"

#include <QWidget>

#include <functional>

class MapChart;
class QLabel;
class QTableWidget;

class SettingsDiffView : public QWidget {
    Q_OBJECT

public:
    // `text` gives our own texts by id (ExtraTexts) in the current language.
    explicit SettingsDiffView(std::function<QString(const char *)> text, QWidget *parent = nullptr);

    void setSettings(const EcuSettings &a, const QString &captionA, const EcuSettings &b, const QString &captionB);
    void setChangedOnly(bool changedOnly);

    // Rows shown / of them changed.
    int rowCount() const;
    int changedRowCount() const { return m_changed; }

    QTableWidget *table() const { return m_table; }
    MapChart *chart() const { return m_chart; }
    const EcuSettings &settingsA() const { return m_a; }
    const EcuSettings &settingsB() const { return m_b; }

    static const QColor &changedColor();
    static const QColor &mapBColor();

private:
    void rebuild();
    void drawMapB(QPainter &painter);

    std::function<QString(const char *)> m_text;
    QTableWidget *m_table = nullptr;
    MapChart *m_chart = nullptr;
    QLabel *m_legend = nullptr;
    EcuSettings m_a;
    EcuSettings m_b;
    QString m_captionA;
    QString m_captionB;
    bool m_changedOnly = false;
    bool m_haveSettings = false;
    int m_changed = 0;
};
