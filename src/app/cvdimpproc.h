#pragma once

#include "app/settings.h"
#include "georef/cutmutil.h"

#include <QObject>
#include <QStringList>

class CGridProc;
class Meshwright;
class QThread;

namespace zendel::gridrun {
template <class FrontEnd> bool startGridRun(FrontEnd& frontEnd);
}

// Drives one whole batch import: file list, projection choice, output
// folder, engine set-up, and the gridding worker on its own thread.
class CVDImpProc : public QObject, public CUTMUtil
{
    Q_OBJECT

public:
    CVDImpProc();
    ~CVDImpProc() override;

    void StartProcessing(command_args args);

signals:
    void startProcSig(void* pMeshwright, QStringList* pLstfiles);
    void finished();

public slots:
    void messageInput(const QString& stMsg);
    void onFinished();

private:
    template <class FrontEnd> friend bool zendel::gridrun::startGridRun(FrontEnd&);

    void endRunFailed();
    bool buildFileList(const command_args& args);
    void reportReady(const QString& folder);
    // The set-up file that the projection argument names; empty under
    // "utmauto" when the first file gives no position.
    QString chooseProjSetup(const QString& proj);

    Meshwright* m_pMeshwright;
    QStringList* m_pLstFiles;
    CGridProc* m_pGridProc;
    QThread* m_pThread;
};
