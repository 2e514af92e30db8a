#pragma once

#include <QDoubleSpinBox>

// The cell-size box: a comma and a point are both read as the decimal point,
// whatever the locale. A surveyor used to a decimal comma types "1,5", which
// the C locale would read with a group separator as 15: cells ten times too
// large, without a word. A cell size never needs a group separator.
// The class adds no meta-object of its own: to the form it is the
// QDoubleSpinBox it replaces.
class CellSizeSpinBox : public QDoubleSpinBox
{
public:
    using QDoubleSpinBox::QDoubleSpinBox;

    QValidator::State validate(QString& input, int& pos) const override;
    double valueFromText(const QString& text) const override;
    void fixup(QString& input) const override;

private:
    QString withDecimalPoint(QString text) const;
};
