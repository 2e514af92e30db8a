#include "meshwright/geotiff/setupgeokeys.h"

#include <algorithm>
#include <geotiff/geovalues.h>
#include <optional>
#include <sstream>
#include <vector>

namespace meshwright {

namespace {

// EPSG's code of the centimetre, which libgeotiff has no name for.
constexpr int kLinearCentimetre = 1033;
constexpr int kHighestUtmZone = 60;

struct UtmZone
{
    int zone;
    bool south;
};

// The words of a PROJ definition, in alphabetical order: PROJ reads its
// parameters in any order, so two definitions with the same words are the
// same definition.
std::vector<std::string> sortedWords(const std::string& definition)
{
    std::istringstream in(definition);
    std::vector<std::string> words;
    for (std::string word; in >> word;)
        words.push_back(word);
    std::sort(words.begin(), words.end());
    return words;
}

std::vector<std::string> sorted(std::vector<std::string> words)
{
    std::sort(words.begin(), words.end());
    return words;
}

bool isMercator(const std::vector<std::string>& words)
{
    return words == sorted({"+proj=merc", "+units=cm", "+ellps=WGS84"});
}

// The zone of a definition as the program writes it for a UTM zone.
std::optional<UtmZone> utmZone(const std::vector<std::string>& words)
{
    const std::string prefix = "+zone=";
    const auto zoneWord = std::find_if(words.begin(), words.end(), [&](const std::string& word) {
        return word.compare(0, prefix.size(), prefix) == 0;
    });
    if (zoneWord == words.end())
        return std::nullopt;
    const std::string digits = zoneWord->substr(prefix.size());
    // Decimal without leading zeros, 1 to 60.
    if (digits.empty() || digits.size() > 2 || digits[0] == '0' ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    const int zone = std::stoi(digits);
    if (zone > kHighestUtmZone)
        return std::nullopt;
    for (const bool south : {false, true}) {
        if (words == sorted({"+proj=utm", *zoneWord, south ? "+south" : "+north", "+approx",
                             "+units=cm", "+ellps=WGS84"}))
            return UtmZone{zone, south};
    }
    return std::nullopt;
}

// The keys of a projected CRS on an unnamed datum of the WGS 84 ellipsoid,
// in centimetres, as GDAL writes them.
void addWgs84EllipsoidKeys(GeoKeyList& keys)
{
    keys.addShort(GTModelTypeGeoKey, ModelTypeProjected);
    keys.addShort(GTRasterTypeGeoKey, RasterPixelIsArea);
    keys.addText(GTCitationGeoKey, "unknown");
    keys.addShort(GeographicTypeGeoKey, KvUserDefined);
    keys.addText(GeogCitationGeoKey, "GCS Name = unknown|Datum = Unknown based on WGS84 "
                                     "ellipsoid|Primem = Greenwich|");
    keys.addShort(GeogGeodeticDatumGeoKey, KvUserDefined);
    keys.addShort(GeogAngularUnitsGeoKey, Angular_Degree);
    keys.addShort(GeogEllipsoidGeoKey, Ellipse_WGS_84);
    keys.addDouble(GeogSemiMajorAxisGeoKey, 6378137.0);
    keys.addDouble(GeogInvFlatteningGeoKey, 298.257223563);
    keys.addDouble(GeogPrimeMeridianLongGeoKey, 0.0);
    keys.addShort(ProjectedCSTypeGeoKey, KvUserDefined);
    keys.addShort(ProjLinearUnitsGeoKey, kLinearCentimetre);
}

} // namespace

std::unique_ptr<GeoKeyList> setupGeoKeys(const std::string& targetDefinition)
{
    const std::vector<std::string> words = sortedWords(targetDefinition);
    if (isMercator(words)) {
        auto keys = std::make_unique<GeoKeyList>();
        addWgs84EllipsoidKeys(*keys);
        // "+proj=merc" on an ellipsoid is Mercator with a scale at the
        // equator (EPSG's variant A), every parameter at its default.
        keys->addShort(ProjectionGeoKey, KvUserDefined);
        keys->addShort(ProjCoordTransGeoKey, CT_Mercator);
        keys->addDouble(ProjNatOriginLongGeoKey, 0.0);
        keys->addDouble(ProjNatOriginLatGeoKey, 0.0);
        keys->addDouble(ProjFalseEastingGeoKey, 0.0);
        keys->addDouble(ProjFalseNorthingGeoKey, 0.0);
        keys->addDouble(ProjScaleAtNatOriginGeoKey, 1.0);
        return keys;
    }
    if (const std::optional<UtmZone> utm = utmZone(words)) {
        auto keys = std::make_unique<GeoKeyList>();
        addWgs84EllipsoidKeys(*keys);
        // The zone's conversion by its EPSG code, which names the central
        // meridian, scale and false origin of the zone.
        keys->addShort(ProjectionGeoKey,
                       (utm->south ? Proj_UTM_zone_1S : Proj_UTM_zone_1N) + utm->zone - 1);
        return keys;
    }
    return nullptr;
}

} // namespace meshwright
