#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zendel::fuzz {

// What a plain walk of the datagrams finds, written from the format alone:
// each datagram begins with its 32-bit little-endian length (the length
// field included) and the next begins right after it.
struct PlainWalk
{
    // False when the walk ends inside a datagram.
    bool whole = true;
    // How far past the end of the bytes the datagram that the walk ends
    // inside runs, when its length field is whole.
    std::uint64_t reach = 0;
    // Position datagrams with bit 0 of their status byte set.
    std::size_t marked = 0;
    // The marked positions that are a place on the globe, in file order, as
    // (latitude, longitude).
    std::vector<std::pair<double, double>> usable;
};

PlainWalk walkDatagrams(const std::string& bytes);

} // namespace zendel::fuzz
