// The window from its constructor to its destructor.
#include "platform/datafoldernames.h"
#include "support/modaldialog.h"
#include "windowfixture.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QMetaMethod>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimer>

using zendel::testsupport::answerNextMessageBox;

namespace {

// Writes a setup file as three CRLF-ended lines: the projection tag, EPSG:4326, then the given
// definition.
void writeSetup(const QString& path, const QByteArray& definition)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<ORB_Projection>\r\nEPSG:4326\r\n" + definition + "\r\n");
}

// Collects the combo box's item texts in index order.
QStringList itemTexts(const QComboBox* box)
{
    QStringList texts;
    for (int i = 0; i < box->count(); ++i)
        texts << box->itemText(i);
    return texts;
}

using LifecycleTest = WindowTest;

// The window is shown first, so isVisible can report the geoid row as shown. The other widgets are
// tested with isHidden, which reports an explicit hide whatever the parent's state.
TEST_F(LifecycleTest, StartsInItsStartingState)
{
    CVDImpGui& w = window();
    w.show();
    EXPECT_EQ(w.windowTitle(), "Zendel Import");
    EXPECT_TRUE(w.radioButtonFolder->isChecked());
    EXPECT_FALSE(w.radioButtonFiles->isChecked());
    EXPECT_TRUE(w.radioButtonN->isChecked());
    EXPECT_FALSE(w.radioButtonS->isChecked());
    EXPECT_EQ(w.horizontalSlider->value(), 32);
    EXPECT_EQ(w.labelUtm->text(), "UTM Grid 32");
    EXPECT_EQ(w.comboCells->currentText(), "512x512");
    EXPECT_DOUBLE_EQ(w.spinCellSize->value(), 1.0);
    EXPECT_EQ(w.spinCellSize->text(), "1.00");
    EXPECT_EQ(w.cmbGeoidType->currentText(), "Norway");
    EXPECT_TRUE(w.chkDelPGDP->isChecked());
    EXPECT_TRUE(w.geTideFileLineEdit->text().isEmpty());
    EXPECT_TRUE(w.geGeoidFileLineEdit->text().isEmpty());
    EXPECT_EQ(statusText(w), "Ready");
    EXPECT_TRUE(w.fileList().isEmpty());
    EXPECT_TRUE(w.gridFolder().isEmpty());
    EXPECT_EQ(w.gridProc(), nullptr);
    EXPECT_EQ(w.workerThread(), nullptr);
    EXPECT_EQ(w.engine(), nullptr);

    const QList<QWidget*> hidden = {w.label_3,           w.comboDepthVar,    w.label_10,
                                    w.spinRefDep,        w.checkPriliminary, w.checkAllDepths,
                                    w.groupBoxProjection};
    for (QWidget* widget : hidden)
        EXPECT_TRUE(widget->isHidden()) << widget->objectName().toStdString();
    for (QWidget* widget :
         {static_cast<QWidget*>(w.label_12), static_cast<QWidget*>(w.geGeoidFileLineEdit),
          static_cast<QWidget*>(w.geGeoidFileButton)})
        EXPECT_TRUE(widget->isVisible()) << widget->objectName().toStdString();
    for (QWidget* widget :
         {static_cast<QWidget*>(w.btnDirSel), static_cast<QWidget*>(w.btnImport),
          static_cast<QWidget*>(w.radioButtonFolder), static_cast<QWidget*>(w.radioButtonFiles)})
        EXPECT_TRUE(widget->isEnabled());
}

// "Ready" must still show at 4 s. The spy is attached only after that wait, so the one change it
// catches is the clearing, which must come before 7 s.
TEST_F(LifecycleTest, ReadyLeavesTheStatusBarAfterFiveSeconds)
{
    CVDImpGui& w = window();
    EXPECT_EQ(statusText(w), "Ready");
    QTest::qWait(4000);
    EXPECT_EQ(statusText(w), "Ready");
    QSignalSpy changes(w.statusBar(), &QStatusBar::messageChanged);
    ASSERT_TRUE(changes.wait(3000));
    EXPECT_TRUE(statusText(w).isEmpty());
}

// The names are sorted before comparing because the test fixes which entries are listed, not their
// order. Whichever entry comes first must be the current one.
TEST_F(LifecycleTest, ProjectionBoxListsTheSetUpsInCentimetres)
{
    writeSetup(m_data.setupFolder() + "/InMetres.projsetup", "+proj=merc +units=m +ellps=WGS84");
    writeSetup(m_data.setupFolder() + "/UTM33N.projsetup",
               "+proj=utm +zone=33 +north +units=cm +ellps=WGS84");
    CVDImpGui& w = window();
    QStringList names = itemTexts(w.comboBoxProjections);
    EXPECT_EQ(w.comboBoxProjections->currentIndex(), 0);
    const QString first = names.first();
    names.sort();
    EXPECT_EQ(names, QStringList({"Mercator", "UTM33N"}));
    EXPECT_EQ(w.comboBoxProjections->currentText(), first);
}

