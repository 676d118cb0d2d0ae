#pragma once

// A small file-copy animation: a sheet flies from one folder to another,
// over and over, while an upload runs.

#include <QWidget>

class QTimer;

class CopyAnimation : public QWidget {
    Q_OBJECT

public:
    static constexpr int kWidth = 272;
    static constexpr int kHeight = 60;
    static constexpr int kFrames = 20;
    static constexpr int kFrameMs = 60;

    explicit CopyAnimation(QWidget *parent = nullptr);

    void setActive(bool active);
    bool isActive() const;
    int frame() const { return m_frame; }

    QSize sizeHint() const override { return {kWidth, kHeight}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QTimer *m_timer = nullptr;
    int m_frame = 0;
};
