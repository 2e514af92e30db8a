#pragma once

#include <memory>
#include <proj.h>
#include <string>
#include <vector>

namespace meshwright {

// Copies of one transformation, each with a PROJ context of its own, so that
// every thread that projects has objects that no other thread touches.
class ProjectionCopies
{
public:
    ProjectionCopies() = default;
    ~ProjectionCopies();
    ProjectionCopies(const ProjectionCopies&) = delete;
    ProjectionCopies& operator=(const ProjectionCopies&) = delete;

    // Makes at least count copies of the transformation, unless they exist
    // already; false, with the reason, when PROJ cannot copy it. Called on
    // the thread that owns the original.
    bool prepare(PJ* original, std::size_t count, std::string& error);
    std::size_t size() const { return m_copies.size(); }
    PJ* copy(std::size_t i) const { return m_copies[i].pj; }

private:
    struct Copy
    {
        PJ_CONTEXT* context;
        PJ* pj;
    };
    void clear();

    PJ* m_original = nullptr;
    std::string m_definition;
    std::vector<Copy> m_copies;
};

} // namespace meshwright
