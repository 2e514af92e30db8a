/*
 * Computes a SourceIdentity, the byte count and a lower-case hexadecimal SHA-256, for bytes in
 * memory or for a whole file.
 */
#include "georef/projdb/sourceidentity.h"

#include "georef/projdb/projdbfiles.h"

#include <QCryptographicHash>
#include <algorithm>

namespace zendel::projdb {

SourceIdentity identityOf(const unsigned char* bytes, std::int64_t size)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (std::int64_t offset = 0; offset < size;) {
        // addData takes an int count.
        const std::int64_t part = std::min<std::int64_t>(size - offset, 1 << 30);
        hash.addData(reinterpret_cast<const char*>(bytes + offset), static_cast<int>(part));
        offset += part;
    }
    return {size, hash.result().toHex().toStdString()};
}

SourceIdentity identityOfFile(const std::string& path)
{
    const FileBytes bytes = readWholeFile(path);
    return identityOf(bytes.data(), bytes.size());
}

} // namespace zendel::projdb
