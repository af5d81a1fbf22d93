#pragma once

#include <QLabel>

// The photo area: a picture drawn from its top-left corner inside a frame one pixel wide.
// The frame and the picture are placed on whole pixels of the screen, so that at any scale
// (1.25, 1.5) every side of the frame shows, each as wide as the others, and the picture never
// covers one.
class PhotoFrame : public QLabel
{
    Q_OBJECT
public:
    explicit PhotoFrame(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};
