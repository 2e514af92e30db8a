#pragma once

#include <mutex>
#include <proj.h>
#include <string>

// The process-wide holder of the coordinate transformation that the gridding
// engine applies. The engine reads the fields below directly, so their order
// and types are part of its interface: keep them public and in this order.
class CProjection
{
public:
    static CProjection* getInstance();
    virtual ~CProjection();

    CProjection(const CProjection&) = delete;
    CProjection& operator=(const CProjection&) = delete;

    // Loads the set-up file at the path and rebuilds the transformation;
    // 0 when one was built, -1 when not.
    int loadProjSetup(const std::string& path);

    // Writes the default set-up when it is missing and loads it.
    void initDefault();
    // Reads the source and target texts of a set-up file.
    void readSetup(const std::string& path);
    // Builds the transformation from m_sourceCrs to m_targetCrs; 0 or -1.
    int createTransformation();

    PJ_CONTEXT* m_ctx = nullptr;
    PJ* m_pj = nullptr;
    std::string m_setupPath;
    bool m_valid = false;
    std::string m_sourceCrs;
    std::string m_targetCrs;

private:
    CProjection();

    static CProjection* s_pInstance;
    static std::mutex s_projMutex;
};
