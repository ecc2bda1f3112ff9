/*
 * Builds the form; the destructor sits here because unique_ptr needs the complete Ui type.
 */
#include "ColorSelect.h"

#include "ui_ColorSelect.h"

ColorSelect::ColorSelect(QWidget *parent) : QWidget(parent), ui(new Ui::ColorSelect)
{
    ui->setupUi(this);
}

ColorSelect::~ColorSelect() = default;
