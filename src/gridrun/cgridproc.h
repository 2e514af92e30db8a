#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <log4cplus/logger.h>

class Meshwright;

// The worker that carries out a gridding run on a thread of its own: it has
// the engine grid each file of the list in turn, with one progress message
// per file, finishes the gridding and signals the end.
class CGridProc : public QObject
{
    Q_OBJECT

public:
    // The argument is not used: the worker has no parent, so that it can be
    // moved to its own thread.
    explicit CGridProc(QObject* parent = nullptr);
    ~CGridProc() override;

    void processFiles(Meshwright* pMeshwright, QStringList* pLstfiles);

signals:
    void sendMsgToGUI(const QString& qstrMsg);
    void sigFinish();

public slots:
    void startProc(void* pMeshwright, QStringList* pLstfiles);

private:
    int m_nFilesDone;
    QString m_qstrMsg;
    QString m_qstrFileName;
    log4cplus::Logger m_logger;
};

Q_DECLARE_METATYPE(QStringList*)