// With no setup folder, the box is empty and has no current index (-1).
TEST_F(LifecycleTest, ProjectionBoxIsEmptyWithoutASetUpFolder)
{
    ASSERT_TRUE(QDir(m_data.setupFolder()).removeRecursively());
    CVDImpGui& w = window();
    EXPECT_EQ(w.comboBoxProjections->count(), 0);
    EXPECT_EQ(w.comboBoxProjections->currentIndex(), -1);
}

// The index change must leave the status text as it was and create neither an engine nor a grid
// processor.
TEST_F(LifecycleTest, ChoosingAnotherProjectionStartsNothing)
{
    writeSetup(m_data.setupFolder() + "/UTM33N.projsetup",
               "+proj=utm +zone=33 +north +units=cm +ellps=WGS84");
    CVDImpGui& w = window();
    ASSERT_EQ(w.comboBoxProjections->count(), 2);
    const QString before = statusText(w);
    w.comboBoxProjections->setCurrentIndex(1);
    EXPECT_EQ(statusText(w), before);
    EXPECT_EQ(w.engine(), nullptr);
    EXPECT_EQ(w.gridProc(), nullptr);
}

// Keystrokes, a backspace, setText and clear must each update gridFolder at once. The text
// includes "%", a space and non-ASCII letters, and each must be taken literally.
TEST_F(LifecycleTest, GridFolderFollowsTheFieldCharacterForCharacter)
{
    CVDImpGui& w = window();
    w.show();
    w.edtGridPath->setFocus();
    QTest::keyClicks(w.edtGridPath, "/data/grids/Lin% 1");
    EXPECT_EQ(w.gridFolder(), "/data/grids/Lin% 1");
    QTest::keyClick(w.edtGridPath, Qt::Key_Backspace);
    EXPECT_EQ(w.gridFolder(), "/data/grids/Lin% ");
    w.edtGridPath->setText(QString::fromUtf8("/tmp/Ålesund/grid"));
    EXPECT_EQ(w.gridFolder(), QString::fromUtf8("/tmp/Ålesund/grid"));
    w.edtGridPath->clear();
    EXPECT_TRUE(w.gridFolder().isEmpty());
}

TEST_F(LifecycleTest, SliderRelabelsTheZone)
{
    CVDImpGui& w = window();
    w.horizontalSlider->setValue(7);
    EXPECT_EQ(w.labelUtm->text(), "UTM Grid 7");
}

// A progress text has no timeout, so it is still shown after 50 ms. An empty message clears the
// bar.
TEST_F(LifecycleTest, ProgressTextsStayUntilReplaced)
{
    CVDImpGui& w = window();
    w.messageInput("Gridding file 1 of 2");
    QTest::qWait(50);
    EXPECT_EQ(statusText(w), "Gridding file 1 of 2");
    w.messageInput("");
    EXPECT_TRUE(statusText(w).isEmpty());
}

// Equal counts and offsets mean the class adds no properties, enumerators or class info of its
// own. Its own methods are all public and listed in declaration order, with the one signal first.
TEST_F(LifecycleTest, MetaObjectListsTheSignalAndSlotsInOrder)
{
    const QMetaObject& meta = CVDImpGui::staticMetaObject;
    EXPECT_STREQ(meta.className(), "CVDImpGui");
    EXPECT_EQ(meta.propertyCount(), meta.propertyOffset());
    EXPECT_EQ(meta.enumeratorCount(), meta.enumeratorOffset());
    EXPECT_EQ(meta.classInfoCount(), meta.classInfoOffset());
    QStringList methods;
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
        const QMetaMethod method = meta.method(i);
        EXPECT_EQ(method.access(), QMetaMethod::Public);
        methods << QString(method.methodType() == QMetaMethod::Signal ? "signal " : "slot ") +
                       method.methodSignature();
    }
    EXPECT_EQ(
        methods,
        QStringList({"signal startProcSig(void*,QStringList*)", "slot projectionBoxChanged(int)",
                     "slot utmGridChanged(int)", "slot onBrowse()", "slot onImport()",
                     "slot on_geTideFileButton_clicked()", "slot on_geGeoidFileButton_clicked()",
                     "slot messageInput(QString)", "slot onFinished()", "slot onFolderSel()",
                     "slot onFilesSel()"}));
    // The method at methodOffset is the signal, whose parameter names are checked.
    const QMetaMethod signal = meta.method(meta.methodOffset());
    EXPECT_EQ(signal.parameterNames(), QList<QByteArray>({"pMeshwright", "pLstfiles"}));
}

// With several base classes, each base subobject can sit at a different address. So each
// qt_metacast result is compared with the matching static_cast, and an unknown class name gives
// null.
TEST_F(LifecycleTest, CastsToItsThreeParts)
{
    CVDImpGui& w = window();
    EXPECT_EQ(w.qt_metacast("CVDImpGui"), static_cast<void*>(&w));
    EXPECT_EQ(w.qt_metacast("Ui_VDImpGUI"), static_cast<void*>(static_cast<Ui_VDImpGUI*>(&w)));
    EXPECT_EQ(w.qt_metacast("CUTMUtil"), static_cast<void*>(static_cast<CUTMUtil*>(&w)));
    EXPECT_EQ(w.qt_metacast("QMainWindow"), static_cast<void*>(static_cast<QMainWindow*>(&w)));
    EXPECT_EQ(w.qt_metacast("Unknown"), nullptr);
    EXPECT_TRUE(w.isWindow());
    EXPECT_EQ(w.parent(), nullptr);
}

