/*
 * Keeps copies of one PROJ transformation, each with its own context, and reuses them from call to
 * call. prepare() first checks whether the original is still the one it copied, by address and by
 * definition, and destroys the old copies when it is not. It then creates contexts and clones
 * until there are enough. clear() and the destructor destroy every clone before its context.
 */
#include "meshwright/grid/projectioncopies.h"

#include "platform/programdata.h"

namespace meshwright {

namespace {

// The transformation's own description, which tells a rebuilt one apart from
// an earlier one that had the same address.
std::string definitionOf(PJ* pj)
{
    const PJ_PROJ_INFO info = proj_pj_info(pj);
    return info.definition != nullptr ? std::string(info.definition) : std::string();
}

} // namespace

ProjectionCopies::~ProjectionCopies()
{
    clear();
}

void ProjectionCopies::clear()
{
    for (const Copy& copy : m_copies) {
        proj_destroy(copy.pj);
        proj_context_destroy(copy.context);
    }
    m_copies.clear();
    m_original = nullptr;
}

bool ProjectionCopies::prepare(PJ* original, std::size_t count, std::string& error)
{
    const std::string definition = definitionOf(original);
    // A transformation rebuilt at a reused address has a different definition, so copies of the
    // old one are destroyed rather than handed out.
    if (original != m_original || definition != m_definition)
        clear();
    m_original = original;
    m_definition = definition;
    const std::string searchFolder = zendel::platform::projSearchFolder();
    const char* const searchPaths[] = {searchFolder.c_str()};
    // Existing copies count toward count, and asking for fewer destroys none. After a failure, the
    // copies made so far stay, so a later call makes only the missing ones.
    while (m_copies.size() < count) {
        PJ_CONTEXT* context = proj_context_create();
        if (context == nullptr) {
            error = "cannot make a PROJ context";
            return false;
        }
        // Each new context is given the program's PROJ search folder, as a fresh context has none.
        proj_context_set_search_paths(context, 1, searchPaths);
        PJ* pj = proj_clone(context, original);
        if (pj == nullptr) {
            error = std::string("cannot copy the transformation: ") +
                    proj_context_errno_string(context, proj_context_errno(context));
            // No Copy owns this context yet, so it is destroyed here.
            proj_context_destroy(context);
            return false;
        }
        m_copies.push_back({context, pj});
    }
    return true;
}

} // namespace meshwright
