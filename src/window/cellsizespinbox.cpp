/*
 * Maps both a typed comma and a typed point to the locale's decimal point before the base spin box
 * validates, parses or repairs the text.
 */
#include "window/cellsizespinbox.h"

QString CellSizeSpinBox::withDecimalPoint(QString text) const
{
    const QChar point = locale().decimalPoint();
    // Every comma and every point is replaced, so "1,5" and "1.5" both read as one and a half
    // under any locale.
    for (QChar& c : text) {
        if (c == QLatin1Char(',') || c == QLatin1Char('.'))
            c = point;
    }
    return text;
}

QValidator::State CellSizeSpinBox::validate(QString& input, int& pos) const
{
    // The box shows what it reads: the typed comma becomes the decimal point.
    input = withDecimalPoint(input);
    return QDoubleSpinBox::validate(input, pos);
}

double CellSizeSpinBox::valueFromText(const QString& text) const
{
    return QDoubleSpinBox::valueFromText(withDecimalPoint(text));
}

void CellSizeSpinBox::fixup(QString& input) const
{
    input = withDecimalPoint(input);
    QDoubleSpinBox::fixup(input);
}
