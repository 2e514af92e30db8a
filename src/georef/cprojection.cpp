#include "georef/cprojection.h"

#include "georef/projsetupfiles.h"
#include "platform/datafoldernames.h"
#include "platform/programdata.h"

#include <filesystem>
#include <fstream>
#include <system_error>

namespace {

// A set-up line is read into a buffer of this many characters, its end
// included, so at most kLineBuffer - 1 characters of a line are taken.
constexpr std::size_t kLineBuffer = 512;

// Reads set-up lines as a text stream reads them: "\r\n" counts as one line
// feed, and a line too long for the buffer leaves the stream failed, so that
// every later line reads as empty.
class SetupLineReader
{
public:
    explicit SetupLineReader(std::string bytes) : m_bytes(std::move(bytes)) {}

    std::string nextLine()
    {
        std::string line;
        if (m_failed)
            return line;
        int c = peek();
        while (line.size() + 1 < kLineBuffer && c != kEnd && c != '\n') {
            line.push_back(static_cast<char>(c));
            advance();
            c = peek();
        }
        // Both the end of the file and a line too long for the buffer leave
        // the stream unable to give any further line.
        if (c == '\n')
            advance();
        else
            m_failed = true;
        // The buffer is handed on as a C string.
        const std::string::size_type end = line.find('\0');
        if (end != std::string::npos)
            line.resize(end);
        return line;
    }

    // Three lines of at most kLineBuffer characters, each possibly written
    // with "\r\n", never reach beyond this many bytes.
    static constexpr std::size_t kBytesNeeded = 3 * kLineBuffer * 2 + 2;

private:
    static constexpr int kEnd = -1;

    int peek() const
    {
        if (m_pos >= m_bytes.size())
            return kEnd;
        const char c = m_bytes[m_pos];
        if (c == '\r' && m_pos + 1 < m_bytes.size() && m_bytes[m_pos + 1] == '\n')
            return '\n';
        return static_cast<unsigned char>(c);
    }

    void advance()
    {
        if (m_bytes[m_pos] == '\r' && m_pos + 1 < m_bytes.size() && m_bytes[m_pos + 1] == '\n')
            ++m_pos;
        ++m_pos;
    }

    std::string m_bytes;
    std::size_t m_pos = 0;
    bool m_failed = false;
};

// Absence covers a missing file, a missing folder on the path and a path that
// cannot name a file; any other failure of the test is raised.
bool setupFileExists(const std::string& path)
{
    std::error_code error;
    const bool exists = std::filesystem::exists(path, error);
    if (error && error != std::errc::filename_too_long)
        throw std::filesystem::filesystem_error("exists", path, error);
    return exists;
}

} // namespace

CProjection* CProjection::s_pInstance = nullptr;
std::mutex CProjection::s_projMutex;

CProjection* CProjection::getInstance()
{
    if (s_pInstance)
        return s_pInstance;
    s_pInstance = new CProjection();
    return s_pInstance;
}

CProjection::CProjection()
{
    {
        std::lock_guard<std::mutex> lock(s_projMutex);
        m_ctx = proj_context_create();
        const std::string searchFolder = zendel::platform::projSearchFolder();
        const char* const searchPaths[] = {searchFolder.c_str()};
        proj_context_set_search_paths(m_ctx, 1, searchPaths);
    }
    try {
        initDefault();
    } catch (...) {
        // The destructor does not run for an object whose constructor throws.
        if (m_pj)
            proj_destroy(m_pj);
        proj_context_destroy(m_ctx);
        throw;
    }
}

CProjection::~CProjection()
{
    if (m_pj)
        proj_destroy(m_pj);
    if (m_ctx)
        proj_context_destroy(m_ctx);
}

void CProjection::initDefault()
{
    using namespace zendel::platform;
    const std::string path =
        dataFolderUnder(programDataRoot()) + kNativeSeparator + kGridSetupFileName;
    if (!setupFileExists(path))
        writeProjSetup(QString::fromStdString(path),
                       QStringLiteral("+proj=merc +units=cm +ellps=WGS84"));
    m_setupPath = path;
    readSetup(path);
    createTransformation();
}

int CProjection::loadProjSetup(const std::string& path)
{
    m_setupPath = path;
    readSetup(path);
    return createTransformation();
}

void CProjection::readSetup(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return;
    std::string bytes(SetupLineReader::kBytesNeeded, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A folder opens here but cannot be read: it counts as a file that
    // cannot be opened.
    if (in.bad())
        return;
    bytes.resize(static_cast<std::size_t>(in.gcount()));

    SetupLineReader reader(std::move(bytes));
    reader.nextLine();
    m_sourceCrs = reader.nextLine();
    m_targetCrs = reader.nextLine();
}

int CProjection::createTransformation()
{
    std::lock_guard<std::mutex> lock(s_projMutex);
    if (m_pj) {
        proj_destroy(m_pj);
        m_pj = nullptr;
    }
    PJ* transformation =
        proj_create_crs_to_crs(m_ctx, m_sourceCrs.c_str(), m_targetCrs.c_str(), nullptr);
    if (!transformation) {
        m_valid = false;
        return -1;
    }
    m_pj = proj_normalize_for_visualization(m_ctx, transformation);
    proj_destroy(transformation);
    m_valid = m_pj != nullptr;
    return m_valid ? 0 : -1;
}
