/*
 * Loads the GDAL-backed GeoTIFF module from beside the engine's library on first use. It keeps the
 * module's writer, or the reason it could not be had, for the life of the process. geoTiffWriter
 * runs load once under call_once, so every later call returns the same writer or the same error,
 * with no retry.
 */
#include "meshwright/geotiff/geotiffmodule.h"

#include <dlfcn.h>
#include <mutex>

namespace meshwright {

namespace {

struct LoadedModule
{
    const GeoTiffWriter* writer = nullptr;
    std::string error;
};

LoadedModule load()
{
    LoadedModule module;
    const std::string path = besideEngineLibrary(kGeoTiffModuleName);
    // Never unloaded: GDAL keeps state of its own until the process ends.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* reason = dlerror();
        module.error =
            "cannot load " + path + (reason != nullptr ? ": " + std::string(reason) : "");
        return module;
    }
    const auto entry =
        reinterpret_cast<MeshwrightGeoTiffWriterEntry>(dlsym(handle, kGeoTiffWriterEntryName));
    // A missing entry point and an entry that gives null both leave writer null with the same
    // message.
    module.writer = entry != nullptr ? entry() : nullptr;
    if (module.writer == nullptr)
        module.error = path + " has no GeoTIFF writer";
    return module;
}

} // namespace

std::string besideEngineLibrary(const char* name)
{
    Dl_info info{};
    // dladdr on a function of this library gives the path of the shared object that holds it; e.g.
    // /opt/x/lib/libengine.so yields /opt/x/lib/ followed by name.
    if (dladdr(reinterpret_cast<void*>(&besideEngineLibrary), &info) != 0 &&
        info.dli_fname != nullptr) {
        const std::string library = info.dli_fname;
        const std::size_t slash = library.rfind('/');
        if (slash != std::string::npos)
            return library.substr(0, slash + 1) + name;
    }
    // With no folder to go on, dlopen searches the system's library paths for the bare name.
    return name;
}

const GeoTiffWriter* geoTiffWriter(std::string& error)
{
    static std::once_flag loaded;
    static LoadedModule module;
    std::call_once(loaded, [] { module = load(); });
    if (module.writer == nullptr)
        error = module.error;
    return module.writer;
}

} // namespace meshwright
