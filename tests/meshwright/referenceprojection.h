#pragma once

#include <proj.h>
#include <string>
#include <utility>

namespace zendel::testsupport {

struct LonLat
{
    double lon;
    double lat;
};

// The tests' own transformation from geographic positions to a set-up's
// target, built with PROJ directly from the same texts the engine gets.
class ReferenceProjection
{
public:
    explicit ReferenceProjection(const std::string& target);
    ~ReferenceProjection();
    ReferenceProjection(const ReferenceProjection&) = delete;
    ReferenceProjection& operator=(const ReferenceProjection&) = delete;

    bool valid() const { return m_pj != nullptr; }

    // Easting and northing.
    std::pair<double, double> forward(const LonLat& point) const;
    LonLat inverse(double easting, double northing) const;

private:
    PJ_CONTEXT* m_ctx = nullptr;
    PJ* m_pj = nullptr;
};

} // namespace zendel::testsupport
