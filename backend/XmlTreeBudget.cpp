#include "XmlTreeBudget.h"

#include <algorithm>

XmlTreeBudget::XmlTreeBudget (size_t bytes) noexcept
    : size (bytes), left (bytes)
{
}

size_t XmlTreeBudget::take (size_t bytes) noexcept
{
    auto available = left.load();

    while (! left.compare_exchange_weak (available, available - std::min (available, bytes)))
    {
    }

    return std::min (available, bytes);
}

size_t XmlTreeBudget::stringCost (size_t numBytes) noexcept
{
    // An empty string is the framework's shared one; any other is a header
    // of 16 bytes and the text with its terminator, in chunks of 16 bytes
    // of which the allocator keeps 8.
    if (numBytes == 0)
        return 0;

    return std::max<size_t> (32, (16 + numBytes + 1 + 8 + 15) / 16 * 16);
}
