#pragma once

#include <cstdint>
#include <string>

namespace zendel::projdb {

// What tells one source database from another: its size and the SHA-256 of
// its bytes, so that any change of its content, its layout version among
// them, makes another identity.
struct SourceIdentity
{
    std::int64_t size = 0;
    std::string sha256; // in lower-case hexadecimal

    bool operator==(const SourceIdentity& other) const
    {
        return size == other.size && sha256 == other.sha256;
    }
};

SourceIdentity identityOf(const unsigned char* bytes, std::int64_t size);

// The identity of the file as it is now; raises when it cannot be read.
SourceIdentity identityOfFile(const std::string& path);

} // namespace zendel::projdb
