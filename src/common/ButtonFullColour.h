#pragma once
// A flat push button filled with one solid colour, a second one while the
// pointer is over it. It has no border.
#include <QColor>
#include <QPushButton>

class CButtonFullColour : public QPushButton
{
    Q_OBJECT
public:
    explicit CButtonFullColour(QWidget* pParent = nullptr);

    QColor m_clrFace;
    QColor m_clrFaceHighlighted;

protected:
    void paintEvent(QPaintEvent* pEvent) override;
    void enterEvent(QEnterEvent* pEvent) override;
    void leaveEvent(QEvent* pEvent) override;

private:
    void OnFillBackground(QPainter& painter, const QRect& rectClient) const;
};
