#pragma once
// The program's look: tooltips in dark slate with light text, and combo-box
// drop buttons in light blue.
#include <QProxyStyle>
#include <QStyleOptionComboBox>

class CProgramStyle : public QProxyStyle
{
    Q_OBJECT
public:
    CProgramStyle();

    void polish(QPalette& palette) override;
    using QProxyStyle::polish;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* pOption, QPainter* pPainter,
                            const QWidget* pWidget = nullptr) const override;

    static QColor CaptionTextColour();
    static QColor ToolTipFillColour();
    static QColor ToolTipTextColour();
    static QColor ComboDropButtonColour();

private:
    void OnDrawComboDropButton(const QStyleOptionComboBox* pOption, QPainter* pPainter, const QWidget* pWidget) const;
};
