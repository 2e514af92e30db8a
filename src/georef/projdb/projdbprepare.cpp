// Makes a copy of PROJ's database for a folder that PROJ only reads from:
//
//   zendel-projdb SOURCE_DB DEST_DB
//       writes the prepared copy to DEST_DB; status 1 when it cannot
//   zendel-projdb --is-prepared DB [SOURCE_DB]
//       status 0 when DB is prepared (from SOURCE_DB as that is now, when it
//       is given), 1 when not, 2 when DB cannot be read
//
// PROJ parses the whole schema when it opens the database, and most of it is
// triggers that check rows as they are written; PROJ never writes, so they
// go. PROJ finds objects by name with "name = ? COLLATE NOCASE", which no
// index of the database serves; an index of that collation on every name
// column and on the aliases turns those full scans into look-ups. Tables,
// rows, views and the metadata stay as they are; one table of one row is
// added, the size and SHA-256 of the source, so that a copy made from an
// earlier release of the database is told from a current one.
//
// The copy is prepared and checked in memory, then written beside DEST_DB
// under the name "DEST_DB.preparing-XXXXXX", and takes DEST_DB's name only
// once it is whole; on failure DEST_DB is left as it was. Such a file that a
// killed run left is removed by the next run.
#include "georef/projdb/projdatabase.h"
#include "georef/projdb/projdbfiles.h"
#include "georef/projdb/sourceidentity.h"

#include <cstdio>
#include <exception>
#include <string>

using namespace zendel::projdb;

namespace {

void writePreparedCopy(const std::string& source, const std::string& destination)
{
    removeStrays(destination);
    FileBytes bytes = readWholeFile(source);
    const SourceIdentity identity = identityOf(bytes.data(), bytes.size());
    ProjDatabase db(std::move(bytes), source);
    db.requireProjLayout();
    db.prepare(identity);
    db.checkIntegrity();
    std::int64_t size = 0;
    const unsigned char* image = db.image(size);
    replaceWithBytes(destination, image, size);
}

bool isPrepared(const std::string& path, const char* source)
{
    try {
        ProjDatabase db(path);
        if (!source)
            return db.isPrepared();
        const std::optional<SourceIdentity> preparedFrom = db.preparedFrom();
        return preparedFrom && *preparedFrom == identityOfFile(source);
    } catch (const NotADatabase&) {
        return false;
    }
}

int usage()
{
    std::fprintf(stderr, "Usage: zendel-projdb SOURCE_DB DEST_DB\n"
                         "       zendel-projdb --is-prepared DB [SOURCE_DB]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3 || argc > 4)
        return usage();
    const std::string first = argv[1];
    if (first == "--is-prepared") {
        try {
            return isPrepared(argv[2], argc == 4 ? argv[3] : nullptr) ? 0 : 1;
        } catch (const std::exception& error) {
            std::fprintf(stderr, "zendel-projdb: %s\n", error.what());
            return 2;
        }
    }
    if (argc != 3 || (!first.empty() && first[0] == '-'))
        return usage();
    try {
        writePreparedCopy(first, argv[2]);
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "zendel-projdb: %s\n", error.what());
        return 1;
    }
}
