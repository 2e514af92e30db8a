#pragma once

#include "gridrun/cgridproc.h"

#include <QObject>
#include <QThread>

namespace zendel::gridrun {

// Starts a gridding run of a front end once its engine is configured and its
// file list built. The front end holds m_pGridProc, m_pThread, m_pMeshwright
// and m_pLstFiles, has the signal startProcSig(void*, QStringList*) and the
// slots messageInput(const QString&) and onFinished(). On its first run the
// worker is created, connected and moved to a new thread, which is started;
// later runs reuse both and only emit startProcSig with the current engine.
// A front end with private members makes this function a friend:
//   template <class FrontEnd> friend void zendel::gridrun::startGridRun(FrontEnd&);
template <class FrontEnd> void startGridRun(FrontEnd& frontEnd)
{
    if (frontEnd.m_pGridProc == nullptr) {
        // The worker ignores its parent argument: it must have none to move
        // to its thread.
        frontEnd.m_pGridProc = new CGridProc(&frontEnd);
        QObject::connect(frontEnd.m_pGridProc, &CGridProc::sendMsgToGUI, &frontEnd,
                         &FrontEnd::messageInput, Qt::AutoConnection);
        QObject::connect(frontEnd.m_pGridProc, &CGridProc::sigFinish, &frontEnd,
                         &FrontEnd::onFinished, Qt::AutoConnection);
        QObject::connect(&frontEnd, &FrontEnd::startProcSig, frontEnd.m_pGridProc,
                         &CGridProc::startProc, Qt::AutoConnection);
    }
    if (frontEnd.m_pThread == nullptr) {
        frontEnd.m_pThread = new QThread();
        frontEnd.m_pGridProc->moveToThread(frontEnd.m_pThread);
        frontEnd.m_pThread->start(QThread::InheritPriority);
    }
    emit frontEnd.startProcSig(static_cast<void*>(frontEnd.m_pMeshwright), frontEnd.m_pLstFiles);
}

} // namespace zendel::gridrun
