#include "cvdimpproc.h"

#include <QMetaObject>

CVDImpProc::CVDImpProc()
    : m_pMeshwright(nullptr), m_pLstFiles(new QStringList), m_pGridProc(nullptr),
      m_pThread(nullptr)
{
}

CVDImpProc::~CVDImpProc()
{
    delete m_pLstFiles;
}

void CVDImpProc::StartProcessing(command_args)
{
    QMetaObject::invokeMethod(this, &CVDImpProc::finished, Qt::QueuedConnection);
}

void CVDImpProc::messageInput(const QString&) {}

void CVDImpProc::onFinished() {}
