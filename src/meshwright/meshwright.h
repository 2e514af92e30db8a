#pragma once

#include "meshwright/meshwright_export.h"

#include <QString>
#include <QStringList>
#include <memory>

class CProjection;

// The gridding engine. Configured on one thread, then driven by another; used
// by one thread at a time.
class MESHWRIGHT_EXPORT Meshwright
{
public:
    explicit Meshwright(int mode);
    virtual ~Meshwright();

    Meshwright(const Meshwright&) = delete;
    Meshwright& operator=(const Meshwright&) = delete;

    void setSkipDepths(int skipDepths);
    void setProjection(CProjection* projection);
    bool setGridParameters(int CellSize, int NoCells, bool newGrid, const QString& surveyName,
                           int survey_idx, const QString& strGridPath, const QString& strTideFile,
                           const QString& strGeoidFile, int geoidType);
    void grid(const QString& path);
    void finishGridding();
    int writeShipstrack(bool append, QString path);

    // What went wrong since the latest accepted grid parameters: files left
    // out and why, outputs that could not be written. Read once the run has
    // ended; empty after a run without failure.
    QStringList runFailures() const;

private:
    class State;
    std::unique_ptr<State> m_state;
};
