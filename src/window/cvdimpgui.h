#pragma once

#include "georef/cutmutil.h"
#include "gridrun/gridrunstart.h"
#include "ui_vdimpgui.h"

#include <QMainWindow>
#include <QString>
#include <QStringList>
#include <log4cplus/logger.h>

class CGridProc;
class Meshwright;
class QCloseEvent;
class QLineEdit;
class QThread;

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
    void failImport(const QString& statusText, const QString& logText);
    void enableControls();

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
};
