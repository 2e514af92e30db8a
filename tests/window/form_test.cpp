// The form on a plain main window, before the window class touches it.
#include "ui_vdimpgui.h"

#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QMainWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// The generated form is set up on a bare QMainWindow, so these tests see only what setupUi builds.
// The form only holds pointers to widgets the window owns, so the window's destruction frees them.
class FormTest : public ::testing::Test
{
protected:
    FormTest() { form.setupUi(&mainWindow); }

    QMainWindow mainWindow;
    Ui_VDImpGUI form;
};

// Texts are collected in index order, so comparing lists checks the order of the items as well as
// the items themselves.
QStringList itemTexts(const QComboBox* box)
{
    QStringList texts;
    for (int i = 0; i < box->count(); ++i)
        texts << box->itemText(i);
    return texts;
}

TEST_F(FormTest, StartsWithTheValuesOfTheForm)
{
    EXPECT_EQ(mainWindow.objectName(), "VDImpGUI");
    EXPECT_EQ(mainWindow.size(), QSize(595, 478));
    EXPECT_EQ(mainWindow.windowTitle(), "MainWindow");
    EXPECT_EQ(itemTexts(form.comboCells), QStringList({"128x128", "256x256", "512x512"}));
    EXPECT_EQ(itemTexts(form.comboDepthVar), QStringList({"Z", "Zt", "Za", "Zb", "Zc", "Zd"}));
    EXPECT_EQ(itemTexts(form.cmbGeoidType), QStringList({"Norway", "Canada"}));
    EXPECT_EQ(form.comboCells->currentText(), "128x128");
    EXPECT_EQ(form.comboDepthVar->currentText(), "Z");
    EXPECT_EQ(form.cmbGeoidType->currentText(), "Norway");
    // The projection box is filled by the window class, not by the form, so here it has no items
    // and no current index.
    EXPECT_EQ(form.comboBoxProjections->count(), 0);
    EXPECT_EQ(form.comboBoxProjections->currentIndex(), -1);
    EXPECT_EQ(form.horizontalSlider->value(), 1);
    EXPECT_EQ(form.horizontalSlider->minimum(), 1);
    EXPECT_EQ(form.horizontalSlider->maximum(), 60);
    EXPECT_EQ(form.horizontalSlider->tickInterval(), 10);
    EXPECT_EQ(form.horizontalSlider->tickPosition(), QSlider::TicksAbove);
    EXPECT_EQ(form.labelUtm->text(), "UTM Grid");
    EXPECT_EQ(form.labelUtm->alignment(), Qt::AlignCenter);
    EXPECT_DOUBLE_EQ(form.spinCellSize->value(), 1.0);
    EXPECT_TRUE(form.chkDelPGDP->isChecked());
    EXPECT_FALSE(form.checkAllDepths->isChecked());
    EXPECT_FALSE(form.checkPriliminary->isChecked());
    for (QRadioButton* radio :
         {form.radioButtonFolder, form.radioButtonFiles, form.radioButtonN, form.radioButtonS})
        EXPECT_FALSE(radio->isChecked()) << radio->objectName().toStdString();
    EXPECT_TRUE(form.lineEdit->isReadOnly());
    for (QLineEdit* edit :
         {form.lineEdit, form.edtGridPath, form.geTideFileLineEdit, form.geGeoidFileLineEdit})
        EXPECT_TRUE(edit->text().isEmpty());
    EXPECT_TRUE(form.statusbar->currentMessage().isEmpty());
    EXPECT_EQ(form.actionE_xit->text(), "E&xit");
    EXPECT_EQ(form.menuFile->title(), "File");
    EXPECT_EQ(form.menuFile->actions(), QList<QAction*>{form.actionE_xit});
    EXPECT_EQ(form.menubar->actions(), QList<QAction*>{form.menuFile->menuAction()});
    // Only the width is capped at 20; the height is left at Qt's largest widget size.
    EXPECT_EQ(form.btnDirSel->maximumSize(), QSize(20, 16777215));
    EXPECT_EQ(form.btnImport->sizePolicy().horizontalPolicy(), QSizePolicy::Maximum);
    EXPECT_EQ(form.btnDirSel->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
    EXPECT_EQ(form.gridLayout_5->contentsMargins(), QMargins(0, 0, 0, 0));
}

// isHidden, not isVisible, is checked: the window is never shown here, so every widget is
// invisible, and only an explicit hide would make isHidden true.
TEST_F(FormTest, OnlyTheDepthControlsStartDisabledAndNothingIsHidden)
{
    const QList<QWidget*> disabled = {form.spinRefDep, form.checkAllDepths, form.checkPriliminary,
                                      form.comboDepthVar};
    // The form's own widgets; Qt's inner parts of them and the closed menu left out.
    for (QWidget* widget : mainWindow.findChildren<QWidget*>()) {
        // Widgets without a name and Qt's qt_-named parts are not the form's own. A popup menu is
        // a hidden top-level widget until it opens, so checking it would always fail.
        if (widget->objectName().isEmpty() || widget->objectName().startsWith("qt_") ||
            widget == form.menuFile)
            continue;
        // Each named widget must be enabled exactly when it is not in the list of four, so a newly
        // disabled widget fails here as well as a newly enabled one.
        EXPECT_EQ(widget->isEnabled(), !disabled.contains(widget))
            << widget->objectName().toStdString();
        EXPECT_FALSE(widget->isHidden()) << widget->objectName().toStdString();
    }
}

// Each widget must sit in the expected grid layout at the given row, column and spans, with the
// expected parent widget.
TEST_F(FormTest, WidgetsSitInTheirCellsWithTheirParents)
{
    struct Cell
    {
        QWidget* widget;
        QGridLayout* layout;
        QWidget* parent;
        int row, column, rowSpan, columnSpan;
    };
    const Cell cells[] = {
        {form.label_8, form.gridLayout_2, form.centralwidget, 4, 0, 1, 2},
        {form.groupBoxProjection, form.gridLayout_2, form.centralwidget, 5, 0, 1, 4},
        {form.labelUtm, form.gridLayout_4, form.groupBoxProjection, 0, 1, 1, 1},
        {form.radioButtonS, form.gridLayout_4, form.groupBoxProjection, 1, 0, 1, 1},
        {form.horizontalSlider, form.gridLayout_4, form.groupBoxProjection, 1, 1, 1, 1},
        {form.radioButtonN, form.gridLayout_4, form.groupBoxProjection, 0, 0, 1, 1},
        {form.btnImport, form.gridLayout_2, form.centralwidget, 7, 0, 1, 1},
        {form.groupBoxParam, form.gridLayout_2, form.centralwidget, 6, 0, 1, 4},
        {form.widgetParam, form.gridLayout, form.groupBoxParam, 0, 0, 1, 2},
        {form.label_2, form.gridLayout_5, form.widgetParam, 0, 2, 1, 1},
        {form.spinCellSize, form.gridLayout_5, form.widgetParam, 0, 3, 1, 1},
        {form.label_10, form.gridLayout_5, form.widgetParam, 1, 2, 1, 1},
        {form.spinRefDep, form.gridLayout_5, form.widgetParam, 1, 3, 1, 1},
        {form.checkAllDepths, form.gridLayout_5, form.widgetParam, 2, 2, 1, 2},
        {form.checkPriliminary, form.gridLayout_5, form.widgetParam, 2, 0, 1, 1},
        {form.label_9, form.gridLayout_5, form.widgetParam, 0, 0, 1, 1},
        {form.comboCells, form.gridLayout_5, form.widgetParam, 0, 1, 1, 1},
        {form.label_3, form.gridLayout_5, form.widgetParam, 1, 0, 1, 1},
        {form.comboDepthVar, form.gridLayout_5, form.widgetParam, 1, 1, 1, 1},
        {form.groupBoxSel, form.gridLayout_2, form.centralwidget, 0, 0, 1, 4},
        {form.label_4, form.gridLayout_3, form.groupBoxSel, 2, 0, 1, 1},
        {form.btnDirSel, form.gridLayout_3, form.groupBoxSel, 1, 5, 1, 1},
        {form.edtGridPath, form.gridLayout_3, form.groupBoxSel, 2, 1, 1, 4},
        {form.radioButtonFiles, form.gridLayout_3, form.groupBoxSel, 0, 1, 1, 1},
        {form.label, form.gridLayout_3, form.groupBoxSel, 1, 0, 1, 1},
        {form.radioButtonFolder, form.gridLayout_3, form.groupBoxSel, 0, 0, 1, 1},
        {form.lineEdit, form.gridLayout_3, form.groupBoxSel, 1, 1, 1, 4},
        {form.comboBoxProjections, form.gridLayout_2, form.centralwidget, 4, 3, 1, 1},
        {form.chkDelPGDP, form.gridLayout_2, form.centralwidget, 7, 1, 1, 1},
    };
    for (const Cell& cell : cells) {
        const std::string name = cell.widget->objectName().toStdString();
        EXPECT_EQ(cell.widget->parentWidget(), cell.parent) << name;
        const int index = cell.layout->indexOf(cell.widget);
        // indexOf gives -1 for a widget that is not in the layout; the ASSERT stops the test
        // before getItemPosition is asked about an index that does not exist.
        ASSERT_GE(index, 0) << name;
        // Starting at -1 makes any out-parameter that getItemPosition leaves untouched show up in
        // the comparison.
        int row = -1, column = -1, rowSpan = -1, columnSpan = -1;
        cell.layout->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
        EXPECT_EQ(std::make_tuple(row, column, rowSpan, columnSpan),
                  std::make_tuple(cell.row, cell.column, cell.rowSpan, cell.columnSpan))
            << name;
    }

    // The tide and geoid rows: box layouts inside the engine parameter group.
    EXPECT_EQ(form.horizontalLayout_3->parent(), form.gridLayout);
    EXPECT_EQ(form.horizontalLayout_4->parent(), form.gridLayout);
    const QList<QWidget*> tideRow = {form.label_11, form.geTideFileLineEdit, form.geTideFileButton};
    const QList<QWidget*> geoidRow = {form.label_12, form.cmbGeoidType, form.geGeoidFileLineEdit,
                                      form.geGeoidFileButton};
    // itemAt goes in the order the items were added, so this checks left-to-right order in each
    // row.
    for (int i = 0; i < tideRow.size(); ++i) {
        EXPECT_EQ(form.horizontalLayout_3->itemAt(i)->widget(), tideRow[i]);
        // The row widgets' parent is the group box itself, not widgetParam, because their box
        // layouts hang from the group box's grid layout.
        EXPECT_EQ(tideRow[i]->parentWidget(), form.groupBoxParam);
    }
    for (int i = 0; i < geoidRow.size(); ++i) {
        EXPECT_EQ(form.horizontalLayout_4->itemAt(i)->widget(), geoidRow[i]);
        EXPECT_EQ(geoidRow[i]->parentWidget(), form.groupBoxParam);
    }
    EXPECT_EQ(mainWindow.centralWidget(), form.centralwidget);
    EXPECT_EQ(mainWindow.menuBar(), form.menubar);
    EXPECT_EQ(mainWindow.statusBar(), form.statusbar);
    EXPECT_EQ(form.menuFile->parent(), form.menubar);
    // The exit action belongs to the main window, not to the menu that shows it.
    EXPECT_EQ(form.actionE_xit->parent(), &mainWindow);
}

// The box clamps and rounds. Setting 0.01 gives the minimum, 0.1. Setting 12345 gives the maximum,
// 9999.99. Setting 0.294 is rounded to two decimals, giving 0.29.
TEST_F(FormTest, CellSizeBoxKeepsItsRangeAndTwoDecimals)
{
    EXPECT_EQ(form.spinCellSize->decimals(), 2);
    EXPECT_DOUBLE_EQ(form.spinCellSize->singleStep(), 1.0);
    form.spinCellSize->setValue(0.01);
    EXPECT_DOUBLE_EQ(form.spinCellSize->value(), 0.1);
    form.spinCellSize->setValue(12345.0);
    EXPECT_DOUBLE_EQ(form.spinCellSize->value(), 9999.99);
    form.spinCellSize->setValue(0.294);
    EXPECT_DOUBLE_EQ(form.spinCellSize->value(), 0.29);
}

// Auto-exclusive radio buttons only exclude siblings under the same parent. Folder and Files sit
// in the selection group; N and S sit in the projection group. Checking Files turns off Folder but
// leaves N on, and checking S turns off N but leaves Files on.
TEST_F(FormTest, EachRadioPairIsExclusiveOnItsOwn)
{
    form.radioButtonN->setChecked(true);
    form.radioButtonFolder->setChecked(true);
    form.radioButtonFiles->setChecked(true);
    EXPECT_FALSE(form.radioButtonFolder->isChecked());
    EXPECT_TRUE(form.radioButtonN->isChecked());
    form.radioButtonS->setChecked(true);
    EXPECT_FALSE(form.radioButtonN->isChecked());
    EXPECT_TRUE(form.radioButtonFiles->isChecked());
    form.radioButtonFolder->setChecked(true);
    EXPECT_FALSE(form.radioButtonFiles->isChecked());
    EXPECT_TRUE(form.radioButtonS->isChecked());
}

TEST_F(FormTest, RawFolderFieldTakesNoTyping)
{
    // The window is shown so that focus and the key events can reach the field.
    mainWindow.show();
    form.lineEdit->setFocus();
    QTest::keyClicks(form.lineEdit, "typed");
    // The field is read-only, so typed keys are dropped, while setText still changes it, as the
    // program does after a folder is chosen.
    EXPECT_TRUE(form.lineEdit->text().isEmpty());
    form.lineEdit->setText("/survey/raw");
    EXPECT_EQ(form.lineEdit->text(), "/survey/raw");
}

TEST_F(FormTest, ExitClosesTheWindow)
{
    mainWindow.show();
    ASSERT_TRUE(mainWindow.isVisible());
    // The action's link to the window's close is made by setupUi itself.
    form.actionE_xit->trigger();
    EXPECT_FALSE(mainWindow.isVisible());
}

TEST(FormNameTest, AWindowKeepsTheObjectNameItHas)
{
    QMainWindow mainWindow;
    mainWindow.setObjectName("mine");
    Ui_VDImpGUI form;
    form.setupUi(&mainWindow);
    // setupUi sets the window's object name only when it has none, so the name given before setup
    // stays.
    EXPECT_EQ(mainWindow.objectName(), "mine");
    EXPECT_EQ(form.btnImport->text(), "Import");
}

// The icon comes from "../rc/images/" below the working folder, or not at all.
TEST(FormIconTest, IconIsReadRelativeToTheWorkingFolder)
{
    QTemporaryDir root;
    QDir().mkpath(root.path() + "/run");
    QDir().mkpath(root.path() + "/rc/images");
    const QString previous = QDir::currentPath();
    QDir::setCurrent(root.path() + "/run");

    {
        QMainWindow mainWindow;
        Ui_VDImpGUI form;
        form.setupUi(&mainWindow);
        EXPECT_TRUE(mainWindow.windowIcon().availableSizes().isEmpty());
    }
    ASSERT_TRUE(QFile::copy(ZENDEL_SOURCE_DIR "/rc/images/zendelimp.png",
                            root.path() + "/rc/images/zendelimp.png"));
    {
        QMainWindow mainWindow;
        Ui_VDImpGUI form;
        form.setupUi(&mainWindow);
        EXPECT_FALSE(mainWindow.windowIcon().availableSizes().isEmpty());
    }
    // The current folder is global to the process, so it is set back for the tests that follow.
    QDir::setCurrent(previous);
}

} // namespace
