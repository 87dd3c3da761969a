/*
 * Paints one of several pixmaps according to the button's state. The mouse handlers maintain
 * m_hot, the base class maintains the down state, and ShownPicture combines both with m_disabled
 * to choose what paintEvent draws. State changes ask for a repaint, so no handler draws by itself.
 */
#include "app/bitmap_button.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

CBitmapButton::CBitmapButton(QWidget* parent) : QAbstractButton(parent) {
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
}

void CBitmapButton::SetPictures(const QPixmap pictures[PictureCount]) {
    for (int i = 0; i < PictureCount; ++i)
        m_pictures[i] = pictures[i];
    const QPixmap& normal = m_pictures[Normal];
    // The size is in device-independent pixels: a 64-pixel picture at ratio 2 makes a button 32
    // wide.
    if (!normal.isNull()) resize(normal.deviceIndependentSize().toSize());
    update();
}

// m_disabled is separate from the widget's enabled flag. The widget stays enabled and keeps
// receiving mouse events, which the handlers then swallow. Lifting the down state drops a press
// that is under way.
void CBitmapButton::SetDisabled(bool disabled) {
    m_disabled = disabled;
    if (disabled) setDown(false);
    update();
}

QSize CBitmapButton::sizeHint() const {
    return m_pictures[Normal].deviceIndependentSize().toSize();
}

CBitmapButton::Picture CBitmapButton::ShownPicture() const {
    // Tested first, so neither a hovering nor a pressing mouse can change the look of a disabled
    // button.
    if (m_disabled || !isEnabled()) return Disabled;
    if (m_hot && isDown()) return Pressed;
    if (m_hot) return Hot;
    return Normal;
}

void CBitmapButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QPixmap& picture = m_pictures[ShownPicture()];
    if (!picture.isNull()) {
        p.drawPixmap(0, 0, picture);
        return;
    }
    // A missing picture shows the normal one with its colours inverted.
    QImage inverted = m_pictures[Normal].toImage();
    // Without a normal picture the image is null too, and nothing is drawn.
    inverted.invertPixels();
    p.drawImage(0, 0, inverted);
}

void CBitmapButton::enterEvent(QEnterEvent* event) {
    if (!isDown()) {
        m_hot = true;
        update();
    }
    QAbstractButton::enterEvent(event);
}

void CBitmapButton::leaveEvent(QEvent* event) {
    if (m_hot) {
        m_hot = false;
        update();
    }
    QAbstractButton::leaveEvent(event);
}

void CBitmapButton::mouseMoveEvent(QMouseEvent* event) {
    if (m_disabled) return;
    // Evaluated before the base class sees the move, because that may lift the down state once the
    // pointer leaves the button.
    if (isDown()) {
        const bool inside = rect().contains(event->position().toPoint());
        if (inside != m_hot) {
            m_hot = inside;
            update();
        }
    }
    QAbstractButton::mouseMoveEvent(event);
}

void CBitmapButton::mousePressEvent(QMouseEvent* event) {
    if (m_disabled) return; // swallowed: no command comes of it
    QAbstractButton::mousePressEvent(event);
    update();
}

void CBitmapButton::mouseReleaseEvent(QMouseEvent* event) {
    if (m_disabled) return;
    QAbstractButton::mouseReleaseEvent(event);
    update();
}

void CBitmapButton::keyPressEvent(QKeyEvent* event) {
    if (m_disabled) return;
    QAbstractButton::keyPressEvent(event);
}