// The tide and geoid buttons reach their slots through the form's connection
// by object name: one click opens one dialog. Every dialog that shows is
// counted and cancelled, so a second one would not hang the test.
TEST_F(LifecycleTest, EachFileButtonOpensOneDialogPerClick)
{
    CVDImpGui& w = window();
    w.show();
    struct Row
    {
        QPushButton* button;
        const char* caption;
    };
    for (const Row& row :
         {Row{w.geTideFileButton, "Open Tide File"}, Row{w.geGeoidFileButton, "Open Geoid File"}}) {
        QStringList captions;
        QTimer canceller;
        // The timer polls every 10 ms for a visible modal file dialog, then records its title and
        // rejects it so the click's dialog returns.
        QObject::connect(&canceller, &QTimer::timeout, [&captions] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (dialog != nullptr && dialog->isVisible()) {
                captions << dialog->windowTitle();
                dialog->reject();
            }
        });
        canceller.start(10);
        QTest::mouseClick(row.button, Qt::LeftButton);
        // 100 ms gives the timer several polls, so a second dialog opened by the same click would
        // also be caught and counted.
        QTest::qWait(100);
        canceller.stop();
        EXPECT_EQ(captions, QStringList{row.caption});
    }
}

// The grid folder holds a Process subfolder, so closing asks about deleting files. Answering No
// still lets the exit action hide the window and leaves Process in place.
TEST_F(LifecycleTest, ExitRunsTheCloseHandling)
{
    const QString grids = makeFolder("grids/Line1");
    QDir().mkpath(grids + "/Process");
    CVDImpGui& w = window();
    w.show();
    w.edtGridPath->setText(grids);
    QString title;
    answerNextMessageBox(QMessageBox::No, &title);
    w.actionE_xit->trigger();
    EXPECT_EQ(title, "Delete files");
    EXPECT_FALSE(w.isVisible());
    EXPECT_TRUE(QDir(grids + "/Process").exists());
}

// Counts the deferred deletions that the main thread's objects receive.
class DeferredDeleteCounter : public QObject
{
public:
    // As a filter on the application object, it sees events delivered to every object in the main
    // thread.
    DeferredDeleteCounter() { QCoreApplication::instance()->installEventFilter(this); }
    ~DeferredDeleteCounter() override { QCoreApplication::instance()->removeEventFilter(this); }
    int count() const { return m_count; }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::DeferredDelete)
            ++m_count;
        // Returning false lets each event go on to its receiver, so counting changes nothing.
        return false;
    }

private:
    int m_count = 0;
};

// Counts the entries under /proc/self/task, one per thread on Linux.
int threadsOfThisProcess()
{
    return QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
}

// The window goes whole with its destructor: no thread of its own runs on,
// and no object of it is left for a later deferred deletion. A removal of
// intermediate files under way ends first.
TEST_F(LifecycleTest, DestroyedWindowLeavesNoThreadRunningAndNothingToDeleteLater)
{
    // Runs once with an idle window and once while a removal of intermediate files is still
    // running when the window is destroyed.
    for (const bool removing : {false, true}) {
        SCOPED_TRACE(removing ? "while removing intermediate files" : "before any import");
        const QString grid = makeFolder(removing ? "grids/Removing" : "grids/Idle");
        if (removing) {
            QDir().mkpath(grid + "/Process");
            // 5000 empty files make the removal long enough to still be under way at destruction.
            for (int i = 0; i < 5000; ++i) {
                QFile file(QString("%1/Process/%2.pgdp").arg(grid).arg(i));
                ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            }
        }
        const int threadsBefore = threadsOfThisProcess();
        CVDImpGui& w = window();
        w.show();
        w.edtGridPath->setText(grid);
        if (removing) {
            answerNextMessageBox(QMessageBox::Yes);
            // Answering Yes starts the removal, and close returns false, so the window stays open
            // while it runs.
            ASSERT_FALSE(w.close());
            ASSERT_TRUE(w.removalUnderWay());
        }
        // Each QPointer turns null once its object is deleted, so every child can be checked after
        // destruction.
        QList<QPointer<QObject>> objects;
        for (QObject* object : w.findChildren<QObject*>())
            objects << object;
        // No worker thread exists before an import; the thread count compared below covers only
        // threads started by the window itself.
        EXPECT_EQ(w.workerThread(), nullptr);

        destroyWindow();
        EXPECT_EQ(threadsOfThisProcess(), threadsBefore);
        for (const QPointer<QObject>& object : objects)
            EXPECT_TRUE(object.isNull());
        // The counter is installed only after destruction, so it counts only DeferredDelete events
        // still queued at that point.
        DeferredDeleteCounter deferred;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(deferred.count(), 0);
        // Process being gone shows that the removal finished before destroyWindow returned.
        EXPECT_EQ(QDir(grid + "/Process").exists(), false);
    }
}

} // namespace
