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
// False when the thread cannot be started (the system allows no more
// threads): nothing is handed to the worker then, which stays on the
// caller's thread without one, and the caller must end the run itself.
// A front end with private members makes this function a friend:
//   template <class FrontEnd> friend bool zendel::gridrun::startGridRun(FrontEnd&);
template <class FrontEnd> [[nodiscard]] bool startGridRun(FrontEnd& frontEnd)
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
        // Started before the worker moves to it: the run's signal, queued to
        // a thread that never ran, would wait for good, and a worker moved
        // there could not be moved back for a later run.
        auto* thread = new QThread();
        thread->start(QThread::InheritPriority);
        if (!thread->isRunning()) {
            delete thread;
            return false;
        }
        frontEnd.m_pThread = thread;
        frontEnd.m_pGridProc->moveToThread(frontEnd.m_pThread);
    }
    emit frontEnd.startProcSig(static_cast<void*>(frontEnd.m_pMeshwright), frontEnd.m_pLstFiles);
    return true;
}

} // namespace zendel::gridrun
