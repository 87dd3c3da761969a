// A button drawn from four pictures: normal, hot (the mouse rests on it),
// pressed and disabled. A disabled button swallows every click.
#pragma once

#include <QAbstractButton>
#include <QPixmap>

class CBitmapButton : public QAbstractButton {
    Q_OBJECT

public:
    enum Picture { Normal, Hot, Pressed, Disabled, PictureCount };

    explicit CBitmapButton(QWidget* parent = nullptr);

    // The pictures, drawn 1:1; the button takes the normal picture's size.
    void SetPictures(const QPixmap pictures[PictureCount]);
    void SetDisabled(bool disabled);
    bool IsDisabled() const { return m_disabled; }
    bool IsHot() const { return m_hot; }
    // The picture a paint shows now.
    Picture ShownPicture() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QPixmap m_pictures[PictureCount];
    bool m_disabled = false;
    bool m_hot = false;
};
