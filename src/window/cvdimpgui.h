#pragma once

#include "georef/cutmutil.h"
#include "gridrun/gridrunstart.h"
#include "ui_vdimpgui.h"

#include <QMainWindow>
#include <QString>
#include <QStringList>
#include <functional>
#include <log4cplus/logger.h>
#include <memory>

class CGridProc;
class Meshwright;
class QCloseEvent;
class QLineEdit;
class QThread;

namespace zendel::window {
class ProcessFolderRemoval;
}

// The import window: the form, the selection of raw data, tide and geoid
// files, and an import run on the gridding worker's thread.
class CVDImpGui : public QMainWindow, public Ui_VDImpGUI, public CUTMUtil
{
    Q_OBJECT

public:
    // The parent is not used: the window is always a top-level window.
    explicit CVDImpGui(QWidget* parent = nullptr);
    ~CVDImpGui() override;

    // What a run and the selection leave behind, for the tests to read.
    const QStringList& fileList() const { return *m_pLstFiles; }
    const QString& gridFolder() const { return m_qstrGridFolder; }
    CGridProc* gridProc() const { return m_pGridProc; }
    QThread* workerThread() const { return m_pThread; }
    Meshwright* engine() const { return m_pMeshwright; }
    bool runUnderWay() const { return m_bRunUnderWay; }
    // A "Process" folder is being removed, at the end of a run or at the close.
    bool removalUnderWay() const;

signals:
    void startProcSig(void* pMeshwright, QStringList* pLstfiles);

public slots:
    void projectionBoxChanged(int);
    void utmGridChanged(int);
    void onBrowse();
    void onImport();
    void on_geTideFileButton_clicked();
    void on_geGeoidFileButton_clicked();
    void messageInput(const QString& stMsg);
    void onFinished();
    void onFolderSel();
    void onFilesSel();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    template <class FrontEnd> friend bool zendel::gridrun::startGridRun(FrontEnd&);

    void browseFolder();
    void browseFiles();
    void proposeGridFolder(const QString& rawFolder);
    void reportReadyToImport(const QString& rawFolder, int timeoutMs);
    void detectUtmZone();
    void changeMode(const QString& prompt);
    void chooseFileInto(QLineEdit* field, const char* key, const QString& caption,
                        const QString& filter);
    // What follows the removal of a "Process" folder.
    enum class AfterRemoval
    {
        HandBackRun,
        Close
    };

    void setUpAndStartRun();
    // The debug output shows the log text unless told otherwise.
    void failImport(const QString& statusText, const QString& logText,
                    const QString& debugText = QString());
    // Ends the run in the status bar: done or failed, with a note on a
    // "Process" folder that is missing or still there.
    void handBackRun(const QString& folderNote = QString(), int noteTimeoutMs = 0);
    // To the debug output and the log.
    void report(const QString& text);
    void enableControls();
    void setSelectionControlsEnabled(bool enabled);
    // False when another import uses the folder: nothing is removed then.
    bool startRemoval(const QString& processFolder, AfterRemoval then);
    // The failure is empty when the folder is gone.
    void removalEnded(const QString& failure);
    void askToRemoveProcessFolder(QCloseEvent* event);
    void showCloseNote(const QString& note);
    // Runs a slot's work: an exception that a library raises is reported in
    // the status bar and the log instead of ending the program. False when
    // one was raised.
    bool runGuarded(const std::function<void()>& work);

    CGridProc* m_pGridProc;
    QThread* m_pThread;
    Meshwright* m_pMeshwright;
    QStringList* m_pLstFiles;
    QString m_qstrGridFolder;
    log4cplus::Logger m_logger;

    // The grid folder of the run under way: its "Process" folder is the one
    // the run made, whatever the field says by the end.
    QString m_qstrRunGridFolder;
    bool m_bRunUnderWay = false;

    std::unique_ptr<zendel::window::ProcessFolderRemoval> m_pRemoval;
    AfterRemoval m_afterRemoval = AfterRemoval::HandBackRun;
    // The question of the close was answered and the folder removed.
    bool m_bCloseAsked = false;
};
